#include "report/explain.h"

#include <array>
#include <cstdint>

#include "report/program_codes.h"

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

// Adds the files that pattern finds to the hints, as long as there is room.
void add_hints(LibraryExplanation& explanation, const std::string& pattern) {
  INT searchId = 0;
  if (FILENAME_FINDSTART_(searchId, pattern) != err::kOk) return;
  std::array<char, kMaxNameSize> name{};
  INT length = 0;
  TypeInfo info{};
  for (int visited = 0;
       visited < kHintNamesVisited && explanation.hints.size() < LibraryExplanation::kMostHints;
       ++visited) {
    if (FILENAME_FINDNEXT_(searchId, name, length, &info) != err::kOk) break;
    const std::string_view found = text_in(name, length);
    if (found == explanation.resolved || !is_program_code_of_system(info[kInfoFileCode])) continue;
    explanation.hints.emplace_back(found);
  }
  FILENAME_FINDFINISH_(searchId);
}

}  // namespace

bool is_program_code_of_system(INT code) {
  return is_program_code_on(code, series_of_version(TOSVERSION()));
}

LibraryLookup look_up_library(std::string_view name, bool remote) {
  return Explainer(name, remote).run();
}

void find_hints(LibraryExplanation& explanation, ExplainReason reason, bool remote) {
  if (!is_valid_file_name(explanation.resolved)) return;
  const NameParts parts = parts_of(explanation.resolved);
  if (parts.subvolume.empty()) return;  // a temporary file has no copies by name
  const std::string local = "$*." + parts.subvolumeId + "." + parts.fileId;
  const std::string otherVolumes = parts.node + "." + local;
  const std::string sameVolume = parts.volume + ".*." + parts.fileId;
  switch (reason) {
    case ExplainReason::kNodeNotInImage:
      add_hints(explanation, local);  // copied to this node
      break;
    case ExplainReason::kVolumeAbsent:
      add_hints(explanation, otherVolumes);
      if (remote) add_hints(explanation, local);
      break;
    case ExplainReason::kSubvolumeAbsent:
    case ExplainReason::kFileAbsent:
    case ExplainReason::kNotAProgramFile:
      add_hints(explanation, sameVolume);
      if (remote) add_hints(explanation, local);
      break;
    case ExplainReason::kUnreadable:
    case ExplainReason::kInvalidName:
    case ExplainReason::kPresentOnNode:
      break;
  }
}

}  // namespace corveld
