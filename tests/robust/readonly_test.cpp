// The inspected files are never changed: several reports over an image with
// every kind of program file leave each of its files byte for byte and time
// for time as it was; only the OUT file of a run appears.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/robust/robust_support.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/sample_system.h"

namespace corveld::testing {
namespace {

namespace fs = std::filesystem;

TEST(ReadOnlyTest, ReportsLeaveEveryFileOfTheImageUnchanged) {
  TempDir dir;
  const fs::path image = dir.path() / "image";
  tools::write_sample_system(image);
  const auto before = snapshot(image);
  ASSERT_GT(before.size(), 100u);

  const std::vector<std::vector<std::string>> runs = {
      {"$*.*.*"},
      {"$*.*.*,LIB $zrn1.*.*"},
      {"$*.*.*", "SHOWALL", "LIB", "$zrn1.lib.z*"},
      {"\\*.$*.*.*,SHOWMISSING"},
      {"$data.app{nn}.*,showall"},
      {"/OUT $DATA.RPT.LOG/", "$*.*.*,showall"},
  };
  for (const std::vector<std::string>& words : runs) {
    const ChildRun run = run_corveld_child(image, words);
    EXPECT_EQ(run.status, 0) << words[0] << ": " << run.err;
    EXPECT_FALSE(run.timedOut) << words[0];
  }
  // The same disks seen from a TNS/R system, which inspects the code 700
  // files instead of the code 800 ones.
  const fs::path older = dir.path() / "older";
  tools::ImageWriter(older).conf("node = \\DEMO\nnumber = 1\nos = G06.32\nremote = \\PROD 17\n");
  fs::remove(older / "G");  // the writer made an empty one
  fs::create_directory_symlink(image / "G", older / "G");
  fs::create_directory_symlink(image / "E", older / "E");
  const ChildRun run = run_corveld_child(older, {"\\*.$*.*.*,SHOWALL"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Checked files with code 700:"), std::string::npos) << run.out;

  auto after = snapshot(image);
  const fs::path out = image / "G" / "data" / "rpt" / "log,101";
  ASSERT_EQ(after.count(out), 1u) << "the OUT file was created";
  EXPECT_TRUE(after[out].bytes.starts_with("CORVELD (403)"));
  after.erase(out);
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [path, state] : before) {
    auto now = after.find(path);
    ASSERT_NE(now, after.end()) << path;
    EXPECT_TRUE(now->second == state) << "changed: " << path;
  }
}

}  // namespace
}  // namespace corveld::testing
