#include "guardian/listing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "guardian/host.h"
#include "guardian/hostio.h"
#include "guardian/image_bounds.h"
#include "guardian/state.h"
#include "util/ascii.h"

namespace guardian::detail {

namespace {

using names::slot;

// Listings kept for the run, in two tiers. A search holds the listings on its
// own path, so the cache only has to serve look-ups by name: the file a search
// just found, in one of the most recent listings, and a program's library,
// often in one of a few hundred small library subvolumes visited in no order.
// The most recent listings stay whatever their size, so the one a walk is in
// is never read twice; the listings they push out stay while they are small
// and their entries fit a budget, so the library subvolumes stay while the
// large subvolumes of a walk pass through. Memory stays bounded whatever the
// image.
constexpr std::size_t kRecentListings = 8;
constexpr std::size_t kKeptEntries = 8192;  // of all listings in the second tier
constexpr std::size_t kKeptListings = 1024;
constexpr std::size_t kLargestKept = 1024;  // entries of one listing in that tier

class Cache {
 public:
  ListingPtr find(const std::string& path) {
    auto it = byPath_.find(path);
    if (it == byPath_.end()) return nullptr;
    Place& place = it->second;
    if (!place.recent) {
      keptEntries_ -= size(place.at);
      place.recent = true;
      recent_.splice(recent_.begin(), kept_, place.at);
      push_out();
    } else {
      recent_.splice(recent_.begin(), recent_, place.at);
    }
    return place.at->second;
  }

  void add(const std::string& path, ListingPtr listing) {
    recent_.emplace_front(path, std::move(listing));
    byPath_[path] = Place{true, recent_.begin()};
    push_out();
  }

  void forget(const std::string& path) {
    auto it = byPath_.find(path);
    if (it == byPath_.end()) return;
    if (it->second.recent) {
      recent_.erase(it->second.at);
    } else {
      keptEntries_ -= size(it->second.at);
      kept_.erase(it->second.at);
    }
    byPath_.erase(it);
  }

  void clear() {
    recent_.clear();
    kept_.clear();
    byPath_.clear();
    keptEntries_ = 0;
  }

 private:
  using List = std::list<std::pair<std::string, ListingPtr>>;  // most recent first
  struct Place {
    bool recent;
    List::iterator at;
  };

  static std::size_t size(List::iterator at) { return at->second->entries.size(); }

  // Moves what no longer fits the first tier into the second, and drops what
  // no longer fits that.
  void push_out() {
    while (recent_.size() > kRecentListings) {
      auto last = std::prev(recent_.end());
      Place& place = byPath_.at(last->first);
      if (size(last) > kLargestKept) {
        byPath_.erase(last->first);
        recent_.erase(last);
        continue;
      }
      place.recent = false;
      keptEntries_ += size(last);
      kept_.splice(kept_.begin(), recent_, last);
    }
    while (!kept_.empty() && (keptEntries_ > kKeptEntries || kept_.size() > kKeptListings)) {
      keptEntries_ -= size(std::prev(kept_.end()));
      byPath_.erase(kept_.back().first);
      kept_.pop_back();
    }
  }

  List recent_;
  List kept_;
  std::unordered_map<std::string, Place> byPath_;
  std::size_t keptEntries_ = 0;
};

Cache& cache() {
  static Cache theCache;
  return theCache;
}

// What a visible host entry shows: a directory, or a file of a type and code.
struct ShownEntry {
  bool directory = false;
  INT fileType = 0;
  INT fileCode = 0;
};

// Whether a host entry is visible at a level, and as what: its name part (a
// view into the host name) and its label's type and code.
bool visible(const host::DirEntry& entry, DirLevel level, std::string_view& base, ShownEntry& out) {
  std::string_view hostName = entry.name;
  const std::size_t comma = hostName.find(',');
  base = hostName.substr(0, comma);
  if (entry.kind == host::Kind::kDirectory) {
    if (comma != std::string_view::npos || level == DirLevel::kSubvolume) return false;
    const std::size_t max = level == DirLevel::kVolume ? names::kPartMax : names::kNodeMax - 1;
    out.directory = true;
    return names::valid_body(base, max);
  }
  if (entry.kind != host::Kind::kFile) return false;
  const bool valid = level == DirLevel::kVolume      ? names::valid_temporary(base)
                     : level == DirLevel::kSubvolume ? names::valid_part(base)
                                                     : false;
  if (!valid) return false;
  out.directory = false;
  return comma == std::string_view::npos ||
         parse_label(hostName.substr(comma + 1), out.fileType, out.fileCode);
}

// The codes that files without a label get from their first bytes; none
// while they keep code 0.
std::optional<ElfProgramCodes> inferCodes;

// The code of a program file that lost its label, from its first bytes: an
// ELF object of big-endian data is the native program of its class (32-bit
// for TNS/R, 64-bit for TNS/E), whose code the program handed down. Anything
// else, and a file that cannot be read, stays code 0. One read; the file is
// only read.
INT inferred_code(const std::string& path, const ElfProgramCodes& codes) {
  constexpr std::size_t kIdentBytes = 6;  // magic number, class, data encoding
  constexpr unsigned char kClass32 = 1, kClass64 = 2, kBigEndian = 2;
  int fd = -1;
  if (host_open(path, host::OpenMode::kReadListed, fd) != 0) return 0;
  std::array<char, kIdentBytes> ident{};
  std::size_t count = 0;
  const int error = host_read(fd, ident, 0, count);
  host_close(fd);
  if (error != 0 || count < kIdentBytes) return 0;
  if (std::string_view(ident.data(), 4) !=
      "\x7f"
      "ELF")
    return 0;
  if (static_cast<unsigned char>(ident[5]) != kBigEndian) return 0;
  switch (static_cast<unsigned char>(ident[4])) {
    case kClass32:
      return codes.class32;
    case kClass64:
      return codes.class64;
    default:
      return 0;
  }
}

// The first kListedNameMax bytes of a name, each as byteOf gives it,
// zero-padded and read as a big-endian number: the number orders as the text.
template <typename ByteOf>
std::uint64_t packed_key(std::string_view name, ByteOf byteOf) {
  std::array<unsigned char, kListedNameMax> bytes{};
  const std::size_t size = std::min(name.size(), kListedNameMax);
  for (std::size_t j = 0; j < size; ++j) bytes[j] = static_cast<unsigned char>(byteOf(name[j]));
  std::uint64_t key = 0;
  for (unsigned char byte : bytes) key = (key << 8) | byte;
  return key;
}

// The order key of a name part's upper-case form (a visible part has at
// most kListedNameMax bytes).
std::uint64_t upper_order_key(std::string_view part) {
  return packed_key(part, [](char byte) { return ascii::upper(byte); });
}

// Whether a link of the directory at path leads out of the image: it is then
// passed over, and the listing keeps it to say so.
bool passed_over(const std::string& path, const std::string& hostName, std::string_view base,
                 Listing& list) {
  if (follows_outside()) return false;
  std::string target;
  if (!leads_out_of_image(std::string(path).append(1, '/').append(hostName), &target)) {
    return false;
  }
  list.linksOut.push_back(LinkOut{ascii::upper(base), hostName, std::move(target)});
  return true;
}

// The visible entries of a listing being built, each with its name's key
// (every visible name fits 8 bytes) and its place in the host's entries.
struct SortableEntry {
  std::uint64_t key;
  std::uint32_t at;  // in the host's entries
  std::uint32_t baseSize;
  bool directory;
  INT fileType;
  INT fileCode;
};

// Builds the listing of the directory at path: the visible entries sorted
// by key, and each entry then built once, in its place; of two entries with
// one name the first host name byte-wise is shown. A link that leads out of
// the image is passed over. Codes are inferred when infer is set.
ListingPtr build_listing(const std::string& path, std::vector<host::DirEntry>& hostEntries,
                         int error, DirLevel level, bool infer) {
  auto result = std::make_shared<Listing>();
  result->error = error;
  if (error != 0) return result;
  const std::string localNode = level == DirLevel::kNodes
                                    ? names::key_of(state().identity.node, slot(kLevelNode))
                                    : std::string();
  thread_local std::vector<SortableEntry> visibleEntries;  // kept: no allocation per listing
  visibleEntries.clear();
  visibleEntries.reserve(hostEntries.size());
  for (std::size_t i = 0; i < hostEntries.size(); ++i) {
    std::string_view base;
    ShownEntry shown;
    if (!visible(hostEntries[i], level, base, shown)) continue;
    if (level == DirLevel::kNodes && ascii::equal_ignoring_case(base, localNode)) {
      continue;  // the local node is G/
    }
    const std::string& hostName = hostEntries[i].name;
    if (hostEntries[i].link && passed_over(path, hostName, base, *result)) continue;
    if (infer && !shown.directory && hostName.find(',') == std::string::npos) {
      shown.fileCode =
          inferred_code(std::string(path).append(1, '/').append(hostName), *inferCodes);
    }
    visibleEntries.push_back(SortableEntry{upper_order_key(base), static_cast<std::uint32_t>(i),
                                           static_cast<std::uint32_t>(base.size()), shown.directory,
                                           shown.fileType, shown.fileCode});
  }
  std::sort(visibleEntries.begin(), visibleEntries.end(),
            [&hostEntries](const SortableEntry& a, const SortableEntry& b) {
              if (a.key != b.key) return a.key < b.key;
              return hostEntries[a.at].name < hostEntries[b.at].name;
            });
  result->entries.reserve(visibleEntries.size());
  result->keys.reserve(visibleEntries.size());
  for (std::size_t i = 0; i < visibleEntries.size(); ++i) {
    const SortableEntry& v = visibleEntries[i];
    if (i > 0 && v.key == visibleEntries[i - 1].key) continue;
    ImageEntry& entry = result->entries.emplace_back();
    // The key holds the name's upper-case bytes, first byte highest.
    std::array<char, kListedNameMax> name{};
    for (std::size_t j = 0; j < kListedNameMax; ++j) {
      name[j] = static_cast<char>(v.key >> (8 * (kListedNameMax - 1 - j)));
    }
    entry.name.assign(name.data(), v.baseSize);
    entry.hostName = std::move(hostEntries[v.at].name);
    entry.directory = v.directory;
    entry.fileType = v.fileType;
    entry.fileCode = v.fileCode;
    result->keys.push_back(v.key);
  }
  return result;
}

ListingTaker listingTaker = nullptr;
std::uint64_t directoryChanges = 0;

// The listing of a node's other nodes or of a node's volumes where that
// directory (E or G) is itself a link out of the image: as if it were not
// there.
ListingPtr directory_out_of_image(const std::string& path, DirLevel level) {
  std::string target;
  if (level != DirLevel::kNodes && level != DirLevel::kVolumes) return nullptr;
  if (!leads_out_of_image(path, &target)) return nullptr;
  auto result = std::make_shared<Listing>();
  result->error = ENOENT;
  result->leadsOut = true;
  result->target = std::move(target);
  return result;
}

ListingPtr read_listing(const std::string& path, DirLevel level) {
  if (listingTaker != nullptr) {
    if (ListingPtr taken = listingTaker(path, level)) {
      ++state().counters.directoryListings;
      return taken;
    }
  }
  if (ListingPtr absent = directory_out_of_image(path, level)) return absent;
  static std::vector<host::DirEntry> hostEntries;  // kept: no allocation per listing
  const int error = host_list(path, hostEntries);
  return build_listing(path, hostEntries, error, level, inferCodes.has_value());
}

// Names the links a listing passed over in the run's record.
void note_links_out(const std::string& path, const Listing& list) {
  if (list.leadsOut) note_link_outside(path, list.target);
  for (const LinkOut& link : list.linksOut) {
    note_link_outside(std::string(path).append(1, '/').append(link.hostName), link.target);
  }
}

}  // namespace

std::uint64_t order_key(std::string_view name) {
  return packed_key(name, [](char byte) { return byte; });
}

std::size_t Listing::lower_bound(std::string_view name) const {
  if (name.size() <= kListedNameMax) {
    return static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), order_key(name)) -
                                    keys.begin());
  }
  auto it = std::lower_bound(entries.begin(), entries.end(), name,
                             [](const ImageEntry& e, std::string_view n) { return e.name < n; });
  return static_cast<std::size_t>(it - entries.begin());
}

std::size_t Listing::upper_bound(std::string_view name) const {
  if (name.size() <= kListedNameMax) {
    return static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), order_key(name)) -
                                    keys.begin());
  }
  auto it = std::upper_bound(entries.begin(), entries.end(), name,
                             [](std::string_view n, const ImageEntry& e) { return n < e.name; });
  return static_cast<std::size_t>(it - entries.begin());
}

const ImageEntry* Listing::find(std::string_view name) const {
  if (name.size() > kListedNameMax) return nullptr;  // no visible name is longer
  const std::uint64_t key = order_key(name);
  const auto at =
      static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
  return at < entries.size() && keys[at] == key && entries[at].name.size() == name.size()
             ? &entries[at]
             : nullptr;
}

ListingPtr listing(const std::string& path, DirLevel level) {
  if (ListingPtr cached = cache().find(path)) return cached;
  ListingPtr fresh = read_listing(path, level);
  note_links_out(path, *fresh);
  cache().add(path, fresh);
  return fresh;
}

void forget_listing(const std::string& path) {
  cache().forget(path);
  host::current().forget_directories();
  ++directoryChanges;
}

ListingPtr listing_of(const std::string& path, std::vector<host::DirEntry>& hostEntries, int error,
                      DirLevel level) {
  return build_listing(path, hostEntries, error, level, false);
}

bool infers_codes() {
  return inferCodes.has_value();
}

void set_listing_taker(ListingTaker taker) {
  listingTaker = taker;
}

std::uint64_t directory_changes() {
  return directoryChanges;
}

void set_code_inference(std::optional<ElfProgramCodes> codes) {
  inferCodes = codes;
}

void reset_listings() {
  cache().clear();
  host::current().forget_directories();
  ++directoryChanges;
}

bool parse_label(std::string_view label, INT& fileType, INT& fileCode) {
  // Read in one pass: every listed file's label goes through here.
  std::size_t at = 0;
  INT type = 0;
  if (!label.empty() && ascii::is_letter(label[0]) && (label.size() == 1 || label[1] == ',')) {
    switch (ascii::upper(label[0])) {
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
    if (label.size() == 1) return false;  // a type without a code
    at = 2;
  }
  // The code: one to five digits, up to the next comma or the end.
  constexpr std::size_t kMostDigits = 5;
  long code = 0;
  std::size_t digits = 0;
  for (; at < label.size() && label[at] != ','; ++at, ++digits) {
    if (!ascii::is_digit(label[at]) || digits == kMostDigits) return false;
    code = code * 10 + (label[at] - '0');
  }
  if (digits == 0 || code > 65535) return false;
  fileType = type;
  fileCode = static_cast<INT>(static_cast<std::uint16_t>(code));
  return true;
}

}  // namespace guardian::detail
