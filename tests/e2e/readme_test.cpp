// Every report that README.md shows, run as the README shows it on the sample
// system and compared with the README's text byte for byte, so that the
// README cannot drift from what corveld prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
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

// The examples of the README: the fenced blocks whose commands (the lines
// after "$ ") run build/corveld; the first may prepare for it (a copy of the
// sample system).
std::vector<Example> readme_examples(std::string_view readme) {
  std::vector<Example> examples;
  std::vector<std::string> block;
  bool inBlock = false;
  const std::string runs = std::string(kProgram) + " ";
  while (!readme.empty()) {
    const std::size_t newline = readme.find('\n');
    const std::string_view line = readme.substr(0, newline);
    readme.remove_prefix(newline == std::string_view::npos ? readme.size() : newline + 1);
    if (!line.starts_with("```")) {
      if (inBlock) block.emplace_back(line);
      continue;
    }
    inBlock = !inBlock;
    const bool isExample = !block.empty() && block[0].starts_with("$ ") &&
                           std::any_of(block.begin(), block.end(), [&](const std::string& text) {
                             return text.starts_with("$ " + runs);
                           });
    if (inBlock || !isExample) {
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

// Every file under a directory with its size, in order.
std::vector<std::string> tree_listing(const fs::path& root) {
  std::vector<std::string> lines;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    lines.push_back(fs::relative(entry.path(), root).string() + " " +
                    (entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir"));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The entries that are in one listing and not in the other.
std::vector<std::string> changed_entries(const std::vector<std::string>& before,
                                         const std::vector<std::string>& after) {
  std::vector<std::string> changed;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::back_inserter(changed));
  return changed;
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
  const std::vector<std::string> sampleBefore = tree_listing(sample);
  for (const Example& example : examples) {
    SCOPED_TRACE(example[0].command);
    // The steps of an example run in one shell, as a reader types them, so
    // that a variable set by one is there for the next; each step's output
    // and status are kept apart. Temporary files (mktemp) go to a directory
    // of the test's own.
    TempDir dir;
    std::string script =
        "unset CORVELD_SYSTEM; TMPDIR=" + shell_quote(dir.path().string()) + "; export TMPDIR\n";
    for (std::size_t i = 0; i < example.size(); ++i) {
      std::string command = example[i].command;
      replace_all(command, kSampleSystem, shell_quote(sample.string()));
      replace_all(command, kProgram, shell_quote(CORVELD_BINARY));
      const std::string step = shell_quote((dir.path() / std::to_string(i)).string());
      script.append("{ ").append(command).append("\n} >").append(step).append(".out 2>");
      script.append(step).append(".err; echo $? >").append(step).append(".status\n");
    }
    const CommandResult result = run_command(script);
    ASSERT_EQ(result.status, 0) << result.err;
    for (std::size_t i = 0; i < example.size(); ++i) {
      const Step& step = example[i];
      const fs::path base = dir.path() / std::to_string(i);
      EXPECT_EQ(read_file(base.string() + ".status"), "0\n") << step.command;
      EXPECT_EQ(read_file(base.string() + ".err"), "") << step.command;
      const bool withoutBanner =
          step.command.starts_with(kProgram) && step.output.starts_with("\n");
      EXPECT_EQ(read_file(base.string() + ".out"),
                withoutBanner ? banner + step.output : step.output)
          << step.command;
    }
  }
  // No example writes into the build's sample system (an install would ship
  // what it wrote): one that writes works on a copy.
  EXPECT_THAT(changed_entries(sampleBefore, tree_listing(sample)), ::testing::IsEmpty());
}

}  // namespace
}  // namespace corveld::testing
