// The kinds of finding, one row each: what --fail-on takes and --help says
// of it, the summary's counts, and the reasons of status 3 all read this
// table. Which kinds a run fails on is a set over it (FailOn); what a run
// found, a count per kind (FindingCounts), which the scan's programs add to.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "report/scan_observer.h"

namespace corveld {

enum class FindingKind {
  kMissing,       // a listed library that does not exist (after the LIB filter)
  kRemote,        // a listed library on another node (after the LIB filter)
  kError,         // a program file that could not be inspected (a Can't open line)
  kChanged,       // a change against the --compare report
  kEmpty,         // no program file inspected: no file matched, or none of a program code
  kRemoteAbsent,  // a listed library absent on its node, whose tree the image holds
  kNew,           // a program's finding that the --compare report did not have
  kMissingDll,    // with --dlls: a native program whose DLLs are not all found
};

struct FindingKindRow {
  FindingKind kind;
  std::string_view name;  // as --fail-on and the summary name it
  std::string_view note;  // what --help adds in parentheses; empty for none
  bool inAny;             // --fail-on any names it
  // A program's own finding, which an earlier report's record of the
  // program tells too: new narrows it to the programs that did not have it.
  bool ofAProgram;
  // Found only by a run with --dlls; the summary names it only then.
  bool withDlls = false;
};

// In the summary's order; a kind's row is at its value.
inline constexpr std::array<FindingKindRow, 8> kFindingKindTable = {{
    {FindingKind::kMissing, "missing", "", true, true},
    {FindingKind::kRemote, "remote", "", true, true},
    {FindingKind::kError, "error", "", true, true},
    {FindingKind::kChanged, "changed", "", false, false},
    {FindingKind::kEmpty, "empty", "no program file inspected", true, false},
    {FindingKind::kRemoteAbsent, "remote_absent",
     "a remote library absent on its node, whose tree the image holds", false, false},
    {FindingKind::kNew, "new",
     "with --compare: a program missing, remote or in error that was not so in the earlier "
     "report; the kinds named with it count only when new",
     false, false},
    {FindingKind::kMissingDll, "missing_dll",
     "with --dlls: a native program that needs a DLL, itself or through others, that is not "
     "found, not a DLL, unreadable or damaged",
     true, false, true},
}};

inline constexpr std::array<FindingKind, kFindingKindTable.size()> kFindingKinds = [] {
  std::array<FindingKind, kFindingKindTable.size()> kinds{};
  for (std::size_t row = 0; row < kinds.size(); ++row) kinds[row] = kFindingKindTable[row].kind;
  return kinds;
}();

constexpr std::size_t finding_row(FindingKind kind) {
  return static_cast<std::size_t>(kind);
}

constexpr bool rows_at_their_kinds() {
  for (std::size_t row = 0; row < kFindingKindTable.size(); ++row) {
    if (finding_row(kFindingKindTable[row].kind) != row) return false;
  }
  return true;
}
static_assert(rows_at_their_kinds(), "a finding kind's row is at its value");

constexpr std::string_view finding_name(FindingKind kind) {
  return kFindingKindTable[finding_row(kind)].name;
}

constexpr std::optional<FindingKind> finding_named(std::string_view name) {
  for (const FindingKindRow& row : kFindingKindTable) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

// The word of --fail-on that names every kind marked inAny.
inline constexpr std::string_view kAnyFinding = "any";

// A program's own finding as the report lists it: a missing or remote
// library that passed the LIB filter, or a Can't open line; none for a
// program the report does not list.
constexpr std::optional<FindingKind> program_finding(ProgramStatus status, bool listed,
                                                     bool libraryPassed) {
  if (!listed) return std::nullopt;
  switch (status) {
    case ProgramStatus::kMissing:
      return libraryPassed ? std::optional(FindingKind::kMissing) : std::nullopt;
    case ProgramStatus::kRemote:
      return libraryPassed ? std::optional(FindingKind::kRemote) : std::nullopt;
    case ProgramStatus::kWrongCode:
    case ProgramStatus::kError:
      return FindingKind::kError;
    default:
      return std::nullopt;
  }
}

// The kinds of finding that end a run with status 3.
class FailOn {
 public:
  void add(FindingKind kind) { named_[finding_row(kind)] = true; }
  void remove(FindingKind kind) { named_[finding_row(kind)] = false; }
  // Whether a finding of the kind ends the run with status 3 by itself:
  // named, and not one that new narrows to the new ones.
  bool names(FindingKind kind) const {
    return named_[finding_row(kind)] && !(named_[finding_row(FindingKind::kNew)] &&
                                          kFindingKindTable[finding_row(kind)].ofAProgram);
  }
  // Whether a program's finding of the kind that the earlier report did not
  // have is a new one: a kind of a program's own that is named beside new,
  // or any such kind when none is.
  bool counts_new(FindingKind kind) const {
    if (!kFindingKindTable[finding_row(kind)].ofAProgram) return false;
    if (!named_[finding_row(FindingKind::kNew)]) return true;
    bool narrowed = false;
    for (const FindingKindRow& row : kFindingKindTable) {
      narrowed = narrowed || (row.ofAProgram && named_[finding_row(row.kind)]);
    }
    return !narrowed || named_[finding_row(kind)];
  }
  bool none() const {
    for (const bool named : named_) {
      if (named) return false;
    }
    return true;
  }

 private:
  std::array<bool, kFindingKindTable.size()> named_{};
};

// The findings of a run, a count for each kind.
class FindingCounts {
 public:
  void add(FindingKind kind, long count = 1) { counts_[finding_row(kind)] += count; }
  long of(FindingKind kind) const { return counts_[finding_row(kind)]; }
  // Whether a finding of this kind was found and by itself ends the run
  // with status 3.
  bool triggers(FindingKind kind, const FailOn& failOn) const {
    return failOn.names(kind) && of(kind) > 0;
  }
  // Whether any kind triggers: the run ends with status 3.
  bool any_named_by(const FailOn& failOn) const;

 private:
  std::array<long, kFindingKindTable.size()> counts_{};
};

// The kinds that trigger, with their counts, as status 3 gives its reason:
// "2 missing, 1 error".
std::string triggered_findings(const FindingCounts& counts, const FailOn& failOn);

struct ProgramView;
struct LibraryEntry;
struct BaselineProgram;

// Counts what the report lists of one program: its own finding (its
// library line with the warning, or its line as a file that could not be
// inspected; remote_absent beside remote for a library its node does not
// hold), and with --compare its change and, when failOn counts it new, a
// finding its record in the earlier report did not have. library is the
// one it binds, or nullptr; earlier is none without --compare, else the
// program's record there (nullptr for a program added since).
void count_program_findings(const ProgramView& program, const LibraryEntry* library,
                            const FailOn& failOn, std::optional<const BaselineProgram*> earlier,
                            FindingCounts& counts);

}  // namespace corveld
