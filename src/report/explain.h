// Why a library that programs bind is missing, on another node, or no
// program file: looked up once per distinct library, level by level (node,
// volume, subvolume, file), through the name search and FILE_GETINFOBYNAME_
// only, with a few calls per library. A look-up never fails the run: what
// cannot be looked at is explained as such.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/guardian.h"

namespace corveld {

// The causes the image can tell apart; a closed set, documented in
// docs/report.schema.json and the manual page.
enum class ExplainReason {
  kNodeNotInImage,   // a library on another node whose tree the image lacks
  kVolumeAbsent,     // its volume does not exist (on its node)
  kSubvolumeAbsent,  // its subvolume does not exist
  kFileAbsent,       // its subvolume exists, the file does not
  kUnreadable,       // a look-up failed with another error than "no such file"
  kInvalidName,      // the name holds bytes no Guardian file name can hold
  kPresentOnNode,    // a library on another node that exists there
  kNotAProgramFile,  // it exists, but with a code no program of this system has
};

inline constexpr std::array kExplainReasons = {
    ExplainReason::kNodeNotInImage,  ExplainReason::kVolumeAbsent,
    ExplainReason::kSubvolumeAbsent, ExplainReason::kFileAbsent,
    ExplainReason::kUnreadable,      ExplainReason::kInvalidName,
    ExplainReason::kPresentOnNode,   ExplainReason::kNotAProgramFile,
};

constexpr std::string_view reason_name(ExplainReason reason) {
  switch (reason) {
    case ExplainReason::kNodeNotInImage:
      return "node_not_in_image";
    case ExplainReason::kVolumeAbsent:
      return "volume_absent";
    case ExplainReason::kSubvolumeAbsent:
      return "subvolume_absent";
    case ExplainReason::kFileAbsent:
      return "file_absent";
    case ExplainReason::kUnreadable:
      return "unreadable";
    case ExplainReason::kInvalidName:
      return "invalid_name";
    case ExplainReason::kPresentOnNode:
      return "present_on_node";
    case ExplainReason::kNotAProgramFile:
      return "not_a_program_file";
  }
  return "unreadable";
}

// What a library on another node was found to be on that node.
enum class RemoteStatus { kPresent, kAbsent, kNodeNotInImage };

constexpr std::string_view remote_status_name(RemoteStatus status) {
  switch (status) {
    case RemoteStatus::kPresent:
      return "present";
    case RemoteStatus::kAbsent:
      return "absent";
    case RemoteStatus::kNodeNotInImage:
      return "node_not_in_image";
  }
  return "absent";
}

// Why a library is missing or on another node, as far as the image can tell:
// filled once per distinct library when the scan ends, for the formats and
// --explain that show it.
struct LibraryExplanation {
  // One level looked at: node, volume, subvolume or file.
  struct Step {
    std::string level;   // "node", "volume", "subvolume", "file"
    std::string name;    // the name looked at, as far as that level
    std::string result;  // "present", "absent", "not_in_image", "error 66", ...
  };
  static constexpr std::size_t kMostHints = 3;
  std::string reason;    // from a closed, documented set (docs/report.schema.json)
  std::string resolved;  // the full name that was checked
  std::string text;      // the reason in one sentence for people
  std::vector<Step> steps;
  std::vector<std::string> hints;  // files of the same file ID elsewhere that could be it
  // The name at the level that failed (the node, volume, subvolume), or the
  // library itself: what the programs of one cause have in common.
  std::string subject;
  guardian::INT error = 0;  // with unreadable: the Guardian error
};

// What the look-up of one library found: its file code when it exists, its
// status on its node when it lies on another, and the explanation when there
// is anything to explain (a library that exists as a program file of this
// system on the local node has none).
struct LibraryLookup {
  std::optional<guardian::INT> code;
  std::optional<RemoteStatus> remoteStatus;
  std::optional<ExplainReason> reason;
  std::optional<LibraryExplanation> explanation;
};

// Looks up one library by its fully qualified name; remote tells that it lies
// on another node (as the report warns). Hints are not searched here: the
// scan may still be walking, and a search of files beside it would disturb
// its reading ahead.
LibraryLookup look_up_library(std::string_view name, bool remote);

// Adds hints to an explanation: files of the library's file ID that carry a
// program code of this system, in the order one or two name searches would
// find them (at most kMostHints names, at most kHintNamesVisited names taken
// from each search). Call when no search of the scan is open.
inline constexpr int kHintNamesVisited = 8;
// What the hints of one run may cost: directories listed, and names kept of
// them. Beyond it, the libraries still to be explained get no more hints.
inline constexpr std::size_t kHintListings = 256;
inline constexpr std::size_t kHintNamesKept = 65536;

// Finds the hints of one run's explanations. Each directory it lists (the
// subvolumes of a volume, the files of a subvolume) is listed once and
// serves every library it explains, within kHintListings and kHintNamesKept.
class HintFinder {
 public:
  HintFinder();
  ~HintFinder();
  HintFinder(const HintFinder&) = delete;
  HintFinder& operator=(const HintFinder&) = delete;

  void find(LibraryExplanation& explanation, ExplainReason reason, bool remote);
  // Whether the budget ran out: some explanations may lack hints.
  bool exhausted() const;

  struct Directories;  // what the hint searches listed

 private:
  std::unique_ptr<Directories> directories_;
};

// The hints of one explanation, with a finder of its own.
void find_hints(LibraryExplanation& explanation, ExplainReason reason, bool remote);

// Whether code is a program code that this system's programs and libraries
// carry: one that the program-code table has this system's series inspect.
bool is_program_code_of_system(guardian::INT code);

}  // namespace corveld
