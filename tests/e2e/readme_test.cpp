// Every report that README.md shows, run as the README shows it on the sample
// system and compared with the README's text byte for byte, so that the
// README cannot drift from what corveld prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace corveld::testing {
namespace {

namespace fs = std::filesystem;

// A command of an example (after its "$ ") and the text the README shows
// below it.
struct Step {
  std::string command;
  std::string output;
};
using Example = std::vector<Step>;

constexpr std::string_view kProgram = "build/corveld";
constexpr std::string_view kSampleSystem = "build/sample-system";

// The examples of the README: the fenced blocks whose first line runs
// build/corveld.
std::vector<Example> readme_examples(std::string_view readme) {
  std::vector<Example> examples;
  std::vector<std::string> block;
  bool inBlock = false;
  while (!readme.empty()) {
    const std::size_t newline = readme.find('\n');
    const std::string_view line = readme.substr(0, newline);
    readme.remove_prefix(newline == std::string_view::npos ? readme.size() : newline + 1);
    if (!line.starts_with("```")) {
      if (inBlock) block.emplace_back(line);
      continue;
    }
    inBlock = !inBlock;
    if (inBlock || block.empty() || !block[0].starts_with("$ " + std::string(kProgram) + " ")) {
      block.clear();
      continue;
    }
    Example example;
    for (const std::string& text : block) {
      if (text.starts_with("$ ")) {
        example.push_back(Step{text.substr(2), {}});
      } else {
        example.back().output += text + "\n";
      }
    }
    examples.push_back(example);
    block.clear();
  }
  return examples;
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

TEST(ReadmeTest, EveryReportShownIsWhatTheSampleSystemGives) {
  const std::string readme = read_file(fs::path(CORVELD_SOURCE_DIR) / "README.md");
  const std::vector<Example> examples = readme_examples(readme);
  ASSERT_FALSE(examples.empty());
  // The first report shows the banner; the others start at the blank line
  // below it.
  const std::string& first = examples[0][0].output;
  ASSERT_TRUE(first.starts_with("CORVELD (403)")) << first;
  const std::string banner = first.substr(0, first.find('\n', first.find('\n') + 1) + 1);

  const fs::path sample = fs::path(CORVELD_BINARY).parent_path() / "sample-system";
  for (const Example& example : examples) {
    SCOPED_TRACE(example[0].command);
    // An example that writes into the image runs on a copy of it, so that
    // the sample system stays as it was; the copy stands in for it by name
    // and as the default system.
    TempDir dir;
    fs::path image = sample;
    std::string environment = "unset CORVELD_SYSTEM; ";
    const bool writes = std::any_of(example.begin(), example.end(), [](const Step& step) {
      return step.command.find("/OUT ") != std::string::npos;
    });
    if (writes) {
      image = dir.path() / "sample-system";
      fs::copy(sample, image, fs::copy_options::recursive);
      fs::remove(image / "G" / "data" / "rpt" / "libs,101");  // the first run creates it
      environment = "CORVELD_SYSTEM=" + shell_quote(image.string()) + "; export CORVELD_SYSTEM; ";
    }
    for (const Step& step : example) {
      std::string command = step.command;
      replace_all(command, kSampleSystem, shell_quote(image.string()));
      replace_all(command, kProgram, shell_quote(CORVELD_BINARY));
      const CommandResult result = run_command(environment + command);
      EXPECT_EQ(result.status, 0) << step.command;
      EXPECT_EQ(result.err, "") << step.command;
      const bool withoutBanner =
          step.command.starts_with(kProgram) && step.output.starts_with("\n");
      EXPECT_EQ(result.out, withoutBanner ? banner + step.output : step.output) << step.command;
    }
  }
}

}  // namespace
}  // namespace corveld::testing
