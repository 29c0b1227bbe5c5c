/*
 * Turns a ScanResult's comparison into readable lines. It starts with a header giving the count of
 * each change kind, then a note when the templates differ. Then it lists up to kShownCauses change
 * groups, largest first. Each group line is a right-aligned count, then its cause from cause_of,
 * then its first program names from programs_of.
 */
#include "formats/change_text.h"

#include <algorithm>

#include "util/node_name.h"

namespace corveld {

namespace {

using schema::ChangeKind;

// The cause of a change; its libraries as the report shows them, without the
// local node's name.
std::string cause_of(const ChangeGroup& change, std::string_view localNode) {
  // An empty library reads as "no library"; any other is shown without the local node's name, as
  // the report shows it.
  auto shown = [localNode](std::string_view library) {
    return library.empty() ? std::string("no library")
                           : std::string(node_name::without_local_node(library, localNode));
  };
  switch (change.kind) {
    case ChangeKind::kAdded:
      return "added, " + shown(change.libraryAfter) + " (" + change.statusAfter + ")";
    case ChangeKind::kRemoved:
      return "removed, " + shown(change.libraryBefore) + " (" + change.statusBefore + ")";
    case ChangeKind::kLibraryChanged:
      return "library changed: " + shown(change.libraryBefore) + " -> " +
             shown(change.libraryAfter);
    // Names the library after the change when there is one, and otherwise just "status", before
    // the old and new status.
    case ChangeKind::kStatusChanged:
      return (change.libraryAfter.empty() ? std::string("status")
                                          : "library " + shown(change.libraryAfter)) +
             ": " + change.statusBefore + " -> " + change.statusAfter;
  }
  // Reached only for a kind outside the four cases, which gives an empty cause.
  return {};
}

std::string programs_of(const ChangeGroup& group) {
  // One program reads ": NAME" and several read " (first: A, B, ...)", with the ellipsis only when
  // count exceeds the names kept: a count of 5 with 3 names gives " (first: A, B, C, ...)".
  std::string text = group.count == 1 ? ": " : " (first: ";
  for (std::size_t i = 0; i < group.firstNames.size(); ++i) {
    if (i > 0) text += ", ";
    text += group.firstNames[i];
  }
  if (group.count > 1)
    text += group.count > static_cast<long>(group.firstNames.size()) ? ", ...)" : ")";
  return text;
}

}  // namespace

std::optional<std::string> template_note(const ScanResult& result) {
  if (result.sameTemplates) return std::nullopt;
  const Baseline& baseline = *result.baseline;
  // A baseline without a LIB template and a run with an empty one both leave the ",LIB" part out.
  return "the earlier report scanned " + baseline.fileTemplate +
         (baseline.libTemplate ? ",LIB " + *baseline.libTemplate : "") + ", this run " +
         result.run.fileTemplate +
         (result.run.libTemplate.empty() ? "" : ",LIB " + result.run.libTemplate) +
         ": programs outside either show as added or removed";
}

std::vector<std::string> change_lines(const ScanResult& result) {
  std::vector<std::string> lines;
  lines.push_back(
      "Changes since " + result.baseline->path +
      (result.baseline->time ? " (taken " + *result.baseline->time + ")" : "") + ": " +
      std::to_string(result.change_count(ChangeKind::kAdded)) + " added, " +
      std::to_string(result.change_count(ChangeKind::kRemoved)) + " removed, " +
      std::to_string(result.change_count(ChangeKind::kLibraryChanged)) + " library changed, " +
      std::to_string(result.change_count(ChangeKind::kStatusChanged)) + " status changed");
  if (std::optional<std::string> note = template_note(result)) lines.push_back("  " + *note);
  const std::vector<const ChangeGroup*> groups = result.changes.largest_first();
  // Groups come largest first, so the front count has the most digits: a largest count of 120
  // gives width 3, and a count of 7 is padded to "  7".
  const long largest = groups.empty() ? 0 : groups.front()->count;
  const std::size_t width = std::to_string(largest).size();
  for (std::size_t i = 0; i < groups.size() && i < kShownCauses; ++i) {
    const ChangeGroup& group = *groups[i];
    std::string count = std::to_string(group.count);
    count.insert(0, width - count.size(), ' ');
    lines.push_back("  " + count + (group.count == 1 ? " program:  " : " programs: ") +
                    cause_of(group, result.system.node) + programs_of(group));
  }
  if (groups.size() > kShownCauses) {
    lines.push_back("  ... and " + std::to_string(groups.size() - kShownCauses) +
                    " more causes (--format jsonl lists every change)");
  }
  return lines;
}

}  // namespace corveld
