// Directory listings of the system image as the Guardian names see them:
// reduced to the entries that are valid at their level, sorted, and cached
// for the run.
//
// Host entries that do not form a valid name part at their level (dot files,
// "-" or "_", too long, a label that does not parse, a file where a directory
// belongs or the reverse, anything that is no regular file or directory) are
// invisible. Two entries that give the same name: the one whose host name
// sorts first byte-wise is seen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/guardian.h"
#include "guardian/host.h"
#include "guardian/names.h"
#include "guardian/program_codes.h"

namespace guardian::detail {

// What a directory holds, by its place in the image.
enum class DirLevel {
  kNodes,      // IMAGE/E: the other nodes
  kVolumes,    // .../G: the volumes of a node
  kVolume,     // a volume: subvolumes and temporary files
  kSubvolume,  // a subvolume: disk files
};

// The directory whose listing holds the name parts of slot s (a volume, a
// subvolume or a file ID): a node's, a volume's or a subvolume's.
constexpr DirLevel directory_level_of_slot(int s) {
  return s == names::slot(kLevelVolume)      ? DirLevel::kVolumes
         : s == names::slot(kLevelSubvolume) ? DirLevel::kVolume
                                             : DirLevel::kSubvolume;
}

// The longest name part that a listing shows.
constexpr std::size_t kListedNameMax = 8;

struct ImageEntry {
  std::string name;      // the name part in upper case, without \ or $
  std::string hostName;  // the host's name of the entry, label included
  bool directory = false;
  INT fileType = 0;
  INT fileCode = 0;
};

// An entry passed over because it is a symbolic link that leads out of the
// image (link_out_of_image).
struct LinkOut {
  std::string name;      // the name part it would have, upper case
  std::string hostName;  // the host's name of the link
  std::string target;    // where it leads
};

struct Listing {
  int error = 0;                    // host errno when the directory could not be read
  bool leadsOut = false;            // the directory itself leads out of the image (ENOENT)
  std::string target;               // where it leads, then
  std::vector<ImageEntry> entries;  // ascending by name
  std::vector<LinkOut> linksOut;    // in the host's order
  // Each entry's name packed into a number that orders as the name does
  // (every visible name has at most 8 bytes): look-ups compare numbers.
  std::vector<std::uint64_t> keys;

  std::size_t lower_bound(std::string_view name) const;
  std::size_t upper_bound(std::string_view name) const;
  const ImageEntry* find(std::string_view name) const;
};

using ListingPtr = std::shared_ptr<const Listing>;

// The listing of a host directory, read once and then kept in a bounded
// cache: the most recent few listings, and behind them the small ones while
// their entries fit a budget (library subvolumes, looked up again and again).
ListingPtr listing(const std::string& path, DirLevel level);
// Drops the listing of a directory that the layer has just changed.
void forget_listing(const std::string& path);

// Builds the listing of the directory at path, at a level, from what the host
// read of it (error, and the entries, which it takes). Safe from any thread
// while codes are not inferred (inferring reads files through the layer's
// counted calls).
ListingPtr listing_of(const std::string& path, std::vector<host::DirEntry>& hostEntries, int error,
                      DirLevel level);
bool infers_codes();

// Listings built ahead by another thread: listing() takes the one of a path
// from the taker when it has one, instead of reading the directory.
using ListingTaker = ListingPtr (*)(const std::string& path, DirLevel level);
void set_listing_taker(ListingTaker taker);
// Counts the times the layer changed a directory or forgot its listings: a
// listing read ahead before the last change is not taken.
std::uint64_t directory_changes();
// Drops every listing: the image may have changed or be another one.
void reset_listings();

// Whether files without a label get the code their first bytes show (an ELF
// program of big-endian data: the code codes gives its class), read as they
// are listed; none: they keep code 0.
void set_code_inference(std::optional<ElfProgramCodes> codes);

// A name of at most 8 bytes packed into a number that orders as the text.
std::uint64_t order_key(std::string_view name);

// Parses a label ("101", "u,101", "k,101,extents"): false when it is not one.
bool parse_label(std::string_view label, INT& fileType, INT& fileCode);

}  // namespace guardian::detail
