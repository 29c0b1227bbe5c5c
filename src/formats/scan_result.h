// The result of one scan as every machine format receives it: the run, each
// program file the scan inspected, the libraries they bind, the totals, the
// changes against an earlier report and the findings. Structured data only;
// each format renders it its own way (report_writer.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dlls/resolver.h"
#include "formats/baseline.h"
#include "formats/findings.h"
#include "formats/run_options.h"
#include "formats/schema.h"
#include "report/explain.h"
#include "report/scan_observer.h"
#include "util/exit_status.h"

namespace corveld {

// The system the scan ran on, as the reports name it.
struct ScannedSystem {
  std::string node = "\\LOCAL";  // with its backslash
  long number = 0;
  std::string os;                 // the OS version as system.conf gives it
  Series series = Series::kTnsE;  // the codes it inspects: codes_inspected_on(series)
  std::string manufacturer;       // as system.conf gives them; empty when not given
  std::string manufacturerContact;
};

// What the run was asked to do, and the scan's own options once it starts.
struct RunDescription {
  RunOptions options;  // as the command line gave them and the plan completed them
  std::string image;   // the image's canonical path
  std::string parameterText;
  // For a machine report: when it was made, in seconds since 1970 (UTC), and
  // a whole document's serial number (a urn:uuid:); a reproducible report
  // has a fixed time and no serial number.
  std::int64_t documentTime = 0;
  std::string serialNumber;
  // Set when the scan starts.
  std::string fileTemplate;  // resolved, as the report's header shows it
  std::string libTemplate;   // as given; empty without LIB
  bool showAll = false;
  bool showMissing = false;
};

// One program file as the formats see it, whether it is being scanned or was
// kept for a format that writes the whole document at the end. The views
// hold until the next program.
struct ProgramView {
  std::string_view name;       // the full name, node included
  std::string_view shownName;  // as the text report shows it
  std::string_view path;       // the host file; empty when it has none
  int code = 0;                // a file code, 0 to 65535 (an earlier report's may exceed INT)
  bool executable = false;
  ProgramStatus status = ProgramStatus::kNoLibrary;
  std::string_view library;        // fully qualified; empty when none
  std::string_view libraryStored;  // as the program file holds it; empty when none
  std::optional<bool> libMatches;  // whether the library passed LIB; none without LIB
  INT error = 0;                   // the Guardian error that kept it from being read
  bool pakHint = false;
  bool listed = false;                       // the text report shows a line for it
  std::optional<schema::ChangeKind> change;  // with --compare: what changed, if anything
  // With --compare: the program's status and library in the earlier report
  // (empty when it was not there).
  std::string_view previousStatus;
  std::string_view previousLibrary;
  std::string_view reason;  // with explanations: why its library is missing or remote
  // With --dlls, a native program read: its DLLs, resolved by the run's
  // resolver; nullptr otherwise (and in kept programs).
  const dlls::ProgramDlls* dlls = nullptr;
  const dlls::Resolver* resolver = nullptr;
};

// One change against the earlier report: the program's library and status
// before and after (empty for a side the program is not on).
struct ChangeEntry {
  schema::ChangeKind kind = schema::ChangeKind::kAdded;
  std::string_view name;  // as the report shows it
  std::string_view libraryBefore;
  std::string_view libraryAfter;
  std::string_view statusBefore;
  std::string_view statusAfter;
};

// Changes of one cause: the same kind, libraries and statuses.
struct ChangeGroup {
  static constexpr std::size_t kFirstNames = 3;
  schema::ChangeKind kind = schema::ChangeKind::kAdded;
  std::string libraryBefore;
  std::string libraryAfter;
  std::string statusBefore;
  std::string statusAfter;
  long count = 0;
  std::vector<std::string> firstNames;  // the first few programs
};

// The changes, grouped by cause as they are found, so that what is kept
// grows with the causes (a few per library), not with the changes.
class ChangeCauses {
 public:
  void add(const ChangeEntry& change);
  // The groups in the order first found.
  const std::vector<ChangeGroup>& groups() const { return groups_; }
  // The largest first, ties in the order first found.
  std::vector<const ChangeGroup*> largest_first() const;

 private:
  std::vector<ChangeGroup> groups_;
  std::unordered_map<std::string, std::size_t> index_;  // cause -> group
  std::string key_;                                     // kept: no allocation per change
};

// A library that programs of the scan bind.
struct LibraryEntry {
  static constexpr std::size_t kFirstPrograms = 5;
  std::string name;  // fully qualified, as the programs' records give it
  ProgramStatus status = ProgramStatus::kBound;  // kBound, kMissing or kRemote
  long programs = 0;                             // the programs that bind it
  long listedPrograms = 0;                       // of them, the ones the report lists
  long firstListed = -1;                   // the number of the first listed program that binds it
  std::vector<std::string> firstPrograms;  // shown names of the first few programs
  std::string stored;                      // the name as the first program's file holds it
  std::optional<LibraryExplanation> explanation;  // for a missing or remote one, when asked
  // What the look-up found, when libraries are looked up.
  std::optional<INT> code;                   // its file code, when it exists
  std::optional<RemoteStatus> remoteStatus;  // on another node: what it is there
  std::optional<ExplainReason> reason;       // the explanation's reason
  std::string since;  // with --compare: its status in the earlier report, when it differs
};

// The programs a whole-document format needs at the end, kept compactly:
// their names and host paths in one arena, about 48 bytes a program besides.
class KeptPrograms {
 public:
  void add(const ProgramView& program, std::int32_t library);
  std::size_t size() const { return programs_.size(); }
  // The program at index, as it was handed to the streaming formats.
  ProgramView at(std::size_t index, const std::vector<LibraryEntry>& libraries) const;
  // Index into ScanResult::libraries, or -1 without a library.
  std::int32_t library_of(std::size_t index) const { return programs_[index].library; }
  std::string_view name_of(std::size_t index) const { return text(programs_[index].name); }
  std::size_t bytes() const;

 private:
  struct Text {
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
  };
  struct Program {
    Text name;
    std::uint16_t shownFrom = 0;  // the shown name is the name from here on
    Text libraryStored;
    Text path;
    std::int32_t library = -1;
    INT code = 0;
    INT error = 0;
    std::uint8_t status = 0;
    std::int8_t change = -1;
    std::int8_t libMatches = -1;
    bool executable = false;
    bool pakHint = false;
    bool listed = false;
  };
  Text keep(std::string_view text);
  std::string_view text(Text at) const { return {arena_.data() + at.offset, at.length}; }

  std::string arena_;
  std::vector<Program> programs_;
};

// Program files that could not be inspected for one cause: the same status,
// Guardian error and PAK line.
struct UnreadableCause {
  static constexpr std::size_t kFirstPrograms = 3;
  ProgramStatus status = ProgramStatus::kError;  // kError or kWrongCode
  INT error = 0;
  bool pakHint = false;
  long programs = 0;
  std::vector<std::string> firstPrograms;  // shown names of the first few
};

struct ScanResult {
  RunDescription run;
  const Baseline* baseline = nullptr;  // with --compare
  // The earlier report scanned the same templates; when not, programs
  // outside either show as added or removed.
  bool sameTemplates = true;
  bool started = false;  // the scan began (the parameter text was taken)
  bool ended = false;    // the report is complete
  long programs = 0;
  long listed = 0;
  std::array<long, schema::kStatuses.size()> statusCounts{};
  std::vector<LibraryEntry> libraries;      // in the order they were first bound
  std::vector<UnreadableCause> unreadable;  // in the order first met
  ScanTotals totals;                        // when ended
  ChangeCauses changes;
  std::array<long, schema::kChangeKinds.size()> changeCounts{};
  FindingCounts findings;  // of each kind, whether --fail-on names the kind or not
  // With --dlls: the native programs resolved, those whose DLLs are not all
  // found, and their own needs by status (dlls::NeedStatus).
  long dllPrograms = 0;
  long dllIncomplete = 0;
  std::array<long, dlls::kNeedStatuses.size()> dllNeeds{};
  // With --dlls and --explain: why each DLL not found is missing, a line
  // each, made while the run's resolver is there.
  std::vector<std::string> dllExplanations;
  ScannedSystem system;  // when started
  // Nothing was lost before the documents are written: the run record had
  // nothing refused or unread, and every output took the whole report so
  // far; decided once when the scan ends.
  bool complete = true;
  KeptPrograms kept;  // only when a format asked for them

  long status_count(ProgramStatus status) const {
    return statusCounts[static_cast<std::size_t>(status)];
  }
  long finding_count(FindingKind kind) const { return findings.of(kind); }
  // A finding of a kind that --fail-on names.
  bool finding() const { return findings.any_named_by(run.options.failOn); }
  long change_count(schema::ChangeKind kind) const {
    return changeCounts[static_cast<std::size_t>(kind)];
  }
  ProgramView kept_program(std::size_t index) const { return kept.at(index, libraries); }
  // The libraries of listed programs, in the order first listed.
  std::vector<const LibraryEntry*> listed_libraries() const;
  // The exit status the run ends with if nothing fails after the scan.
  ExitStatus exit_status() const {
    // The run stops normally right after the summary.
    return exit_status_of(
        RunOutcome{.abnormal = false, .incomplete = !complete, .finding = finding()});
  }
};

}  // namespace corveld
