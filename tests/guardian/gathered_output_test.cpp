// Standard output gathered into large writes: pipes and files take fewer
// writes than records, every end and close sends what waits, standard error
// keeps its place among the records, and signals while records wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "guardian/guardian.h"
#include "guardian/progress.h"
#include "guardian/testing/testing_host.h"
#include "tests/guardian/fixture.h"
#include "tests/guardian/pseudo_terminal.h"

namespace guardian::test {
namespace {

namespace fs = std::filesystem;
using corveld::testing::read_file;
using testhost::HostOp;

class GatheredOutputTest : public ImageTest {
 protected:
  void SetUp() override {
    image.file("$DATA.SUB.LOG", 0, "data\n");
    attach();
  }
  void TearDown() override {
    set_home_terminal_fd(1);
    ImageTest::TearDown();
  }
};

// Standard output on a pipe or a regular file takes the records of a run in
// fewer writes than records, and byte for byte as written; a terminal still
// takes one write per record.
int recordsToWrite = 0;
void write_numbered_records() {
  INT fnum = -1;
  if (FILE_OPEN_("$ZHOME", fnum) != 0) PROCESS_STOP_(1, "no home terminal");
  for (int n = 0; n < recordsToWrite; ++n) {
    WRITEX(fnum,
           "record " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 90), '.'));
  }
}

std::string numbered_records(int count) {
  std::string text;
  for (int n = 0; n < count; ++n) {
    text +=
        "record " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 90), '.') + "\n";
  }
  return text;
}

// What one read of a pipe takes, without waiting; empty when it holds nothing.
std::string drain_one(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) return {};
  char chunk[64 * 1024];
  const ssize_t got = read(fd, chunk, sizeof chunk);
  return std::string(chunk, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
}

TEST_F(GatheredOutputTest, PipesAndFilesTakeRecordsInFewerWritesTerminalsOnePerRecord) {
  enum class Kind { kPipe, kFile, kNullDevice, kTerminal };
  struct Case {
    const char* name;
    Kind kind;
    int records;
  };
  for (const Case& c :
       {Case{"pipe", Kind::kPipe, 300}, Case{"file", Kind::kFile, 300},
        Case{"file beyond one gathering", Kind::kFile, 5000},
        Case{"/dev/null", Kind::kNullDevice, 300}, Case{"terminal", Kind::kTerminal, 20}}) {
    SCOPED_TRACE(c.name);
    Terminal terminal;
    int pipeFds[2] = {-1, -1};
    int fd = -1;
    const fs::path capture = tmp.path() / "stdout";
    if (c.kind == Kind::kPipe) {
      // In packet mode each read takes what one write put in.
      ASSERT_EQ(pipe2(pipeFds, O_DIRECT), 0);
      fd = pipeFds[1];
    } else if (c.kind == Kind::kFile) {
      fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else if (c.kind == Kind::kNullDevice) {
      fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else {
      ASSERT_GE(terminal.slave(), 0);
      fd = terminal.slave();
    }
    ASSERT_GE(fd, 0);
    set_home_terminal_fd(fd);
    recordsToWrite = c.records;
    testhost::RecordingHost host;
    {
      testhost::ScopedHost use(host);
      EXPECT_FALSE(run_process(write_numbered_records).abnormal);
    }
    set_home_terminal_fd(1);
    const long writes = host.count(HostOp::kWrite);
    std::string written;
    if (c.kind == Kind::kPipe) {
      // Each write to a pipe is whole records within PIPE_BUF bytes, which
      // the pipe takes whole: a reader never sees part of a record.
      for (std::string piece; !(piece = drain_one(pipeFds[0])).empty(); written += piece) {
        EXPECT_LE(piece.size(), std::size_t{PIPE_BUF});
        EXPECT_EQ(piece.back(), '\n');
      }
      close(pipeFds[0]);
      close(pipeFds[1]);
    } else if (c.kind == Kind::kFile) {
      close(fd);
      written = read_file(capture);
    } else if (c.kind == Kind::kNullDevice) {
      close(fd);
      written = numbered_records(c.records);  // nothing to read back
    } else {
      written = terminal.shown();
      std::erase(written, '\r');
    }
    EXPECT_EQ(written, numbered_records(c.records));
    if (c.kind == Kind::kTerminal) {
      EXPECT_EQ(writes, c.records);
    } else {
      EXPECT_GE(writes, static_cast<long>(written.size() / (64 * 1024)));
      EXPECT_LT(writes, c.records);
    }
  }
}

// Every way a run ends sends what was gathered, and so does closing $ZHOME:
// a body that reads its own output after the close finds every record.
fs::path ownOutput;
std::string readAfterClose;
void write_then(void (*end)(INT fnum)) {
  INT fnum = -1;
  if (FILE_OPEN_("$ZHOME", fnum) != 0) PROCESS_STOP_(1, "no home terminal");
  WRITEX(fnum, "one");
  WRITEX(fnum, "two");
  end(fnum);
}

TEST_F(GatheredOutputTest, EveryEndAndCloseSendsTheGatheredRecords) {
  struct Case {
    const char* name;
    void (*body)();
    bool abnormal;
  };
  const Case cases[] = {
      {"return", [] { write_then([](INT) {}); }, false},
      {"PROCESS_STOP_", [] { write_then([](INT) { PROCESS_STOP_(); }); }, false},
      {"abnormal stop", [] { write_then([](INT) { PROCESS_STOP_(1, "abended"); }); }, true},
      {"STOP", [] { write_then([](INT) { STOP(); }); }, false},
      {"close",
       [] {
         write_then([](INT fnum) {
           FILE_CLOSE_(fnum);
           readAfterClose = read_file(ownOutput);
         });
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ownOutput = tmp.path() / "stdout";
    const int fd = open(ownOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    set_home_terminal_fd(fd);
    readAfterClose.clear();
    EXPECT_EQ(run_process(c.body).abnormal, c.abnormal);
    set_home_terminal_fd(1);
    close(fd);
    EXPECT_EQ(read_file(ownOutput), "one\ntwo\n");
    if (std::string_view(c.name) == "close") {
      EXPECT_EQ(readAfterClose, "one\ntwo\n");
    }
  }
}

// Whatever goes to standard error during a run (the progress display) comes
// after every record written before it, as with one write per record: a log
// of both keeps their order.
int progressFd = -1;
void write_progress_mark(const ScanProgress& progress) {
  const std::string mark = "progress " + std::to_string(progress.filesFound) + "\n";
  EXPECT_EQ(write(progressFd, mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
}

void write_each_file_found() {
  INT fnum = -1;
  if (FILE_OPEN_("$ZHOME", fnum) != 0) PROCESS_STOP_(1, "no home terminal");
  INT searchId = 0;
  if (FILENAME_FINDSTART_(searchId, "$DATA.ORDER.*") != 0) PROCESS_STOP_(1, "no search");
  NameBuffer name;
  while (FILENAME_FINDNEXT_(searchId, name.bytes, name.length) == 0) WRITEX(fnum, name.text());
  FILENAME_FINDFINISH_(searchId);
}

TEST_F(GatheredOutputTest, ProgressOnStandardErrorKeepsItsPlaceAmongTheRecords) {
  for (const char* name : {"A", "B", "C"}) image.file(std::string("$DATA.ORDER.") + name, 0, "x");
  const fs::path capture = tmp.path() / "both";
  const int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  set_home_terminal_fd(fd);
  progressFd = fd;  // as with 2>&1
  set_progress_hook(write_progress_mark, 0);
  EXPECT_FALSE(run_process(write_each_file_found).abnormal);
  set_progress_hook(nullptr, 0);
  set_home_terminal_fd(1);
  close(fd);
  EXPECT_EQ(read_file(capture),
            "progress 1\n\\SYS1.$DATA.ORDER.A\nprogress 2\n\\SYS1.$DATA.ORDER.B\n"
            "progress 3\n\\SYS1.$DATA.ORDER.C\n");
}

// SIGINT or SIGTERM while records wait to be written: they are written, then
// the process dies of the signal, as it would have with a write per record.
// A second signal acts at once, the records still waiting lost with the
// process; a signal the process ignores stays ignored, and ignoring one
// changes nothing for the other (a job started in the background of a shell
// ignores SIGINT).
struct SignalCase {
  const char* name;
  int signal;
  int ignoredAtStart;  // a signal the process ignores before the run, or 0
  int raised;          // times, after the first records
};
SignalCase signalCase{};

void signal_between_records() {
  INT fnum = -1;
  if (FILE_OPEN_("$ZHOME", fnum) != 0) PROCESS_STOP_(1, "no home terminal");
  for (int n = 0; n < 3; ++n) WRITEX(fnum, "before " + std::to_string(n));
  for (int n = 0; n < signalCase.raised; ++n) raise(signalCase.signal);
  for (int n = 0; n < 3; ++n) WRITEX(fnum, "after " + std::to_string(n));
}

// Everything a pipe's reader gets until the writer is gone.
std::string read_to_end(int fd) {
  std::string written;
  char chunk[4096];
  for (ssize_t got = 0; (got = read(fd, chunk, sizeof chunk)) > 0;) {
    written.append(chunk, static_cast<std::size_t>(got));
  }
  return written;
}

TEST_F(GatheredOutputTest, SignalWhileRecordsWaitWritesThemAndEndsTheProcess) {
  constexpr std::string_view kBefore = "before 0\nbefore 1\nbefore 2\n";
  for (const SignalCase& c : {
           SignalCase{"SIGINT", SIGINT, 0, 1},
           SignalCase{"SIGTERM", SIGTERM, 0, 1},
           SignalCase{"second SIGINT", SIGINT, 0, 2},
           SignalCase{"second SIGTERM", SIGTERM, 0, 2},
           SignalCase{"ignored SIGINT", SIGINT, SIGINT, 1},
           SignalCase{"SIGTERM, SIGINT ignored", SIGTERM, SIGINT, 1},
           SignalCase{"second SIGTERM, SIGINT ignored", SIGTERM, SIGINT, 2},
           SignalCase{"second SIGINT, SIGTERM ignored", SIGINT, SIGTERM, 2},
       }) {
    SCOPED_TRACE(c.name);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    signalCase = c;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      if (c.ignoredAtStart != 0) signal(c.ignoredAtStart, SIG_IGN);
      set_home_terminal_fd(pipeFds[1]);
      run_process(signal_between_records);
      _exit(0);
    }
    close(pipeFds[1]);
    const std::string written = read_to_end(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignoredAtStart == c.signal) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(written, std::string(kBefore) + "after 0\nafter 1\nafter 2\n");
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(written, c.raised == 1 ? kBefore : "");
  }
}

// A reader that stalls (standard output a pipe nobody reads) cannot keep a
// signal from ending the process: within about a second it dies of it, and
// its reader finds whole records only.
void write_records_for_ever() {
  INT fnum = -1;
  if (FILE_OPEN_("$ZHOME", fnum) != 0) PROCESS_STOP_(1, "no home terminal");
  // Records of one length: 71 bytes with the newline.
  for (int n = 0;; ++n)
    WRITEX(fnum, "record " + std::to_string(100000000 + n) + std::string(54, '.'));
}

// Waits up to `seconds` for a child to end; kills it when it does not.
bool ended_within(pid_t child, int seconds, int& status) {
  for (int tick = 0; tick < seconds * 100; ++tick) {
    if (waitpid(child, &status, WNOHANG) == child) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

// ThreadSanitizer runs a signal's handler only once the call the thread is
// in returns, and a write to a pipe that nobody reads never returns.
constexpr bool kUnderThreadSanitizer =
#if defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

TEST_F(GatheredOutputTest, ASignalEndsARunWhoseReaderStalled) {
  if (kUnderThreadSanitizer) GTEST_SKIP() << "signals wait for a blocked write under TSan";
  for (const int sent : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sent);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      set_home_terminal_fd(pipeFds[1]);
      run_process(write_records_for_ever);
      _exit(0);
    }
    close(pipeFds[1]);
    // The pipe fills and the writer waits in the middle of its records.
    int held = 0;
    for (int tick = 0; tick < 500 && held < 60 * 1024; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(ioctl(pipeFds[0], FIONREAD, &held), 0);
    }
    ASSERT_GE(held, 60 * 1024);
    kill(child, sent);
    int status = 0;
    EXPECT_TRUE(ended_within(child, 5, status)) << "the signal did not end the run";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sent) << status;
    const std::string written = read_to_end(pipeFds[0]);
    close(pipeFds[0]);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), '\n');
    EXPECT_EQ(written.size() % 71, 0u) << "a record cut short";
  }
}

}  // namespace
}  // namespace guardian::test
