// Progress on standard error: never in the report, shown and erased on a
// terminal, plain lines elsewhere only when asked for.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace corveld::testing {
namespace {

using tools::ImageWriter;

// Programs enough for a report larger than a pipe holds.
void write_many_programs(const ImageWriter& image, int count) {
  image.conf("node = \\SYS1\n");
  image.file("$ZRN1.LIB.ZLIB800", 800, tools::make_file800({.executable = false}));
  const auto program = tools::make_file800({.libName = "$ZRN1.LIB.ZLIB800"});
  for (int i = 0; i < count; ++i) {
    image.file("$DATA.APPS.P" + std::to_string(10000 + i), 800, program);
  }
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;  // a pseudo-terminal ends with EIO once the program is gone
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

TEST(Progress, AlwaysAndNeverOffATerminalLeaveTheReportAlone) {
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  write_many_programs(image, 19);
  // Opened like the others, but no program: the errors are the report's.
  image.file("$DATA.APPS.BROKEN", 800, "not a program");
  const CommandResult never = run_corveld(image.root(), {"--progress", "never", "$data.apps.*"});
  const CommandResult always = run_corveld(image.root(), {"--progress=always", "$data.apps.*"});
  EXPECT_EQ(never.status, 0);
  EXPECT_EQ(always.status, 0);
  EXPECT_EQ(never.err, "");
  // A run this short writes its totals only.
  EXPECT_TRUE(always.err.starts_with("corveld: ")) << always.err;
  EXPECT_TRUE(always.err.ends_with(
      " s, 20 files walked, 20 program files opened, 1 errors, \\SYS1.$DATA.APPS, done\n"))
      << always.err;
  EXPECT_NE(always.out.find("Number of object files in error:    1"), std::string::npos);
  EXPECT_EQ(always.err.find('\n'), always.err.size() - 1) << always.err;
  EXPECT_EQ(always.out, never.out);
  EXPECT_TRUE(never.out.starts_with("CORVELD (403)"));
}

// A terminal whose output the test reads, and the descriptor of its other
// side for the program; raw, so that it shows the bytes as written.
struct RawTerminal {
  int master = -1;
  int slave = -1;
  RawTerminal() {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) master = slave = -1;
  }
};

// Waits up to five seconds for a child to end; kills it when it does not.
bool ended_in_time(pid_t child, int& status) {
  for (int tick = 0; tick < 500; ++tick) {
    if (waitpid(child, &status, WNOHANG) == child) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

// Standard error on a pseudo-terminal; the report to a place that the test
// reads only after the run has lasted longer than half a second. The report
// is more than three times the 64 KiB a pipe holds, so the run waits for its
// reader in the middle of the scan, not at its end. In auto the line is drawn
// (and erased at the end) when standard output is another terminal; a pipe's
// reader may write to the same screen (jq, less), so nothing is drawn then.
TEST(Progress, AutoDrawsOnATerminalOfItsOwnAndErasesTheLine) {
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  write_many_programs(image, 4000);
  const CommandResult plain = run_corveld(image.root(), {"--progress", "never", "$data.apps.*"});
  ASSERT_GT(plain.out.size(), std::size_t{3} * 64 * 1024);

  int terminalTries = 0;
  // A loaded machine may start the run late enough that its reader comes
  // before half a second has passed: a terminal that shows no line is
  // tried again, twice at most.
  for (const bool toAPipe : {false, false, false, true}) {
    if (!toAPipe && terminalTries == 3) continue;
    SCOPED_TRACE(toAPipe ? "a pipe" : "another terminal");
    int report[2] = {-1, -1};
    RawTerminal other;
    if (toAPipe) {
      ASSERT_EQ(pipe(report), 0);
    } else {
      ASSERT_GE(other.master, 0);
      report[0] = other.master;
      report[1] = other.slave;
    }
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(report[1], 1);
      close(report[0]);
      close(report[1]);
      const std::string root = image.root().string();
      execl(CORVELD_BINARY, "corveld", "--system", root.c_str(), "$data.apps.*", nullptr);
      _exit(127);
    }
    close(report[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string out = read_all(report[0]);
    close(report[0]);
    const std::string shown = read_all(terminal);
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(out, plain.out);
    if (toAPipe) {
      EXPECT_EQ(shown, "");
      continue;
    }
    if (shown.empty() && ++terminalTries < 3) continue;
    EXPECT_TRUE(shown.starts_with("\rcorveld: 0.")) << shown;
    EXPECT_NE(shown.find(" files walked, "), std::string::npos) << shown;
    const std::size_t erase = shown.rfind('\r', shown.size() - 2);
    ASSERT_NE(erase, std::string::npos);
    const std::string last = shown.substr(erase);
    EXPECT_EQ(last, "\r" + std::string(last.size() - 2, ' ') + "\r") << shown;
    EXPECT_GT(last.size(), 40u);
    terminalTries = 3;  // shown: no more tries
  }
}

// Ctrl-C while the line is drawn and the report waits for a reader that has
// stalled: the run ends within about a second, of the signal, and the line
// is gone from the terminal.
TEST(Progress, CtrlCErasesTheLineAndEndsARunWhoseReaderStalled) {
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  write_many_programs(image, 4000);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(report[1], 1);
    close(report[0]);
    close(report[1]);
    const std::string root = image.root().string();
    execl(CORVELD_BINARY, "corveld", "--system", root.c_str(), "--progress", "always",
          "$data.apps.*", nullptr);
    _exit(127);
  }
  close(report[1]);
  std::string shown;
  pollfd ready{terminal, POLLIN, 0};
  while (shown.find("files walked") == std::string::npos && poll(&ready, 1, 5000) == 1) {
    char chunk[4096];
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  ASSERT_NE(shown.find("files walked"), std::string::npos) << shown;
  kill(child, SIGINT);
  int status = 0;
  EXPECT_TRUE(ended_in_time(child, status)) << "Ctrl-C did not end the run";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  shown += read_all(terminal);
  close(terminal);
  close(report[0]);
  const std::size_t erase = shown.rfind('\r', shown.size() - 2);
  ASSERT_NE(erase, std::string::npos) << shown;
  const std::string last = shown.substr(erase);
  EXPECT_EQ(last, "\r" + std::string(last.size() - 2, ' ') + "\r") << shown;
}

}  // namespace
}  // namespace corveld::testing
