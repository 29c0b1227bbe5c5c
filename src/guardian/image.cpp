#include "guardian/image.h"

#include <algorithm>
#include <cerrno>
#include <list>
#include <unordered_map>

#include "guardian/host.h"
#include "guardian/hostio.h"
#include "guardian/state.h"

namespace guardian::detail {

namespace {

using names::slot;

// Listings kept for the run. A search holds the listings on its own path, so
// the cache only has to serve look-ups by name: the file a search just found
// (in one of the most recent listings) and a program's library (often in one
// of a few hundred small library subvolumes, visited in no order). The cache
// is therefore bounded by the entries it holds, not by its directories: many
// small listings stay, while the large ones of a walk pass through. The most
// recent few stay whatever their size, so the listing a search is walking is
// never read twice. The run's memory stays bounded whatever the image.
constexpr std::size_t kAlwaysKept = 8;        // most recent listings, any size
constexpr std::size_t kCachedEntries = 8192;  // entries of all the others together
constexpr std::size_t kCachedDirectories = 1024;

struct Cache {
  std::list<std::pair<std::string, ListingPtr>> recent;  // most recent first
  std::unordered_map<std::string, decltype(recent)::iterator> byPath;
  std::size_t entries = 0;  // held by the listings in `recent`

  void evict_last() {
    entries -= recent.back().second->entries.size();
    byPath.erase(recent.back().first);
    recent.pop_back();
  }
};

Cache& cache() {
  static Cache theCache;
  return theCache;
}

bool valid_body(std::string_view body, std::size_t max) {
  return !body.empty() && body.size() <= max && names::is_letter(body[0]) &&
         std::all_of(body.begin(), body.end(), names::is_alnum);
}

// The entry that a host entry shows at a level, if it is visible there.
std::optional<ImageEntry> visible_entry(const host::DirEntry& entry, DirLevel level) {
  std::string_view hostName = entry.name;
  std::size_t comma = hostName.find(',');
  std::string_view base = hostName.substr(0, comma);
  ImageEntry out;
  out.hostName = entry.name;
  out.name = names::upper(base);
  if (entry.kind == host::Kind::kDirectory) {
    if (comma != std::string_view::npos || level == DirLevel::kSubvolume) return std::nullopt;
    std::size_t max = level == DirLevel::kVolume ? names::kPartMax : names::kNodeMax - 1;
    if (!valid_body(base, max)) return std::nullopt;
    out.directory = true;
    return out;
  }
  if (entry.kind != host::Kind::kFile) return std::nullopt;
  bool valid = level == DirLevel::kVolume      ? names::valid_temporary(base)
               : level == DirLevel::kSubvolume ? names::valid_part(base)
                                               : false;
  if (!valid) return std::nullopt;
  if (comma != std::string_view::npos &&
      !parse_label(hostName.substr(comma + 1), out.fileType, out.fileCode)) {
    return std::nullopt;
  }
  return out;
}

ListingPtr read_listing(const std::string& path, DirLevel level) {
  auto result = std::make_shared<Listing>();
  std::vector<host::DirEntry> hostEntries;
  result->error = host_list(path, hostEntries);
  if (result->error != 0) return result;
  std::string localNode = names::upper(std::string_view(state().identity.node).substr(1));
  for (const host::DirEntry& hostEntry : hostEntries) {
    std::optional<ImageEntry> entry = visible_entry(hostEntry, level);
    if (!entry) continue;
    if (level == DirLevel::kNodes && entry->name == localNode) continue;  // the local node is G/
    result->entries.push_back(std::move(*entry));
  }
  std::sort(result->entries.begin(), result->entries.end(),
            [](const ImageEntry& a, const ImageEntry& b) {
              return a.name != b.name ? a.name < b.name : a.hostName < b.hostName;
            });
  // Of two entries with one name, the first host name byte-wise stays.
  auto last =
      std::unique(result->entries.begin(), result->entries.end(),
                  [](const ImageEntry& a, const ImageEntry& b) { return a.name == b.name; });
  result->entries.erase(last, result->entries.end());
  return result;
}

// The listing key of a name part: upper case, without its \ or $.
std::string key(std::string_view part, int s) {
  bool lead = s == slot(kLevelNode) || s == slot(kLevelVolume);
  return names::upper(lead && !part.empty() ? part.substr(1) : part);
}

}  // namespace

std::size_t Listing::lower_bound(std::string_view name) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), name,
                             [](const ImageEntry& e, std::string_view n) { return e.name < n; });
  return static_cast<std::size_t>(it - entries.begin());
}

std::size_t Listing::upper_bound(std::string_view name) const {
  auto it = std::upper_bound(entries.begin(), entries.end(), name,
                             [](std::string_view n, const ImageEntry& e) { return n < e.name; });
  return static_cast<std::size_t>(it - entries.begin());
}

const ImageEntry* Listing::find(std::string_view name) const {
  std::size_t at = lower_bound(name);
  return at < entries.size() && entries[at].name == name ? &entries[at] : nullptr;
}

ListingPtr listing(const std::string& path, DirLevel level) {
  Cache& c = cache();
  if (auto it = c.byPath.find(path); it != c.byPath.end()) {
    c.recent.splice(c.recent.begin(), c.recent, it->second);
    return it->second->second;
  }
  ListingPtr fresh = read_listing(path, level);
  c.recent.emplace_front(path, fresh);
  c.byPath[path] = c.recent.begin();
  c.entries += fresh->entries.size();
  while (c.recent.size() > kAlwaysKept &&
         (c.entries > kCachedEntries || c.recent.size() > kCachedDirectories)) {
    c.evict_last();
  }
  return fresh;
}

void forget_listing(const std::string& path) {
  Cache& c = cache();
  if (auto it = c.byPath.find(path); it != c.byPath.end()) {
    c.entries -= it->second->second->entries.size();
    c.recent.erase(it->second);
    c.byPath.erase(it);
  }
}

void reset_listings() {
  cache().recent.clear();
  cache().byPath.clear();
  cache().entries = 0;
}

bool parse_label(std::string_view label, INT& fileType, INT& fileCode) {
  std::string_view first = label.substr(0, label.find(','));
  std::string_view codeText = first;
  INT type = 0;
  if (first.size() == 1 && names::is_letter(first[0])) {
    switch (names::upper(first[0])) {
      case 'U':
        type = 0;
        break;
      case 'R':
        type = 1;
        break;
      case 'E':
        type = 2;
        break;
      case 'K':
        type = 3;
        break;
      default:
        return false;
    }
    if (first.size() == label.size()) return false;  // a type without a code
    std::string_view rest = label.substr(first.size() + 1);
    codeText = rest.substr(0, rest.find(','));
  }
  if (codeText.empty() || codeText.size() > 5) return false;
  long code = 0;
  for (char c : codeText) {
    if (!names::is_digit(c)) return false;
    code = code * 10 + (c - '0');
  }
  if (code > 65535) return false;
  fileType = type;
  fileCode = static_cast<INT>(static_cast<std::uint16_t>(code));
  return true;
}

std::string node_root(std::string_view node) {
  const SystemState& s = state();
  if (names::upper(node) == s.identity.node) return s.imageDir + "/G";
  ListingPtr nodes = listing(s.imageDir + "/E", DirLevel::kNodes);
  const ImageEntry* entry = nodes->find(key(node, slot(kLevelNode)));
  return entry == nullptr ? std::string() : s.imageDir + "/E/" + entry->hostName + "/G";
}

Location locate(const names::ParsedName& name) {
  Location where;
  // A level whose directory is missing means the name does not exist; one
  // that cannot be read gives the host's reason.
  auto missing = [&where](const Listing& list, INT notThere) {
    where.error = (list.error == 0 || list.error == ENOENT || list.error == ENOTDIR)
                      ? notThere
                      : host::error_from_errno(list.error);
    return where;
  };
  std::string path = node_root(name.part(slot(kLevelNode)));
  if (path.empty() || !name.has(slot(kLevelVolume))) {
    where.error = err::kNoSuchVolume;
    return where;
  }
  const DirLevel levels[] = {DirLevel::kVolumes, DirLevel::kVolume, DirLevel::kSubvolume};
  for (int s = slot(kLevelVolume); s <= name.last; ++s) {
    ListingPtr list = listing(path, levels[static_cast<std::size_t>(s - 1)]);
    const ImageEntry* entry = list->find(key(name.part(s), s));
    INT notThere = s == slot(kLevelVolume) ? err::kNoSuchVolume : err::kNoSuchFile;
    if (entry == nullptr) return missing(*list, notThere);
    path += "/" + entry->hostName;
    where.directory = entry->directory;
    where.info = TypeInfo{kDeviceDisk, 0, 0, entry->fileType, entry->fileCode};
    if (entry->directory == false && s != name.last) {
      where.error = err::kNoSuchFile;  // a temporary file has no parts below it
      return where;
    }
  }
  where.hostPath = path;
  if (where.directory) where.info = TypeInfo{kDeviceDisk, 0, 0, 0, 0};
  return where;
}

bool is_home_terminal(const names::ParsedName& name) {
  return name.last == slot(kLevelVolume) && name.part(slot(kLevelVolume)) == "$ZHOME" &&
         name.part(slot(kLevelNode)) == state().identity.node;
}

}  // namespace guardian::detail
