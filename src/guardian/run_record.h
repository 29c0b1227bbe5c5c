// What the layer notes during a run for the launcher to tell: outputs that
// refused a record, the reason a name could not be opened, and directories
// that the search could not list. A report that is incomplete must never
// read as a whole one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace guardian {

// The first record that an output refused: the Guardian error, and the
// host's errno behind it. 0 when every record was taken.
struct OutputRefusal {
  int error = 0;
  int hostError = 0;
};

// A directory that exists but could not be listed, so the search passed
// over it.
struct UnlistedDirectory {
  std::string name;      // its Guardian name; empty for IMAGE/E, the other nodes
  std::string hostPath;  // where it is in the image
  int error = 0;         // Guardian
  int hostError = 0;     // errno
};

// A symbolic link in the image whose target lies outside it, passed over as
// absent (links out of the image are followed only when the run is told to).
struct LinkOutside {
  std::string hostPath;  // the link, in the image
  std::string target;    // where it leads
};

struct RunRecord {
  static constexpr std::size_t kUnlistedKept = 20;      // by name; the others are counted
  static constexpr std::size_t kLinksOutsideKept = 20;  // by name; the others are counted
  // Links told apart to count each once; beyond, the count is a lower bound.
  static constexpr std::size_t kLinksOutsideCounted = 4096;

  OutputRefusal outFile;  // a disk file opened for writing: the OUT file
  OutputRefusal home;     // standard output ($ZHOME); a gone pipe reader too (EPIPE)
  // The error of the last FILE_GETINFOBYNAME_, FILE_OPEN_ or OPENEDIT_ that
  // failed: the reason when the OUT file could not be opened.
  int nameError = 0;
  std::vector<UnlistedDirectory> unlisted;  // the first ones, in the order met
  std::size_t unlistedCount = 0;            // all of them, each counted once
  std::vector<LinkOutside> linksOutside;    // the first ones, in the order met
  std::size_t linksOutsideCount = 0;        // each counted once, up to kLinksOutsideCounted
  // BREAK on the home terminal refused a record: the operator cut the
  // report short.
  bool stoppedByBreak = false;

  // Whether the report lacks lines that an output refused or files that the
  // search could not see.
  bool incomplete() const { return outFile.error != 0 || home.error != 0 || unlistedCount != 0; }
};

}  // namespace guardian
