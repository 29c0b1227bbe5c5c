#include "report/action.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dlls/resolver.h"
#include "find/finder.h"
#include "find/stripnode.h"
#include "match/stringmatch.h"
#include "objinfo/dynamic.h"
#include "objinfo/objinfo.h"
#include "outfile/outfile.h"
#include "parse/tokentable.h"
#include "report/dll_block.h"
#include "report/error_line.h"
#include "report/program_codes.h"
#include "report/scan_observer.h"
#include "report/scanstate.h"
#include "util/node_name.h"

namespace corveld {

using namespace guardian;

FindContext FINDCONTEXT;

namespace {

ScanObserver* theObserver = nullptr;
bool resolveDlls = false;
std::optional<std::string> dllTreeName;

constexpr std::string_view kShowAll = "SHOWALL";
constexpr std::string_view kShowMissing = "SHOWMISSING";
constexpr std::string_view kLib = "LIB";
constexpr std::string_view kIllegalParameter = "Illegal start-up parameter";
constexpr std::string_view kProgramTemplateHead = "Used Program file template: ";
constexpr std::string_view kLibTemplateHead = "Used LIB file template:     ";
constexpr std::string_view kAnyLibrary = "\\*.$*.*.*";
constexpr std::string_view kPakLine = " ->  Possibly a self extracting PAK type file";
constexpr std::string_view kNoLibraryFound = "*** No object with attached library found";
constexpr std::string_view kLibNotMatched = "*** LIB qualifier does not match found libraries";
constexpr std::string_view kArrow = "->  ";
constexpr std::string_view kRemoteWarning = "  * WARNING   Lib is on a remote system";
constexpr std::string_view kMissingWarning = "  * WARNING   Lib file does not exist";
constexpr std::string_view kNotMatchedHead = "NmL: ";
constexpr std::string_view kBetweenNames = " -> ";

// The statistics: the error count, then a block per program code, whose
// first line the code's row names.
constexpr std::string_view kErrorFilesLabel = "Number of object files in error:    ";
constexpr std::string_view kExecutablesLabel = "Number of executables:              ";
constexpr std::string_view kWithLibraryLabel = "Total executables with library:     ";
constexpr std::string_view kMatchingLabel = "Executables with matching library:  ";

constexpr INT kTokenEntries = 50;
constexpr INT kArrowColumn = 30;    // column 31
constexpr INT kLibraryColumn = 34;  // column 35
constexpr INT kCounterColumn = 36;  // column 37
// What a self-extracting PAK file gives when an inspector whose row has the
// PAK hint reads it.
constexpr INT kPakError = err::kInvalidName;

std::span<char> outline_at(INT column0, INT maximum) {
  return std::span(OUTLINE).subspan(static_cast<std::size_t>(column0),
                                    static_cast<std::size_t>(maximum));
}

bool token_is(std::string_view keyword) {
  const std::string_view token = TOKENTABLE.token(0);
  return STRINGMATCH(token.data(), static_cast<INT>(token.size()), keyword.data(),
                     static_cast<INT>(keyword.size())) == kMatch;
}

// The scan driver of one run; its member procedures share SCANSTATE.
class ScanDriver {
 public:
  void run();
  INT32 error_files() const { return SCANSTATE.ERRORFILES; }

 private:
  bool read_options();
  void write_header();
  void inspect(std::size_t row);
  void PRINTLIBNAME(CODESTATS& stats);
  bool library_passes_filter(std::string_view shownName);
  void PRINTSTATISTICS();
  void write_counter(std::string_view label, INT32 value);
  void write_block(std::string_view label, const CODESTATS& stats);
  void report_program(INT code);

  ScanState SCANSTATE;
  const Series series_ = series_of_version(TOSVERSION());
  const PerProgramCode<bool> inspected_ = codes_inspected_on(series_);
  // What the observer hears of the file at hand; filled in whether or not
  // there is one, as cheap flags.
  ScanObserver* const observer_ = theObserver;
  ProgramRecord program_;
  std::string storedLibrary_;
  std::string localNode_;  // "\\NODE": a name on it loses "\\NODE." when shown
  // With --dlls: the run's resolver and the block that closes the report.
  void start_dlls();
  void resolve_dlls(INT held);
  std::optional<dlls::Resolver> resolver_;
  std::optional<DllBlock> dllBlock_;
  // --dlls-tree: the program's full name, and its DLLs once the scan met it.
  std::string treeName_;
  std::optional<dlls::ProgramDlls> treeProgram_;
};

void ScanDriver::run() {
  const std::string_view fileTemplate = TOKENTABLE.token(0);
  // A template that cannot be resolved leaves an empty one: the search then
  // delivers no file.
  if (FILENAME_RESOLVE_(fileTemplate, SCANSTATE.FILETEMPLATE, SCANSTATE.FILETEMPLATELEN, 1) != 0) {
    SCANSTATE.FILETEMPLATELEN = 0;
  }
  ZRN_QSK_START_(FINDCONTEXT, text_in(SCANSTATE.FILETEMPLATE, SCANSTATE.FILETEMPLATELEN));
  DOWNSHIFTPOINTERS(TOKENTABLE, kTokenEntries, 1);

  if (!read_options()) {
    outline_put(0, kIllegalParameter);
    write_outline();
    return;
  }
  write_header();
  if (observer_ != nullptr || resolveDlls) {
    std::array<char, kMaxNameSize> node{};
    INT nodeLength = 0;
    if (NODENUMBER_TO_NODENAME_(std::nullopt, node, nodeLength) == 0 && nodeLength > 0) {
      localNode_.assign(text_in(node, nodeLength));
    }
  }
  if (resolveDlls) start_dlls();
  if (observer_ != nullptr) {
    observer_->scan_started(ScanOptions{
        .fileTemplate = text_in(SCANSTATE.FILETEMPLATE, SCANSTATE.FILETEMPLATELEN),
        .libTemplate = text_in(SCANSTATE.LIBTEMPLATE, SCANSTATE.LIBTEMPLATELEN),
        .showAll = SCANSTATE.SHOWALLFLAG != 0,
        .showMissing = SCANSTATE.SHOWMISSINGFLAG != 0,
        .series = series_,
    });
  }

  while (ZRN_QSK_NEXT_(FINDCONTEXT, SCANSTATE.OBJNAME, SCANSTATE.OBJNAMELEN,
                       &SCANSTATE.ENTITYINFO) == 0) {
    if (SCANSTATE.ENTITYINFO[kInfoFileType] != 0) continue;
    const std::optional<std::size_t> row = program_code_row(SCANSTATE.ENTITYINFO[kInfoFileCode]);
    if (row && inspected_[*row]) inspect(*row);
  }

  if (SCANSTATE.LIBREPORTED == 0) {
    INT32 withLibrary = 0;
    for (const CODESTATS& stats : SCANSTATE.STATS) withLibrary += stats.WITHLIBRARY;
    outline_put(0, withLibrary == 0 ? kNoLibraryFound : kLibNotMatched);
    write_outline();
  }
  ZRN_QSK_FINISH_(FINDCONTEXT);
  PRINTSTATISTICS();
  if (resolver_) resolver_->settle_counts();
  if (dllBlock_) dllBlock_->write(resolver_->files_read());
  if (dllBlock_ && dllTreeName) {
    write_dll_tree(
        node_name::without_local_node(treeName_.empty() ? *dllTreeName : treeName_, localNode_),
        treeProgram_ ? &*treeProgram_ : nullptr, *resolver_, localNode_);
  }
  if (observer_ != nullptr) {
    observer_->scan_ended(
        ScanTotals{SCANSTATE.ERRORFILES, SCANSTATE.STATS, resolver_ ? &*resolver_ : nullptr});
  }
}

bool ScanDriver::read_options() {
  while (TOKENTABLE.TOKENENTRY[0].TOKENLEN != 0) {
    if (token_is(kShowAll)) {
      SCANSTATE.SHOWALLFLAG = -1;
      DOWNSHIFTPOINTERS(TOKENTABLE, kTokenEntries, 1);
    } else if (token_is(kShowMissing)) {
      SCANSTATE.SHOWMISSINGFLAG = -1;
      DOWNSHIFTPOINTERS(TOKENTABLE, kTokenEntries, 1);
    } else if (token_is(kLib)) {
      const std::string_view libTemplate = TOKENTABLE.token(1);
      if (libTemplate.empty()) return false;
      // A longer template is cut to its first 36 bytes.
      const std::size_t length = std::min(libTemplate.size(), SCANSTATE.LIBTEMPLATE.size());
      std::copy_n(libTemplate.begin(), length, SCANSTATE.LIBTEMPLATE.begin());
      SCANSTATE.LIBTEMPLATELEN = static_cast<INT>(length);
      DOWNSHIFTPOINTERS(TOKENTABLE, kTokenEntries, 2);
    } else {
      return false;
    }
  }
  return true;
}

void ScanDriver::write_header() {
  write_blank_line();
  outline_put(0, kProgramTemplateHead);
  outline_append(text_in(SCANSTATE.FILETEMPLATE, SCANSTATE.FILETEMPLATELEN));
  write_outline();
  outline_put(0, kLibTemplateHead);
  outline_append(SCANSTATE.LIBTEMPLATELEN == 0
                     ? kAnyLibrary
                     : text_in(SCANSTATE.LIBTEMPLATE, SCANSTATE.LIBTEMPLATELEN));
  write_outline();
  write_blank_line();
}

void ScanDriver::inspect(std::size_t row) {
  const ProgramCode& programCode = kProgramCodes[row];
  CODESTATS& stats = SCANSTATE.STATS[row];
  ++stats.EXAMINED;
  // With --dlls a native program is opened once, for its inspector and its
  // dynamic segment; a file that does not open is left to the inspector,
  // whose error the report shows.
  const bool resolving = resolver_ && programCode.elfClass != ElfClass::kNone;
  INT held = -1;
  if (resolving && FILE_OPEN_(text_in(SCANSTATE.OBJNAME, SCANSTATE.OBJNAMELEN), held,
                              kAccessReadOnly) != err::kOk) {
    if (held != -1) FILE_CLOSE_(held);
    held = -1;
  }
  const ObjInfoParams params{
      .FNAME = text_in(SCANSTATE.OBJNAME, SCANSTATE.OBJNAMELEN),
      .FNUM = held,
      .LIBNAME = std::span<char>(SCANSTATE.LIBNAME),
      .LIBNAMELEN = &SCANSTATE.LIBNAMELEN,
      .ISEXECUTABLE = &SCANSTATE.ISEXECUTABLE,
      .storedLibName = observer_ != nullptr ? &storedLibrary_ : nullptr,
  };
  const INT result = programCode.inspector(params);
  program_ = ProgramRecord{};
  if (result != 0) {
    ++SCANSTATE.ERRORFILES;
    write_error_line(text_in(SCANSTATE.OBJNAME, SCANSTATE.OBJNAMELEN), result,
                     SCANSTATE.STRIPPEDLEN);
    program_.status = result == kNotThisKind ? ProgramStatus::kWrongCode : ProgramStatus::kError;
    program_.error = result == kNotThisKind ? INT{0} : result;
    program_.listed = true;
    if (programCode.pakHint && result == kPakError) {
      outline_put(0, kPakLine);
      write_outline();
      program_.pakHint = true;
    }
  } else if (SCANSTATE.ISEXECUTABLE == 0) {
    program_.status = ProgramStatus::kNotExecutable;
  } else {
    ++stats.EXECUTABLES;
    program_.executable = true;
    if (SCANSTATE.LIBNAMELEN != 0) {
      ++stats.WITHLIBRARY;
      PRINTLIBNAME(stats);
    }
  }
  if (resolving && result == 0) resolve_dlls(held);
  if (held != -1) FILE_CLOSE_(held);
  if (observer_ != nullptr) report_program(programCode.code);
}

// The DLLs are resolved as the loader of the system scanned would: ELF
// objects of the class of its native programs, of their code in Guardian
// subvolumes.
void ScanDriver::start_dlls() {
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
    const ProgramCode& code = kProgramCodes[row];
    if (!inspected_[row] || code.elfClass == ElfClass::kNone) continue;
    resolver_.emplace(dlls::SystemKind{code.elfClass == ElfClass::k32 ? 32 : 64, code.code});
    dllBlock_.emplace(localNode_);
  }
  if (dllTreeName) {
    std::array<char, kMaxNameSize> full{};
    INT length = 0;
    if (FILENAME_RESOLVE_(*dllTreeName, full, length, 1) == 0) treeName_ = text_in(full, length);
  }
}

void ScanDriver::resolve_dlls(INT held) {
  const std::string_view name = text_in(SCANSTATE.OBJNAME, SCANSTATE.OBJNAMELEN);
  const dlls::Resolver::Noted noted = resolver_->resolve_and_note(
      held != -1 ? objinfo::read_dynamic_list(held) : objinfo::read_dynamic_list(name));
  dllBlock_->add_program(node_name::without_local_node(name, localNode_), *noted.dlls,
                         *noted.broken, *resolver_);
  program_.dlls = noted.dlls;
  if (!treeName_.empty() && name == treeName_) treeProgram_ = *noted.dlls;
  program_.resolver = &*resolver_;
}

void ScanDriver::report_program(INT code) {
  // The search gives full, upper-case names: a local one loses its node part,
  // as STRIPMYNODENAME_ would take it off (without its cost per file).
  const std::string_view name = text_in(SCANSTATE.OBJNAME, SCANSTATE.OBJNAMELEN);
  program_.name = name;
  program_.shownName = node_name::without_local_node(name, localNode_);
  program_.code = code;
  // An inspector that failed leaves no library behind.
  const bool read =
      program_.status != ProgramStatus::kWrongCode && program_.status != ProgramStatus::kError;
  program_.library = read ? text_in(SCANSTATE.LIBNAME, SCANSTATE.LIBNAMELEN) : "";
  program_.libraryStored = read ? std::string_view(storedLibrary_) : "";
  observer_->program_inspected(program_);
}

// A LIB template with a node part is compared with the library's full name;
// one without a node part with the name as the report shows it, without the
// local node's name, so that "$ZRN1.*.*" selects the local volume $ZRN1.
bool ScanDriver::library_passes_filter(std::string_view shownName) {
  if (SCANSTATE.LIBTEMPLATELEN == 0) return true;
  std::string_view name = text_in(SCANSTATE.LIBNAME, SCANSTATE.LIBNAMELEN);
  if (SCANSTATE.LIBTEMPLATE[0] != '\\' && !shownName.empty()) name = shownName;
  return STRINGMATCH(name.data(), static_cast<INT>(name.size()), SCANSTATE.LIBTEMPLATE.data(),
                     SCANSTATE.LIBTEMPLATELEN) == kMatch;
}

void ScanDriver::PRINTLIBNAME(CODESTATS& stats) {
  const std::string_view objectName = text_in(SCANSTATE.OBJNAME, SCANSTATE.OBJNAMELEN);
  const std::string_view libraryName = text_in(SCANSTATE.LIBNAME, SCANSTATE.LIBNAMELEN);
  // The library as the line shows it, without the local node's name; a name
  // that cannot be shortened is left out, and the line then ends behind the
  // arrow.
  std::array<char, kMaxNameSize> shown{};
  INT shownLength = 0;
  if (STRIPMYNODENAME_(libraryName, shown, shownLength) != 0) shownLength = 0;
  const std::string_view shownName = text_in(shown, shownLength);
  const bool remote = shownLength > 0 && shown[0] == '\\';
  program_.libraryFiltered = SCANSTATE.LIBTEMPLATELEN != 0;
  if (!library_passes_filter(shownName)) {
    if (SCANSTATE.SHOWALLFLAG != 0) {
      outline_put(0, kNotMatchedHead);
      outline_append(objectName);
      outline_append(kBetweenNames);
      outline_append(libraryName);
      write_outline();
      program_.listed = true;
    }
    // The report makes no existence test here; an observer still learns
    // what became of the library.
    if (observer_ != nullptr) {
      program_.status = remote                                  ? ProgramStatus::kRemote
                        : FILE_GETINFOBYNAME_(libraryName) != 0 ? ProgramStatus::kMissing
                                                                : ProgramStatus::kBound;
    }
    return;
  }
  program_.libraryMatches = true;
  SCANSTATE.LIBREPORTED = -1;
  ++stats.MATCHING;

  outline_blank80();
  STRIPMYNODENAME_(objectName, outline_at(0, static_cast<INT>(kMaxNameSize)),
                   SCANSTATE.STRIPPEDLEN);
  outline_put(kArrowColumn, kArrow);
  outline_put(kLibraryColumn, shownName);
  SCANSTATE.STRIPPEDLEN = shownLength;

  program_.listed = true;
  if (remote) {
    outline_append(kRemoteWarning);  // no existence test on another node
    write_outline();
    program_.status = ProgramStatus::kRemote;
    return;
  }
  if (FILE_GETINFOBYNAME_(libraryName) != 0) {
    outline_append(kMissingWarning);
    write_outline();
    program_.status = ProgramStatus::kMissing;
    return;
  }
  program_.status = ProgramStatus::kBound;
  program_.listed = SCANSTATE.SHOWMISSINGFLAG == 0;
  if (program_.listed) write_outline();
}

void ScanDriver::write_counter(std::string_view label, INT32 value) {
  outline_put(0, label);
  OUTPTR = static_cast<INT>(
      OUTPTR + DNUMOUT(outline_at(kCounterColumn, kOutlineSize - kCounterColumn), value, 10));
  write_outline();
}

void ScanDriver::write_block(std::string_view label, const CODESTATS& stats) {
  write_counter(label, stats.EXAMINED);
  write_counter(kExecutablesLabel, stats.EXECUTABLES);
  write_counter(kWithLibraryLabel, stats.WITHLIBRARY);
  if (SCANSTATE.LIBTEMPLATELEN != 0) write_counter(kMatchingLabel, stats.MATCHING);
}

void ScanDriver::PRINTSTATISTICS() {
  write_blank_line();
  write_counter(kErrorFilesLabel, SCANSTATE.ERRORFILES);
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
    if (!inspected_[row]) continue;
    write_blank_line();
    write_block(kProgramCodes[row].statisticsLabel, SCANSTATE.STATS[row]);
  }
}

}  // namespace

void set_scan_observer(ScanObserver* observer) {
  theObserver = observer;
}

void set_dll_resolution(bool on) {
  resolveDlls = on;
}

void set_dll_tree(std::optional<std::string> programName) {
  dllTreeName = std::move(programName);
}

namespace {

const ScanDriver* theDriver = nullptr;  // of the run under way
INT32 lastErrorFiles = 0;               // of the last run

}  // namespace

void ACTION() {
  ScanDriver driver;
  // A stop in the middle of the run leaves through here as well.
  struct Running {
    const ScanDriver& driver;
    ~Running() {
      lastErrorFiles = driver.error_files();
      theDriver = nullptr;
    }
  } running{driver};
  theDriver = &driver;
  driver.run();
}

INT32 object_files_in_error() {
  return theDriver != nullptr ? theDriver->error_files() : lastErrorFiles;
}

}  // namespace corveld
