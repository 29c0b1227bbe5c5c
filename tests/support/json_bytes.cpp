/*
 * Turns UTF-8 back into single bytes for code points U+0080 to U+00FF: a 0xC2 or 0xC3 lead and its
 * next byte become one byte, and every other byte is copied unchanged.
 */
#include "tests/support/json_bytes.h"

namespace corveld::testing {

std::string json_bytes(const nlohmann::json& value) {
  const std::string utf8 = value.get<std::string>();
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
      // For example, C3 A9 gives (0x03<<6)|(0xA9&0x3F) = 0xC0|0x29 = 0xE9.
      bytes += static_cast<char>(((lead & 0x03U) << 6) |
                                 (static_cast<unsigned char>(utf8[++i]) & 0x3FU));
    } else {
      bytes += static_cast<char>(lead);
    }
  }
  return bytes;
}

}  // namespace corveld::testing
