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
  std::string arguments = GetParam().arguments;
  for (auto [from, to] : {std::pair<std::string, std::string>{"@BAD", image.root().string()},
                          {"@GOOD", good.root().string()}}) {
    if (auto at = arguments.find(from); at != std::string::npos)
      arguments.replace(at, from.size(), to);
  }
  const CommandResult result = run_command(shell_quote(CORVELD_BINARY) + " " + arguments);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with(GetParam().errorStart)) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LauncherErrorTest,
    ::testing::Values(LauncherCase{"unknown_option", "--bogus x",
                                   "corveld: unknown option --bogus"},
                      LauncherCase{"missing_image", "--system /nonexistent/image x", "corveld: "},
                      LauncherCase{"bad_conf", "--system @BAD x", "corveld: "},
                      LauncherCase{"bad_progress", "--system @GOOD --progress sometimes x",
                                   "corveld: --progress takes auto, always or never, not "
                                   "\"sometimes\""},
                      LauncherCase{"too_long", "--system @GOOD \"$(printf 'x%.0s' $(seq 600))\"",
                                   "corveld: parameter text too long"},
                      LauncherCase{"bad_out_name", "--system @GOOD '/OUT $bad..name/' x",
                                   "corveld: not a valid Guardian file name for /OUT"}),
    [](const ::testing::TestParamInfo<LauncherCase>& param) { return param.param.name; });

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
