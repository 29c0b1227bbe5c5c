#include "guardian/locate.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_map>

#include "guardian/hostio.h"
#include "guardian/state.h"
#include "util/ascii.h"

namespace guardian::detail {

namespace {

using names::slot;

// Where the directories lie that located names lay in, by their Guardian
// names: a run opens the files of one subvolume one after another and looks
// up libraries in a few hundred others, and each of those names would
// otherwise walk node, volume and subvolume again. The last few are kept with
// their listings (a program's directory and its library's take turns); the
// others by their host path, whose listing the cache has (or reads again).
class ParentDirectories {
 public:
  // The listing of the directory known by key, and its host path; nullptr
  // when the directory is not known.
  const Listing* find(std::string_view key, const std::string*& path) {
    Recent* recent = recent_of(key);
    if (recent == nullptr) {
      auto known = byKey_.find(key);
      if (known == byKey_.end()) return nullptr;
      const Known& dir = known->second;
      recent = &keep(known->first, dir.path,
                     dir.small != nullptr ? dir.small : listing(dir.path, dir.level));
    }
    last_ = static_cast<std::size_t>(recent - recent_.data());
    path = recent->path;
    return recent->list.get();
  }

  void remember(std::string_view key, const std::string& path, DirLevel level, ListingPtr list) {
    if (byKey_.size() >= kKnownDirectories) {
      byKey_.clear();
      recent_ = {};
    }
    const auto known = byKey_.insert_or_assign(
        std::string(key),
        Known{path, level, list->entries.size() <= kSmallListing ? list : nullptr});
    const auto& [knownKey, dir] = *known.first;
    last_ = static_cast<std::size_t>(&keep(knownKey, dir.path, std::move(list)) - recent_.data());
  }

  // The host path of the file named last in the directory known by key: the
  // last one located, or the one this was asked of last (a program's library
  // is located between the program's own look-ups).
  bool find_file(std::string_view key, std::string_view file, std::string& hostPath) {
    if (pathList_ == nullptr || key != pathKey_) {
      if (last_ == kNone || recent_[last_].list == nullptr || key != *recent_[last_].key) {
        return false;
      }
      const Recent& last = recent_[last_];
      pathKey_ = *last.key;
      pathPath_ = *last.path;
      pathList_ = last.list;
    }
    const ImageEntry* entry = pathList_->find(file);
    if (entry == nullptr || entry->directory) return false;
    hostPath.assign(pathPath_).append("/").append(entry->hostName);
    return true;
  }

  void forget() { *this = ParentDirectories{}; }

 private:
  static constexpr std::size_t kKnownDirectories = 1024;  // then forgotten and learnt anew
  static constexpr std::size_t kRecentDirectories = 4;
  // A listing this small (a library subvolume, say) is kept with its
  // directory: no look-up in the listing cache.
  static constexpr std::size_t kSmallListing = 16;
  struct Known {
    std::string path;  // its host directory
    DirLevel level;
    ListingPtr small;  // its listing when that is small
  };
  // One of the last directories located: its key and path as byKey_ holds
  // them, and its listing.
  struct Recent {
    const std::string* key = nullptr;
    const std::string* path = nullptr;
    ListingPtr list;  // nullptr when unused
  };

  Recent* recent_of(std::string_view key) {
    for (Recent& recent : recent_) {
      if (recent.list != nullptr && *recent.key == key) return &recent;
    }
    return nullptr;
  }

  Recent& keep(const std::string& key, const std::string& path, ListingPtr list) {
    Recent* recent = recent_of(key);
    if (recent == nullptr) {
      recent = &recent_[nextRecent_];
      nextRecent_ = (nextRecent_ + 1) % recent_.size();
    }
    *recent = Recent{&key, &path, std::move(list)};
    return *recent;
  }

  // Looked up by a view of the key, without a copy of it.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
  };
  // node, volume, subvolume; its nodes stay put until it is cleared
  std::unordered_map<std::string, Known, KeyHash, std::equal_to<>> byKey_;
  std::array<Recent, kRecentDirectories> recent_;
  std::size_t nextRecent_ = 0;
  static constexpr std::size_t kNone = kRecentDirectories;
  std::size_t last_ = kNone;  // the one located last
  std::string pathKey_;
  std::string pathPath_;
  ListingPtr pathList_;
};

ParentDirectories& parent_directories() {
  static ParentDirectories theDirectories;
  return theDirectories;
}

// The names located last without a path, by their text: a run asks after
// each program's library, a few hundred names for thousands of programs.
class LocatedNames {
 public:
  const Location* find(std::string_view name) const {
    const auto known = byName_.find(name);
    return known == byName_.end() ? nullptr : &known->second;
  }

  void add(std::string_view name, const Location& where) {
    if (name.size() > kLongest) return;
    if (byName_.size() >= kMostKept) byName_.clear();
    byName_.insert_or_assign(std::string(name), where);
  }

  void forget() { byName_.clear(); }

 private:
  static constexpr std::size_t kLongest = kMaxNameSize;
  static constexpr std::size_t kMostKept = 4096;  // then forgotten and learnt anew
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, Location, Hash, std::equal_to<>> byName_;
};

LocatedNames& located_names() {
  static LocatedNames theNames;
  return theNames;
}

// The key of the directory that holds a name's last part (the parts before
// it, upper case, joined with dots), or false when it lies too high to be
// worth one. A name parsed from one upper-case text holds its key already;
// others have theirs built in storage.
bool parent_key(const names::ParsedName& name, std::string_view& key, std::string& storage) {
  if (name.last <= slot(kLevelVolume) || !name.has(slot(kLevelNode))) return false;
  const std::string_view node = name.part(slot(kLevelNode));
  bool inPlace = true;
  for (int s = slot(kLevelNode); s < name.last && inPlace; ++s) {
    const std::string_view part = name.part(s);
    const std::string_view next = name.part(s + 1);
    inPlace = !part.empty() && next.data() == part.data() + part.size() + 1 &&
              part.data()[part.size()] == '.';
  }
  if (inPlace) {
    key = std::string_view(node.data(),
                           static_cast<std::size_t>(name.part(name.last).data() - 1 - node.data()));
    if (std::none_of(key.begin(), key.end(), ascii::is_lower)) return true;
  }
  storage.clear();
  for (int s = slot(kLevelNode); s < name.last; ++s) {
    if (s != slot(kLevelNode)) storage += '.';
    storage += name.part(s);
  }
  for (char& c : storage) c = ascii::upper(c);
  key = storage;
  return true;
}

// A level whose directory is missing means the name does not exist; one that
// cannot be read gives the host's reason.
Location failed(INT error) {
  Location where;
  where.error = error;
  return where;
}

Location missing(const Listing& list, INT notThere) {
  return failed((list.error == 0 || list.error == ENOENT || list.error == ENOTDIR)
                    ? notThere
                    : error_from_errno(list.error));
}

Location found(const std::string& dir, const ImageEntry& entry, std::string* hostPath) {
  Location where;
  if (hostPath != nullptr) hostPath->assign(dir).append(1, '/').append(entry.hostName);
  where.directory = entry.directory;
  where.info = entry.directory ? TypeInfo{kDeviceDisk, 0, 0, 0, 0}
                               : TypeInfo{kDeviceDisk, 0, 0, entry.fileType, entry.fileCode};
  return where;
}

// The entry of a name part (with its \\ or $) in a listing, looked up without
// a copy of the part: no visible name is longer than a listing's key.
const ImageEntry* find_part(const Listing& list, std::string_view part, int s) {
  if ((s == slot(kLevelNode) || s == slot(kLevelVolume)) && !part.empty()) part.remove_prefix(1);
  std::array<char, kListedNameMax> key{};
  if (part.size() > key.size()) return nullptr;
  for (std::size_t i = 0; i < part.size(); ++i) key[i] = ascii::upper(part[i]);
  return list.find(std::string_view(key.data(), part.size()));
}

// Walks node, volume and the parts below from the node's root directory.
Location walk(const names::ParsedName& name, const std::string_view* parentKey,
              std::string* hostPath) {
  std::string path = node_root(name.part(slot(kLevelNode)));
  if (path.empty() || !name.has(slot(kLevelVolume))) return failed(err::kNoSuchVolume);
  for (int s = slot(kLevelVolume);; ++s) {
    const DirLevel level = directory_level_of_slot(s);
    ListingPtr list = listing(path, level);
    if (s == name.last && parentKey != nullptr) {
      parent_directories().remember(*parentKey, path, level, list);
    }
    const ImageEntry* entry = find_part(*list, name.part(s), s);
    if (entry == nullptr) {
      return missing(*list, s == slot(kLevelVolume) ? err::kNoSuchVolume : err::kNoSuchFile);
    }
    if (s == name.last) return found(path, *entry, hostPath);
    if (!entry->directory) return failed(err::kNoSuchFile);  // a temporary file holds no parts
    path += "/" + entry->hostName;
  }
}

// Whether a listing passed over a link out of the image under a name part.
bool link_out_named(const Listing& list, std::string_view part, int s) {
  if ((s == slot(kLevelNode) || s == slot(kLevelVolume)) && !part.empty()) part.remove_prefix(1);
  return std::any_of(list.linksOut.begin(), list.linksOut.end(), [&](const LinkOut& link) {
    return ascii::equal_ignoring_case(link.name, part);
  });
}

}  // namespace

std::string node_root(std::string_view node) {
  const SystemState& s = state();
  if (ascii::upper(node) == s.identity.node) return s.imageDir + "/G";
  ListingPtr nodes = listing(s.imageDir + "/E", DirLevel::kNodes);
  const ImageEntry* entry = nodes->find(names::key_of(node, slot(kLevelNode)));
  return entry == nullptr ? std::string() : s.imageDir + "/E/" + entry->hostName + "/G";
}

Location locate(const names::ParsedName& name, std::string* hostPath) {
  static std::string keyStorage;  // kept: no allocation per name
  std::string_view parentKey;
  if (!parent_key(name, parentKey, keyStorage)) return walk(name, nullptr, hostPath);
  const std::string* parentPath = nullptr;
  if (const Listing* parent = parent_directories().find(parentKey, parentPath)) {
    const ImageEntry* entry = find_part(*parent, name.part(name.last), name.last);
    if (entry == nullptr) return missing(*parent, err::kNoSuchFile);
    return found(*parentPath, *entry, hostPath);
  }
  return walk(name, &parentKey, hostPath);
}

bool locate_in_last_directory(std::string_view name, std::string& hostPath) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view last = name.substr(dot + 1);
  if (std::any_of(last.begin(), last.end(), ascii::is_lower)) return false;
  return parent_directories().find_file(name.substr(0, dot), last, hostPath);
}

void remember_directory(std::string_view key, const std::string& path, DirLevel level,
                        ListingPtr list) {
  parent_directories().remember(key, path, level, std::move(list));
}

const Location* located_before(std::string_view name) {
  return located_names().find(name);
}

void remember_located(std::string_view name, const Location& where) {
  located_names().add(name, where);
}

bool link_out_of_image_on_way(const names::ParsedName& name) {
  const SystemState& s = state();
  if (!name.has(slot(kLevelNode)) || !name.has(slot(kLevelVolume))) return false;
  const std::string_view node = name.part(slot(kLevelNode));
  std::string path = s.imageDir + "/G";
  if (ascii::upper(node) != s.identity.node) {
    const ListingPtr nodes = listing(s.imageDir + "/E", DirLevel::kNodes);
    if (nodes->leadsOut) return true;
    const ImageEntry* entry = find_part(*nodes, node, slot(kLevelNode));
    if (entry == nullptr) return link_out_named(*nodes, node, slot(kLevelNode));
    path = s.imageDir + "/E/" + entry->hostName + "/G";
  }
  for (int part = slot(kLevelVolume); part <= name.last; ++part) {
    const ListingPtr list = listing(path, directory_level_of_slot(part));
    if (list->leadsOut) return true;
    const ImageEntry* entry = find_part(*list, name.part(part), part);
    if (entry == nullptr) return link_out_named(*list, name.part(part), part);
    if (part == name.last || !entry->directory) return false;
    path += "/" + entry->hostName;
  }
  return false;
}

INT error_for_writing(const names::ParsedName& name, INT error) {
  const bool absent = error == err::kNoSuchFile || error == err::kNoSuchVolume;
  return absent && link_out_of_image_on_way(name) ? err::kSecurity : error;
}

bool is_home_terminal(const names::ParsedName& name) {
  return name.last == slot(kLevelVolume) && name.part(slot(kLevelVolume)) == "$ZHOME" &&
         name.part(slot(kLevelNode)) == state().identity.node;
}

void forget_directory(const std::string& path) {
  forget_listing(path);
  parent_directories().forget();
  located_names().forget();
}

void reset_locations() {
  reset_listings();
  parent_directories().forget();
  located_names().forget();
}

}  // namespace guardian::detail
