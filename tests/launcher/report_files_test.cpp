// The --format files: written beside their place and put in place only whole,
// so that a failure at any step leaves an earlier file as it was and says so.
#include "launcher/report_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launch_error.h"
#include "tests/support/test_support.h"

namespace corveld {
namespace {

namespace fs = std::filesystem;

// Puts in failing calls for one test and the host's own back at its end.
class ScopedPlacingCalls {
 public:
  explicit ScopedPlacingCalls(PlacingCalls calls) : saved_(placing_calls()) {
    placing_calls() = calls;
  }
  ~ScopedPlacingCalls() { placing_calls() = saved_; }
  ScopedPlacingCalls(const ScopedPlacingCalls&) = delete;
  ScopedPlacingCalls& operator=(const ScopedPlacingCalls&) = delete;

 private:
  PlacingCalls saved_;
};

// As a file server that reports a lost write only when the file is closed:
// the descriptor is gone all the same.
int close_losing_a_write(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}

int fsync_of_a_full_disk(int /*fd*/) {
  errno = ENOSPC;
  return -1;
}

int rename_refused(const char* /*from*/, const char* /*to*/) {
  errno = EACCES;
  return -1;
}

class ReportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(image()); }

  fs::path image() const { return dir_.path() / "image"; }
  fs::path at(const std::string& name) const { return dir_.path() / name; }

  // The =FILE outputs of a plan that names each file once, as jsonl.
  std::vector<std::unique_ptr<ReportFile>> open(const std::vector<std::string>& files,
                                                bool followOutside = false) const {
    RunPlan plan;
    plan.options.followOutside = followOutside;
    for (const std::string& file : files) {
      plan.options.outputs.push_back(
          {.format = nullptr, .choice = {}, .formatName = "jsonl", .file = file});
    }
    return open_report_files(plan, image().string());
  }

  // The names in the directory besides the image's.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path() != image()) found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  testing::TempDir dir_;
};

// A failure at each step of putting the report in place keeps the earlier
// file, leaves no temporary file behind and says what went wrong.
TEST_F(ReportFilesTest, AFailureAtAnyStepKeepsTheEarlierFileAndSaysSo) {
  struct Case {
    std::string step;
    PlacingCalls calls;
    std::string reason;
    bool lost = false;  // its format could not allocate
  };
  const Case cases[] = {
      {"fsync", {fsync_of_a_full_disk, ::close, ::rename}, "No space left on device"},
      {"close", {::fsync, close_losing_a_write, ::rename}, "Input/output error"},
      {"rename", {::fsync, ::close, rename_refused}, "Permission denied"},
      {"format without memory", {::fsync, ::close, ::rename}, "Cannot allocate memory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const std::string path = at("report.jsonl").string();
    { std::ofstream(path) << "earlier\n"; }
    auto files = open({path});
    ASSERT_EQ(files.size(), 1u);
    files[0]->write_line("{\"type\":\"header\"}");
    if (c.lost) files[0]->lose_report();
    files[0]->write_line("{\"type\":\"summary\"}");
    ScopedPlacingCalls failing(c.calls);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(files[0]->finish(true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "corveld: " + path + " was not written: " + c.reason +
                  "; an earlier file of that name is left as it was\n");
    EXPECT_EQ(testing::read_file(path), "earlier\n");
    EXPECT_EQ(names(), std::vector<std::string>{"report.jsonl"});
  }
}

TEST_F(ReportFilesTest, AWholeReportTakesTheEarlierFilesPlaceAndNothingStaysBeside) {
  const std::string path = at("report.jsonl").string();
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    { std::ofstream(path) << "earlier\n"; }
    auto files = open({path});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(names().size(), 2u);  // the temporary file beside it
    files[0]->write_line("one");
    files[0]->write_line("two");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(files[0]->finish(keep));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::read_file(path), keep ? "one\ntwo\n" : "earlier\n");
    EXPECT_EQ(names(), std::vector<std::string>{"report.jsonl"});
  }
}

// The ends written again (the status changed after they were written) take
// the place of the first ones, however long those were.
TEST_F(ReportFilesTest, EndsWrittenAgainReplaceTheFirstOnes) {
  const std::string path = at("report.jsonl").string();
  auto files = open({path});
  ASSERT_EQ(files.size(), 1u);
  ReportFile& file = *files[0];
  EXPECT_EQ(file.ending_order(), EndingOrder::kRewritable);
  file.write_line("record");
  file.ends_begin();
  file.write_line(std::string(100000, 's'));
  file.write_line("summary 0");
  EXPECT_TRUE(file.settle());
  ASSERT_TRUE(file.rewind_ends());
  file.write_line("summary 4");
  EXPECT_TRUE(file.finish(true));
  EXPECT_EQ(testing::read_file(path), "record\nsummary 4\n");
  EXPECT_EQ(names(), std::vector<std::string>{"report.jsonl"});
}

// A device is written directly; what it refuses is told, and the run's
// report is not whole.
TEST_F(ReportFilesTest, ADeviceThatRefusesTheReportIsTold) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  auto files = open({"/dev/full"});
  ASSERT_EQ(files.size(), 1u);
  files[0]->write_line("one");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(files[0]->finish(true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "corveld: /dev/full could not take the whole report: No space left on device\n");
  EXPECT_TRUE(files[0]->failed());
}

// Refused before anything is created.
TEST_F(ReportFilesTest, RefusalsCreateNothing) {
  fs::create_directories(at("directory"));
  fs::create_directories(image() / "G" / "data" / "sub");
  const std::string report = at("r.jsonl").string();

  struct Case {
    std::vector<std::string> files;
    std::string message;
  };
  const Case cases[] = {
      {{report, report}, "two formats to one file: " + report},
      {{report, at("./r.jsonl").string()}, "two formats to one file: " + at("./r.jsonl").string()},
      {{at("directory").string()},
       "cannot create " + at("directory").string() + " for --format jsonl: Is a directory"},
      {{at("nowhere/r.jsonl").string()},
       "cannot create " + at("nowhere/r.jsonl").string() +
           " for --format jsonl: No such file or directory"},
      {{(image() / "G" / "data" / "sub" / "r.jsonl").string()},
       "--format jsonl=" + (image() / "G" / "data" / "sub" / "r.jsonl").string() +
           " is in the system image, which a run does not write to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      open(c.files);
      ADD_FAILURE() << "opened";
    } catch (const LaunchError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"directory"});
  }
}

// With --follow-outside, a node of the image that is a link to other disks
// is the image too: a report file there is refused.
TEST_F(ReportFilesTest, AFileOnALinkedNodesDisksIsRefused) {
  fs::create_directories(at("elsewhere") / "G" / "data" / "sub");
  fs::create_directories(image() / "E");
  fs::create_symlink(at("elsewhere"), image() / "E" / "prod");
  const std::string file = (at("elsewhere") / "G" / "data" / "sub" / "r.jsonl").string();
  try {
    open({file}, true);
    ADD_FAILURE() << "opened";
  } catch (const LaunchError& error) {
    EXPECT_EQ(error.what(),
              "--format jsonl=" + file + " is in the system image, which a run does not write to");
  }
}

}  // namespace
}  // namespace corveld
