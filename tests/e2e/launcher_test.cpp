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
                      LauncherCase{"too_long", "--system @GOOD \"$(printf 'x%.0s' $(seq 600))\"",
                                   "corveld: parameter text too long"},
                      LauncherCase{"bad_out_name", "--system @GOOD '/OUT $bad..name/' x",
                                   "corveld: not a valid Guardian file name for /OUT"},
                      LauncherCase{"jobs_zero", "--system @GOOD --jobs 0 x",
                                   "corveld: --jobs needs a number from 1 to 256"},
                      LauncherCase{"jobs_not_a_number", "--system @GOOD --jobs=4x x",
                                   "corveld: --jobs needs a number"}),
    [](const ::testing::TestParamInfo<LauncherCase>& param) { return param.param.name; });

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
