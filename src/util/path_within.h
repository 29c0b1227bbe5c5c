// Whether a path lies at or beneath a directory, both absolute and without
// links (as realpath gives them): "/a/b" is within "/a", "/ab" is not.
// Depends on nothing.
#pragma once

#include <string_view>

namespace util {

constexpr bool path_within(std::string_view real, std::string_view root) {
  if (root == "/") return real.starts_with('/');
  return real.starts_with(root) && (real.size() == root.size() || real[root.size()] == '/');
}

}  // namespace util
