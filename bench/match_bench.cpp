// The template matchers on the costliest templates a user can give, against
// the trial-and-error matcher that tries every way the runs can take bytes
// (one recursion level per run), as a baseline for the same inputs.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "match/stringmatch.h"

namespace {

using corveld::INT;

bool letter(unsigned char c) {
  const unsigned upper = c & ~0x20u;
  return upper >= 'A' && upper <= 'Z';
}
bool digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Trial and error from the right-hand end, as the matchers once worked:
// a run first takes nothing, then one more byte at a time.
bool backtrack(std::string_view s, std::string_view t, std::size_t i, std::size_t j,
               bool extended) {
  while (true) {
    if (j == 0) return i == 0;
    const auto tc = static_cast<unsigned char>(t[j - 1]);
    const bool run = tc == '*' || (extended && (tc == '-' || tc == '+'));
    if (run) {
      while (true) {
        if (backtrack(s, t, i, j - 1, extended)) return true;
        if (i == 0) return false;
        const auto sc = static_cast<unsigned char>(s[i - 1]);
        if ((tc == '-' && !letter(sc)) || (tc == '+' && !digit(sc))) return false;
        --i;
      }
    }
    if (i == 0) return false;
    const auto sc = static_cast<unsigned char>(s[i - 1]);
    const bool accepted = tc == '?' || (extended && tc == '\'' && letter(sc)) ||
                          (extended && tc == '~' && digit(sc)) || sc == tc ||
                          (letter(sc) && letter(tc) && (sc ^ tc) == 0x20);
    if (!accepted) return false;
    --i;
    --j;
  }
}

// "b*a*a...*a*" against a's: the trial-and-error matcher, working from the
// right, tries every placement of the a's before the b fails. Negative
// arguments give the mirror image "*a*...*a*b", whose b fails last for a
// matcher that reads from the left.
std::string stars_template(long arg) {
  std::string pairs;
  for (long k = 0; k < (arg < 0 ? -arg : arg); ++k) pairs += "*a";
  return arg < 0 ? pairs + "*b" : "b" + pairs + "*";
}

// "!*-*-..." and its mirror image "*-*-...!": alternating runs do not collapse
// in translation.
std::string runs_template(long arg) {
  std::string pairs;
  for (long k = 0; k < (arg < 0 ? -arg : arg); ++k) pairs += "*-";
  return arg < 0 ? pairs + "!" : "!" + pairs;
}

const std::string kName(36, 'a');

INT simple(std::string_view s, std::string_view t) {
  return corveld::STRINGMATCH(s.data(), static_cast<INT>(s.size()), t.data(),
                              static_cast<INT>(t.size()));
}

INT translated(std::string_view s, std::string_view t) {
  return corveld::STRINGMATCHX(s.data(), static_cast<INT>(s.size()), t.data(),
                               static_cast<INT>(t.size()), std::nullopt, 1);
}

void BM_Stars_Baseline(benchmark::State& state) {
  const std::string t = stars_template(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(backtrack(kName, t, kName.size(), t.size(), false));
  state.SetLabel(std::to_string(t.size()) + "-byte template");
}
BENCHMARK(BM_Stars_Baseline)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_Stars_STRINGMATCH(benchmark::State& state) {
  const std::string t = stars_template(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(simple(kName, t));
  state.SetLabel(std::to_string(t.size()) + "-byte template");
}
BENCHMARK(BM_Stars_STRINGMATCH)
    ->Arg(4)
    ->Arg(6)
    ->Arg(8)
    ->Arg(17)
    ->Arg(-17)
    ->Unit(benchmark::kMicrosecond);

void BM_Runs_Baseline(benchmark::State& state) {
  const std::string t = runs_template(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(backtrack(kName, t, kName.size(), t.size(), true));
  state.SetLabel(std::to_string(t.size()) + "-byte template");
}
BENCHMARK(BM_Runs_Baseline)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_Runs_STRINGMATCHX(benchmark::State& state) {
  const std::string t = runs_template(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(translated(kName, t));
  state.SetLabel(std::to_string(t.size()) + "-byte template");
}
BENCHMARK(BM_Runs_STRINGMATCHX)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(17)
    ->Arg(511)
    ->Arg(-17)
    ->Arg(-511)
    ->Unit(benchmark::kMicrosecond);

// The everyday calls: a keyword among the tokens, a name against a template.
struct Everyday {
  std::string_view string;
  std::string_view pattern;
};
constexpr Everyday kEveryday[] = {{"showmissing", "SHOWALL"},
                                  {"$SYSTEM.SYS01.FOO", "$system.sys*.*"},
                                  {"\\LOCAL.$DATA.ZYQ00000.Z0000001", "*.ZYQ*"}};

void BM_Everyday_Baseline(benchmark::State& state) {
  const Everyday& c = kEveryday[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        backtrack(c.string, c.pattern, c.string.size(), c.pattern.size(), false));
  }
  state.SetLabel(std::string(c.pattern));
}
BENCHMARK(BM_Everyday_Baseline)->DenseRange(0, 2);

void BM_Everyday_STRINGMATCH(benchmark::State& state) {
  const Everyday& c = kEveryday[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(simple(c.string, c.pattern));
  state.SetLabel(std::string(c.pattern));
}
BENCHMARK(BM_Everyday_STRINGMATCH)->DenseRange(0, 2);

}  // namespace
