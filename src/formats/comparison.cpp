/*
 * Matches each scanned program to the earlier report by full name, and counts and groups each
 * change into the result as the scan goes. compare marks every program it finds as seen, and
 * find_removed reports the unmarked ones. So every program must pass through compare before
 * find_removed runs.
 */
#include "formats/comparison.h"

#include <unordered_map>
#include <utility>

namespace corveld {

bool Comparison::same_templates(std::string_view fileTemplate, std::string_view libTemplate) const {
  return baseline_.fileTemplate == fileTemplate &&
         baseline_.libTemplate.value_or("") == libTemplate;
}

Comparison::Compared Comparison::compare(ProgramView& program, ScanResult& result) {
  using schema::ChangeKind;
  const std::string_view status = schema::status_name(program.status);
  // Counts the kind and adds the change; for an added program, the before library and status stay
  // empty.
  auto note = [&](ChangeKind kind, std::optional<BaselineProgram> before) {
    ++result.changeCounts[static_cast<std::size_t>(kind)];
    result.changes.add({
        .kind = kind,
        .name = program.shownName,
        .libraryBefore = before ? before->library.value_or("") : std::string_view(),
        .libraryAfter = program.library,
        .statusBefore = before ? before->status : std::string_view(),
        .statusAfter = status,
    });
    return Compared{kind, before};
  };
  const std::optional<std::size_t> old = baseline_.find(program.name);
  if (!old) return note(ChangeKind::kAdded, std::nullopt);
  baseline_.mark_seen(*old);
  const BaselineProgram before = baseline_.program(*old);
  program.previousStatus = before.status;
  program.previousLibrary = before.library.value_or("");
  // Library is checked before status, so a program whose library and status both changed counts
  // only as library changed.
  if (before.library.value_or("") != program.library) {
    return note(ChangeKind::kLibraryChanged, before);
  }
  if (before.status != status) return note(ChangeKind::kStatusChanged, before);
  return Compared{std::nullopt, before};
}

void Comparison::find_removed(ScanResult& result, const Removed& removed) {
  for (std::size_t i = 0; i < baseline_.size(); ++i) {
    if (baseline_.seen(i)) continue;
    const BaselineProgram old = baseline_.program(i);
    ++result.changeCounts[static_cast<std::size_t>(schema::ChangeKind::kRemoved)];
    result.changes.add({
        .kind = schema::ChangeKind::kRemoved,
        .name = old.shownName,
        .libraryBefore = old.library.value_or(""),
        .libraryAfter = {},
        .statusBefore = old.status,
        .statusAfter = {},
    });
    removed(baseline_.name(i), old);
  }
}

void Comparison::mark_since(std::vector<LibraryEntry>& libraries) const {
  std::unordered_map<std::string_view, std::string_view> before;
  for (std::size_t i = 0; i < baseline_.size(); ++i) {
    const BaselineProgram old = baseline_.program(i);
    // Only library statuses are kept, and emplace keeps the first one per library, so the earliest
    // such program in report order sets it.
    if (old.library && schema::is_library_status(old.status)) {
      before.emplace(*old.library, old.status);
    }
  }
  for (LibraryEntry& library : libraries) {
    auto at = before.find(library.name);
    // since stays untouched for a library that was absent before or whose status is the same.
    if (at == before.end() || at->second == schema::status_name(library.status)) continue;
    library.since = at->second;
  }
}

}  // namespace corveld
