// The matching engine shared by STRINGMATCH and STRINGMATCHX: decides whether
// the first i string bytes match the first j template bytes.
//
// Both ways below give the same answer as trying every way the runs can take
// bytes, without repeating trials: the work grows at most with string length
// times template length, never exponentially, and nothing recurses.
//
// Templates whose only run is "*" (all simple templates, most names) take a
// single pass. Letter and digit runs need the general way: a template is read
// as a sequence of positions, and the set of positions that the string read so
// far can have reached is carried across the string, one byte at a time. The
// set lives in a fixed area on the stack: a small one for templates up to the
// size of the translation area, one big enough for any INT length otherwise.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "util/ascii.h"

namespace corveld::match_detail {

// The matcher works on unsigned bytes.
constexpr bool is_letter(unsigned char c) {
  return ascii::is_letter(static_cast<char>(c));
}

constexpr bool is_digit(unsigned char c) {
  return ascii::is_digit(static_cast<char>(c));
}

// Ordinary byte comparison: equal bytes, or in case-insensitive mode the same
// ASCII letter in the other case.
constexpr bool same_byte(unsigned char t, unsigned char s, bool caseInsensitive) {
  if (s == t) return true;
  return caseInsensitive && is_letter(s) && is_letter(t) && (s ^ t) == 0x20;
}

// The byte classes of a template language. `run_accepts` is consulted only for
// bytes where `is_run` holds; `single_accepts` only for the others.
struct SimpleLanguage {
  static constexpr bool is_run(unsigned char t) { return t == '*'; }
  static constexpr bool run_accepts(unsigned char, unsigned char) { return true; }
  static constexpr bool single_accepts(unsigned char t, unsigned char s, bool caseInsensitive) {
    return t == '?' || same_byte(t, s, caseInsensitive);
  }
};

struct ExtendedLanguage {
  static constexpr bool is_run(unsigned char t) { return t == '*' || t == '-' || t == '+'; }
  static constexpr bool run_accepts(unsigned char t, unsigned char s) {
    if (t == '-') return is_letter(s);
    if (t == '+') return is_digit(s);
    return true;
  }
  static constexpr bool single_accepts(unsigned char t, unsigned char s, bool caseInsensitive) {
    if (t == '?') return true;
    if (t == '\'' && is_letter(s)) return true;
    if (t == '~' && is_digit(s)) return true;
    return same_byte(t, s, caseInsensitive);
  }
};

// Positions 0..32767 of a template of at most 32767 bytes.
constexpr std::size_t kMaxPositions = 32768;
constexpr std::size_t kSmallPositions = 1025;

// A set of template positions, empty when made.
template <std::size_t Capacity>
class PositionSet {
 public:
  bool test(std::size_t p) const { return (bits_[p / 64] >> (p % 64)) & 1u; }
  void set(std::size_t p) { bits_[p / 64] |= std::uint64_t{1} << (p % 64); }
  void reset(std::size_t p) { bits_[p / 64] &= ~(std::uint64_t{1} << (p % 64)); }
  bool none(std::size_t count) const {
    const std::size_t words = (count + 63) / 64;
    for (std::size_t w = 0; w < words; ++w) {
      if (bits_[w] != 0) return false;
    }
    return true;
  }

 private:
  std::array<std::uint64_t, (Capacity + 63) / 64> bits_{};
};

template <typename Language, std::size_t Capacity>
[[gnu::noinline]] int match_prefixes_in(std::string_view string, std::string_view pattern,
                                        std::size_t i, std::size_t j, bool caseInsensitive) {
  const auto t = [&](std::size_t p) { return static_cast<unsigned char>(pattern[p]); };
  PositionSet<Capacity> reached;  // reached.test(p): pattern[0, p) matches the string read so far
  const std::size_t positions = j + 1;
  // A run can take nothing, so reaching a run's position reaches the next one.
  const auto close_over_runs = [&] {
    for (std::size_t p = 0; p < j; ++p) {
      if (reached.test(p) && Language::is_run(t(p))) reached.set(p + 1);
    }
  };
  reached.set(0);
  close_over_runs();
  for (std::size_t k = 0; k < i; ++k) {
    const auto s = static_cast<unsigned char>(string[k]);
    // Downward, so that a position set in this step is never advanced twice.
    reached.reset(j);
    for (std::size_t p = j; p-- > 0;) {
      if (!reached.test(p)) continue;
      const unsigned char tp = t(p);
      if (Language::is_run(tp)) {
        if (!Language::run_accepts(tp, s)) reached.reset(p);
      } else {
        reached.reset(p);
        if (Language::single_accepts(tp, s, caseInsensitive)) reached.set(p + 1);
      }
    }
    if (reached.none(positions)) return 1;
    close_over_runs();
  }
  return reached.test(j) ? 0 : 1;
}

// When "*" is the only run byte, one pass that remembers only the last "*"
// gives the same answer: a later "*" can take whatever an earlier one would
// have, so returning to the latest one suffices. Usually linear; never more
// than string length times template length.
template <typename Language>
int match_any_runs(std::string_view string, std::string_view pattern, bool caseInsensitive) {
  std::size_t s = 0;
  std::size_t t = 0;
  std::size_t lastStar = std::string_view::npos;
  std::size_t starTook = 0;  // the string position where the last "*" stops taking bytes
  while (s < string.size()) {
    if (t < pattern.size() && pattern[t] == '*') {
      lastStar = t++;
      starTook = s;
    } else if (t < pattern.size() &&
               Language::single_accepts(static_cast<unsigned char>(pattern[t]),
                                        static_cast<unsigned char>(string[s]), caseInsensitive)) {
      ++t;
      ++s;
    } else if (lastStar != std::string_view::npos) {
      t = lastStar + 1;
      s = ++starTook;
    } else {
      return 1;
    }
  }
  while (t < pattern.size() && pattern[t] == '*') ++t;
  return t == pattern.size() ? 0 : 1;
}

// 0 when string[0, i) matches pattern[0, j), nonzero otherwise. i and j must
// not exceed the sizes of the views; j is at most 32767.
template <typename Language>
int match_prefixes(std::string_view string, std::string_view pattern, std::size_t i, std::size_t j,
                   bool caseInsensitive) {
  string = string.substr(0, i);
  pattern = pattern.substr(0, j);
  const bool onlyAnyRuns = std::none_of(pattern.begin(), pattern.end(), [](char c) {
    return c != '*' && Language::is_run(static_cast<unsigned char>(c));
  });
  if (onlyAnyRuns) return match_any_runs<Language>(string, pattern, caseInsensitive);
  if (j < kSmallPositions) {
    return match_prefixes_in<Language, kSmallPositions>(string, pattern, i, j, caseInsensitive);
  }
  return match_prefixes_in<Language, kMaxPositions>(string, pattern, i, j, caseInsensitive);
}

}  // namespace corveld::match_detail
