// The progress display's rules, on a clock of the test's own: when it shows,
// how often it draws, and that it leaves nothing behind on a terminal.
#include "launcher/progress.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/guardian/pseudo_terminal.h"

namespace corveld {
namespace {

struct Recorded {
  std::vector<std::string> writes;
  std::string all() const {
    std::string text;
    for (const std::string& w : writes) text += w;
    return text;
  }
};

ProgressDisplay display(ProgressMode mode, ProgressTerminal terminal, Recorded& out) {
  return ProgressDisplay(mode, terminal,
                         [&out](std::string_view s) { out.writes.emplace_back(s); });
}

ProgressCounts counts(long files) {
  return ProgressCounts{.filesWalked = files,
                        .programFilesOpened = files / 2,
                        .filesInError = 1,
                        .subvolume = "\\DEMO.$DATA.APPS"};
}

constexpr ProgressTerminal kTerminalElsewhere{true, false, false, 80};

TEST(ProgressText, ElapsedCountsAndSubvolume) {
  EXPECT_EQ(progress_text(counts(1234), 2345),
            "corveld: 2.3 s, 1234 files walked, 617 program files opened, 1 errors, "
            "\\DEMO.$DATA.APPS");
}

// A narrow terminal loses whole parts, the least useful first: the
// subvolume, the program files opened, the program's name, the time, the
// errors; the files walked go last, and then nothing is shown.
TEST(ProgressText, ANarrowLineLeavesOutWholePartsLeastUsefulFirst) {
  const std::pair<std::size_t, std::string_view> cases[] = {
      {200,
       "corveld: 2.3 s, 1234 files walked, 617 program files opened, 1 errors, "
       "\\DEMO.$DATA.APPS"},
      {87,
       "corveld: 2.3 s, 1234 files walked, 617 program files opened, 1 errors, "
       "\\DEMO.$DATA.APPS"},
      {86, "corveld: 2.3 s, 1234 files walked, 617 program files opened, 1 errors"},
      {79, "corveld: 2.3 s, 1234 files walked, 617 program files opened, 1 errors"},
      {68, "corveld: 2.3 s, 1234 files walked, 1 errors"},
      {43, "corveld: 2.3 s, 1234 files walked, 1 errors"},
      {42, "2.3 s, 1234 files walked, 1 errors"},
      {34, "2.3 s, 1234 files walked, 1 errors"},
      {33, "1234 files walked, 1 errors"},
      {26, "1234 files walked"},
      {17, "1234 files walked"},
      {16, ""},
  };
  for (const auto& [width, text] : cases) {
    EXPECT_EQ(progress_text(counts(1234), 2345, width), text) << width;
  }
}

TEST(ProgressDisplay, AutoOnATerminalWaitsHalfASecondRedrawsTenTimesASecondAndErases) {
  Recorded out;
  ProgressDisplay d = display(ProgressMode::kAuto, kTerminalElsewhere, out);
  for (long ms = 0; ms < 500; ms += 10) d.update(counts(ms), ms);
  EXPECT_TRUE(out.writes.empty());
  // Every 50 ms: drawn at each 100 ms exactly.
  for (long ms = 500; ms < 1500; ms += 50) d.update(counts(ms), ms);
  EXPECT_EQ(out.writes.size(), 10u);  // 500, 600, ... 1400
  for (const std::string& w : out.writes) {
    EXPECT_EQ(w.front(), '\r');
    EXPECT_EQ(w.find('\n'), std::string::npos) << w;
  }
  d.finish(counts(1500), 1500);
  const std::string last = out.writes.back();
  EXPECT_EQ(last, "\r" + std::string(last.size() - 2, ' ') + "\r");
  EXPECT_GE(last.size() - 2, out.writes[out.writes.size() - 2].size() - 1);
}

TEST(ProgressDisplay, ShortRunOnATerminalLeavesNothing) {
  Recorded out;
  ProgressDisplay d = display(ProgressMode::kAuto, kTerminalElsewhere, out);
  d.update(counts(10), 100);
  d.finish(counts(10), 400);
  EXPECT_EQ(out.all(), "");
}

// Auto stays quiet where it would mix with the report (the same terminal),
// with what a pipe's reader writes to the screen (jq, less) or with a log
// (no terminal); never writes nothing anywhere.
TEST(ProgressDisplay, QuietWhereItWouldMixWithTheReportOrALogAndWhenNever) {
  const std::pair<ProgressMode, ProgressTerminal> cases[] = {
      {ProgressMode::kAuto, ProgressTerminal{true, true, false, 80}},
      {ProgressMode::kAuto, ProgressTerminal{true, false, true, 80}},
      {ProgressMode::kAuto, ProgressTerminal{false, false, false, 80}},
      {ProgressMode::kNever, kTerminalElsewhere},
  };
  for (const auto& [mode, terminal] : cases) {
    Recorded out;
    ProgressDisplay d = display(mode, terminal, out);
    for (long ms = 0; ms < 3000; ms += 100) d.update(counts(ms), ms);
    d.finish(counts(3000), 3000);
    EXPECT_EQ(out.all(), "");
  }
}

// Always, off a terminal or on the terminal that shows the report too: whole
// lines, so that none runs into a line of the report.
TEST(ProgressDisplay, AlwaysOffATerminalOrOnTheReportsWritesAPlainLineASecondAndTheTotals) {
  for (const ProgressTerminal terminal :
       {ProgressTerminal{false, false, false, 80}, ProgressTerminal{true, true, false, 80}}) {
    Recorded out;
    ProgressDisplay d = display(ProgressMode::kAlways, terminal, out);
    for (long ms = 0; ms <= 3050; ms += 10) d.update(counts(ms), ms);
    d.finish(counts(3100), 3100);
    ASSERT_EQ(out.writes.size(), 4u);
    EXPECT_EQ(out.writes[0], progress_text(counts(1000), 1000) + "\n");
    EXPECT_EQ(out.writes[2], progress_text(counts(3000), 3000) + "\n");
    EXPECT_EQ(out.writes[3], progress_text(counts(3100), 3100) + ", done\n");
    EXPECT_EQ(out.all().find('\r'), std::string::npos);
  }
}

TEST(ProgressDisplay, LineFitsTheTerminalAndCoversALongerOne) {
  Recorded out;
  ProgressDisplay d = display(ProgressMode::kAlways, ProgressTerminal{true, false, false, 40}, out);
  d.update(counts(123456789), 0);
  EXPECT_EQ(out.writes.back(), "\r0.0 s, 123456789 files walked, 1 errors");  // within 39 columns
  d.update(ProgressCounts{}, 200);
  // Blanks over the rest of the longer line.
  EXPECT_EQ(out.writes.back(), "\r0.2 s, 0 files walked, 0 errors" + std::string(8, ' '));
}

using SignalHandler = void (*)(int);

SignalHandler handler_of(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

// The line drawn in place is erased when SIGINT or SIGTERM ends the process,
// but a signal the process was started to ignore stays ignored throughout,
// and every signal has its handler of before once the display is gone.
TEST(StandardErrorProgress, ASignalIgnoredAtStartStaysIgnored) {
  guardian::test::Terminal terminal;
  ASSERT_GE(terminal.slave(), 0);
  const int standardError = dup(STDERR_FILENO);
  ASSERT_GE(standardError, 0);
  dup2(terminal.slave(), STDERR_FILENO);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction interruptBefore {};
  struct sigaction terminateBefore {};
  sigaction(SIGINT, &ignore, &interruptBefore);
  sigaction(SIGTERM, nullptr, &terminateBefore);
  const bool terminateWasDefault = terminateBefore.sa_handler == SIG_DFL;
  {
    const StandardErrorProgress progress(ProgressMode::kAlways, true);
    EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
    if (terminateWasDefault) {
      EXPECT_NE(handler_of(SIGTERM), SIG_DFL);  // caught, to erase the line
    }
  }
  EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
  EXPECT_EQ(handler_of(SIGTERM), terminateBefore.sa_handler);
  sigaction(SIGINT, &interruptBefore, nullptr);
  dup2(standardError, STDERR_FILENO);
  close(standardError);
}

TEST(ProgressMode, Words) {
  EXPECT_EQ(progress_mode("auto"), ProgressMode::kAuto);
  EXPECT_EQ(progress_mode("always"), ProgressMode::kAlways);
  EXPECT_EQ(progress_mode("never"), ProgressMode::kNever);
  EXPECT_EQ(progress_mode("Always"), std::nullopt);
  EXPECT_EQ(progress_mode(""), std::nullopt);
}

}  // namespace
}  // namespace corveld
