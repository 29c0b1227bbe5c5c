/*
 * Stores the programs that whole-document formats need later, groups changes by cause, and orders
 * the libraries of listed programs. KeptPrograms copies each view's texts into one growing string
 * arena and keeps only offset and length pairs, so at() can rebuild a view whose string_views
 * point into that arena. An append may reallocate the arena, so those views hold only until the
 * next add. ChangeCauses counts changes under a key built from their cause. listed_libraries hands
 * out pointers into ScanResult::libraries.
 */
#include "formats/scan_result.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace corveld {

// Returns where the text starts in the arena, which is the arena's size before the append, and its
// kept length; a 70000-byte text keeps only its first 65535 bytes.
KeptPrograms::Text KeptPrograms::keep(std::string_view text) {
  // Names and stored library names are short; a longer text is cut rather
  // than let one hostile file grow every record.
  const std::size_t length = std::min<std::size_t>(text.size(), UINT16_MAX);
  const Text at{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint16_t>(length)};
  arena_.append(text.substr(0, length));
  return at;
}

void KeptPrograms::add(const ProgramView& program, std::int32_t library) {
  Program kept;
  kept.name = keep(program.name);
  // The shown name must be a suffix of the full name: for "\A.$B.PROG" shown as "$B.PROG",
  // shownFrom is 10 - 7 = 3. The difference is used only after ends_with confirms the suffix, so a
  // longer shown name never stores a wrapped value; otherwise 0 is stored and the whole name is
  // shown.
  const std::size_t shownFrom = program.name.size() - program.shownName.size();
  kept.shownFrom =
      program.name.ends_with(program.shownName) ? static_cast<std::uint16_t>(shownFrom) : 0;
  kept.libraryStored = keep(program.libraryStored);
  kept.path = keep(program.path);
  kept.library = library;
  kept.code = static_cast<INT>(program.code);  // kept programs are scanned ones
  kept.error = program.error;
  kept.status = static_cast<std::uint8_t>(program.status);
  // -1 marks an absent optional here and for libMatches below; at() restores a value only when the
  // field is 0 or more.
  kept.change = program.change ? static_cast<std::int8_t>(*program.change) : std::int8_t{-1};
  kept.libMatches = static_cast<std::int8_t>(program.libMatches ? int{*program.libMatches} : -1);
  kept.executable = program.executable;
  kept.pakHint = program.pakHint;
  kept.listed = program.listed;
  programs_.push_back(kept);
}

// The library index is resolved against the vector passed in, so it must be the same libraries
// vector that add's indices referred to. The DLL pointers and previous status and library stay at
// their defaults.
ProgramView KeptPrograms::at(std::size_t index, const std::vector<LibraryEntry>& libraries) const {
  const Program& kept = programs_[index];
  const std::string_view name = text(kept.name);
  ProgramView view;
  view.name = name;
  view.shownName = name.substr(kept.shownFrom);
  view.path = text(kept.path);
  view.code = kept.code;
  view.executable = kept.executable;
  view.status = static_cast<ProgramStatus>(kept.status);
  view.libraryStored = text(kept.libraryStored);
  view.error = kept.error;
  view.pakHint = kept.pakHint;
  view.listed = kept.listed;
  if (kept.library >= 0) {
    const LibraryEntry& library = libraries[static_cast<std::size_t>(kept.library)];
    view.library = library.name;
    if (library.reason) view.reason = reason_name(*library.reason);
  }
  if (kept.libMatches >= 0) view.libMatches = kept.libMatches != 0;
  if (kept.change >= 0) view.change = static_cast<schema::ChangeKind>(kept.change);
  return view;
}

// Capacity rather than size, so the figure is the memory actually held, reserved space included.
std::size_t KeptPrograms::bytes() const {
  return arena_.capacity() + programs_.capacity() * sizeof(Program);
}

void ChangeCauses::add(const ChangeEntry& change) {
  key_.clear();
  // A key for kind library_changed with the parts "A", "B", "bound" and "missing" is
  // "21:A1:B5:bound7:missing".
  key_ += static_cast<char>('0' + static_cast<int>(change.kind));
  for (const std::string_view part :
       {change.libraryBefore, change.libraryAfter, change.statusBefore, change.statusAfter}) {
    // Each part with its length, so that no two causes make one key.
    key_ += std::to_string(part.size());
    key_ += ':';
    key_ += part;
  }
  // A new key maps to groups_.size(), which is the index of the group pushed next; an index stays
  // valid when groups_ reallocates, where a pointer would not.
  auto [at, added] = index_.try_emplace(key_, groups_.size());
  if (added) {
    groups_.push_back(ChangeGroup{
        .kind = change.kind,
        .libraryBefore = std::string(change.libraryBefore),
        .libraryAfter = std::string(change.libraryAfter),
        .statusBefore = std::string(change.statusBefore),
        .statusAfter = std::string(change.statusAfter),
        .count = 0,
        .firstNames = {},
    });
  }
  ChangeGroup& group = groups_[at->second];
  ++group.count;
  // The count keeps rising past kFirstNames, but only the first three names are kept.
  if (group.firstNames.size() < ChangeGroup::kFirstNames) {
    group.firstNames.emplace_back(change.name);
  }
}

std::vector<const ChangeGroup*> ChangeCauses::largest_first() const {
  std::vector<const ChangeGroup*> order;
  order.reserve(groups_.size());
  for (const ChangeGroup& group : groups_) order.push_back(&group);
  // The stable sort keeps groups with equal counts in the order they were first found.
  std::stable_sort(order.begin(), order.end(),
                   [](const ChangeGroup* a, const ChangeGroup* b) { return a->count > b->count; });
  return order;
}

// Libraries bound only by unlisted programs are left out.
std::vector<const LibraryEntry*> ScanResult::listed_libraries() const {
  std::vector<const LibraryEntry*> listedOnes;
  for (const LibraryEntry& library : libraries) {
    if (library.listedPrograms > 0) listedOnes.push_back(&library);
  }
  std::sort(listedOnes.begin(), listedOnes.end(), [](const LibraryEntry* a, const LibraryEntry* b) {
    return a->firstListed < b->firstListed;
  });
  return listedOnes;
}

}  // namespace corveld
