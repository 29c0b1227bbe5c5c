// Reading the --compare file from its host file: the report is read in
// chunks, and a record is the same whether or not a chunk ends inside it.
#include "launcher/baseline_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace corveld {
namespace {

const std::string kHeader =
    R"({"type":"header","schema_version":"1.0","file_template":"\\DEMO.$*.*.*"})";
const std::string kSummary = R"({"type":"summary"})";

// The name of the nth program, of a length that varies so that records end
// at every offset of a chunk.
std::string program_name(int n) {
  return "\\DEMO.$DATA.S" + std::to_string(n) + "." +
         std::string(static_cast<std::size_t>(1 + n % 7), 'P');
}

std::string program_record(int n) {
  return R"({"type":"program","name":")" + std::string("\\") + program_name(n) +
         R"(","shown_name":"x","code":100,"status":"bound","library":null})";
}

class BaselineFileTest : public ::testing::Test {
 protected:
  std::string write(const std::string& text) {
    std::string path = (dir_.path() / "old.jsonl").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  testing::TempDir dir_;
};

// Several chunks of records, with and without a newline after the summary:
// every program comes back whole, in order.
TEST_F(BaselineFileTest, RecordsAcrossChunksComeBackWhole) {
  constexpr int kPrograms = 2000;  // about 200 KiB: several reads
  std::string text = kHeader + "\n";
  for (int n = 0; n < kPrograms; ++n) text += program_record(n) + "\n";
  ASSERT_GT(text.size(), 3U * 64 * 1024);
  for (const std::string& end : {kSummary + "\n", kSummary}) {
    SCOPED_TRACE(end.back() == '\n' ? "newline at the end" : "no newline at the end");
    const Baseline baseline = read_baseline_file(write(text + end));
    ASSERT_EQ(baseline.size(), static_cast<std::size_t>(kPrograms));
    for (int n = 0; n < kPrograms; ++n) {
      ASSERT_EQ(baseline.name(static_cast<std::size_t>(n)), program_name(n)) << n;
    }
  }
}

}  // namespace
}  // namespace corveld
