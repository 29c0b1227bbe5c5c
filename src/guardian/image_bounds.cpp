/*
 * Holds the image's real root, taken at attach, and tells whether a host path, once its links are
 * resolved, falls outside it; the follow switch turns the check off.
 */
#include "guardian/image_bounds.h"

#include "guardian/host.h"
#include "util/path_within.h"

namespace guardian::detail {

namespace {

std::string realRoot;
bool followOutside = false;

}  // namespace

void set_image_bounds(const std::string& imageDir) {
  // When the host cannot resolve the directory, its path as given serves as the root.
  if (host::current().real_path(imageDir, realRoot) != 0) realRoot = imageDir;
}

const std::string& image_real_root() {
  return realRoot;
}

void set_follow_outside(bool on) {
  followOutside = on;
}

bool follows_outside() {
  return followOutside;
}

bool leads_out_of_image(const std::string& hostPath, std::string* target) {
  if (followOutside || realRoot.empty()) return false;
  thread_local std::string real;  // kept: no allocation per link
  // A path that resolves to nothing is not reported as outside.
  if (host::current().real_path(hostPath, real) != 0) return false;
  if (util::path_within(real, realRoot)) return false;
  if (target != nullptr) *target = real;
  return true;
}

}  // namespace guardian::detail
