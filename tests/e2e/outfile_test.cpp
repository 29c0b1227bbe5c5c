// The OUT file of a run: created as an EDIT file, appended to, or refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/e2e_support.h"

namespace corveld::testing {
namespace {

namespace fs = std::filesystem;

class OutFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_.conf("node = \\SYS1\nnumber = 1\nos = H06.25\n");
    image_.dir("$DATA");
  }
  TempDir dir_;
  tools::ImageWriter image_{dir_.path() / "image"};
};

TEST_F(OutFileTest, MissingFileIsCreatedAsEditFileAndAppendedTo) {
  const CommandResult first = run_corveld(image_.root(), {"/OUT $DATA.RPT.LOG/", "x"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "");
  const fs::path log = image_.root() / "G" / "data" / "rpt" / "log,101";
  const std::string once = read_file(log);
  EXPECT_TRUE(once.starts_with("CORVELD (403)")) << once;
  EXPECT_TRUE(once.ends_with("Total executables with library:     0\n")) << once;

  // The name may also stand in its own word.
  const CommandResult second = run_corveld(image_.root(), {"/OUT", "$data.rpt.log/", "x"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(read_file(log), once + once);
}

TEST_F(OutFileTest, ExistingEmptyEditFileTakesTheReport) {
  const fs::path out = image_.file("$DATA.RPT.EMPTY", 101, std::string_view());
  const CommandResult report = run_corveld(image_.root(), {"x"});
  const CommandResult result = run_corveld(image_.root(), {"/OUT $DATA.RPT.EMPTY/", "x"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, report.err);
  EXPECT_EQ(read_file(out), report.out);
}

// An existing file is appended to; a last line without its newline gets one
// first, so that the report starts on a line of its own.
TEST_F(OutFileTest, ExistingFilesAreAppendedToOnALineOfTheirOwn) {
  const std::string report = read_file(fs::path(CORVELD_TEST_DATA) / "no_parameter.txt");
  for (const int code : {0, 101}) {
    for (const std::string_view old : {"kept\n", "kept"}) {
      const fs::path out = image_.file("$DATA.RPT.OLD", code, old);
      const CommandResult result = run_corveld(image_.root(), {"/OUT $DATA.RPT.OLD/"});
      EXPECT_EQ(result.status, 0) << code << result.err;
      EXPECT_EQ(read_file(out), "kept\n" + report) << code;
      fs::remove(out);
    }
  }
}

TEST_F(OutFileTest, UnopenableOutFileStopsWithoutWritingAnything) {
  const CommandResult result = run_corveld(image_.root(), {"/OUT $NOVOL.RPT.LOG/", "x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // The reason first, then the termination text.
  EXPECT_EQ(result.err,
            "corveld: cannot open the OUT file $NOVOL.RPT.LOG: error 14, no such volume or node "
            "in the system image\nCan't open OUT file\n");
  EXPECT_FALSE(fs::exists(image_.root() / "G" / "novol"));
}

TEST_F(OutFileTest, NonTextEditFileIsRefused) {
  const fs::path out = image_.file("$DATA.RPT.BINARY", 101, std::string_view("a\0b\n", 4));
  const CommandResult result = run_corveld(image_.root(), {"/OUT $DATA.RPT.BINARY/", "x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "corveld: cannot open the OUT file $DATA.RPT.BINARY: error 59, an EDIT file that is "
            "not plain text\nCan't open OUT file\n");
  EXPECT_EQ(read_file(out), std::string("a\0b\n", 4));
}

}  // namespace
}  // namespace corveld::testing
