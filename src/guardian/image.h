// The system image as the Guardian names see it: directory listings reduced
// to the entries that are valid at their level, sorted, cached for the run,
// and the way from a name to its host path.
//
// Host entries that do not form a valid name part at their level (dot files,
// "-" or "_", too long, a label that does not parse, a file where a directory
// belongs or the reverse, anything that is no regular file or directory) are
// invisible. Two entries that give the same name: the one whose host name
// sorts first byte-wise is seen.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/guardian.h"
#include "guardian/names.h"

namespace guardian::detail {

// What a directory holds, by its place in the image.
enum class DirLevel {
  kNodes,      // IMAGE/E: the other nodes
  kVolumes,    // .../G: the volumes of a node
  kVolume,     // a volume: subvolumes and temporary files
  kSubvolume,  // a subvolume: disk files
};

struct ImageEntry {
  std::string name;      // the name part in upper case, without \ or $
  std::string hostName;  // the host's name of the entry, label included
  bool directory = false;
  INT fileType = 0;
  INT fileCode = 0;
};

struct Listing {
  int error = 0;                    // host errno when the directory could not be read
  std::vector<ImageEntry> entries;  // ascending by name

  std::size_t lower_bound(std::string_view name) const;
  std::size_t upper_bound(std::string_view name) const;
  const ImageEntry* find(std::string_view name) const;
};

using ListingPtr = std::shared_ptr<const Listing>;

// The listing of a host directory, read once and then kept in a bounded
// cache: the most recent few listings, and behind them the small ones while
// their entries fit a budget (library subvolumes, looked up again and again).
ListingPtr listing(const std::string& path, DirLevel level);
void forget_listing(const std::string& path);

// Parses a label ("100", "u,100", "k,101,extents"): false when it is not one.
bool parse_label(std::string_view label, INT& fileType, INT& fileCode);

// The host directory that holds a node's volumes; empty for an unknown node.
std::string node_root(std::string_view node);  // node with its backslash, upper case

// Where a plain, resolved name lives.
struct Location {
  INT error = err::kOk;    // 14 without node or volume, 11 without the rest
  std::string hostPath;    // of the entry found
  bool directory = false;  // a volume or subvolume
  TypeInfo info{kDeviceDisk, 0, 0, 0, 0};
};
Location locate(const names::ParsedName& name);

// The host path of a full, upper-case name in the directory that was located
// last (the file just opened, say) or whose file this was asked for last,
// found without parsing the name; false when the name lies elsewhere or is
// no file there.
bool locate_in_last_directory(std::string_view name, std::string& hostPath);

// Whether a resolved name is the home terminal, $ZHOME on the local node.
bool is_home_terminal(const names::ParsedName& name);

}  // namespace guardian::detail
