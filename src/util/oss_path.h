// A path of the platform's Unix view in its one plain form: absolute, without
// empty parts, "." or "..". The view's root is the system image, so ".."
// stops at it, as it does at a process's root: "/../etc" is "/etc" of the
// image and never of the machine that holds the image. A path that does not
// begin with "/" is taken from the root too, the directory a process starts
// in when it was given none. Text only; depends on nothing.
#pragma once

#include <string>
#include <string_view>

namespace util {

inline std::string plain_oss_path(std::string_view path) {
  std::string plain;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      plain.resize(plain.empty() ? 0 : plain.rfind('/'));
      continue;
    }
    plain.append(1, '/').append(part);
  }
  return plain.empty() ? std::string("/") : plain;
}

// The path's parts after the root, one at a time: "/usr/lib" gives "usr"
// then "lib". For a path in plain form.
inline std::string_view first_part(std::string_view plainPath, std::string_view& rest) {
  const std::string_view afterRoot = plainPath.substr(plainPath.starts_with('/') ? 1 : 0);
  const std::size_t slash = afterRoot.find('/');
  rest = slash == std::string_view::npos ? std::string_view{} : afterRoot.substr(slash);
  return afterRoot.substr(0, slash);
}

}  // namespace util
