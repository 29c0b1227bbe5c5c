// Where a run may write and what it must tell: runs that create one new OUT
// file at the same moment, links on the way to the OUT file, and a search
// that cannot look everywhere (no permission, too few file descriptors).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "guardian/host.h"
#include "tests/robust/robust_support.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld::testing {
namespace {

namespace fs = std::filesystem;

// An image with $DATA and a subvolume of programs bound to a library, so
// that a report has a few dozen lines.
void write_image(const tools::ImageWriter& image) {
  image.conf("node = \\SYS1\nnumber = 1\n");
  image.dir("$DATA");
  image.file("$ZRN1.LIB.GOOD", 100, tools::make_file100({}));
  for (int i = 0; i < 30; ++i) {
    image.file("$SYSTEM.MANY.P" + std::to_string(i), 100,
               tools::make_file100({.libName = tools::internal_local_name("$ZRN1.LIB.GOOD")}));
  }
}

std::vector<std::string> sorted_lines(std::string_view text) {
  std::vector<std::string> lines = lines_of(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Starts `count` runs that wait on one pipe and are released together when
// it closes; returns their exit statuses.
std::vector<int> run_released_together(const fs::path& image, const std::vector<std::string>& words,
                                       int count) {
  std::vector<std::string> args{CORVELD_BINARY, "--system", image.string()};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      close(gate[1]);
      char byte = 0;
      while (read(gate[0], &byte, 1) > 0) {
      }
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (child > 0) children.push_back(child);
  }
  close(gate[0]);
  close(gate[1]);  // all of them go
  std::vector<int> statuses;
  for (const pid_t child : children) {
    int raw = 0;
    waitpid(child, &raw, 0);
    statuses.push_back(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1);
  }
  return statuses;
}

// A nightly batch of jobs sharing one new log: whichever run creates the
// file (and its subvolume) first, the others append to it, and every report
// is there whole, its lines perhaps between those of others.
TEST(SharedOutFileTest, RunsCreatingOneNewFileAtOnceAllAppendWholeReports) {
  TempDir dir;
  const tools::ImageWriter image(dir.path() / "image");
  write_image(image);
  const ChildRun single = run_corveld_child(image.root(), {"$system.many.*"});
  ASSERT_EQ(single.status, 0);
  constexpr int kRuns = 8;
  std::vector<std::string> expected;
  for (int i = 0; i < kRuns; ++i) {
    const std::vector<std::string> lines = lines_of(single.out);
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  std::sort(expected.begin(), expected.end());
  for (int round = 0; round < 5; ++round) {
    const std::string subvolume = "RACE" + std::to_string(round);
    const std::vector<int> statuses = run_released_together(
        image.root(), {"/OUT $DATA." + subvolume + ".R1/", "$system.many.*"}, kRuns);
    EXPECT_EQ(statuses, std::vector<int>(kRuns, 0)) << subvolume;
    const std::string log = read_file(image.host_path("$DATA." + subvolume + ".R1", "101"));
    EXPECT_EQ(sorted_lines(log), expected) << subvolume;
  }
}

// Whether this kernel resolves paths with openat2 (5.6 and later, unless a
// filter forbids the call).
bool kernel_has_openat2() {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  const long fd = syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
  if (fd >= 0) close(static_cast<int>(fd));
  return fd >= 0;
}

// Links on the way to the OUT file, resolved by the kernel (openat2) and by
// the walk that stands in where it lacks openat2; each test shows that the
// way it is named after was the one taken, and the other never.
class OutLinkTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const bool walk = GetParam();
    if (!walk && !kernel_has_openat2()) GTEST_SKIP() << "this kernel has no openat2";
    guardian::host::walk_beneath_always(walk);
    write_image(image_);
    before_ = guardian::host::beneath_resolutions();
  }
  void TearDown() override {
    guardian::host::walk_beneath_always(false);
    if (IsSkipped()) return;
    const auto after = guardian::host::beneath_resolutions();
    const long byKernel = after.kernel - before_.kernel;
    const long byWalk = after.walk - before_.walk;
    EXPECT_GT(GetParam() ? byWalk : byKernel, 0);
    EXPECT_EQ(GetParam() ? byKernel : byWalk, 0);
  }

  guardian::host::BeneathResolutions before_;
  TempDir dir_;
  tools::ImageWriter image_{dir_.path() / "image"};
};

TEST_P(OutLinkTest, LinkThatStaysInTheImageIsFollowed) {
  const fs::path real = image_.file("$DATA.SUB.REAL", 101, std::string_view("old\n"));
  fs::create_symlink("real,101", real.parent_path() / "log,101");
  const fs::path volume = image_.root() / "G" / "data";
  fs::create_directory_symlink("../data/sub", volume / "alias");
  // "." and empty parts in a target change nothing.
  fs::create_directory_symlink("./../data/sub", volume / "dot");
  fs::create_directory_symlink("..//data/sub", volume / "twice");
  for (const char* name :
       {"$DATA.SUB.LOG", "$DATA.ALIAS.REAL", "$DATA.DOT.REAL", "$DATA.TWICE.REAL"}) {
    const InProcessRun run = run_in_process(image_.root(), {"$system.many.*"}, name);
    EXPECT_FALSE(run.abnormal) << name;
    EXPECT_EQ(run.record.nameError, 0) << name;
  }
  const std::string written = read_file(real);
  EXPECT_TRUE(written.starts_with("old\nCORVELD (403)")) << written.substr(0, 100);
  const std::vector<std::string> lines = lines_of(written);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("CORVELD"); }),
            4);
  EXPECT_TRUE(fs::is_symlink(real.parent_path() / "log,101"));
}

TEST_P(OutLinkTest, LinksLeadingOutOfTheImageAreNeverWrittenThrough) {
  const fs::path outside = dir_.path() / "outside";
  tools::write_host_file(outside / "sub" / "log,101", "not the image's\n");
  const fs::path volumes = image_.root() / "G";
  fs::create_directory_symlink(outside / "sub", volumes / "data" / "abs");
  fs::create_directory_symlink("../../../outside/sub", volumes / "data" / "rel");
  fs::create_directory_symlink(outside, volumes / "ext");
  const auto before = snapshot(outside);
  const auto entries = [&] {
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(outside)) all.push_back(entry.path());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<fs::path> entriesBefore = entries();
  // An existing file and a new name behind a subvolume link (absolute and
  // relative): refused as a write through the link. A volume that is a link
  // out of the image is no volume of it (14), and nothing is created in it.
  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c :
       {Case{"$DATA.ABS.LOG", 48}, Case{"$DATA.ABS.NEW", 48}, Case{"$DATA.REL.LOG", 48},
        Case{"$DATA.REL.NEW", 48}, Case{"$EXT.SUB.LOG", 14}, Case{"$EXT.SUB.NEW", 14},
        Case{"$EXT.NEWSUB.LOG", 14}}) {
    const InProcessRun run = run_in_process(image_.root(), {"$system.many.*"}, c.name);
    EXPECT_TRUE(run.abnormal) << c.name;
    EXPECT_EQ(run.record.nameError, c.error) << c.name;
  }
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_EQ(entries(), entriesBefore);
  // The look-up refuses each of these before anything is resolved for
  // writing; a file created beside them still goes through the resolver
  // this test is named after.
  const InProcessRun inside = run_in_process(image_.root(), {"$system.many.*"}, "$DATA.SUB.NEW");
  EXPECT_FALSE(inside.abnormal);
  EXPECT_TRUE(fs::exists(volumes / "data" / "sub" / "new,101"));
}

INSTANTIATE_TEST_SUITE_P(Resolution, OutLinkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "walk" : "openat2";
                         });

// The whole run through the launcher: status 1, the reason and then the
// termination text.
TEST(OutLinkTest, RefusalNamesTheOutFileAndTheReason) {
  TempDir dir;
  const tools::ImageWriter image(dir.path() / "image");
  write_image(image);
  fs::create_directories(dir.path() / "outside");
  fs::create_directory_symlink(dir.path() / "outside", image.root() / "G" / "data" / "out");
  const ChildRun run = run_corveld_child(image.root(), {"/OUT $DATA.OUT.NEW/", "x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "corveld: cannot open the OUT file $DATA.OUT.NEW: error 48, access refused (no "
            "permission, or a link that leads out of the system image)\nCan't open OUT file\n"
            "corveld: passed over " +
                (image.root() / "G" / "data" / "out").string() +
                ", a link that leaves the image (to " +
                fs::canonical(dir.path() / "outside").string() +
                ")\ncorveld: links that leave the image are read as absent; --follow-outside "
                "follows them\n");
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
}

// Directories that exist but cannot be listed: the run names each once and
// ends with status 4, a count after the first twenty.
TEST(UnlistedDirectoryTest, UnprivilegedUserIsToldWhatWasPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (run_command(asNobody + "test -x " + shell_quote(CORVELD_BINARY)).status != 0) {
    GTEST_SKIP() << "cannot run the program as an unprivileged user here";
  }
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const tools::ImageWriter image(dir.path() / "image");
  write_image(image);
  for (int i = 10; i < 32; ++i) {
    const fs::path locked = image.dir("$DATA.L" + std::to_string(i));
    fs::permissions(locked, fs::perms::none);
  }
  const CommandResult result = run_command(asNobody + shell_quote(CORVELD_BINARY) + " --system " +
                                           shell_quote(image.root().string()) + " '$*.*.*'");
  EXPECT_EQ(result.status, 4) << result.err;
  const std::vector<std::string> lines = lines_of(result.err);
  ASSERT_EQ(lines.size(), 21u) << result.err;
  const fs::path first = image.root() / "G" / "data" / "l10";
  EXPECT_EQ(lines[0], "corveld: passed over \\SYS1.$DATA.L10 (" + first.string() +
                          "), which could not be listed: error 48, access refused (no "
                          "permission, or a link that leads out of the system image) "
                          "(Permission denied)");
  EXPECT_EQ(lines[20], "corveld: and 2 more directories that could not be listed");
  // The rest of the image is reported.
  EXPECT_NE(result.out.find("$SYSTEM.MANY.P0 "), std::string::npos);
}

TEST(UnlistedDirectoryTest, TooFewFileDescriptorsEndWithStatusFour) {
  if (kUnderSanitizer) {
    // The sanitizers' own checks need descriptors (a pipe to test memory).
    GTEST_SKIP() << "the sanitizer runtime cannot work with five descriptors";
  }
  TempDir dir;
  const tools::ImageWriter image(dir.path() / "image");
  write_image(image);
  const std::string run = "ulimit -n 5; exec " + shell_quote(CORVELD_BINARY) + " --system " +
                          shell_quote(image.root().string()) + " '$*.*.*'";
  const CommandResult result = run_command("sh -c " + shell_quote(run));
  EXPECT_EQ(result.status, 4) << result.err;
  // The host's text says the same, and is not said twice.
  EXPECT_NE(result.err.find("which could not be listed: error 34, too many open files\n"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace corveld::testing
