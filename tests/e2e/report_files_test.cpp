// The files that --format FORMAT=FILE names: what takes an earlier file's
// place, and what is refused before the scan.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace corveld::testing {
namespace {

namespace fs = std::filesystem;

class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override { image_.file("$SYSTEM.SYS01.PROG", 100, tools::make_file100({})); }

  // The shell words that run corveld on the image with `rest` after them.
  std::string corveld(const std::string& rest) const {
    return shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image_.root().string()) + " " +
           rest;
  }

  TempDir dir_;
  tools::ImageWriter image_{dir_.path() / "image"};
};

// The names in a directory, sorted.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct stat stat_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// A report that replaces an earlier file keeps that file's owner, group and
// mode, as an editor's save does; a new file gets the umask's mode.
TEST_F(ReportFiles, ReplacedFileKeepsOwnerGroupAndMode) {
  const fs::path report = dir_.path() / "scan.jsonl";
  const bool root = geteuid() == 0;
  const uid_t owner = root ? 65534 : geteuid();
  const gid_t group = root ? 65534 : getegid();
  for (const mode_t mode : {0600U, 0640U, 0444U, 0755U, 02750U}) {
    tools::write_host_file(report, "earlier\n");
    ASSERT_EQ(chown(report.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(report.c_str(), mode), 0);
    const CommandResult result =
        run_command("umask 022; " +
                    corveld("--format jsonl=" + shell_quote(report.string()) + " '$system.*.*'"));
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(read_file(report).starts_with("{\"type\":\"header\"")) << std::oct << mode;
    const struct stat after = stat_of(report);
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(after.st_uid, owner) << std::oct << mode;
    EXPECT_EQ(after.st_gid, group) << std::oct << mode;
  }
  const fs::path fresh = dir_.path() / "new.csv";
  const CommandResult result = run_command(
      "umask 027; " + corveld("--format csv=" + shell_quote(fresh.string()) + " '$system.*.*'"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stat_of(fresh).st_mode & 07777, 0640U);
}

// A FIFO that nobody reads is refused at once, before the scan; one that a
// process reads takes the report.
TEST_F(ReportFiles, FifoThatNobodyReadsIsRefusedBeforeTheScan) {
  const fs::path fifo = dir_.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const CommandResult refused = run_command(
      "timeout 20 " + corveld("--format jsonl=" + shell_quote(fifo.string()) + " '$system.*.*'"));
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "corveld: --format jsonl=" + fifo.string() +
                             " is a FIFO that no process reads; nothing was scanned\n");

  const fs::path got = dir_.path() / "got";
  const CommandResult read = run_command(
      "cat " + shell_quote(fifo.string()) + " > " + shell_quote(got.string()) + " & sleep 0.2; " +
      "timeout 20 " + corveld("--format jsonl=" + shell_quote(fifo.string()) + " '$system.*.*'") +
      "; status=$?; wait; exit $status");
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(read_file(got).starts_with("{\"type\":\"header\"")) << read_file(got);
}

// A scan that found no file, whether the template matched none or its
// directories could not be listed, replaces no earlier report, and fails
// the gate that a machine format makes of the run; a new name still gets
// the report of nothing.
TEST_F(ReportFiles, ScanThatFoundNoFileKeepsTheEarlierFile) {
  const fs::path reports = dir_.path() / "reports";
  const fs::path earlier = reports / "scan.html";
  struct Case {
    std::string name;
    std::string command;  // before corveld
    std::string words;
    int status;
  };
  for (const Case& c : {
           Case{"no file matches", "", "'$system.nosuch.*'", 3},
           Case{"no file matches, a finding", "", "--fail-on empty '$system.nosuch.*'", 3},
           Case{"nothing could be listed", "ulimit -n 5; ", "'$system.*.*'", 4},
       }) {
    tools::write_host_file(earlier, "earlier\n");
    const CommandResult result = run_command(
        c.command + corveld("--format html=" + shell_quote(earlier.string()) + " " + c.words));
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    EXPECT_TRUE(read_file(earlier) == "earlier\n") << c.name << ": replaced";
    EXPECT_EQ(entries(reports), std::vector<std::string>{"scan.html"}) << c.name;
    EXPECT_NE(result.err.find("corveld: " + earlier.string() +
                              " was not written: the scan found no file; an earlier file of that "
                              "name is left as it was\n"),
              std::string::npos)
        << c.name << ": " << result.err;
  }
  const fs::path fresh = reports / "new.jsonl";
  const CommandResult result =
      run_command(corveld("--format jsonl=" + shell_quote(fresh.string()) + " '$system.nosuch.*'"));
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(read_file(fresh).find("\"programs\":0"), std::string::npos) << read_file(fresh);
}

// The outputs' refusals come before the --compare file is read: an output
// that cannot be written costs no reading of a baseline, however large, and
// is the one message even when the baseline would be refused too.
TEST_F(ReportFiles, OutputsAreRefusedBeforeTheBaselineIsRead) {
  const fs::path cut = dir_.path() / "cut.jsonl";
  tools::write_host_file(cut, "{\"type\":\"header\"\n");
  const fs::path report = dir_.path() / "scan.csv";
  const fs::path fifo = dir_.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& outputs : {"--format csv=" + shell_quote(report.string()) +
                                         " --format jsonl=" + shell_quote(report.string()),
                                     "--format jsonl=" + shell_quote(fifo.string())}) {
    const CommandResult result = run_command(
        corveld("--compare " + shell_quote(cut.string()) + " " + outputs + " '$system.*.*'"));
    EXPECT_EQ(result.status, 2) << outputs;
    EXPECT_TRUE(result.err.starts_with("corveld: two formats to one file") ||
                result.err.starts_with("corveld: --format jsonl=" + fifo.string() + " is a FIFO"))
        << outputs << ": " << result.err;
    EXPECT_EQ(result.err.find(cut.string()), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(report));
  }
  // A refused baseline leaves no temporary of the outputs behind.
  const fs::path reports = dir_.path() / "reports";
  fs::create_directories(reports);
  const CommandResult refused =
      run_command(corveld("--compare " + shell_quote(cut.string()) + " --format jsonl=" +
                          shell_quote((reports / "scan.jsonl").string()) + " '$system.*.*'"));
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_EQ(entries(reports), std::vector<std::string>{});
}

}  // namespace
}  // namespace corveld::testing
