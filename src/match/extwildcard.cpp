// Extended templates: letter and digit classes in braces, translated into one
// byte per wildcard or class.
#include "match/extwildcard.h"

#include <algorithm>
#include <limits>

namespace corveld {

namespace {

constexpr INT kWrongBraces = -5;
constexpr INT kTooLong = -6;
constexpr INT kBadItem = -7;

constexpr bool is_run_byte(char c) {
  return c == '*' || c == '-' || c == '+';
}

// The translation's output area: refuses a byte when full, and drops a run
// byte that repeats the byte written last.
class TranslationArea {
 public:
  explicit TranslationArea(std::span<char> out)
      : out_(out.first(std::min<std::size_t>(out.size(), std::numeric_limits<INT>::max()))) {}

  // false when the area is full.
  bool write(char c) {
    if (is_run_byte(c) && used_ > 0 && out_[used_ - 1] == c) return true;
    if (used_ == out_.size()) return false;
    out_[used_++] = c;
    return true;
  }
  INT length() const { return static_cast<INT>(used_); }

 private:
  std::span<char> out_;
  std::size_t used_ = 0;
};

// The byte an item inside braces stands for, and how many template bytes it
// takes; 0 for a byte that begins no item.
struct GroupItem {
  char written = 0;
  std::size_t width = 0;
};

GroupItem read_group_item(std::string_view pattern, std::size_t at) {
  switch (pattern[at]) {
    case '?':
      return {'?', 1};
    case 'a':
    case 'A':
      return {'\'', 1};
    case 'n':
    case 'N':
      return {'~', 1};
    case '*':
      return {'*', 1};
    default:
      break;
  }
  // A three-byte item lies wholly within the template.
  if (pattern[at] != '.' || pattern.size() - at < 3 || pattern[at + 1] != '.') return {};
  switch (pattern[at + 2]) {
    case '*':
      return {'*', 3};
    case 'a':
    case 'A':
      return {'-', 3};
    case 'n':
    case 'N':
      return {'+', 3};
    default:
      return {};
  }
}

}  // namespace

INT translate_extended_template(std::string_view pattern, std::span<char> out, INT& outLength) {
  TranslationArea area(out);
  bool inGroup = false;
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if (c == '{' || c == '}') {
      if (inGroup == (c == '{')) return kWrongBraces;
      inGroup = !inGroup;
      ++at;
      continue;
    }
    char written = c;
    std::size_t width = 1;
    if (inGroup) {
      const GroupItem item = read_group_item(pattern, at);
      if (item.width == 0) return kBadItem;
      written = item.written;
      width = item.width;
    }
    if (!area.write(written)) return kTooLong;
    at += width;
  }
  if (inGroup) return kWrongBraces;
  outLength = area.length();
  return 0;
}

INT ISEXTWILDCARD(const char* pattern, INT patternLength) {
  if (pattern == nullptr || patternLength <= 0) return 0;
  const std::string_view bytes(pattern, static_cast<std::size_t>(patternLength));
  return bytes.find('{') == std::string_view::npos ? 0 : -1;
}

}  // namespace corveld
