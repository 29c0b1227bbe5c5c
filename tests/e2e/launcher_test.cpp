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
  auto with_paths = [&](std::string text) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"@BAD", image.root().string()},
                            {"@GOOD", good.root().string()}}) {
      if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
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
        LauncherCase{"too_long", "--system @GOOD \"$(printf 'x%.0s' $(seq 600))\"",
                     "corveld: parameter text too long: 600 bytes, at most 529 fit the startup "
                     "message\n"},
        LauncherCase{"bad_out_name", "--system @GOOD '/OUT $bad..name/' x",
                     "corveld: not a valid Guardian file name for /OUT: $bad..name\n"}),
    [](const ::testing::TestParamInfo<LauncherCase>& param) { return param.param.name; });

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
