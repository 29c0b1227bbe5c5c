// Reading the command line: options anywhere, "--", /OUT in one or more words.
#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launch_error.h"

namespace corveld {
namespace {

CommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "corveld");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLineTest, OptionsStandAnywhereAndTheWordsKeepTheirOrder) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> outName;
    std::vector<std::string> words;
  };
  for (const Case& c : {
           Case{{"$a.b.c", "--system", "img", "LIB", "--jobs=2"}, {}, {"$a.b.c", "LIB"}},
           Case{{"/OUT", "$d.e.f/", "$a.b.c"}, "$d.e.f", {"$a.b.c"}},
           Case{{"/OUT $d.e.f/", "--system", "img", "x"}, "$d.e.f", {"x"}},
           Case{{"--system", "img", "/out", "$d.e.f", "/", "x"}, "$d.e.f", {"x"}},
           Case{{"x", "/OUT $d.e.f/"}, {}, {"x", "/OUT $d.e.f/"}},  // after a word: a word
           Case{{"--", "--system", "-", "y"}, {}, {"--system", "-", "y"}},
           Case{{"--system", "img", "--", "/OUT $d.e.f/", "x"}, "$d.e.f", {"x"}},
       }) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.outName, c.outName) << ::testing::PrintToString(c.args);
    EXPECT_EQ(line.words, c.words) << ::testing::PrintToString(c.args);
  }
  const CommandLine line = parse({"x", "--system=img", "--format", "jsonl=r.jsonl", "--volume",
                                  "$A.B", "--infer-codes", "--fail-on", "missing,remote"});
  EXPECT_EQ(line.system, "img");
  EXPECT_EQ(line.volume, "$A.B");
  ASSERT_EQ(line.outputs.size(), 1u);
  EXPECT_EQ(line.outputs[0].file, "r.jsonl");
  EXPECT_TRUE(line.inferCodes);
  EXPECT_TRUE(line.failOn.missing && line.failOn.remote && !line.failOn.error);
  EXPECT_TRUE(parse({"-h"}).help);
  // A second command line in one process starts afresh.
  EXPECT_EQ(parse({"y"}).words, std::vector<std::string>{"y"});
}

TEST(CommandLineTest, ErrorsNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : {
           Case{{"--bogus", "x"}, "unknown option --bogus (try corveld --help)"},
           Case{{"--help=yes"}, "unknown option --help=yes (try corveld --help)"},
           Case{{"-q"}, "unknown option -q (try corveld --help)"},
           Case{{"x", "--system"}, "--system needs a value"},
           Case{{"/OUT $a.b.c"}, "/OUT has no closing slash"},
           Case{{"/OUT/", "x"}, "/OUT needs a file name"},
           Case{{"--compare", "a", "--compare", "b"}, "--compare is given twice"},
           Case{{"--progress", "\x1b[2J"},
                "--progress takes auto, always or never, not "
                "\"\\x1B[2J\""},
       }) {
    try {
      parse(c.args);
      ADD_FAILURE() << "taken: " << ::testing::PrintToString(c.args);
    } catch (const LaunchError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

// Every option of the table is in the usage text, each once.
TEST(CommandLineTest, UsageNamesEveryOption) {
  const std::string usage = usage_text();
  for (const char* option : {"--system IMAGE", "--volume $VOL.SUBVOL", "--jobs N", "/OUT name/",
                             "--format FORMAT[=FILE]", "--fail-on KINDS", "--compare OLD.jsonl",
                             "--infer-codes", "--progress WHEN", "--help, --version"}) {
    EXPECT_NE(usage.find(std::string("\n  ") + option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace corveld
