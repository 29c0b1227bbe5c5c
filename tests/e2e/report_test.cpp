// Whole runs of corveld on small system images, compared byte for byte with the
// expected reports in tests/e2e/data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/same_with_workers.h"

namespace corveld::testing {
namespace {

using tools::ImageWriter;
using tools::internal_local_name;
using tools::internal_network_name;
using tools::make_file100;
using tools::make_file700;
using tools::make_file800;

// Kept equal to the node number that conf gives \PROD on its remote line; A100REM's network
// library name is built with it.
constexpr std::uint8_t kProd = 17;

// The image's configuration: node \SYS1 with number 1, the given OS string (the banner test shows
// it after "running NSK"), a default subvolume and one remote node.
std::string conf(std::string_view os) {
  return "node = \\SYS1\nnumber = 1\nos = " + std::string(os) +
         "\ndefault = $SYSTEM.SYSTEM\nremote = \\PROD 17\n";
}

// Programs of every kind in $DATA.APPS, their libraries in $ZRN1.LIB and on
// \PROD, and ordinary files beside them.
void write_programs(const ImageWriter& image, std::string_view os) {
  // One non-executable library of each code, 100, 700 and 800, on the local $ZRN1.LIB, and one
  // more on \PROD.
  image.conf(conf(os));
  image.file("$ZRN1.LIB.TNSLIB", 100, make_file100({.executable = false}));
  image.file("$ZRN1.LIB.ZLIB700", 700, make_file700({.executable = false}));
  image.file("$ZRN1.LIB.ZLIB800", 800, make_file800({.executable = false}));
  image.file("\\PROD.$ZRN1.LIB.PRODLIB", 800, make_file800({.executable = false}));

  // The code-100 programs name their library by an internal name built with internal_local_name or
  // internal_network_name. The codes 700 and 800 take the name as plain text.
  image.file("$DATA.APPS.A100LIB", 100,
             make_file100({.libName = internal_local_name("$ZRN1.LIB.TNSLIB")}));
  // The library named here is never written to the image.
  image.file("$DATA.APPS.A100MIS", 100,
             make_file100({.libName = internal_local_name("$ZRN1.LIB.NOSUCH")}));
  image.file("$DATA.APPS.A100REM", 100,
             make_file100({.libName = internal_network_name(kProd, "$ZRN1.LIB.PRODLIB")}));
  image.file("$DATA.APPS.A100NOL", 100, make_file100({}));
  image.file(
      "$DATA.APPS.A100NEX", 100,
      make_file100({.executable = false, .libName = internal_local_name("$ZRN1.LIB.TNSLIB")}));
  image.file("$DATA.APPS.B700LIB", 700, make_file700({.libName = "$ZRN1.LIB.ZLIB700"}));
  image.file("$DATA.APPS.B700MIS", 700, make_file700({.libName = "$ZRN1.LIB.GONE700"}));
  image.file("$DATA.APPS.B700NOL", 700, make_file700({}));
  image.file("$DATA.APPS.C800LIB", 800, make_file800({.libName = "$ZRN1.LIB.ZLIB800"}));
  // A lower-case name of a library that is not in the image.
  image.file("$DATA.APPS.C800MIS", 800, make_file800({.libName = "$zrn1.lib.gone800"}));
  image.file("$DATA.APPS.C800REM", 800, make_file800({.libName = "\\PROD.$ZRN1.LIB.PRODLIB"}));
  image.file("$DATA.APPS.C800NOL", 800, make_file800({}));
  image.file("$DATA.APPS.C800NEX", 800,
             make_file800({.executable = false, .libName = "$ZRN1.LIB.ZLIB800"}));
  // Two files that are not programs, with codes 0 and 101, sit in the same subvolume as the
  // programs.
  image.file("$DATA.APPS.DATA", 0, std::string_view("records"));
  image.file("$DATA.APPS.SOURCE", 101, std::string_view("text\n"));

  // $DATA.OK holds only programs whose libraries exist, for the showmissing_all_present and
  // leading_comma cases.
  image.file("$DATA.OK.P100", 100,
             make_file100({.libName = internal_local_name("$ZRN1.LIB.TNSLIB")}));
  image.file("$DATA.OK.P800", 800, make_file800({.libName = "$ZRN1.LIB.ZLIB800"}));

  // Programs without a library, the only ones the no_libraries case selects.
  image.file("$SYSTEM.SYS01.NOLIB1", 100, make_file100({}));
  image.file("$SYSTEM.SYS01.NOLIB2", 800, make_file800({}));

  // Files that cannot be inspected.
  image.file("$DATA.BAD.SHORT", 100, make_file100({.size = 511}));
  // A code-800 body stored under code 100.
  image.file("$DATA.BAD.ELF100", 100, make_file800({}));
  // An internal name with its first four bytes set and the rest zero, stored as a code-100
  // program's library name.
  tools::InternalName pak{};
  pak[0] = 'P';
  pak[1] = 'K';
  pak[2] = 3;
  pak[3] = 4;
  image.file("$DATA.BAD.PAK", 100, make_file100({.libName = pak}));
  image.file("$DATA.BAD.NOTELF7", 700, std::string_view("not an object file"));
  image.file("$DATA.BAD.NOTELF8", 800, std::string_view("not an object file"));
}

// One parameterised run. Its words are passed after the options that run_corveld adds, and its
// name picks the expected report in tests/e2e/data.
struct ReportCase {
  std::string name;  // also the expected report's file name
  std::string os;
  std::vector<std::string> words;
};

// Standard error of a case: empty but for a hint.
std::string expected_err(const ReportCase& c) {
  // Only these two cases write to standard error. Every other case must leave it empty.
  if (c.name == "no_match") return "corveld: no file matches \\SYS1.$DATA.NOSUCH.*\n";
  if (c.name != "unresolvable_template") return "";
  return "corveld: the program file template \"$data.apps.*.*.*\" cannot be resolved (error 13, "
         "not a valid file-name template); no file was searched\n";
}

// Lets gtest print a failing parameter as its name rather than as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.name;
}

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

// Each case builds its own image in a fresh directory, so no case sees files that another one
// wrote. Every case, even no_match, must exit with status 0.
TEST_P(ReportTest, WholeReportAsExpected) {
  const ReportCase& c = GetParam();
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  write_programs(image, c.os);
  const CommandResult result = run_corveld(image.root(), c.words);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, expected_err(c));
  EXPECT_EQ(result.out, expected_report(c.name, result.out));
}

// 40 bytes: the first 36 select the local libraries, the last four nothing.
const std::string k40 = "$ZRN1.LIB." + std::string(26, '*') + "NOPE";

// Each name here needs a report file of the same name in the data directory. It also becomes the
// test's name, so it must stay unique and made only of letters, digits and underscores, as gtest
// requires.
const ReportCase kReportCases[] = {
    ReportCase{"every_line", "H06.25", {"$data.apps.*"}},
    ReportCase{"lib_local_volume", "H06.25", {"$data.apps.*,LIB $zrn1.*.*"}},
    ReportCase{"lib_any_node", "H06.25", {"$data.apps.*,LIB \\*.$*.*.*"}},
    ReportCase{"lib_full_name", "H06.25", {"$data.apps.*", "LIB", "\\SYS1.$ZRN1.LIB.TNSLIB"}},
    ReportCase{"lib_matches_nothing", "H06.25", {"$data.apps.*,LIB $nowhere.*.*"}},
    ReportCase{"showall", "H06.25", {"$data.apps.*", "LIB", "$zrn1.lib.tnslib", "SHOWALL"}},
    ReportCase{"showall_without_lib", "H06.25", {"$data.apps.*,SHOWALL"}},
    ReportCase{"showmissing", "H06.25", {"$data.apps.*,showmissing"}},
    ReportCase{"showmissing_all_present", "H06.25", {"$data.ok.*", "SHOWMISSING"}},
    ReportCase{"mixed_case_keywords",
               "H06.25",
               {"$data.apps.*", "Lib", "$ZRN1.*.*", "ShowAll", "sHoWmIsSiNg"}},
    ReportCase{"lib_template_cut", "H06.25", {"$data.apps.*", "LIB", k40}},
    ReportCase{"no_match", "H06.25", {"$data.nosuch.*"}},
    ReportCase{"no_libraries", "H06.25", {"$system.sys01.*"}},
    ReportCase{"damaged_files", "H06.25", {"$data.bad.*"}},
    ReportCase{"damaged_files_g_series", "G06.32", {"$data.bad.*"}},
    ReportCase{"g_series", "G06.32", {"$data.apps.*"}},
    ReportCase{"g_series_with_lib", "G06.32", {"$data.apps.*,LIB $zrn1.*.*"}},
    ReportCase{"unresolvable_template", "H06.25", {"$data.apps.*.*.*"}},
    // Only an empty text means no template: a leading comma is a gap.
    ReportCase{"leading_comma", "H06.25", {",$data.ok.*"}}};

// Gives each instance its case name instead of a number.
std::string case_name(const ::testing::TestParamInfo<ReportCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Runs, ReportTest, ::testing::ValuesIn(kReportCases), case_name);

// The read-ahead's workers change nothing a run gives: every case above, and
// the sample system with and without its options, in every format, with the
// libraries looked up (--explain) as well.
class WorkersTest : public ::testing::TestWithParam<ReportCase> {};

// Runs the same words with --explain, so that library lookups are compared too. The comparison
// itself is left to expect_same_with_and_without_workers.
TEST_P(WorkersTest, SameBytesWithAndWithoutWorkers) {
  const ReportCase& c = GetParam();
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  write_programs(image, c.os);
  expect_same_with_and_without_workers(image.root(), {"--explain"}, c.words);
}

INSTANTIATE_TEST_SUITE_P(Runs, WorkersTest, ::testing::ValuesIn(kReportCases), case_name);

// The sample system that the build places beside the binary, the same one the README examples use.
TEST(WorkersTest, SameBytesOnTheSampleSystem) {
  const std::filesystem::path sample =
      std::filesystem::path(CORVELD_BINARY).parent_path() / "sample-system";
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> words;
  };
  // Each case pairs options with words. Between them they cover the explain, infer-codes, fail-on
  // and volume options and the LIB, SHOWALL and SHOWMISSING keywords.
  const Case cases[] = {
      {{}, {"$*.*.*"}},
      {{"--explain"}, {"$*.*.*,SHOWMISSING"}},
      {{"--explain", "--infer-codes"}, {"$*.*.*,LIB $zrn1.*.*,SHOWALL"}},
      {{"--fail-on", "any", "--volume", "$SYSTEM.SYSTEM"}, {"*,LIB \\*.$*.*.*"}},
  };
  for (const Case& c : cases) {
    // The trace names both options and words, because the cases share this one loop.
    SCOPED_TRACE(::testing::PrintToString(c.options) + ::testing::PrintToString(c.words));
    expect_same_with_and_without_workers(sample, c.options, c.words);
  }
}

// Parameters that are no option end the run after the banner, whatever the
// reason: all give the same report.
TEST(IllegalParameter, EndsAfterTheBanner) {
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  write_programs(image, "H06.25");
  // The fiftieth word, the last one the parameter text holds, is read too.
  std::vector<std::string> fifty{"$data.apps.*"};
  fifty.insert(fifty.end(), 48, "SHOWALL");
  fifty.emplace_back("stray");
  // Each list has a different fault: LIB with nothing after it, an unknown keyword, a stray word,
  // LIB at the end after SHOWALL, and a stray fiftieth word. All must give the same
  // illegal_parameter report.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"$data.apps.*,LIB"},
                                                {"$data.apps.*", "SHOWALLX"},
                                                {"$data.apps.*", "stray"},
                                                {"$data.apps.*,SHOWALL,LIB"},
                                                fifty}) {
    const CommandResult result = run_corveld(image.root(), words);
    // An illegal parameter still exits with status 0. The fault shows only in the report.
    EXPECT_EQ(result.status, 0) << words.back();
    EXPECT_EQ(result.out, expected_report("illegal_parameter", result.out)) << words.back();
  }
}

// No words at all. The image holds only its configuration, because no file is searched.
TEST(NoParameter, WritesTheUsageWithoutBanner) {
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  image.conf(conf("H06.25"));
  const CommandResult result = run_corveld(image.root(), {});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expected_report("no_parameter", result.out));
}

TEST(BannerLine, ShowsNodeAndVersion) {
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  image.conf(conf("H06.25"));
  const CommandResult result = run_corveld(image.root(), {"$data.*.*"});
  const std::string first = result.out.substr(0, result.out.find('\n'));
  // The release text is fixed. Only the node and the OS string come from the image.
  EXPECT_EQ(first, "CORVELD (403) - K5830M11 - (21Sep2010)   System \\SYS1, running NSK H06.25");
  // The expected line is exactly 73 characters, so any change in padding or width fails here.
  EXPECT_EQ(first.size(), 73u);
}

// Counters are shown in full: 10,000 programs give five-digit counts.
TEST(Statistics, FiveDigitCounts) {
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  image.conf(conf("H06.25"));
  image.file("$ZRN1.LIB.TNSLIB", 100, make_file100({.executable = false}));
  const tools::Bytes program = make_file100({.libName = internal_local_name("$ZRN1.LIB.TNSLIB")});
  // The programs are spread over ten subvolumes by n / 1000. For example, n = 4321 gives
  // $DATA.S4.P4321. All of them share one body that names the existing TNSLIB.
  for (int n = 0; n < 10000; ++n) {
    image.file("$DATA.S" + std::to_string(n / 1000) + ".P" + std::to_string(n), 100, program);
  }
  // LIB and SHOWMISSING bring in the library lines. The counts that reach 10,000 must appear in
  // full.
  const CommandResult result =
      run_corveld(image.root(), {"$data.*.*", "LIB", "$zrn1.*.*", "SHOWMISSING"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expected_report("five_digit_counts", result.out));
}

}  // namespace
}  // namespace corveld::testing
