// The launcher's own errors: one message on standard error and exit status 2.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace corveld::testing {
namespace {

struct LauncherCase {
  std::string name;
  std::string arguments;  // shell words after the binary
  std::string message;    // all of standard error
};

void PrintTo(const LauncherCase& c, std::ostream* os) {
  *os << c.name;
}

class LauncherErrorTest : public ::testing::TestWithParam<LauncherCase> {};

// Arguments and messages name the images as @BAD (a system.conf with an
// unknown key) and @GOOD.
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
  auto with_paths = [&](std::string text) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"@BAD", image.root().string()},
                            {"@GOOD", good.root().string()},
                            {"@DIR", dir.path().string()}}) {
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from)) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  };
  const CommandResult result =
      run_command(shell_quote(CORVELD_BINARY) + " " + with_paths(GetParam().arguments));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, with_paths(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LauncherErrorTest,
    ::testing::Values(
        LauncherCase{"unknown_option", "--bogus x",
                     "corveld: unknown option --bogus (try corveld --help)\n"},
        LauncherCase{"missing_image", "--system /nonexistent/image x",
                     "corveld: /nonexistent/image: cannot open the system image: No such file or "
                     "directory\n"},
        LauncherCase{"bad_conf", "--system @BAD x",
                     "corveld: @BAD/system.conf:2: unknown key: bogus = 1\n"},
        LauncherCase{"bad_progress", "--system @GOOD --progress sometimes x",
                     "corveld: --progress takes auto, always or never, not \"sometimes\"\n"},
        LauncherCase{"too_long", "--system @GOOD \"$(printf 'x%.0s' $(seq 600))\"",
                     "corveld: parameter text too long: 600 bytes, at most 529 fit the startup "
                     "message\n"},
        LauncherCase{"bad_out_name", "--system @GOOD '/OUT $bad..name/' x",
                     "corveld: not a valid Guardian file name for /OUT: $bad..name\n"},
        LauncherCase{
            "unknown_format", "--system @GOOD --format xml x",
            "corveld: unknown format 'xml' for --format (text, jsonl, csv or cyclonedx)\n"},
        LauncherCase{"unknown_version", "--system @GOOD --format cyclonedx@1.4 x",
                     "corveld: --format cyclonedx has no version '1.4' (versions: 1.6, 1.5)\n"},
        LauncherCase{"empty_file_name", "--system @GOOD --format jsonl= x",
                     "corveld: --format jsonl= names no file\n"},
        LauncherCase{
            "text_to_a_file", "--system @GOOD --format text=@DIR/t x",
            "corveld: --format text takes no file: the text report goes to standard output or the "
            "/OUT file\n"},
        LauncherCase{
            "file_not_creatable", "--system @GOOD --format csv=@DIR/no/such/dir/r.csv x",
            "corveld: cannot create @DIR/no/such/dir/r.csv for --format csv: No such file or "
            "directory\n"},
        LauncherCase{
            "two_to_the_report_place", "--system @GOOD --format csv --format jsonl x",
            "corveld: --format csv and --format jsonl both go to standard output; give one of "
            "them =FILE\n"},
        LauncherCase{
            "text_and_jsonl_to_out", "--system @GOOD --format jsonl --format text '/OUT $A.B.C/' x",
            "corveld: --format jsonl and --format text both go to the /OUT file; give one of "
            "them =FILE\n"},
        LauncherCase{"two_to_one_file",
                     "--system @GOOD --format jsonl=@DIR/r --format csv=@DIR/./r x",
                     "corveld: two formats to one file: @DIR/./r\n"},
        LauncherCase{"unknown_fail_on", "--system @GOOD --fail-on missing,absent x",
                     "corveld: unknown kind 'absent' for --fail-on (missing, remote, error, "
                     "changed, any)\n"},
        LauncherCase{"changed_without_compare", "--system @GOOD --fail-on changed x",
                     "corveld: --fail-on changed needs --compare OLD.jsonl\n"},
        LauncherCase{
            "compare_missing", "--system @GOOD --compare @DIR/none.jsonl x",
            "corveld: cannot read the --compare file @DIR/none.jsonl: No such file or directory\n"},
        LauncherCase{
            "compare_not_json", "--system @GOOD --compare @DIR/notjson.jsonl x",
            "corveld: @DIR/notjson.jsonl:1: not a JSON object: not a corveld JSON Lines report\n"},
        LauncherCase{
            "compare_no_header", "--system @GOOD --compare @DIR/noheader.jsonl x",
            "corveld: @DIR/noheader.jsonl:1: not a corveld JSON Lines report (no header record)\n"},
        LauncherCase{"compare_other_major", "--system @GOOD --compare @DIR/v2.jsonl x",
                     "corveld: @DIR/v2.jsonl:1: schema version 2.0, this corveld reads 1.x\n"},
        LauncherCase{"format_without_template", "--system @GOOD --format jsonl",
                     "corveld: --format and --compare need a file-name template\n"},
        LauncherCase{
            "refused_parameter_text", "--system @GOOD --format jsonl 'x,stray'",
            "corveld: the parameter text was refused (see the usage); nothing was scanned\n"},
        LauncherCase{"repeated_out", "--system @GOOD '/OUT $DATA.A.ONE/' '/OUT $DATA.A.TWO/' x",
                     "corveld: /OUT given twice: the report has one OUT file\n"},
        LauncherCase{"out_on_node_without_number", "--system @GOOD '/OUT \\OTHER.$DATA.A.B/' x",
                     "corveld: /OUT \\OTHER.$DATA.A.B: node \\OTHER has no number "
                     "in system.conf, so its files cannot be named in internal "
                     "form\n"},
        LauncherCase{"jobs_zero", "--system @GOOD --jobs 0 x",
                     "corveld: --jobs needs a number from 1 to 256: 0\n"},
        LauncherCase{"jobs_not_a_number", "--system @GOOD --jobs=4x x",
                     "corveld: --jobs needs a number from 1 to 256: 4x\n"}),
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

TEST(LauncherJobs, EnvironmentValueIsCheckedAndTheOptionWins) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  const std::string run = shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root());
  const CommandResult bad = run_command("CORVELD_JOBS=many " + run + " x");
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with("corveld: CORVELD_JOBS needs a number from 1 to 256")) << bad.err;
  const CommandResult overridden = run_command("CORVELD_JOBS=many " + run + " --jobs 3 x");
  EXPECT_EQ(overridden.status, 0) << overridden.err;
}

TEST(LauncherConf, BadLineIsNamedInTheMessage) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\SYS1\n# a comment\n  bogus = 1  # and another\n");
  const CommandResult result = run_corveld(image.root(), {"x"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "corveld: " + (image.root() / "system.conf").string() +
                            ":3: unknown key:   bogus = 1  # and another\n");
}

// CORVELD_SYSTEM names the image when --system does not; --system wins.
TEST(LauncherEnvironment, CorveldSystemNamesTheImage) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\ENV1\n");
  tools::ImageWriter other(dir.path() / "other");
  other.conf("node = \\OPT1\n");
  const std::string missing = (dir.path() / "missing").string();
  const std::string program = shell_quote(CORVELD_BINARY);
  auto with_variable = [&](const std::string& value, const std::string& arguments) {
    return run_command("CORVELD_SYSTEM=" + shell_quote(value) + " " + program + " " + arguments);
  };
  auto banner_node = [](const CommandResult& result) {
    const std::size_t at = result.out.find("System \\");
    return at == std::string::npos ? std::string()
                                   : result.out.substr(at + 7, result.out.find(',', at) - at - 7);
  };

  const CommandResult fromVariable = with_variable(image.root().string(), "x");
  EXPECT_EQ(fromVariable.status, 0) << fromVariable.err;
  EXPECT_EQ(banner_node(fromVariable), "\\ENV1");

  const CommandResult missingImage = with_variable(missing, "x");
  EXPECT_EQ(missingImage.status, 2);
  EXPECT_EQ(missingImage.out, "");
  EXPECT_EQ(missingImage.err,
            "corveld: " + missing + ": cannot open the system image: No such file or directory\n");

  const CommandResult optionWins =
      with_variable(missing, "--system " + shell_quote(other.root().string()) + " x");
  EXPECT_EQ(optionWins.status, 0) << optionWins.err;
  EXPECT_EQ(banner_node(optionWins), "\\OPT1");

  // Empty, it names nothing: the sample system is used.
  const CommandResult empty = with_variable("", "x");
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(banner_node(empty), "\\DEMO");
}

TEST(LauncherInfo, HelpAndVersion) {
  const CommandResult help = run_command(shell_quote(CORVELD_BINARY) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("'$system.sys*.*,LIB $zrn1.*.*'"), std::string::npos);
  EXPECT_NE(help.out.find("--volume $VOL.SUBVOL\n"), std::string::npos) << help.out;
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

// Without --system or CORVELD_SYSTEM, the program takes the sample system
// beside itself, wherever it was moved; without one there, a message says so.
TEST(LauncherSampleSystem, FoundBesideTheProgram) {
  TempDir dir;
  const std::filesystem::path program = dir.path() / "corveld";
  std::filesystem::copy_file(CORVELD_BINARY, program);
  const std::string command = "env -u CORVELD_SYSTEM " + shell_quote(program.string()) + " x";

  const CommandResult missing = run_command(command);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "corveld: no system image given (--system IMAGE or CORVELD_SYSTEM), and " +
                dir.path().string() +
                "/../share/corveld/sample-system: cannot open the system image: No such file or "
                "directory\n");

  tools::ImageWriter image(dir.path() / "sample-system");
  image.conf("node = \\BESIDE\n");
  const CommandResult found = run_command(command);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(found.out.starts_with("CORVELD (403) - K5830M11 - (21Sep2010)   System \\BESIDE"))
      << found.out;
}

}  // namespace
}  // namespace corveld::testing
