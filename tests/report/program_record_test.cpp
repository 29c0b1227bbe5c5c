// What the scan tells its observer of each program: every field is the
// file's own, never a value left behind by the file before it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "report/scan_observer.h"
#include "tests/report/run_corveld.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld {
namespace {

using tools::ElfKind;
using tools::NativeShape;

// The fields of a record that outlive the file, copied.
struct Heard {
  std::string name;
  std::string library;
  std::string libraryStored;
};

class RecordingObserver : public ScanObserver {
 public:
  void scan_started(const ScanOptions& /*options*/) override {}
  void program_inspected(const ProgramRecord& program) override {
    heard.push_back({std::string(program.name), std::string(program.library),
                     std::string(program.libraryStored)});
  }
  void scan_ended(const ScanTotals& /*totals*/) override {}

  std::vector<Heard> heard;
};

class ScopedObserver {
 public:
  explicit ScopedObserver(ScanObserver& observer) { set_scan_observer(&observer); }
  ~ScopedObserver() { set_scan_observer(nullptr); }
  ScopedObserver(const ScopedObserver&) = delete;
  ScopedObserver& operator=(const ScopedObserver&) = delete;
};

// A native program file whose inspection finds no NATIVEINFO record, after
// one that names a library.
struct NoRecordCase {
  const char* label;
  const char* os;
  int code;
  NativeShape second;
};

void PrintTo(const NoRecordCase& c, std::ostream* out) {
  *out << c.label;
}

class NoRecordAfterLibraryTest : public ::testing::TestWithParam<NoRecordCase> {};

TEST_P(NoRecordAfterLibraryTest, NamesNoLibrary) {
  const NoRecordCase& c = GetParam();
  const ElfKind kind = c.code == 700 ? ElfKind::k700 : ElfKind::k800;
  testing::TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf(std::string("node = \\SYS1\nnumber = 1\nos = ") + c.os + "\n");
  image.file("$DATA.APPS.A", c.code, make_native_file(kind, {.libName = "$LIB.SUB.FIRST"}));
  image.file("$DATA.APPS.B", c.code, make_native_file(kind, c.second));

  RecordingObserver observer;
  const ScopedObserver scoped(observer);
  testing::run_corveld(image.root(), {"$data.apps.*"}, dir.path() / "out");

  ASSERT_EQ(observer.heard.size(), 2U);
  EXPECT_EQ(observer.heard[0].libraryStored, "$LIB.SUB.FIRST");
  EXPECT_EQ(observer.heard[1].name, "\\SYS1.$DATA.APPS.B");
  EXPECT_EQ(observer.heard[1].library, "");
  EXPECT_EQ(observer.heard[1].libraryStored, "");
}

// The header is 52 bytes (code 700) or 64 (code 800); the table begins there.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoRecordAfterLibraryTest,
    ::testing::Values(NoRecordCase{"cut_in_table_800", "H06.25", 800, {.size = 64 + 20}},
                      NoRecordCase{"no_entries_800", "H06.25", 800, {.phnum = 0}},
                      NoRecordCase{"cut_in_table_700", "G06.32", 700, {.size = 52 + 40}},
                      NoRecordCase{"no_native_entry_700", "G06.32", 700, {.infoEntries = 0}},
                      NoRecordCase{
                          "record_beyond_end_800", "H06.25", 800, {.infoOffset = 1U << 20}}),
    [](const ::testing::TestParamInfo<NoRecordCase>& param) { return param.param.label; });

}  // namespace
}  // namespace corveld
