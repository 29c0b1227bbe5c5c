// Bytes from outside (an image, a file, the command line) made safe to show
// on a terminal: printable ASCII stays as it is, and every other byte
// (controls, DEL, bytes of 0x80 and above) becomes \xNN with two upper-case
// hex digits. A backslash stays a backslash, since node names begin with one,
// unless an x follows it: then it is \x5C, so that every \x shown begins an
// escape and the text reads back to the same bytes. An escape sequence in a
// name can never move the cursor or retitle a terminal. Depends on nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace printable {

// Appends the shown form of bytes to out.
inline void append(std::string& out, std::string_view bytes) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const auto byte = static_cast<unsigned char>(c);
    const bool escapeFollows = c == '\\' && i + 1 < bytes.size() && bytes[i + 1] == 'x';
    if (byte >= 0x20 && byte < 0x7F && !escapeFollows) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
}

// The shown form of bytes.
inline std::string shown(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append(out, bytes);
  return out;
}

}  // namespace printable
