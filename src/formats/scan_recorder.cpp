#include "formats/scan_recorder.h"

#include <algorithm>
#include <new>
#include <utility>

#include "guardian/system.h"
#include "util/printable.h"

namespace corveld {

ScanRecorder::ScanRecorder(RunDescription run, Baseline* baseline) {
  lookUpLibraries_ = run.options.explain || run.options.failOn.names(FindingKind::kRemoteAbsent);
  result_.run = std::move(run);
  result_.baseline = baseline;
  if (baseline != nullptr) comparison_.emplace(*baseline);
}

ScanRecorder::~ScanRecorder() = default;

void ScanRecorder::add_output(const FormatSpec& format, const FormatChoice& choice,
                              LineSink& sink) {
  if (format.make == nullptr) return;
  writers_.push_back(format.make(sink, choice));
  keepPrograms_ = keepPrograms_ || writers_.back()->needs_programs();
}

void ScanRecorder::scan_started(const ScanOptions& options) {
  RunDescription& run = result_.run;
  run.fileTemplate = options.fileTemplate;
  run.libTemplate = options.libTemplate;
  run.showAll = options.showAll;
  run.showMissing = options.showMissing;
  const guardian::SystemIdentity& identity = guardian::system_identity();
  result_.system = ScannedSystem{
      .node = identity.node,
      .number = identity.number,
      .os = identity.os,
      .series = options.series,
      .manufacturer = identity.manufacturer,
      .manufacturerContact = identity.manufacturerContact,
  };
  result_.started = true;
  if (comparison_) {
    result_.sameTemplates = comparison_->same_templates(run.fileTemplate, run.libTemplate);
  }
  to_writers([&](ReportWriter& writer) { writer.begin(result_); });
}

template <typename Call>
void ScanRecorder::to_writers(Call call) {
  for (std::unique_ptr<ReportWriter>& writer : writers_) {
    if (!writer) continue;
    try {
      call(*writer);
    } catch (const std::bad_alloc&) {
      lose(writer);
    }
  }
}

// The writer and what it holds are given back at once, so that the rest of
// the run has the memory it took.
void ScanRecorder::lose(std::unique_ptr<ReportWriter>& writer) {
  writer->sink().lose_report();
  writer.reset();
  writerLost_ = true;
  result_.complete = false;
}

// The programs kept for the documents; when they cannot all be kept, no
// document can be written, and the memory they took is given back.
void ScanRecorder::keep(const ProgramView& view, std::int32_t library) {
  try {
    result_.kept.add(view, library);
  } catch (const std::bad_alloc&) {
    for (std::unique_ptr<ReportWriter>& writer : writers_) {
      if (writer && writer->needs_programs()) lose(writer);
    }
    keepPrograms_ = false;
    result_.kept = KeptPrograms();
  }
}

// Why the library is missing or remote, what its code is: once per library,
// when it is first bound, so that every record of a program that binds it
// can tell. The hints wait for the end of the scan.
void ScanRecorder::look_up(LibraryEntry& library) {
  LibraryLookup found = look_up_library(library.name, library.status == ProgramStatus::kRemote);
  library.code = found.code;
  library.remoteStatus = found.remoteStatus;
  library.reason = found.reason;
  library.explanation = std::move(found.explanation);
}

// Counts the program with its library; the library's index, or -1. Only an
// executable binds its library: the library named in a file that is not
// executable is never looked for, so it has no status of its own and lists
// no library (the program's own record still names it).
std::int32_t ScanRecorder::add_to_library(const ProgramRecord& program) {
  if (program.library.empty() || !program.executable) return -1;
  const auto at = libraryIndex_.find(program.library);
  const std::int32_t index = at != libraryIndex_.end() ? at->second : add_library(program);
  LibraryEntry& library = result_.libraries[static_cast<std::size_t>(index)];
  ++library.programs;
  if (library.firstPrograms.size() < LibraryEntry::kFirstPrograms) {
    library.firstPrograms.emplace_back(program.shownName);
  }
  if (program.listed) {
    if (library.listedPrograms++ == 0) library.firstListed = result_.listed;
  }
  return index;
}

// A library bound for the first time, looked up when asked; its index.
std::int32_t ScanRecorder::add_library(const ProgramRecord& program) {
  const auto index = static_cast<std::int32_t>(result_.libraries.size());
  libraryIndex_.emplace(std::string(program.library), index);
  LibraryEntry entry;
  entry.name = program.library;
  entry.status = program.status;
  entry.stored = program.libraryStored;
  if (lookUpLibraries_) look_up(entry);
  result_.libraries.push_back(std::move(entry));
  return index;
}

// A program file that could not be inspected, counted with its cause; the
// causes are few (an error number each), so a search of them is cheap.
void ScanRecorder::add_unreadable(const ProgramRecord& program) {
  if (program.status != ProgramStatus::kError && program.status != ProgramStatus::kWrongCode) {
    return;
  }
  std::vector<UnreadableCause>& causes = result_.unreadable;
  auto at = std::find_if(causes.begin(), causes.end(), [&program](const UnreadableCause& c) {
    return c.status == program.status && c.error == program.error && c.pakHint == program.pakHint;
  });
  if (at == causes.end()) {
    causes.push_back({.status = program.status,
                      .error = program.error,
                      .pakHint = program.pakHint,
                      .programs = 0,
                      .firstPrograms = {}});
    at = causes.end() - 1;
  }
  ++at->programs;
  if (at->firstPrograms.size() < UnreadableCause::kFirstPrograms) {
    at->firstPrograms.emplace_back(program.shownName);
  }
}

void ScanRecorder::program_inspected(const ProgramRecord& program) {
  ++result_.programs;
  ++result_.statusCounts[static_cast<std::size_t>(program.status)];
  add_unreadable(program);
  ProgramView view{
      .name = program.name,
      .shownName = program.shownName,
      .path = {},
      .code = program.code,
      .executable = program.executable,
      .status = program.status,
      .library = program.library,
      .libraryStored = program.libraryStored,
      .libMatches = program.libraryFiltered ? std::optional(program.libraryMatches) : std::nullopt,
      .error = program.error,
      .pakHint = program.pakHint,
      .listed = program.listed,
      .change = std::nullopt,
      .previousStatus = {},
      .previousLibrary = {},
      .reason = {},
      .dlls = program.dlls,
      .resolver = program.resolver,
  };
  if (program.dlls != nullptr) count_dlls(*program.dlls);
  std::optional<const BaselineProgram*> earlier;  // with --compare: its record there, if any
  Comparison::Compared compared;
  if (comparison_) {
    compared = comparison_->compare(view, result_);
    view.change = compared.change;
    earlier = compared.before ? &*compared.before : nullptr;
  }
  const std::int32_t library = add_to_library(program);
  const LibraryEntry* entry =
      library >= 0 ? &result_.libraries[static_cast<std::size_t>(library)] : nullptr;
  count_program_findings(view, entry, result_.run.options.failOn, earlier, result_.findings);
  if (entry != nullptr && entry->reason) view.reason = reason_name(*entry->reason);
  if (program.listed) ++result_.listed;
  if (writers_.empty()) return;
  guardian::host_path_of(program.name, path_);
  view.path = path_;
  to_writers([&](ReportWriter& writer) { writer.program(result_, view); });
  if (keepPrograms_) keep(view, library);
}

// A native program's DLLs: counted in the summary, and a finding when one
// it needs, itself or through others, is not found.
void ScanRecorder::count_dlls(const dlls::ProgramDlls& program) {
  ++result_.dllPrograms;
  for (const dlls::Need& need : program.needs) {
    ++result_.dllNeeds[static_cast<std::size_t>(need.status)];
  }
  if (program.complete) return;
  ++result_.dllIncomplete;
  result_.findings.add(FindingKind::kMissingDll);
}

// The programs that are gone, each a finding and a record of the streaming
// formats, and the libraries' earlier status.
void ScanRecorder::end_comparison() {
  comparison_->find_removed(result_, [this](std::string_view name, const BaselineProgram& old) {
    result_.findings.add(FindingKind::kChanged);
    to_writers([&](ReportWriter& writer) { writer.removed(result_, name, old); });
  });
  comparison_->mark_since(result_.libraries);
}

// Why each DLL that no directory held is missing: every directory its
// search went through, in order, and whether the image holds it.
void ScanRecorder::explain_dlls(const dlls::Resolver& resolver) {
  bool ossTree = false;
  for (const std::string_view directory : {"/lib", "/usr/lib", "/usr/local/lib"}) {
    ossTree = ossTree || resolver.directory_exists(std::string(directory));
  }
  for (const dlls::Resolver::MissingLookup& missing : resolver.missing_lookups()) {
    std::string line = "DLL " + printable::shown(missing.name) + " not found: ";
    if (missing.name.find('/') != std::string::npos) {
      line += "a path, looked for there alone";
    } else {
      line += "searched";
      const char* separator = " ";
      for (const std::string& directory : dlls::Resolver::search_directories(missing.searchList)) {
        line += separator + printable::shown(directory);
        if (!resolver.directory_exists(directory)) line += " (absent)";
        separator = ", ";
      }
    }
    if (!ossTree) line += "; the image holds no OSS tree (/lib, /usr/lib, /usr/local/lib)";
    result_.dllExplanations.push_back(std::move(line));
  }
}

void ScanRecorder::scan_ended(const ScanTotals& totals) {
  if (comparison_) end_comparison();
  if (result_.run.options.explain && totals.dlls != nullptr) explain_dlls(*totals.dlls);
  // The scan's searches are over: the hints' searches disturb nothing.
  HintFinder hints;
  for (LibraryEntry& library : result_.libraries) {
    if (library.explanation && library.reason) {
      hints.find(*library.explanation, *library.reason, library.status == ProgramStatus::kRemote);
    }
  }
  // No program file inspected: the template matched no file, or none of a
  // program code this system inspects (an unlabelled copy).
  if (result_.programs == 0) result_.findings.add(FindingKind::kEmpty);
  result_.totals = totals;
  result_.ended = true;
  // Each summary states what is known when it is written: the places that
  // can still change their ends go first, the text report's place last,
  // and the launcher writes the files out between the orders, so that a
  // file that failed counts for the summaries after it. (A rewritable file
  // is told later when the run ends incomplete after all.)
  result_.complete = !writerLost_ && !guardian::run_record().incomplete();
  // Beside a text report, which goes on after the scan, the FIFOs and
  // devices wait for the end of the run (end_waiting).
  directWaiting_ = std::none_of(writers_.begin(), writers_.end(), [](const auto& writer) {
    return writer && writer->sink().ending_order() == EndingOrder::kLast;
  });
  for (const EndingOrder order :
       {EndingOrder::kRewritable, EndingOrder::kDirect, EndingOrder::kLast}) {
    if (order == EndingOrder::kDirect && directWaiting_) continue;
    end_writers(order);
    if (outputsWhole_ && !outputsWhole_()) result_.complete = false;
  }
}

void ScanRecorder::end_waiting(bool lost) {
  if (!directWaiting_) return;
  directWaiting_ = false;
  if (lost) result_.complete = false;
  end_writers(EndingOrder::kDirect);
}

void ScanRecorder::end_writers(EndingOrder order) {
  to_writers([&](ReportWriter& writer) {
    if (writer.sink().ending_order() != order) return;
    if (order == EndingOrder::kRewritable && result_.complete) rewritableToldWhole_ = true;
    writer.sink().ends_begin();
    writer.end(result_);
  });
}

void ScanRecorder::end_again_incomplete() {
  result_.complete = false;
  if (!rewritableToldWhole_) return;
  rewritableToldWhole_ = false;
  to_writers([&](ReportWriter& writer) {
    if (writer.sink().ending_order() == EndingOrder::kRewritable && writer.sink().rewind_ends()) {
      writer.end(result_);
    }
  });
}

}  // namespace corveld
