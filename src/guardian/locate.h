// The way from a Guardian name to its place in the system image.
#pragma once

#include <string>
#include <string_view>

#include "guardian/guardian.h"
#include "guardian/listing.h"
#include "guardian/names.h"

namespace guardian::detail {

// The host directory that holds a node's volumes; empty for an unknown node.
std::string node_root(std::string_view node);  // node with its backslash, upper case

// Where a plain, resolved name lives.
struct Location {
  INT error = err::kOk;    // 14 without node or volume, 11 without the rest
  bool directory = false;  // a volume or subvolume
  TypeInfo info{kDeviceDisk, 0, 0, 0, 0};
};
// With hostPath, the host path of the entry found is put there (a buffer the
// caller keeps: no allocation per name); a caller that only asks what the
// name is passes none.
Location locate(const names::ParsedName& name, std::string* hostPath = nullptr);

// The host path of a full, upper-case name in the directory that was located
// last (the file just opened, say) or whose file this was asked for last,
// found without parsing the name; false when the name lies elsewhere or is
// no file there.
bool locate_in_last_directory(std::string_view name, std::string& hostPath);

// What a complete, upper-case name was found to be when it was last located
// without its path, by its text; nullptr when that is not known. Forgotten
// with what is known of the directories: existence changes only when the
// layer creates a file or directory, or the image is attached again.
const Location* located_before(std::string_view name);
void remember_located(std::string_view name, const Location& where);

// Remembers where the directory known by key (node, volume and subvolume, upper
// case, joined by dots) lies and what it lists: a search that has just
// listed it hands over the directory whose files are opened next.
void remember_directory(std::string_view key, const std::string& path, DirLevel level,
                        ListingPtr list);

// Whether a resolved name is absent because a symbolic link in its place,
// or in the place of a directory above it, leads out of the image.
bool link_out_of_image_on_way(const names::ParsedName& name);

// The error of a name that could not be located, for writing: absent only
// because a link on its way leads out of the image, it is refused as writing
// through that link would be (48); otherwise error as it is.
INT error_for_writing(const names::ParsedName& name, INT error);

// Whether a resolved name is the home terminal, $ZHOME on the local node.
bool is_home_terminal(const names::ParsedName& name);

// Drops what is known of a directory that the layer has just changed.
void forget_directory(const std::string& path);
// Drops everything known of the image: it may have changed or be another one.
void reset_locations();

}  // namespace guardian::detail
