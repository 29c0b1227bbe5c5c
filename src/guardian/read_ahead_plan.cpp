// The read-ahead's plan: a file search entering a subvolume feeds the program
// files it will deliver from there, in order; the files of the subvolume
// that the search of subvolumes beside it enters next are fed too, so that
// the read-ahead does not run dry between subvolumes; and the few subvolumes
// after that are listed ahead.
#include "guardian/read_ahead_plan.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/listing.h"
#include "guardian/names.h"
#include "guardian/program_codes.h"
#include "guardian/read_ahead.h"

namespace guardian::detail {

namespace {

// Subvolumes listed ahead of the one whose files are fed.
constexpr std::size_t kSubvolumesListedAhead = 3;

// The files the program opens and inspects next, whose heads are read ahead.
bool is_program_file(const ImageEntry& entry) {
  return !entry.directory && entry.fileType == 0 && is_program_code(entry.fileCode);
}

std::string_view literal_prefix(std::string_view pattern) {
  return pattern.substr(0, pattern.find_first_of("*?"));
}

// Feeds the program files of a listing that a search with this pattern will
// deliver, from index on, in order.
void feed_listing(const Listing& list, std::size_t index, std::string_view path,
                  std::string_view pattern) {
  std::vector<std::string_view> names;
  const std::string_view prefix = literal_prefix(pattern);
  const std::vector<ImageEntry>& entries = list.entries;
  for (std::size_t i = std::max(index, list.lower_bound(prefix));
       i < entries.size() && entries[i].name.compare(0, prefix.size(), prefix) == 0; ++i) {
    const ImageEntry& entry = entries[i];
    if (!is_program_file(entry)) continue;
    if (names::match_part(pattern, entry.name)) names.push_back(entry.hostName);
  }
  feed_read_ahead(path, names);
}

// The directory whose files were fed last, and the pattern they were fed for.
std::string& last_fed() {
  static std::string key;
  return key;
}

void feed_once(const Listing& list, std::size_t index, std::string_view path,
               std::string_view pattern) {
  std::string& last = last_fed();
  if (last.size() == path.size() + 1 + pattern.size() && last.starts_with(path) &&
      last.ends_with(pattern)) {
    return;
  }
  last.assign(path).append(1, '\0').append(pattern);
  feed_listing(list, index, path, pattern);
}

bool entered(const SubvolumeEntered& subvolume, const UpcomingSubvolumes& upcoming) {
  if (!read_ahead_ready()) return false;
  feed_once(*subvolume.listing, subvolume.from, subvolume.path, subvolume.pattern);
  const std::vector<std::string> next = upcoming.next(1 + kSubvolumesListedAhead);
  if (next.empty()) return true;
  feed_once(*listing(next.front(), DirLevel::kSubvolume), 0, next.front(), subvolume.pattern);
  // And the subvolumes after it are listed ahead, so that the process finds
  // their listings read when it comes to them.
  list_ahead(std::span(next).subspan(1));
  return true;
}

void delivered_entry(std::string_view dir, const ImageEntry& entry) {
  if (is_program_file(entry)) delivered(dir, entry.hostName);
}

}  // namespace

SearchHooks read_ahead_plan() {
  last_fed().clear();
  return SearchHooks{&entered, &delivered_entry};
}

}  // namespace guardian::detail
