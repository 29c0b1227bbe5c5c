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
#include <vector>

#include "formats/baseline.h"
#include "formats/schema.h"
#include "report/scan_observer.h"
#include "util/exit_status.h"

namespace corveld {

// The kinds of finding that end a run with status 3.
struct FailOn {
  bool missing = false;  // a listed library that does not exist
  bool remote = false;   // a listed library on another node
  bool error = false;    // a program file that could not be inspected
  bool changed = false;  // any change against the --compare report
  bool none() const { return !missing && !remote && !error && !changed; }
};

// What the run was asked to do, and the scan's own options once it starts.
struct RunDescription {
  std::string image;
  std::string parameterText;
  std::vector<std::string> failOn;  // the kinds as given
  // For a whole document: when it was made, in seconds since 1970 (UTC), and
  // its serial number (a urn:uuid:); a reproducible document has a fixed
  // time and no serial number.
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
  INT code = 0;
  bool executable = false;
  ProgramStatus status = ProgramStatus::kNoLibrary;
  std::string_view library;        // fully qualified; empty when none
  std::string_view libraryStored;  // as the program file holds it; empty when none
  std::optional<bool> libMatches;  // whether the library passed LIB; none without LIB
  INT error = 0;                   // the Guardian error that kept it from being read
  bool pakHint = false;
  bool listed = false;                       // the text report shows a line for it
  std::optional<schema::ChangeKind> change;  // with --compare: what changed, if anything
};

// One change against the earlier report.
struct ChangeEntry {
  schema::ChangeKind kind;
  std::string name;    // as the report shows it
  std::string before;  // library or status before; empty for added and removed
  std::string after;
};

// Why a library is missing or on another node, as far as the image can tell:
// filled once per distinct library when the scan ends, for the formats and
// --explain that show it.
struct LibraryExplanation {
  // One level looked at: node, volume, subvolume or file.
  struct Step {
    std::string level;   // "node", "volume", "subvolume", "file"
    std::string name;    // the name looked at, as far as that level
    std::string result;  // "present", "absent", "not_in_image", "error 66", ...
  };
  std::string reason;    // from a closed, documented set (docs/report.schema.json)
  std::string resolved;  // the full name that was checked
  std::string text;      // the reason in one sentence for people
  std::vector<Step> steps;
  std::vector<std::string> hints;  // files of the same file ID elsewhere that could be it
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
};

// The programs a whole-document format needs at the end, kept compactly:
// their names in one arena, about 40 bytes a program besides.
class KeptPrograms {
 public:
  void add(const ProgramView& program, std::int32_t library);
  std::size_t size() const { return programs_.size(); }
  // The program at index; its path is looked up into pathBuffer.
  ProgramView at(std::size_t index, const std::vector<LibraryEntry>& libraries,
                 std::string& pathBuffer) const;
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

struct ScanResult {
  RunDescription run;
  const Baseline* baseline = nullptr;  // with --compare
  bool started = false;                // the scan began (the parameter text was taken)
  bool ended = false;                  // the report is complete
  long programs = 0;
  long listed = 0;
  std::array<long, schema::kStatuses.size()> statusCounts{};
  std::vector<LibraryEntry> libraries;  // in the order they were first bound
  ScanTotals totals;                    // when ended
  std::vector<ChangeEntry> changes;     // in the order they were found
  std::array<long, schema::kChangeKinds.size()> changeCounts{};
  bool finding = false;  // a finding of a kind --fail-on names
  KeptPrograms kept;     // only when a format asked for them

  long status_count(ProgramStatus status) const {
    return statusCounts[static_cast<std::size_t>(status)];
  }
  long change_count(schema::ChangeKind kind) const {
    return changeCounts[static_cast<std::size_t>(kind)];
  }
  ProgramView kept_program(std::size_t index, std::string& pathBuffer) const {
    return kept.at(index, libraries, pathBuffer);
  }
  // The libraries of listed programs, in the order first listed.
  std::vector<const LibraryEntry*> listed_libraries() const;
  // The exit status the run ends with if nothing fails after the scan.
  ExitStatus exit_status() const;
};

}  // namespace corveld
