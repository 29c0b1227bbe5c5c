// Arbitrary bytes split into a string and a template (the first byte says
// where), run through both matchers in every mode and through the 36-byte
// translation. Results must be among the defined ones; the extended matcher
// must read a template without class bytes as the simple one does; a
// translation that fits 36 bytes must equal the one into the full area.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "match/extwildcard.h"
#include "match/stringmatch.h"

namespace {

using corveld::INT;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool is_match_result(INT r) {
  return r == corveld::kMatch || r == corveld::kNoMatch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (input.size() > static_cast<std::size_t>(std::numeric_limits<INT>::max())) return 0;
  const std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
  const std::string_view string = input.substr(0, split);
  const std::string_view pattern = input.substr(split);
  const auto sLen = static_cast<INT>(string.size());
  const auto tLen = static_cast<INT>(pattern.size());

  std::array<char, 1024> full{};
  INT fullLength = -1;
  const INT translation = corveld::translate_extended_template(pattern, full, fullLength);
  check(translation == 0 || translation == -5 || translation == -6 || translation == -7);

  for (const std::optional<INT> cs : {std::optional<INT>{}, std::optional<INT>{1}}) {
    const INT simple = corveld::STRINGMATCH(string.data(), sLen, pattern.data(), tLen, cs);
    check(is_match_result(simple));
    const INT asTranslated =
        corveld::STRINGMATCHX(string.data(), sLen, pattern.data(), tLen, cs, INT{1});
    check(is_match_result(asTranslated));
    const INT extended = corveld::STRINGMATCHX(string.data(), sLen, pattern.data(), tLen, cs);
    check(extended == (translation == 0 ? extended : translation));
    if (translation == 0) {
      check(is_match_result(extended));
      check(extended ==
            corveld::STRINGMATCHX(string.data(), sLen, full.data(), fullLength, cs, INT{1}));
    }
    if (pattern.find_first_of("-+'~") == std::string_view::npos) check(simple == asTranslated);
  }

  std::array<char, 36> small;
  small.fill('#');
  INT smallLength = -1;
  const INT smallResult = corveld::translate_extended_template(pattern, small, smallLength);
  if (smallResult == 0) {
    check(translation == 0 && smallLength == fullLength);
    check(std::memcmp(small.data(), full.data(), static_cast<std::size_t>(smallLength)) == 0);
  } else {
    check(smallLength == -1);
    // The small area runs out first, or meets the same template error.
    check(smallResult == translation || smallResult == -6);
    if (smallResult == -6 && translation == 0) check(fullLength > 36);
  }
  return 0;
}
