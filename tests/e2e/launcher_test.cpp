// The launcher's own errors: one message on standard error and exit status 2.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace corveld::testing {
namespace {

struct LauncherCase {
  std::string name;
  std::string arguments;  // shell words after the binary
  std::string errorStart;
};

void PrintTo(const LauncherCase& c, std::ostream* os) {
  *os << c.name;
}

class LauncherErrorTest : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(LauncherErrorTest, OneMessageAndStatusTwo) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\SYS1\nbogus = 1\n");
  tools::ImageWriter good(dir.path() / "good");
  // Earlier reports that --compare refuses.
  tools::write_host_file(dir.path() / "notjson.jsonl", std::string_view("Used Program file\n"));
  tools::write_host_file(dir.path() / "noheader.jsonl",
                         std::string_view("{\"type\":\"summary\"}\n"));
  tools::write_host_file(dir.path() / "v2.jsonl",
                         std::string_view("{\"type\":\"header\",\"schema_version\":\"2.0\"}\n"));
  std::string arguments = GetParam().arguments;
  for (auto [from, to] : {std::pair<std::string, std::string>{"@BAD", image.root().string()},
                          {"@GOOD", good.root().string()},
                          {"@DIR", dir.path().string()}}) {
    for (auto at = arguments.find(from); at != std::string::npos; at = arguments.find(from))
      arguments.replace(at, from.size(), to);
  }
  const CommandResult result = run_command(shell_quote(CORVELD_BINARY) + " " + arguments);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  std::string errorStart = GetParam().errorStart;
  if (auto at = errorStart.find("@DIR"); at != std::string::npos)
    errorStart.replace(at, 4, dir.path().string());
  EXPECT_TRUE(result.err.starts_with(errorStart)) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LauncherErrorTest,
    ::testing::Values(
        LauncherCase{"unknown_option", "--bogus x", "corveld: unknown option --bogus"},
        LauncherCase{"missing_image", "--system /nonexistent/image x", "corveld: "},
        LauncherCase{"bad_conf", "--system @BAD x", "corveld: "},
        LauncherCase{"too_long", "--system @GOOD \"$(printf 'x%.0s' $(seq 600))\"",
                     "corveld: parameter text too long"},
        LauncherCase{"bad_out_name", "--system @GOOD '/OUT $bad..name/' x",
                     "corveld: not a valid Guardian file name for /OUT"},
        LauncherCase{"unknown_format", "--system @GOOD --format xml x",
                     "corveld: unknown format 'xml'"},
        LauncherCase{"empty_file_name", "--system @GOOD --format jsonl= x",
                     "corveld: --format jsonl= names no file"},
        LauncherCase{"text_to_a_file", "--system @GOOD --format text=@DIR/t x",
                     "corveld: --format text takes no file"},
        LauncherCase{"file_not_creatable", "--system @GOOD --format csv=@DIR/no/such/dir/r.csv x",
                     "corveld: cannot create @DIR/no/such/dir/r.csv"},
        LauncherCase{"two_to_the_report_place", "--system @GOOD --format csv --format jsonl x",
                     "corveld: --format csv and --format jsonl both go to standard output"},
        LauncherCase{"text_and_jsonl_to_out",
                     "--system @GOOD --format jsonl --format text '/OUT $A.B.C/' x",
                     "corveld: --format jsonl and --format text both go to the /OUT file"},
        LauncherCase{
            "two_to_one_file",
            "--system @GOOD --format jsonl=@DIR/r --format csv=@DIR/../$(basename @DIR)/r x",
            "corveld: two formats to one file"},
        LauncherCase{"unknown_fail_on", "--system @GOOD --fail-on missing,absent x",
                     "corveld: unknown kind 'absent' for --fail-on"},
        LauncherCase{"changed_without_compare", "--system @GOOD --fail-on changed x",
                     "corveld: --fail-on changed needs --compare"},
        LauncherCase{"compare_missing", "--system @GOOD --compare @DIR/none.jsonl x",
                     "corveld: cannot read the --compare file @DIR/none.jsonl"},
        LauncherCase{"compare_not_json", "--system @GOOD --compare @DIR/notjson.jsonl x",
                     "corveld: @DIR/notjson.jsonl:1: not a JSON object"},
        LauncherCase{"compare_no_header", "--system @GOOD --compare @DIR/noheader.jsonl x",
                     "corveld: @DIR/noheader.jsonl:1: not a corveld JSON Lines report"},
        LauncherCase{"compare_other_major", "--system @GOOD --compare @DIR/v2.jsonl x",
                     "corveld: @DIR/v2.jsonl:1: schema version 2.0"},
        LauncherCase{"format_without_template", "--system @GOOD --format jsonl",
                     "corveld: --format and --compare need a file-name template"},
        LauncherCase{"refused_parameter_text", "--system @GOOD --format jsonl 'x,stray'",
                     "corveld: the parameter text was refused"}),
    [](const ::testing::TestParamInfo<LauncherCase>& param) { return param.param.name; });

// A refused command line truncates no report file, not even one it names.
TEST(LauncherFormats, RefusedCommandLineKeepsEveryFile) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  const auto kept = dir.path() / "kept.jsonl";
  tools::write_host_file(kept, std::string_view("earlier report\n"));
  for (const std::string& rest :
       {std::string("--fail-on bogus"), std::string("--compare ") + shell_quote(kept.string()),
        std::string("--format csv=") + shell_quote(kept.string())}) {
    const CommandResult result = run_command(
        shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root().string()) +
        " --format jsonl=" + shell_quote(kept.string()) + " " + rest + " x");
    EXPECT_EQ(result.status, 2) << rest;
    EXPECT_EQ(read_file(kept), "earlier report\n") << rest;
  }
}

TEST(LauncherConf, BadLineIsNamedInTheMessage) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\SYS1\nbogus = 1\n");
  const CommandResult result = run_corveld(image.root(), {"x"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("system.conf:2"), std::string::npos) << result.err;
}

TEST(LauncherInfo, HelpAndVersion) {
  const CommandResult help = run_command(shell_quote(CORVELD_BINARY) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("'$system.sys*.*,LIB $zrn1.*.*'"), std::string::npos);
  const CommandResult version = run_command(shell_quote(CORVELD_BINARY) + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("corveld ")) << version.out;
}

// A parameter text that exactly fills the startup message is taken.
TEST(LauncherLimits, LongestParameterTextRuns) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  const CommandResult result = run_corveld(image.root(), {std::string(529, 'x')});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.starts_with("CORVELD (403)")) << result.err;
}

}  // namespace
}  // namespace corveld::testing
