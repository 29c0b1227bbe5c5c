// The name search: FILENAME_FINDSTART_, _FINDNEXT_, _FINDFINISH_.
//
// A search walks the image depth first: nodes (the local one first, then the
// others in ascending order), volumes, then the names within a volume, each
// level in ascending order of its upper-case names. The pattern's number of
// parts decides the depth: node and volume find volumes; one more part finds
// subvolumes and temporary files; four parts find disk files. Each level is
// listed once and entered at the first name that its pattern's literal prefix
// and the start-after name allow.
#include "guardian/search.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>

#include "guardian/guardian.h"
#include "guardian/hostio.h"
#include "guardian/listing.h"
#include "guardian/locate.h"
#include "guardian/names.h"
#include "guardian/program_codes.h"
#include "guardian/progress.h"
#include "guardian/state.h"
#include "util/ascii.h"

namespace guardian {

namespace {

using detail::DirLevel;
using detail::ImageEntry;
using detail::ListingPtr;
using detail::SearchHooks;
using detail::SubvolumeEntered;
using detail::UpcomingSubvolumes;
using names::slot;

constexpr std::size_t kMaxSearches = 16;
constexpr int kLevels = names::kLevels;

// Parts of a name or pattern by slot: upper case, without \ or $.
using Parts = std::array<std::string, kLevels>;

struct Node {
  std::string name;  // with its backslash
  std::string root;  // host directory of its volumes
  bool remote = false;
};

struct Level {
  ListingPtr list;
  std::string path;
  std::string prefix;      // of the pattern's part: the names that can match begin with it
  std::string namePrefix;  // the full name of what it lists, and the dot (and $) after it
  std::size_t index = 0;
  bool bounded = false;   // every name above this level equals the start-after name's
  bool followed = false;  // whoever follows searches is told of each file it delivers
};

struct Search {
  int depth = 0;  // slot of the pattern's last part
  Parts pattern;
  std::optional<Parts> after;
  int afterLast = -1;  // slot of the start-after name's last part
  std::vector<Node> nodes;
  std::size_t nextNode = 0;
  std::array<Level, kLevels> levels{};  // slots 1..3 in use
  int active = 0;                       // deepest level being walked; 0 = between nodes
  Parts current;                        // names of the levels above the one being walked
  bool nodeChecked = false;             // current[0] is a valid, upper-case node name
  bool ended = false;
  bool pending = false;  // found holds a name not yet handed over (it did not fit)
  std::string found;
  TypeInfo foundInfo{};
};

struct Searches {
  std::map<INT, std::unique_ptr<Search>> open;
  INT lastId = 0;  // ids are not reused within the process
};

Searches& searches() {
  static Searches theSearches;
  return theSearches;
}

Parts split(const names::ParsedName& name, int& last) {
  Parts parts;
  for (int s = 0; s < kLevels; ++s)
    parts[static_cast<std::size_t>(s)] = names::key_of(name.part(s), s);
  last = name.last;
  return parts;
}

// The files the program opens and inspects next, by their names.
bool is_program_file(const ImageEntry& entry) {
  return !entry.directory && entry.fileType == 0 && detail::is_program_code(entry.fileCode);
}

std::string literal_prefix(std::string_view pattern) {
  return std::string(pattern.substr(0, pattern.find_first_of("*?")));
}

const std::string& part(const Parts& parts, int s) {
  return parts[static_cast<std::size_t>(s)];
}

// A directory that the pattern reaches and that exists but cannot be listed
// is passed over, as a missing one is, but noted: the report then cannot
// have seen everything.
void note_if_unlisted(const detail::Listing& list, std::string name, const std::string& path) {
  if (list.error == 0 || list.error == ENOENT || list.error == ENOTDIR) return;
  detail::note_unlisted(std::move(name), path, detail::error_from_errno(list.error), list.error);
}

// The Guardian name of the directory that level s lists.
std::string directory_name(const Search& search, int s) {
  std::string name = search.current[0];
  for (int above = slot(kLevelVolume); above < s; ++above) {
    name += above == slot(kLevelVolume) ? ".$" : ".";
    name += part(search.current, above);
  }
  return name;
}

// Whom the searches tell what they deliver next.
SearchHooks& hooks() {
  static SearchHooks theHooks;
  return theHooks;
}

// The subvolumes that the search walking subvolumes beside a file search
// enters next: the first such search open, from where it stands.
class NextSubvolumesOf final : public UpcomingSubvolumes {
 public:
  explicit NextSubvolumesOf(const Search& files) : files_(files) {}

  std::vector<std::string> next(std::size_t count) const override {
    std::vector<std::string> paths;
    const int s = files_.depth - 1;
    for (const auto& [id, other] : searches().open) {
      const Search& subvolumes = *other;
      if (&subvolumes == &files_ || subvolumes.depth != s || subvolumes.active != s) continue;
      const Level& level = subvolumes.levels[static_cast<std::size_t>(s)];
      const std::string& pattern = part(subvolumes.pattern, s);
      const std::vector<ImageEntry>& entries = level.list->entries;
      for (std::size_t i = level.index;
           paths.size() < count && i < entries.size() && entries[i].name.starts_with(level.prefix);
           ++i) {
        if (entries[i].directory && names::match_part(pattern, entries[i].name)) {
          paths.push_back(level.path + "/" + entries[i].hostName);
        }
      }
      break;
    }
    return paths;
  }

 private:
  const Search& files_;
};

// The search enters the subvolume whose files it delivers: whoever follows
// searches is told, and from then on told of each file delivered.
void tell_entered(const Search& search, Level& level) {
  const SubvolumeEntered subvolume{level.path, level.list.get(), level.index,
                                   part(search.pattern, search.depth)};
  level.followed = hooks().entered(subvolume, NextSubvolumesOf(search));
}

// Opens the listing of level s and places it at its first candidate.
void enter(Search& search, int s, std::string path, bool bounded) {
  Level& level = search.levels[static_cast<std::size_t>(s)];
  level.list = detail::listing(path, detail::directory_level_of_slot(s));
  level.namePrefix = directory_name(search, s);
  note_if_unlisted(*level.list, level.namePrefix, path);
  level.namePrefix += s == slot(kLevelVolume) ? ".$" : ".";
  level.path = std::move(path);
  level.bounded = bounded && search.afterLast >= s;
  level.prefix = literal_prefix(part(search.pattern, s));
  level.index = level.list->lower_bound(level.prefix);
  if (s == slot(kLevelFileId)) {
    detail::note_subvolume(search.current[0] + ".$" + part(search.current, slot(kLevelVolume)) +
                           "." + part(search.current, slot(kLevelSubvolume)));
    // The files it delivers are opened by their names next: their directory
    // need not be found again.
    if (search.nodeChecked && level.list->error == 0) {
      detail::remember_directory(
          std::string_view(level.namePrefix).substr(0, level.namePrefix.size() - 1), level.path,
          DirLevel::kSubvolume, level.list);
    }
  }
  if (level.bounded) {
    const std::string& after = part(*search.after, s);
    // On the last level the start-after name itself is passed over.
    std::size_t from =
        s == search.depth ? level.list->upper_bound(after) : level.list->lower_bound(after);
    level.index = std::max(level.index, from);
  }
  level.followed = false;
  if (s == search.depth && detail::directory_level_of_slot(s) == DirLevel::kSubvolume &&
      hooks().entered != nullptr) {
    tell_entered(search, level);
  }
  search.active = s;
}

bool next_node(Search& search) {
  while (search.nextNode < search.nodes.size()) {
    const Node& node = search.nodes[search.nextNode++];
    bool bounded = false;
    if (search.after) {
      const std::string& afterNode = part(*search.after, slot(kLevelNode));
      bool afterRemote = "\\" + afterNode != detail::state().identity.node;
      std::string name = node.name.substr(1);
      // Local first, then remote nodes ascending.
      auto order = [](bool remote, const std::string& n) { return std::make_pair(remote, n); };
      if (order(node.remote, name) < order(afterRemote, afterNode)) continue;
      bounded = order(node.remote, name) == order(afterRemote, afterNode);
    }
    search.current[0] = node.name;
    search.nodeChecked = names::valid_node(node.name) &&
                         std::none_of(node.name.begin(), node.name.end(), ascii::is_lower);
    enter(search, slot(kLevelVolume), node.root, bounded);
    return true;
  }
  return false;
}

// A program file found is opened and inspected next, by its name: the name
// is known parsed, its parts taken from listings that hold only valid names
// (the node's, the volume's with its $, the subvolume's and the file's, each
// behind a dot).
void remember_found(const Search& search) {
  if (!search.nodeChecked) return;
  names::ParsedName parsed;
  const std::string_view found = search.found;
  std::size_t at = 0;
  for (int s = slot(kLevelNode); s <= slot(kLevelFileId); ++s) {
    const std::size_t size = s == slot(kLevelFileId)   ? found.size() - at
                             : s == slot(kLevelVolume) ? part(search.current, s).size() + 1
                                                       : part(search.current, s).size();
    parsed.parts[static_cast<std::size_t>(s)] = found.substr(at, size);
    at += size + 1;
  }
  parsed.first = slot(kLevelNode);
  parsed.last = slot(kLevelFileId);
  names::remember_parsed(search.found, parsed);
}

// Finds the next matching name (into search.found): false at the end.
bool advance(Search& search) {
  while (!search.ended) {
    if (search.active == 0) {
      if (!next_node(search)) search.ended = true;
      continue;
    }
    int s = search.active;
    Level& level = search.levels[static_cast<std::size_t>(s)];
    const std::string& pattern = part(search.pattern, s);
    const std::string& prefix = level.prefix;
    if (level.index >= level.list->entries.size() ||
        level.list->entries[level.index].name.compare(0, prefix.size(), prefix) != 0) {
      level.list.reset();
      --search.active;
      continue;
    }
    const ImageEntry& entry = level.list->entries[level.index++];
    if (!names::match_part(pattern, entry.name)) continue;
    if (s < search.depth) {
      if (!entry.directory) continue;  // a temporary file holds no files
      bool bounded = level.bounded && part(*search.after, s) == entry.name;
      search.current[static_cast<std::size_t>(s)] = entry.name;
      enter(search, s + 1, level.path + "/" + entry.hostName, bounded);
      continue;
    }
    TypeInfo info{kDeviceDisk, 0, 0, entry.fileType, entry.fileCode};
    if (entry.directory) info = TypeInfo{kDeviceDisk, 0, 0, 0, 0};
    if (!entry.directory) detail::note_file_found(entry.fileCode);
    if (level.followed) hooks().delivered(level.path, entry);
    search.found.assign(level.namePrefix).append(entry.name);
    if (s == slot(kLevelFileId) && is_program_file(entry)) {
      remember_found(search);
    }
    search.foundInfo = info;
    return true;
  }
  return false;
}

std::vector<Node> matching_nodes(const std::string& pattern) {
  const detail::SystemState& s = detail::state();
  std::vector<Node> nodes;
  std::string local = s.identity.node.substr(1);
  if (names::match_part(pattern, local)) nodes.push_back(Node{s.identity.node, s.imageDir + "/G"});
  if (pattern == local) return nodes;  // no need to look at the other nodes
  ListingPtr others = detail::listing(s.imageDir + "/E", DirLevel::kNodes);
  note_if_unlisted(*others, {}, s.imageDir + "/E");
  for (const ImageEntry& entry : others->entries) {
    if (!names::match_part(pattern, entry.name)) continue;
    nodes.push_back(Node{"\\" + entry.name, s.imageDir + "/E/" + entry.hostName + "/G", true});
  }
  return nodes;
}

INT new_search_id() {
  Searches& all = searches();
  do {
    all.lastId = static_cast<INT>(all.lastId == 32767 ? 1 : all.lastId + 1);
  } while (all.open.count(all.lastId) != 0);
  return all.lastId;
}

}  // namespace

namespace detail {
void reset_searches() {
  searches().open.clear();
}

void set_search_hooks(const SearchHooks& newHooks) {
  hooks() = newHooks;
}
}  // namespace detail

INT FILENAME_FINDSTART_(INT& searchId, std::string_view pattern, const FindStartOptions& options) {
  ++detail::state().counters.searchStarts;
  searchId = 0;
  if (searches().open.size() >= kMaxSearches) return err::kTooManyOpen;
  auto search = std::make_unique<Search>();

  std::string resolved;
  names::ParsedName parsed;
  if (INT error =
          names::resolve(pattern, detail::defaults(), names::Syntax::kPattern, true, resolved);
      error != err::kOk) {
    return error;
  }
  names::parse(resolved, names::Syntax::kPattern, parsed);
  if (parsed.last < slot(kLevelVolume)) return err::kInvalidName;
  search->pattern = split(parsed, search->depth);

  if (options.options == 1) {
    std::string after;
    names::ParsedName afterParsed;
    if (INT error = names::resolve(options.startAfter, detail::defaults(), names::Syntax::kPattern,
                                   true, after);
        error != err::kOk) {
      return error;
    }
    names::parse(after, names::Syntax::kPattern, afterParsed);
    search->after = split(afterParsed, search->afterLast);
  }

  // Every entity of the image is a disk; asking for another device finds none.
  bool disks = !options.deviceType || *options.deviceType == kDeviceDisk;
  if (disks) search->nodes = matching_nodes(part(search->pattern, slot(kLevelNode)));
  searchId = new_search_id();
  searches().open[searchId] = std::move(search);
  return err::kOk;
}

INT FILENAME_FINDNEXT_(INT searchId, std::span<char> name, INT& nameLength, TypeInfo* entityInfo) {
  auto it = searches().open.find(searchId);
  if (it == searches().open.end()) return err::kInvalidFileNumber;
  Search& search = *it->second;
  if (!search.pending) search.pending = advance(search);
  if (!search.pending) return err::kEndOfFile;
  const std::string& found = search.found;
  if (found.size() > name.size()) return err::kBufferTooSmall;  // kept for the next call
  std::copy(found.begin(), found.end(), name.begin());
  nameLength = static_cast<INT>(found.size());
  if (entityInfo != nullptr) *entityInfo = search.foundInfo;
  search.pending = false;
  return err::kOk;
}

INT FILENAME_FINDFINISH_(INT searchId) {
  return searches().open.erase(searchId) == 1 ? err::kOk : err::kInvalidFileNumber;
}

}  // namespace guardian
