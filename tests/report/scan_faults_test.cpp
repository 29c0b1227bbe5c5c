// Whole runs in-process, with host faults injected through the host layer's
// recording seam: files that cannot be opened become report lines, each with
// the Guardian error that the host's failure maps to.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "guardian/testing/testing_host.h"
#include "tests/report/run_corveld.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld {
namespace {

using guardian::testhost::HostOp;
using tools::make_file100;
using tools::make_file700;
using tools::make_file800;

class ScanFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_.conf("node = \\SYS1\nnumber = 1\nos = " + os_ + "\n");
    image_.file("$DATA.APPS.P100", 100, make_file100({}));
    image_.file("$DATA.APPS.P700", 700, make_file700({}));
    image_.file("$DATA.APPS.P800", 800, make_file800({}));
  }

  // Runs corveld with the given parameter words; returns what it wrote.
  std::string run(const std::vector<std::string>& words) {
    return testing::run_corveld(image_.root(), words, dir_.path() / "out");
  }

  // The report's lines from the first file line to the blank before the
  // statistics.
  static std::string file_lines(const std::string& report) {
    const std::size_t start = report.find("\n\n", report.find("Used LIB")) + 2;
    return report.substr(start, report.find("\n\n", start) - start + 1);
  }

  std::string os_ = "H06.25";
  testing::TempDir dir_;
  tools::ImageWriter image_{dir_.path() / "image"};
  guardian::testhost::RecordingHost host_;
};

// Error 13 gets the PAK line only for a code 100 file, not for the native
// code of either series.
TEST_F(ScanFaultTest, InvalidNameErrorOfNativeFileHasNoPakLine) {
  for (const auto& [os, native] : {std::pair{"H06.25", "800"}, std::pair{"G06.32", "700"}}) {
    SCOPED_TRACE(os);
    os_ = os;
    SetUp();
    guardian::testhost::RecordingHost host;
    guardian::testhost::ScopedHost use(host);
    host.fail(HostOp::kOpen, "/p100,100", ELOOP);
    host.fail(HostOp::kOpen, std::string("/p") + native + "," + native, ELOOP);
    EXPECT_EQ(file_lines(run({"$data.apps.*"})),
              std::string("Can't open $DATA.APPS.P100                File Error: 13\n"
                          " ->  Possibly a self extracting PAK type file\n"
                          "Can't open $DATA.APPS.P") +
                  native +
                  "                File Error: 13\n"
                  "*** No object with attached library found\n");
  }
}

TEST_F(ScanFaultTest, HostErrorsBecomeGuardianErrorsInTheReport) {
  guardian::testhost::ScopedHost use(host_);
  host_.fail(HostOp::kOpen, "/p100,100", EACCES);
  host_.fail(HostOp::kOpen, "/p800,800", EIO);
  const std::string report = run({"$data.apps.*"});
  EXPECT_EQ(file_lines(report),
            "Can't open $DATA.APPS.P100                File Error: 48\n"
            "Can't open $DATA.APPS.P800                File Error: 66\n"
            "*** No object with attached library found\n");
  EXPECT_NE(report.find("Number of object files in error:    2\n"), std::string::npos);
}

// On a TNS/R system the code 700 file is inspected and the code 800 file is
// passed over, so only the former's fault is seen.
TEST_F(ScanFaultTest, SystemSeriesChoosesTheNativeCode) {
  os_ = "G06.32";
  SetUp();
  guardian::testhost::ScopedHost use(host_);
  host_.fail(HostOp::kOpen, "/p700,700", EACCES);
  host_.fail(HostOp::kOpen, "/p800,800", EACCES);
  EXPECT_EQ(file_lines(run({"$data.apps.*"})),
            "Can't open $DATA.APPS.P700                File Error: 48\n"
            "*** No object with attached library found\n");
}

}  // namespace
}  // namespace corveld
