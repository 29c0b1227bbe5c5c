// The kinds of finding, one row each: what --fail-on takes and --help says
// of it, the summary's counts, and the reasons of status 3 all read this
// table. Which kinds a run fails on is a set over it (FailOn).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace corveld {

enum class FindingKind {
  kMissing,       // a listed library that does not exist (after the LIB filter)
  kRemote,        // a listed library on another node (after the LIB filter)
  kError,         // a program file that could not be inspected (a Can't open line)
  kChanged,       // a change against the --compare report
  kEmpty,         // no program file inspected: no file matched, or none of a program code
  kRemoteAbsent,  // a listed library absent on its node, whose tree the image holds
};

struct FindingKindRow {
  FindingKind kind;
  std::string_view name;  // as --fail-on and the summary name it
  std::string_view note;  // what --help adds in parentheses; empty for none
  bool inAny;             // --fail-on any names it
};

// In the summary's order; a kind's row is at its value.
inline constexpr std::array<FindingKindRow, 6> kFindingKindTable = {{
    {FindingKind::kMissing, "missing", "", true},
    {FindingKind::kRemote, "remote", "", true},
    {FindingKind::kError, "error", "", true},
    {FindingKind::kChanged, "changed", "", false},
    {FindingKind::kEmpty, "empty", "no program file inspected", true},
    {FindingKind::kRemoteAbsent, "remote_absent",
     "a remote library absent on its node, whose tree the image holds", false},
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

// The kinds of finding that end a run with status 3.
class FailOn {
 public:
  void add(FindingKind kind) { named_[finding_row(kind)] = true; }
  bool names(FindingKind kind) const { return named_[finding_row(kind)]; }
  bool none() const {
    for (const bool named : named_) {
      if (named) return false;
    }
    return true;
  }

 private:
  std::array<bool, kFindingKindTable.size()> named_{};
};

}  // namespace corveld
