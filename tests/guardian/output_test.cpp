// Output: standard output as $ZHOME, BREAK on a terminal, a pipe whose
// reader has gone, EDIT files, and records appended to other disk files
// (standard output gathered into large writes: gathered_output_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "guardian/guardian.h"
#include "guardian/testing/testing_host.h"
#include "tests/guardian/fixture.h"
#include "tests/guardian/pseudo_terminal.h"

namespace guardian::test {
namespace {

namespace fs = std::filesystem;
using corveld::testing::read_file;
using testhost::HostOp;

// Every test starts with $DATA.SUB.LOG, code 0, holding "data\n", on the attached system.
class OutputTest : public ImageTest {
 protected:
  void SetUp() override {
    image.file("$DATA.SUB.LOG", 0, "data\n");
    attach();
  }
  // The home terminal goes back to descriptor 1, so the tests that follow do not write into a pipe
  // or terminal this test has closed.
  void TearDown() override {
    set_home_terminal_fd(1);
    ImageTest::TearDown();
  }
  // The label is passed through to image.host_path: "101" for the EDIT files here, and "" for the
  // code-0 LOG file.
  std::string host_text(std::string_view name, std::string_view label) {
    return read_file(image.host_path(name, label));
  }
};

// $ZHOME is the descriptor set as home terminal, and its type information is all zero whether it
// is taken by name or by file number. Each WRITEX ends its record with a newline, so the empty
// record becomes a bare line: "one\n\nthree\n".
TEST_F(OutputTest, HomeTerminalIsStandardOutput) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  set_home_terminal_fd(pipeFds[1]);
  TypeInfo info{};
  ASSERT_EQ(FILE_GETINFOBYNAME_("$ZHOME", &info), 0);
  EXPECT_EQ(info, (TypeInfo{0, 0, 0, 0, 0}));
  reset_host_counters();
  INT fnum = -1;
  ASSERT_EQ(FILE_OPEN_("\\SYS1.$ZHOME", fnum), 0);
  // Counted as the program's open, with no host file behind it.
  EXPECT_EQ(host_counters().fileOpens, 1);
  EXPECT_EQ(host_counters().hostOpens, 0);
  ASSERT_EQ(FILE_GETINFO_(fnum, nullptr, &info), 0);
  EXPECT_EQ(info, (TypeInfo{0, 0, 0, 0, 0}));
  EXPECT_EQ(WRITEX(fnum, "one"), 0);
  EXPECT_EQ(WRITEX(fnum, ""), 0);
  EXPECT_EQ(WRITEX(fnum, "three"), 0);
  EXPECT_EQ(FILE_CLOSE_(fnum), 0);
  EXPECT_EQ(host_counters().fileCloses, 1);
  EXPECT_EQ(host_counters().hostCloses, 0);
  // The write end is closed before the read, so the read sees the end of the data once the three
  // records are taken.
  close(pipeFds[1]);
  char buffer[64];
  ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
  close(pipeFds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
            "one\n\nthree\n");
}

// On a terminal, SIGINT is turned into a BREAK. The next write returns kBreakAbort without writing
// "lost", and the same error is reported as the file's last error. The terminal turns each newline
// into "\r\n".
TEST_F(OutputTest, BreakMakesTheNextWriteFailWithoutWriting) {
  Terminal terminal;
  ASSERT_GE(terminal.slave(), 0);
  set_home_terminal_fd(terminal.slave());
  INT fnum = -1;
  ASSERT_EQ(FILE_OPEN_("$ZHOME", fnum), 0);
  TypeInfo info{};
  FILE_GETINFO_(fnum, nullptr, &info);
  EXPECT_EQ(info[0], kDeviceTerminal);
  EXPECT_EQ(WRITEX(fnum, "before"), 0);
  raise(SIGINT);
  EXPECT_EQ(WRITEX(fnum, "lost"), err::kBreakAbort);
  INT lastError = 0;
  FILE_GETINFO_(fnum, &lastError);
  EXPECT_EQ(lastError, err::kBreakAbort);
  EXPECT_EQ(WRITEX(fnum, "after"), 0);  // one BREAK stops one write
  EXPECT_EQ(terminal.shown(), "before\r\nafter\r\n");
  FILE_CLOSE_(fnum);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the interrupt handling is restored at close";
}

// This is kept at file scope so that write_until_break, run through run_process, can report how
// many lines it counted.
int linesWritten = 0;
void write_until_break() {
  INT fnum = -1;
  if (FILE_OPEN_("$ZHOME", fnum) != 0) PROCESS_STOP_(1, "no terminal");
  for (int line = 0; line < 100; ++line) {
    if (line == 4) raise(SIGINT);
    WRITEX(fnum, "line " + std::to_string(line));
    INT lastError = 0;
    TypeInfo info{};
    FILE_GETINFO_(fnum, &lastError, &info);
    if (info[0] == kDeviceTerminal && lastError == err::kBreakAbort) PROCESS_STOP_();
    ++linesWritten;
  }
}

// The BREAK ends the run as a normal stop: the four lines before it reach the terminal and no file
// is left open.
TEST_F(OutputTest, BreakStopsTheRunAndKeepsTheLinesBefore) {
  Terminal terminal;
  ASSERT_GE(terminal.slave(), 0);
  set_home_terminal_fd(terminal.slave());
  ProcessEnd end = run_process(write_until_break);
  EXPECT_FALSE(end.abnormal);
  EXPECT_EQ(linesWritten, 4);
  EXPECT_EQ(terminal.shown(), "line 0\r\nline 1\r\nline 2\r\nline 3\r\n");
  EXPECT_EQ(host_counters().openFiles, 0);
}

// Two interrupts with no write between them must end the process by SIGINT itself, so std::exit(0)
// is never reached.
TEST(OutputDeathTest, ASecondInterruptBeforeTheNextLineEndsTheProcess) {
  EXPECT_EXIT(
      {
        Terminal terminal;
        set_home_terminal_fd(terminal.slave());
        INT fnum = -1;
        FILE_OPEN_("$ZHOME", fnum);
        raise(SIGINT);
        raise(SIGINT);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// This stays false only if the write into the pipe with no reader ends the run inside WRITEX.
bool wroteAfterPipeEnd = false;
void write_into_a_gone_pipe() {
  INT edit = -1;
  // Opened without an access value, the EDIT file is created, and "kept" goes into it before the
  // write to the pipe.
  OPENEDIT_("$DATA.SUB.COPY", edit);
  WRITEEDIT(edit, kEditAppend, "kept");
  INT fnum = -1;
  FILE_OPEN_("$ZHOME", fnum);
  WRITEX(fnum, "nobody reads this");
  wroteAfterPipeEnd = true;
}

// The read end is closed before the run, so the write to $ZHOME finds no reader. The run must
// still end normally, with the EDIT record written out and every file closed.
TEST_F(OutputTest, APipeWhoseReaderHasGoneEndsTheRunInOrder) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);
  set_home_terminal_fd(pipeFds[1]);
  ProcessEnd end = run_process(write_into_a_gone_pipe);
  close(pipeFds[1]);
  EXPECT_FALSE(end.abnormal);
  EXPECT_FALSE(wroteAfterPipeEnd);
  EXPECT_EQ(host_text("$DATA.SUB.COPY", "101"), "kept\n");
  EXPECT_EQ(host_counters().openFiles, 0);
}

// OPENEDIT_ creates both the missing subvolume directory and the file, stored under lowercase host
// names with the ",101" label. An empty WRITEX on an EDIT file writes an empty line. After
// CLOSEALLEDIT the file number is no longer valid.
TEST_F(OutputTest, OpenEditCreatesAMissingFileWithItsSubvolume) {
  INT fnum = -1;
  ASSERT_EQ(FILE_GETINFOBYNAME_("$DATA.NEWSUB.REPORT"), err::kNoSuchFile);
  ASSERT_EQ(OPENEDIT_("$data.newsub.report", fnum, kAccessReadWrite), 0);
  EXPECT_EQ(WRITEEDIT(fnum, kEditAppend, "first line"), 0);
  EXPECT_EQ(WRITEX(fnum, ""), 0);
  EXPECT_EQ(WRITEEDIT(fnum, kEditAppend, "last"), 0);
  TypeInfo info{};
  FILE_GETINFO_(fnum, nullptr, &info);
  EXPECT_EQ(info[4], kFileCodeEdit);
  EXPECT_EQ(CLOSEALLEDIT(), 0);
  EXPECT_EQ(WRITEEDIT(fnum, kEditAppend, "closed"), err::kInvalidFileNumber);
  EXPECT_EQ(read_file(image.root() / "G" / "data" / "newsub" / "report,101"),
            "first line\n\nlast\n");
  // The layer sees what it created itself.
  ASSERT_EQ(FILE_GETINFOBYNAME_("$DATA.NEWSUB.REPORT", &info), 0);
  EXPECT_EQ(info[4], kFileCodeEdit);
  EXPECT_EQ(host_counters().openFiles, 0);
}

// Appending to an existing EDIT file keeps its lines. A last line without a newline gets one
// before "new", and an empty file takes the new lines alone.
TEST_F(OutputTest, ExistingEditFilesKeepTheirLines) {
  image.file("$DATA.SUB.OLD", 101, "old line\n");
  image.file("$DATA.SUB.UNENDED", 101, "no newline");
  image.file("$DATA.SUB.EMPTY", 101, "");
  attach_system(root());
  for (std::string_view name : {"$DATA.SUB.OLD", "$DATA.SUB.UNENDED", "$DATA.SUB.EMPTY"}) {
    INT fnum = -1;
    ASSERT_EQ(OPENEDIT_(name, fnum), 0) << name;
    EXPECT_EQ(WRITEEDIT(fnum, kEditAppend, "new"), 0);
    EXPECT_EQ(WRITEEDIT(fnum, kEditAppend, "newer"), 0);
  }
  CLOSEALLEDIT();
  EXPECT_EQ(host_text("$DATA.SUB.OLD", "101"), "old line\nnew\nnewer\n");
  EXPECT_EQ(host_text("$DATA.SUB.UNENDED", "101"), "no newline\nnew\nnewer\n");
  EXPECT_EQ(host_text("$DATA.SUB.EMPTY", "101"), "new\nnewer\n");
}

// fnum is preset to 7, so each refusal is shown to set it to -1. The checks after the loop show
// that no refusal changed the binary file, made a volume directory, or created the file that a
// read-only open did not find.
TEST_F(OutputTest, OpenEditRefusals) {
  image.file("$DATA.SUB.BINARY", 101, std::string("text\0more", 9));
  attach_system(root());
  struct Case {
    std::string_view name;
    std::optional<INT> access;
    INT error;
  };
  const Case cases[] = {
      {"$DATA.SUB.BINARY", 0, 59},              // not plain text
      {"$DATA.SUB.LOG", 0, err::kIsDirectory},  // not an EDIT file
      {"$NOVOL.SUB.OUT", 0, err::kNoSuchVolume},
      {"\\NOWHERE.$DATA.SUB.OUT", 0, err::kNoSuchVolume},
      {"$DATA.SUB", 0, err::kInvalidName},
      {"$DATA.SUB.O*", 0, err::kInvalidName},
      {"$DATA.SUB.NEW", kAccessReadOnly, err::kNoSuchFile},
      {"$ZHOME", 0, err::kIsDirectory},
  };
  for (const Case& c : cases) {
    INT fnum = 7;
    EXPECT_EQ(OPENEDIT_(c.name, fnum, c.access), c.error) << c.name;
    EXPECT_EQ(fnum, -1) << c.name;
  }
  EXPECT_EQ(host_text("$DATA.SUB.BINARY", "101"), std::string("text\0more", 9));
  EXPECT_FALSE(fs::exists(image.root() / "G" / "novol"));
  EXPECT_FALSE(fs::exists(image.host_path("$DATA.SUB.NEW", "101")));
}

// Records are appended after the existing "data" line, each ending with a newline. An EDIT write
// to this code-0 file is refused.
TEST_F(OutputTest, WritesAppendToAnExistingDiskFile) {
  INT fnum = -1;
  ASSERT_EQ(FILE_OPEN_("$DATA.SUB.LOG", fnum), 0);  // access omitted: read-write
  EXPECT_EQ(WRITEX(fnum, "record one"), 0);
  EXPECT_EQ(WRITEX(fnum, "record two"), 0);
  EXPECT_EQ(WRITEEDIT(fnum, kEditAppend, "edit"), err::kIsDirectory);
  FILE_CLOSE_(fnum);
  EXPECT_EQ(host_text("$DATA.SUB.LOG", ""), "data\nrecord one\nrecord two\n");
}

// A disk file that could not take a record keeps none of it and takes no
// later one, so that it never holds a line behind a gap.
TEST_F(OutputTest, WriteErrorsAreReportedAndTheFileTakesNoLaterRecord) {
  // The host records each call and can be made to fail one of them: here, writes to /full,101 fail
  // with ENOSPC.
  testhost::RecordingHost host;
  testhost::ScopedHost use(host);
  INT fnum = -1;
  ASSERT_EQ(OPENEDIT_("$DATA.SUB.FULL", fnum), 0);
  EXPECT_EQ(WRITEEDIT(fnum, kEditAppend, "one"), 0);
  host.fail(HostOp::kWrite, "/full,101", ENOSPC);
  EXPECT_EQ(WRITEEDIT(fnum, kEditAppend, "two"), err::kDiskFull);
  INT lastError = 0;
  FILE_GETINFO_(fnum, &lastError);
  EXPECT_EQ(lastError, err::kDiskFull);
  host.clear_failures();
  // The host's write count is taken after the failure is cleared. It shows that the next append
  // fails with kDiskFull without the layer asking the host to write at all.
  const long writes = host.count(HostOp::kWrite);
  EXPECT_EQ(WRITEEDIT(fnum, kEditAppend, "three"), err::kDiskFull);
  EXPECT_EQ(host.count(HostOp::kWrite), writes);
  EXPECT_EQ(WRITEEDIT(fnum, 5, "numbered"), err::kBadParameter);
  CLOSEALLEDIT();
  // After CLOSEALLEDIT, only "one" is on disk. "two", "three" and the numbered write are all
  // missing.
  EXPECT_EQ(host_text("$DATA.SUB.FULL", "101"), "one\n");
}

}  // namespace
}  // namespace guardian::test
