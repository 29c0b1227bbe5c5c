// The OUT file under faults: a full disk, an interrupt at the terminal, a pipe
// whose reader goes away, and OUT names that lead to special files or out of
// the image. The run ends in order, and what it wrote before stays whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "guardian/host.h"
#include "guardian/hostio.h"
#include "guardian/testing/forwarding_host.h"
#include "guardian/testing/testing_host.h"
#include "tests/robust/robust_support.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld::testing {
namespace {

namespace fs = std::filesystem;
using guardian::testhost::HostOp;
namespace host = guardian::host;

// An image whose $SYSTEM.MANY holds `count` programs bound to a library
// that exists (hard links to one file, so the image is quick to write); the
// report has one line per program.
void write_program_image(const fs::path& root, int count) {
  tools::ImageWriter image(root);
  image.conf("node = \\SYS1\nnumber = 1\nos = H06.25\n");
  image.file("$ZRN1.LIB.GOOD", 100, tools::make_file100({}));
  const fs::path first =
      image.file("$SYSTEM.MANY.P0", 100,
                 tools::make_file100({.libName = tools::internal_local_name("$ZRN1.LIB.GOOD")}));
  for (int i = 1; i < count; ++i) {
    const fs::path link = first.parent_path() / ("p" + std::to_string(i) + ",100");
    ASSERT_EQ(::link(first.c_str(), link.c_str()), 0) << link;
  }
}

// True when `part` is the start of `whole` and ends with a complete line.
::testing::AssertionResult is_line_prefix(const std::string& part, const std::string& whole) {
  if (!whole.starts_with(part)) {
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(part.begin(), part.end(), whole.begin()).first - part.begin());
    return ::testing::AssertionFailure()
           << "differs at byte " << at << ": [" << part.substr(at > 40 ? at - 40 : 0, 80) << "]";
  }
  if (!part.empty() && part.back() != '\n') {
    return ::testing::AssertionFailure()
           << "ends inside a line: [" << part.substr(part.rfind('\n') + 1) << "]";
  }
  return ::testing::AssertionSuccess();
}

// A small file system of its own for the OUT file's volume, filled up so
// that the report finds room for a few lines only.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The volume $DATA of the image is the small disk.
    mountPoint_ = dir_.path() / "image" / "G" / "data";
    fs::create_directories(mountPoint_);
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }

  // Writes a filler file until the disk is full, then frees `room` bytes.
  void fill_leaving(std::size_t room) {
    const fs::path filler = mountPoint_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'f');
    off_t size = 0;
    for (;;) {
      const ssize_t put = ::write(fd, chunk.data(), chunk.size());
      if (put <= 0) break;
      size += put;
    }
    ASSERT_EQ(::ftruncate(fd, size - static_cast<off_t>(room)), 0);
    ::close(fd);
  }

  // Runs a report into $DATA.RPT.LOG, an EDIT file with one old line on a
  // disk that has room for a few report lines only. Gives the report that
  // standard output receives and the report lines that the file took.
  void run_out_of_room(std::string& full, std::string& taken) {
    const fs::path image = dir_.path() / "image";
    write_program_image(image, 2000);
    fs::create_directories(mountPoint_ / "rpt");
    const fs::path log = mountPoint_ / "rpt" / "log,101";
    tools::write_host_file(log, "an old line\n");
    fill_leaving(4096);

    const ChildRun toStandardOutput = run_corveld_child(image, {"$system.many.*"});
    ASSERT_EQ(toStandardOutput.status, 0);
    full = toStandardOutput.out;
    const ChildRun run = run_corveld_child(image, {"/OUT $DATA.RPT.LOG/", "$system.many.*"});
    EXPECT_FALSE(run.timedOut);
    // The run says, where it still can, that its report file is incomplete.
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.err,
              "corveld: the OUT file $DATA.RPT.LOG did not take the whole report: error 43, disk "
              "full (No space left on device)\n");
    const std::string written = read_file(log);
    ASSERT_TRUE(written.starts_with("an old line\n")) << written.substr(0, 100);
    taken = written.substr(std::string("an old line\n").size());
  }

  TempDir dir_;
  fs::path mountPoint_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, KeepsEveryLineWrittenAndEndsAsIncomplete) {
  std::string full, taken;
  run_out_of_room(full, taken);
  EXPECT_GT(taken.size(), 1000u) << "the free room took lines";
  EXPECT_LT(taken.size(), full.size()) << "the disk was full before the end";
  EXPECT_TRUE(full.starts_with(taken)) << "the lines taken are the report's first ones";
}

TEST_F(FullDiskTest, RecordThatDoesNotFitLeavesNoPartOfItself) {
  std::string full, taken;
  run_out_of_room(full, taken);
  EXPECT_TRUE(is_line_prefix(taken, full));
}

// Standard output on a file of the full disk, as `corveld ... >FILE`: the
// records go out gathered, and the write that did not fit is taken back to
// its last whole line, as a write per line left it; the run ends with
// status 4 and says so.
TEST_F(FullDiskTest, StandardOutputOnAFullDiskEndsWithItsLastWholeLine) {
  const fs::path image = dir_.path() / "image";
  write_program_image(image, 2000);
  const ChildRun full = run_corveld_child(image, {"$system.many.*"});
  ASSERT_EQ(full.status, 0);
  fill_leaving(4096);
  const fs::path out = mountPoint_ / "report";
  const CommandResult run =
      run_command("sh -c " + shell_quote(shell_quote(CORVELD_BINARY) + " --system " +
                                         shell_quote(image.string()) + " '$system.many.*' >" +
                                         shell_quote(out.string())));
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err,
            "corveld: standard output did not take the whole report: error 43, disk full (No "
            "space left on device)\n");
  const std::string taken = read_file(out);
  EXPECT_GT(taken.size(), 1000u) << "the free room took lines";
  EXPECT_TRUE(is_line_prefix(taken, full.out));
}

// The same through the host seam: a write to the OUT file fails. The run
// still ends normally and the file keeps its old lines.
struct SeamCase {
  std::string name;
  std::string label;  // the OUT file's label: an EDIT file or another file
  int error;
};

void PrintTo(const SeamCase& c, std::ostream* os) {
  *os << c.name;
}

class OutWriteFailsTest : public ::testing::TestWithParam<SeamCase> {};

TEST_P(OutWriteFailsTest, RunEndsInOrderAsIncompleteAndOldLinesStay) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 20);
  tools::ImageWriter writer(image);
  const fs::path out = writer.host_path("$DATA.RPT.LOG", GetParam().label);
  tools::write_host_file(out, "first old line\nsecond old line\n");
  guardian::testhost::RecordingHost host;
  guardian::testhost::ScopedHost use(host);
  host.fail(HostOp::kWrite, "/log," + GetParam().label, GetParam().error);
  const InProcessRun run = run_in_process(image, {"$system.many.*"}, "$DATA.RPT.LOG");
  EXPECT_FALSE(run.abnormal);
  EXPECT_EQ(read_file(out), "first old line\nsecond old line\n");
  // Every line is still handed to the file; once it has refused one, the
  // host is not asked again, so no line can land behind a gap.
  EXPECT_EQ(host.count(HostOp::kWrite), 1);
  EXPECT_EQ(run.record.outFile.error, guardian::detail::error_from_errno(GetParam().error));
  EXPECT_EQ(run.record.outFile.hostError, GetParam().error);
  EXPECT_TRUE(run.record.incomplete());
}

// Standard output that refuses a record: the report stops there, and the run
// notes it, so that it ends as incomplete.
TEST(HomeWriteFailsTest, RunEndsInOrderAsIncomplete) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 20);
  guardian::testhost::RecordingHost host;
  guardian::testhost::ScopedHost use(host);
  host.fail(HostOp::kWrite, "", EIO);  // $ZHOME was opened by no path
  const InProcessRun run = run_in_process(image, {"$system.many.*"});
  EXPECT_FALSE(run.abnormal);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(host.count(HostOp::kWrite), 1);
  EXPECT_EQ(run.record.home.error, 66);
  EXPECT_EQ(run.record.outFile.error, 0);
  EXPECT_TRUE(run.record.incomplete());
}

// Standard output that the shell left full or closed: status 4 and one line
// that names it and the error; the stop stays orderly.
TEST(HomeWriteFailsTest, FullOrClosedStandardOutputEndsWithStatusFour) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 20);
  struct Case {
    std::string redirect;
    std::string err;
  };
  for (const Case& c : {Case{">/dev/full", "error 43, disk full (No space left on device)"},
                        Case{">&-", "error 66, input/output error (Bad file descriptor)"}}) {
    const CommandResult result = run_command(
        "sh -c " + shell_quote(shell_quote(CORVELD_BINARY) + " --system " +
                               shell_quote(image.string()) + " '$system.many.*' " + c.redirect));
    EXPECT_EQ(result.status, 4) << c.redirect;
    EXPECT_EQ(result.err, "corveld: standard output did not take the whole report: " + c.err + "\n")
        << c.redirect;
  }
}

// The real host, except that the OUT file's fifth write finds the disk full
// after another run appended a line of its own and part of the record went
// out behind it.
class AnotherRunAppendsHost final : public guardian::testhost::ForwardingHost {
 public:
  static constexpr std::string_view kOtherLine = "a line of another run\n";

  int open_beneath(const std::string& root, const std::string& path, host::OpenMode mode,
                   int& fd) override {
    const int error = ForwardingHost::open_beneath(root, path, mode, fd);
    if (error == 0 && path.ends_with("log,101")) outFd_ = fd;
    return error;
  }
  int write_all(int fd, std::string_view bytes) override {
    if (fd != outFd_ || ++writes_ != 5) return ForwardingHost::write_all(fd, bytes);
    EXPECT_EQ(ForwardingHost::write_all(fd, kOtherLine), 0);
    EXPECT_EQ(ForwardingHost::write_all(fd, bytes.substr(0, bytes.size() / 2)), 0);
    return ENOSPC;
  }

 private:
  int outFd_ = -1;
  int writes_ = 0;
};

// Several runs append to one OUT file on a full disk: a record that went out
// in part is taken back only when nothing of another run's came in between.
TEST(OutWriteFailsTest, RecordTakenBackNeverCutsAnotherRunsLine) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 20);
  tools::ImageWriter writer(image);
  const fs::path out = writer.host_path("$DATA.RPT.LOG", "101");
  tools::write_host_file(out, "an old line\n");
  AnotherRunAppendsHost host;
  guardian::testhost::ScopedHost use(host);
  const InProcessRun run = run_in_process(image, {"$system.many.*"}, "$DATA.RPT.LOG");
  EXPECT_TRUE(run.record.incomplete());
  const std::string written = read_file(out);
  EXPECT_TRUE(written.starts_with("an old line\n")) << written;
  EXPECT_NE(written.find(AnotherRunAppendsHost::kOtherLine), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(Faults, OutWriteFailsTest,
                         ::testing::Values(SeamCase{"edit_file_disk_full", "101", ENOSPC},
                                           SeamCase{"edit_file_quota", "101", EDQUOT},
                                           SeamCase{"other_file_disk_full", "0", ENOSPC},
                                           SeamCase{"other_file_io_error", "0", EIO}),
                         [](const ::testing::TestParamInfo<SeamCase>& param) {
                           return param.param.name;
                         });

// A disk that fills up part-way through a record, through the host seam, so
// that it shows on every machine: the host takes the bytes that fit, then
// refuses the rest. The file ends with the last whole line it took and holds
// no part of the record that did not fit, whatever the OUT file's kind and
// wherever the room ends.
struct RoomCase {
  std::string name;
  std::string label;    // the OUT file's label
  std::string oldText;  // what the file holds before the run
  std::size_t room;     // bytes the disk takes from the run
};

void PrintTo(const RoomCase& c, std::ostream* os) {
  *os << c.name;
}

class OutOfRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(OutOfRoomTest, RecordThatDoesNotFitLeavesNoPartOfItself) {
  const RoomCase& c = GetParam();
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 200);
  const fs::path out = tools::ImageWriter(image).host_path("$DATA.RPT.LOG", c.label);
  tools::write_host_file(out, c.oldText);
  const InProcessRun full = run_in_process(image, {"$system.many.*"});
  ASSERT_GT(full.out.size(), c.room + 100) << "the room ends before the report does";

  guardian::testhost::RecordingHost host;
  guardian::testhost::ScopedHost use(host);
  host.fail_write_after("/log," + c.label, c.room, ENOSPC);
  const InProcessRun run = run_in_process(image, {"$system.many.*"}, "$DATA.RPT.LOG");
  EXPECT_FALSE(run.abnormal);
  EXPECT_EQ(run.record.outFile.error, guardian::err::kDiskFull);
  EXPECT_TRUE(run.record.incomplete());
  const std::string written = read_file(out);
  ASSERT_TRUE(written.starts_with(c.oldText)) << written.substr(0, 100);
  std::string taken = written.substr(c.oldText.size());
  // An old last line without its newline is ended by the first record taken.
  if (!c.oldText.empty() && !c.oldText.ends_with('\n') && taken.starts_with('\n')) {
    taken.erase(0, 1);
  }
  EXPECT_TRUE(is_line_prefix(taken, full.out));
  EXPECT_LE(written.size(), c.oldText.size() + c.room);
  EXPECT_GT(written.size() + 80, c.oldText.size() + c.room) << "the lines that fit were taken";
  // The record cut short was taken out again, and no later one was tried.
  const std::vector<guardian::testhost::HostCall>& calls = host.calls();
  const auto cut = std::find_if(calls.begin(), calls.end(),
                                [](const auto& call) { return call.op == HostOp::kTruncate; });
  ASSERT_NE(cut, calls.end());
  EXPECT_TRUE(cut->path.ends_with("/log," + c.label)) << cut->path;
  EXPECT_EQ(std::count_if(std::next(cut), calls.end(),
                          [](const auto& call) {
                            return call.op == HostOp::kWrite || call.op == HostOp::kTruncate;
                          }),
            0);
}

// Standard output whose disk fills up part-way through a gathered write: it
// keeps every whole line that fit and no part of the next, whatever the room.
TEST(HomeOutOfRoomTest, GatheredWriteCutShortKeepsEveryWholeLineBeforeIt) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 2000);
  const InProcessRun full = run_in_process(image, {"$system.many.*"});
  for (const std::size_t room : {std::size_t{0}, std::size_t{5}, std::size_t{70000}}) {
    SCOPED_TRACE(room);
    ASSERT_GT(full.out.size(), room + 100) << "the room ends before the report does";
    guardian::testhost::RecordingHost host;
    guardian::testhost::ScopedHost use(host);
    host.fail_write_after("", room, ENOSPC);  // $ZHOME was opened by no path
    const InProcessRun run = run_in_process(image, {"$system.many.*"});
    EXPECT_FALSE(run.abnormal);
    EXPECT_EQ(run.record.home.error, guardian::err::kDiskFull);
    EXPECT_TRUE(run.record.incomplete());
    EXPECT_TRUE(is_line_prefix(run.out, full.out));
    EXPECT_LE(run.out.size(), room);
    EXPECT_GT(run.out.size() + 80, room) << "the lines that fit were taken";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, OutOfRoomTest,
    ::testing::Values(RoomCase{"edit_file_cut_inside_a_line", "101", "an old line\n", 1000},
                      RoomCase{"edit_file_cut_at_once", "101", "an old line\n", 0},
                      RoomCase{"edit_file_cut_in_the_first_line", "101", "no newline", 5},
                      RoomCase{"edit_file_cut_after_the_old_lines_newline", "101", "no newline", 1},
                      RoomCase{"other_file_cut_inside_a_line", "0", "an old line\n", 2500},
                      RoomCase{"empty_other_file", "0", "", 77}),
    [](const ::testing::TestParamInfo<RoomCase>& param) { return param.param.name; });

// Reads what is there on fd within `wait`; empty at end of file or error.
std::string read_some(int fd, std::chrono::milliseconds wait) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(wait.count())) != 1) return {};
  char chunk[4096];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  return got > 0 ? std::string(chunk, static_cast<std::size_t>(got)) : std::string();
}

// Takes a first part of what a running child writes to fd, then stops
// reading, so that the child waits on its full output, sends it the signal,
// and reads the rest until the child has gone quiet.
std::string read_part_then_signal(int fd, pid_t child, int signal) {
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (shown.size() < 8192 && std::chrono::steady_clock::now() < deadline) {
    shown += read_some(fd, std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(kill(child, signal), 0);
  for (;;) {
    std::string more = read_some(fd, std::chrono::milliseconds(2000));
    if (more.empty()) break;
    shown += more;
  }
  return shown;
}

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Ctrl-C at the terminal that shows the report: the run stops at its next
// line in order and ends with 130, as Ctrl-C ends a run into a file or pipe,
// and what the terminal shows is a clean beginning of the full report.
TEST(InterruptTest, BreakAtTheTerminalStopsCleanlyAtALine) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 20000);
  const ChildRun full = run_corveld_child(image, {"$system.many.*"});
  ASSERT_EQ(full.status, 0);

  std::string binary = CORVELD_BINARY, system = "--system", root = image.string(),
              templ = "$system.many.*";
  char* argv[] = {binary.data(), system.data(), root.data(), templ.data(), nullptr};
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
  if (child == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  // The run waits on the full terminal when Ctrl-C comes.
  const std::string shown = read_part_then_signal(master, child, SIGINT);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  close(master);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  const std::string report = without_carriage_returns(shown);
  EXPECT_GT(report.size(), 8000u);
  EXPECT_LT(report.size(), full.out.size()) << "the run stopped before its end";
  EXPECT_TRUE(is_line_prefix(report, full.out));
}

// SIGINT or SIGTERM to a run whose report goes into a pipe: the process dies
// of the signal, and the pipe holds a clean beginning of the report that
// ends at a whole line, with every line written before the signal.
TEST(InterruptTest, SignalToARunIntoAPipeEndsItAtAWholeLine) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 20000);
  const ChildRun full = run_corveld_child(image, {"$system.many.*"});
  ASSERT_EQ(full.status, 0);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    std::string binary = CORVELD_BINARY, system = "--system", root = image.string(),
                templ = "$system.many.*";
    char* argv[] = {binary.data(), system.data(), root.data(), templ.data(), nullptr};
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      execv(argv[0], argv);
      _exit(127);
    }
    close(pipeFds[1]);
    // The run waits on the full pipe, with records gathered, when the
    // signal comes.
    const std::string shown = read_part_then_signal(pipeFds[0], child, signal);
    close(pipeFds[0]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFSIGNALED(raw)) << "exited with " << WEXITSTATUS(raw);
    EXPECT_EQ(WTERMSIG(raw), signal);
    EXPECT_GT(shown.size(), 8000u);
    EXPECT_LT(shown.size(), full.out.size()) << "the run stopped before its end";
    EXPECT_TRUE(is_line_prefix(shown, full.out));
  }
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Starts corveld with standard output into a pipe, whose reading end is
// returned; no core file whatever ends it, at most `fileLimit` bytes a file.
pid_t start_corveld(std::vector<std::string> words, int& outFd, rlim_t fileLimit = RLIM_INFINITY) {
  words.insert(words.begin(), CORVELD_BINARY);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit files{fileLimit, fileLimit};
    setrlimit(RLIMIT_FSIZE, &files);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  outFd = pipeFds[0];
  return child;
}

// Every signal that ends a process by default, sent or raised by a limit,
// leaves an earlier --format file as it was and no temporary beside it; the
// process still ends as that signal ends it.
class EndingSignalTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    write_program_image(image_, 20000);
    tools::write_host_file(earlier_, "earlier\n");
  }
  void expect_earlier_file_only(int raw, int signal) {
    ASSERT_TRUE(WIFSIGNALED(raw)) << "exited with " << WEXITSTATUS(raw);
    EXPECT_EQ(WTERMSIG(raw), signal) << strsignal(WTERMSIG(raw));
    EXPECT_EQ(read_file(earlier_), "earlier\n");
    EXPECT_EQ(names_in(earlier_.parent_path()), std::vector<std::string>{"scan.jsonl"});
  }
  std::vector<std::string> words() const {
    return {"--system", image_.string(), "--format=text", "--format=jsonl=" + earlier_.string(),
            "$system.many.*"};
  }

  TempDir dir_;
  fs::path image_ = dir_.path() / "image";
  fs::path earlier_ = dir_.path() / "reports" / "scan.jsonl";
};

TEST_P(EndingSignalTest, SentWhileTheReportIsWritten) {
  int out = -1;
  const pid_t child = start_corveld(words(), out);
  ASSERT_GT(child, 0);
  read_part_then_signal(out, child, GetParam());
  close(out);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  expect_earlier_file_only(raw, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1,
                                           SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT,
                                           SIGRTMIN, SIGRTMAX),
                         [](const ::testing::TestParamInfo<int>& param) {
                           if (param.param == SIGRTMIN) return std::string("RTMIN");
                           if (param.param == SIGRTMAX) return std::string("RTMAX");
                           return std::string(sigabbrev_np(param.param));
                         });

// `ulimit -f`: the temporary outgrows the limit, and SIGXFSZ ends the run.
TEST_F(EndingSignalTest, FileSizeLimitRaisesSigxfsz) {
  int out = -1;
  const pid_t child = start_corveld(words(), out, 64 * 1024);
  ASSERT_GT(child, 0);
  while (!read_some(out, std::chrono::milliseconds(5000)).empty()) {
  }
  close(out);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  expect_earlier_file_only(raw, SIGXFSZ);
}

// A --format file whose disk fills is not put in place: the earlier file
// stays, standard error says why, and the run ends with status 4.
TEST(ReportFileFaultTest, FullDiskLeavesTheEarlierFileAndEndsAsIncomplete) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 2000);
  const fs::path disk = dir.path() / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  const fs::path earlier = disk / "scan.jsonl";
  tools::write_host_file(earlier, "earlier\n");
  {
    // The disk full but for a page.
    const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'f');
    off_t size = 0;
    for (ssize_t put = 0; (put = ::write(fd, chunk.data(), chunk.size())) > 0;) size += put;
    EXPECT_EQ(::ftruncate(fd, size - 4096), 0);
    ::close(fd);
  }
  const ChildRun run =
      run_corveld_child(image, {"--format", "jsonl=" + earlier.string(), "$system.many.*"});
  EXPECT_EQ(read_file(earlier), "earlier\n");
  EXPECT_EQ(names_in(disk), (std::vector<std::string>{"filler", "scan.jsonl"}));
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_EQ(run.err, "corveld: " + earlier.string() +
                         " was not written: No space left on device; an earlier file of that "
                         "name is left as it was\n");
}

// `corveld ... | head -1`: the reader goes away after one line; the run ends
// in order, as incomplete, and says so once; a report file keeps the earlier
// one and says so.
TEST(InterruptTest, ReaderOfAPipeGoingAwayEndsTheRunAsIncomplete) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  write_program_image(image, 5000);
  const fs::path earlier = dir.path() / "scan.jsonl";
  tools::write_host_file(earlier, "earlier\n");
  const std::string run = "set -o pipefail; " + shell_quote(CORVELD_BINARY) + " --system " +
                          shell_quote(image.string()) + " '$system.many.*'";
  const std::string gone =
      "corveld: standard output's reader went away before the end of the "
      "report\n";
  struct Case {
    std::string name;
    std::string arguments;
    std::string err;
  };
  const Case cases[] = {
      {"text alone", "", gone},
      {"with a report file", " --format jsonl=" + shell_quote(earlier.string()),
       gone + "corveld: " + earlier.string() +
           " was not written: the scan stopped before its end; an earlier file of that name is "
           "left as it was\n"},
  };
  for (const Case& c : cases) {
    const CommandResult result =
        run_command("bash -c " + shell_quote(run + c.arguments + " | head -1"));
    EXPECT_EQ(result.status, 4) << c.name;
    EXPECT_EQ(result.out,
              "CORVELD (403) - K5830M11 - (21Sep2010)   System \\SYS1, running NSK H06.25\n")
        << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(read_file(earlier), "earlier\n") << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << c.name << ": a temporary was left";
  }
}

// OUT names that lead to something other than a plain file: never a wait,
// a clear refusal or a new EDIT file, and nothing written outside the image.
TEST(OutTargetTest, SpecialFilesAsOutFileNeverBlock) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  tools::ImageWriter writer(image);
  const fs::path sub = writer.dir("$DATA.SUB");
  ASSERT_EQ(mkfifo((sub / "fifo,101").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((sub / "pipe").c_str(), 0600), 0);
  fs::create_directory(sub / "dir,101");
  fs::create_symlink("/dev/null", sub / "devnull,101");
  struct Case {
    std::string name;
    int status;
  };
  for (const Case& c : {Case{"FIFO", 1}, Case{"DIR", 1}, Case{"DEVNULL", 1}, Case{"PIPE", 0}}) {
    const ChildRun run =
        run_corveld_child(image, {"/OUT $DATA.SUB." + c.name + "/", "x"}, std::chrono::seconds(20));
    EXPECT_FALSE(run.timedOut) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
  }
  // A FIFO without a label is no disk file: the run made an EDIT file beside it.
  EXPECT_TRUE(read_file(sub / "pipe,101").starts_with("CORVELD (403)"));
}

TEST(OutTargetTest, OutFileLinkedOutOfTheImageIsNotWritten) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  tools::ImageWriter writer(image);
  const fs::path sub = writer.dir("$DATA.SUB");
  tools::write_host_file(dir.path() / "victim", "not the image's\n");
  fs::create_symlink(dir.path() / "victim", sub / "log,101");
  const ChildRun run = run_corveld_child(image, {"/OUT $DATA.SUB.LOG/", "x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "corveld: cannot open the OUT file $DATA.SUB.LOG: error 48, access refused (no "
            "permission, or a link that leads out of the system image)\nCan't open OUT file\n"
            "corveld: passed over " +
                (sub / "log,101").string() + ", a link that leaves the image (to " +
                fs::canonical(dir.path() / "victim").string() +
                ")\ncorveld: links that leave the image are read as absent; --follow-outside "
                "follows them\n");
  EXPECT_EQ(read_file(dir.path() / "victim"), "not the image's\n");
}

}  // namespace
}  // namespace corveld::testing
