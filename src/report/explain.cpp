#include "report/explain.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "report/program_codes.h"
#include "util/ascii.h"

namespace corveld {

using namespace guardian;

namespace {

// The parts of a fully qualified name, each as the name holds it.
struct NameParts {
  std::string node;       // \NODE
  std::string volume;     // \NODE.$VOL
  std::string subvolume;  // \NODE.$VOL.SUB; empty for a two-part name
  std::string subvolumeId;
  std::string fileId;
};

std::string piece_of(std::string_view name, INT level, std::optional<INT> options) {
  std::array<char, kMaxNameSize> piece{};
  INT length = 0;
  if (FILENAME_DECOMPOSE_(name, piece, length, level, options) != err::kOk) return {};
  return std::string(text_in(piece, length));
}

NameParts parts_of(std::string_view name) {
  constexpr INT kPrefix = 2;
  NameParts parts;
  parts.node = piece_of(name, kLevelNode, std::nullopt);
  parts.volume = piece_of(name, kLevelVolume, kPrefix);
  parts.subvolumeId = piece_of(name, kLevelSubvolume, std::nullopt);
  if (!parts.subvolumeId.empty()) parts.subvolume = piece_of(name, kLevelSubvolume, kPrefix);
  parts.fileId = piece_of(name, kLevelFileId, std::nullopt);
  return parts;
}

// A name as people are shown it: a local one without its node, as the report
// shows names.
std::string shown(std::string_view name, bool remote) {
  if (remote || !name.starts_with('\\')) return std::string(name);
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string(name) : std::string(name.substr(dot + 1));
}

bool is_valid_file_name(std::string_view name) {
  INT count = 0;
  return FILENAME_SCAN_(name, count) == err::kOk && static_cast<std::size_t>(count) == name.size();
}

std::string error_text(INT error) {
  return "error " + std::to_string(error);
}

// Whether the first name that pattern finds is expected: error 0 with true or
// false, or the search's error.
INT first_found_is(std::string_view pattern, std::string_view expected, bool& found) {
  found = false;
  INT searchId = 0;
  if (INT error = FILENAME_FINDSTART_(searchId, pattern); error != err::kOk) return error;
  std::array<char, kMaxNameSize> name{};
  INT length = 0;
  INT error = FILENAME_FINDNEXT_(searchId, name, length);
  FILENAME_FINDFINISH_(searchId);
  if (error == err::kEndOfFile) return err::kOk;
  if (error != err::kOk) return error;
  found = expected.empty() || text_in(name, length) == expected;
  return err::kOk;
}

// Whether a reason says that a level of the name is not there.
constexpr bool is_absence(ExplainReason reason) {
  return reason == ExplainReason::kNodeNotInImage || reason == ExplainReason::kVolumeAbsent ||
         reason == ExplainReason::kSubvolumeAbsent || reason == ExplainReason::kFileAbsent;
}

class Explainer {
 public:
  Explainer(std::string_view name, bool remote) : name_(name), remote_(remote) {
    lookup_.explanation.emplace();
    explanation().resolved = std::string(name);
    if (remote_) lookup_.remoteStatus = RemoteStatus::kAbsent;
  }

  LibraryLookup run() {
    if (!is_valid_file_name(name_)) return invalid_name();
    parts_ = parts_of(name_);
    TypeInfo info{};
    const INT error = FILE_GETINFOBYNAME_(name_, &info);
    switch (error) {
      case err::kOk:
        return exists(info[kInfoFileCode]);
      case err::kInvalidName:
        return invalid_name();
      case err::kNoSuchVolume:
        return no_volume();
      case err::kNoSuchFile:
        return no_file();
      default:
        return unreadable("file", name_, error);
    }
  }

 private:
  LibraryExplanation& explanation() { return *lookup_.explanation; }

  void step(std::string_view level, std::string_view name, std::string result) {
    explanation().steps.push_back({std::string(level), std::string(name), std::move(result)});
  }

  // The steps above the level that failed, all found.
  void present_down_to(int lastLevel) {
    if (remote_) step("node", parts_.node, "present");
    if (lastLevel >= kLevelVolume) step("volume", parts_.volume, "present");
    if (lastLevel >= kLevelSubvolume && !parts_.subvolume.empty()) {
      step("subvolume", parts_.subvolume, "present");
    }
  }

  std::string on_node() const { return remote_ ? " on " + parts_.node : std::string(); }

  LibraryLookup done(ExplainReason reason, std::string subject, std::string text) {
    if (is_absence(reason) && link_leaves_image(name_)) text += " (link leaves the image)";
    LibraryExplanation& e = explanation();
    e.reason = std::string(reason_name(reason));
    e.subject = std::move(subject);
    e.text = std::move(text);
    lookup_.reason = reason;
    return std::move(lookup_);
  }

  LibraryLookup invalid_name() {
    lookup_.remoteStatus.reset();
    step("file", name_, "invalid");
    return done(ExplainReason::kInvalidName, shown(name_, remote_),
                "the name is no valid Guardian file name");
  }

  LibraryLookup unreadable(std::string_view level, std::string_view name, INT error) {
    if (remote_) lookup_.remoteStatus.reset();  // neither found nor not found
    explanation().error = error;
    step(level, name, error_text(error));
    return done(ExplainReason::kUnreadable, shown(name_, remote_),
                "the look-up of " + shown(name, remote_) + " failed with " + error_text(error));
  }

  LibraryLookup exists(INT code) {
    lookup_.code = code;
    present_down_to(kLevelSubvolume);
    step("file", name_, "present, code " + std::to_string(code));
    if (remote_) lookup_.remoteStatus = RemoteStatus::kPresent;
    if (!is_program_code_of_system(code)) {
      return done(ExplainReason::kNotAProgramFile, shown(name_, remote_),
                  "a file of code " + std::to_string(code) + ", no program file of this system" +
                      on_node());
    }
    if (!remote_) {
      lookup_.explanation.reset();  // a library as it should be: nothing to explain
      return std::move(lookup_);
    }
    return done(ExplainReason::kPresentOnNode, std::string(name_), "present on " + parts_.node);
  }

  // Error 14: the volume, or for a library on another node its node's tree.
  LibraryLookup no_volume() {
    if (remote_) {
      bool nodeFound = false;
      if (INT error = first_found_is(parts_.node + ".$*", {}, nodeFound); error != err::kOk) {
        return unreadable("node", parts_.node, error);
      }
      if (!nodeFound) {
        lookup_.remoteStatus = RemoteStatus::kNodeNotInImage;
        step("node", parts_.node, "not_in_image");
        return done(ExplainReason::kNodeNotInImage, parts_.node,
                    "node " + parts_.node + " is not in the image");
      }
      step("node", parts_.node, "present");
    }
    step("volume", parts_.volume, "absent");
    return done(ExplainReason::kVolumeAbsent, shown(parts_.volume, remote_),
                "volume " + shown(parts_.volume, remote_) + " does not exist");
  }

  // Error 11: the subvolume or the file.
  LibraryLookup no_file() {
    if (!parts_.subvolume.empty()) {
      bool found = false;
      if (INT error = first_found_is(parts_.subvolume, parts_.subvolume, found);
          error != err::kOk) {
        return unreadable("subvolume", parts_.subvolume, error);
      }
      if (!found) {
        present_down_to(kLevelVolume);
        step("subvolume", parts_.subvolume, "absent");
        return done(ExplainReason::kSubvolumeAbsent, shown(parts_.subvolume, remote_),
                    "subvolume " + shown(parts_.subvolume, remote_) + " does not exist");
      }
    }
    present_down_to(kLevelSubvolume);
    step("file", name_, "absent");
    const std::string& holder = parts_.subvolume.empty() ? parts_.volume : parts_.subvolume;
    return done(ExplainReason::kFileAbsent, shown(name_, remote_),
                shown(holder, remote_) + " holds no file " + parts_.fileId);
  }

  std::string_view name_;
  bool remote_;
  NameParts parts_;
  LibraryLookup lookup_;
};

// A file found while looking for hints: its file ID and code.
struct FileEntry {
  std::string fileId;
  INT code = 0;
  bool operator<(const FileEntry& other) const { return fileId < other.fileId; }
};

// The last part of a fully qualified name.
std::string_view last_part(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

}  // namespace

// What the hint searches listed, by the name of the directory (upper case):
// the subvolumes of each volume, the files of each subvolume, the volumes of
// each node. Nothing is listed twice; nothing is listed beyond the budget.
struct HintFinder::Directories {
  std::map<std::string, std::vector<std::string>, std::less<>> subvolumes;  // \N.$VOL
  std::map<std::string, std::vector<FileEntry>, std::less<>> files;         // \N.$VOL.SUB
  std::map<std::string, std::vector<std::string>, std::less<>> volumes;     // \N
  std::size_t listings = 0;
  std::size_t names = 0;
  bool exhausted = false;

  // Takes one listing of the budget; false when none is left.
  bool take_listing() {
    if (listings == kHintListings || names >= kHintNamesKept) exhausted = true;
    if (exhausted) return false;
    ++listings;
    return true;
  }

  // The names a pattern finds, with their codes; false when the budget ran
  // out before the search ended. A search that fails finds nothing more.
  bool search(const std::string& pattern, std::vector<std::pair<std::string, INT>>& found) {
    INT searchId = 0;
    if (FILENAME_FINDSTART_(searchId, pattern) != err::kOk) return true;
    std::array<char, kMaxNameSize> name{};
    INT length = 0;
    TypeInfo info{};
    bool whole = true;
    while (FILENAME_FINDNEXT_(searchId, name, length, &info) == err::kOk) {
      if (++names > kHintNamesKept) {
        exhausted = true;
        whole = false;
        break;
      }
      found.emplace_back(std::string(text_in(name, length)), info[kInfoFileCode]);
    }
    FILENAME_FINDFINISH_(searchId);
    return whole;
  }

  // The subvolumes of a volume (\N.$VOL), ascending; nullptr beyond the
  // budget.
  const std::vector<std::string>* subvolumes_of(const std::string& volume) {
    if (auto known = subvolumes.find(volume); known != subvolumes.end()) return &known->second;
    if (!take_listing()) return nullptr;
    std::vector<std::pair<std::string, INT>> found;
    if (!search(volume + ".*", found)) return nullptr;
    std::vector<std::string>& list = subvolumes[volume];
    for (const auto& [name, code] : found) {
      const std::string_view id = last_part(name);
      if (!id.starts_with('#')) list.emplace_back(id);  // a temporary file holds no files
    }
    return &list;
  }

  // The files of a subvolume (\N.$VOL.SUB), by file ID; nullptr beyond the
  // budget.
  const std::vector<FileEntry>* files_of(const std::string& subvolume) {
    if (auto known = files.find(subvolume); known != files.end()) return &known->second;
    if (!take_listing()) return nullptr;
    std::vector<std::pair<std::string, INT>> found;
    if (!search(subvolume + ".*", found)) return nullptr;
    std::vector<FileEntry>& list = files[subvolume];
    for (const auto& [name, code] : found)
      list.push_back(FileEntry{std::string(last_part(name)), code});
    std::sort(list.begin(), list.end());
    return &list;
  }

  // The volumes of a node (\N) that hold a subvolume, ascending, each as
  // \N.$VOL; their subvolumes are known with them. nullptr beyond the budget.
  const std::vector<std::string>* volumes_of(const std::string& node) {
    if (auto known = volumes.find(node); known != volumes.end()) return &known->second;
    std::vector<std::pair<std::string, INT>> found;
    if (!take_listing() || !search(node + ".$*.*", found)) return nullptr;
    std::vector<std::string> list;
    std::map<std::string, std::vector<std::string>> byVolume;
    for (const auto& [name, code] : found) {
      const std::string_view id = last_part(name);
      const std::string volume = name.substr(0, name.size() - id.size() - 1);
      if (list.empty() || list.back() != volume) {
        // Each volume is one more listing.
        if (!take_listing()) return nullptr;
        list.push_back(volume);
      }
      if (!id.starts_with('#')) byVolume[volume].emplace_back(id);
    }
    for (const std::string& volume : list)
      subvolumes.try_emplace(volume, std::move(byVolume[volume]));
    return &(volumes[node] = std::move(list));
  }
};

namespace {

// Adds the files named fileId in the subvolumes given, in order, as a name
// search would find them: as long as there is room, and at most
// kHintNamesVisited names. False when the budget ran out.
template <typename NextSubvolume>
bool add_hints(LibraryExplanation& explanation, HintFinder::Directories& directories,
               std::string_view fileId, NextSubvolume next) {
  int visited = 0;
  const std::string wanted = ascii::upper(fileId);
  std::string subvolume;
  while (visited < kHintNamesVisited && explanation.hints.size() < LibraryExplanation::kMostHints) {
    bool budget = true;
    if (!next(subvolume, budget)) return budget;
    const std::vector<FileEntry>* files = directories.files_of(subvolume);
    if (files == nullptr) return false;
    const auto at = std::lower_bound(files->begin(), files->end(), FileEntry{wanted, 0});
    if (at == files->end() || at->fileId != wanted) continue;
    ++visited;
    const std::string found = subvolume + "." + at->fileId;
    if (found == explanation.resolved || !is_program_code_of_system(at->code)) continue;
    explanation.hints.push_back(found);
  }
  return true;
}

// The files of a file ID in every subvolume of one volume, as the pattern
// \N.$VOL.*.FILE finds them.
bool add_in_volume(LibraryExplanation& explanation, HintFinder::Directories& directories,
                   const std::string& volume, std::string_view fileId) {
  const std::vector<std::string>* subvolumes = directories.subvolumes_of(volume);
  if (subvolumes == nullptr) return false;
  std::size_t at = 0;
  return add_hints(explanation, directories, fileId, [&](std::string& subvolume, bool&) {
    if (at == subvolumes->size()) return false;
    subvolume = volume + "." + (*subvolumes)[at++];
    return true;
  });
}

// The files of a subvolume and file ID on every volume of a node, as the
// pattern \N.$*.SUB.FILE finds them.
bool add_on_node(LibraryExplanation& explanation, HintFinder::Directories& directories,
                 const std::string& node, std::string_view subvolumeId, std::string_view fileId) {
  const std::vector<std::string>* volumes = directories.volumes_of(node);
  if (volumes == nullptr) return false;
  const std::string wanted = ascii::upper(subvolumeId);
  std::size_t at = 0;
  return add_hints(explanation, directories, fileId, [&](std::string& subvolume, bool& budget) {
    while (at < volumes->size()) {
      const std::string& volume = (*volumes)[at++];
      const std::vector<std::string>* subvolumes = directories.subvolumes_of(volume);
      if (subvolumes == nullptr) {
        budget = false;
        return false;
      }
      if (std::binary_search(subvolumes->begin(), subvolumes->end(), wanted)) {
        subvolume = volume;
        subvolume.append(".").append(wanted);
        return true;
      }
    }
    return false;
  });
}

// The local node's name, as the name search gives it.
std::string local_node() {
  std::array<char, kMaxNameSize> name{};
  INT length = 0;
  if (FILENAME_RESOLVE_("$A.B.C", name, length) != err::kOk) return {};
  const std::string_view resolved = text_in(name, length);
  return std::string(resolved.substr(0, resolved.find('.')));
}

}  // namespace

bool is_program_code_of_system(INT code) {
  return is_program_code_on(code, series_of_version(TOSVERSION()));
}

LibraryLookup look_up_library(std::string_view name, bool remote) {
  return Explainer(name, remote).run();
}

HintFinder::HintFinder() : directories_(std::make_unique<Directories>()) {}
HintFinder::~HintFinder() = default;

bool HintFinder::exhausted() const {
  return directories_->exhausted;
}

void HintFinder::find(LibraryExplanation& explanation, ExplainReason reason, bool remote) {
  if (directories_->exhausted || !is_valid_file_name(explanation.resolved)) return;
  const NameParts parts = parts_of(explanation.resolved);
  if (parts.subvolume.empty()) return;  // a temporary file has no copies by name
  Directories& dirs = *directories_;
  const std::string volume = ascii::upper(parts.volume);
  const std::string node = ascii::upper(parts.node);
  // Copied to this node: $*.SUB.FILE.
  auto local = [&] {
    return add_on_node(explanation, dirs, local_node(), parts.subvolumeId, parts.fileId);
  };
  switch (reason) {
    case ExplainReason::kNodeNotInImage:
      local();
      break;
    case ExplainReason::kVolumeAbsent:
      if (add_on_node(explanation, dirs, node, parts.subvolumeId, parts.fileId) && remote) local();
      break;
    case ExplainReason::kSubvolumeAbsent:
    case ExplainReason::kFileAbsent:
    case ExplainReason::kNotAProgramFile:
      if (add_in_volume(explanation, dirs, volume, parts.fileId) && remote) local();
      break;
    case ExplainReason::kUnreadable:
    case ExplainReason::kInvalidName:
    case ExplainReason::kPresentOnNode:
      break;
  }
}

void find_hints(LibraryExplanation& explanation, ExplainReason reason, bool remote) {
  HintFinder().find(explanation, reason, remote);
}

}  // namespace corveld
