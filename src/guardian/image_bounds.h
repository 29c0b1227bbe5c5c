// Where the system image ends. A symbolic link in the image may lead
// anywhere on the host; a look-up that followed it would tell the report
// which files exist on the scanning machine. By default a link whose target
// lies outside the image is therefore treated as absent, for reading as for
// writing, and the run names it; an image assembled from links to other
// disks is read with the links followed (follow_links_out_of_image).
#pragma once

#include <string>

namespace guardian::detail {

// Takes the image's real place (its links followed), at attach.
void set_image_bounds(const std::string& imageDir);
// The image's real place; empty before an image is attached.
const std::string& image_real_root();

// Whether links that lead out of the image are followed. Off by default;
// stays as set across attaches.
void set_follow_outside(bool on);
bool follows_outside();

// Whether hostPath (a path in the image, as the layer builds them), once its
// links are followed, lies outside the image; its target is put in target
// when given. False when links out are followed, and for a path that
// resolves to nothing (it names no file, which the look-up finds anyway).
// Safe from any thread while no image is being attached (the read-ahead's
// workers list directories).
bool leads_out_of_image(const std::string& hostPath, std::string* target = nullptr);

}  // namespace guardian::detail
