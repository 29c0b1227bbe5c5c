// Reading the command line: options anywhere, "--", /OUT in one or more words.
#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launch_error.h"
#include "launcher/sample_path.h"

namespace corveld {
namespace {

// The program name is added as argv[0] and the array ends with a null pointer. The pointers refer
// to the words vector, which lives for the whole call.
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
  // /OUT is an option only before the first plain word: it may span words, be lowercase, or close
  // with a lone "/". After a word it is a word. "--" turns every later word into a plain word, yet
  // /OUT may still come right after it.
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
    EXPECT_EQ(line.options.outName, c.outName) << ::testing::PrintToString(c.args);
    EXPECT_EQ(line.options.words, c.words) << ::testing::PrintToString(c.args);
  }
  // --system=img and --format jsonl=r.jsonl are split at '='. --fail-on takes a comma list, and
  // kinds it does not name stay off.
  const CommandLine line = parse({"x", "--system=img", "--format", "jsonl=r.jsonl", "--volume",
                                  "$A.B", "--infer-codes", "--fail-on", "missing,remote"});
  EXPECT_EQ(line.options.system, "img");
  EXPECT_EQ(line.options.volume, "$A.B");
  ASSERT_EQ(line.options.outputs.size(), 1u);
  EXPECT_EQ(line.options.outputs[0].file, "r.jsonl");
  EXPECT_TRUE(line.options.inferCodes);
  EXPECT_TRUE(line.options.failOn.names(FindingKind::kMissing) &&
              line.options.failOn.names(FindingKind::kRemote) &&
              !line.options.failOn.names(FindingKind::kError));
  EXPECT_TRUE(parse({"-h"}).help);
  EXPECT_TRUE(parse({"-V"}).version);
  EXPECT_EQ(parse({"-j", "3", "x"}).jobs, "3");
  // -j accepts its value attached or as the next word, and keeps it as text.
  EXPECT_EQ(parse({"-j3", "x"}).jobs, "3");
  EXPECT_TRUE(parse({"x", "--quiet"}).options.quiet);
  EXPECT_EQ(parse({"x"}).options.graphDetail, GraphDetail::kAuto);
  EXPECT_EQ(parse({"x", "--graph-detail", "full"}).options.graphDetail, GraphDetail::kFull);
  EXPECT_EQ(parse({"x", "--graph-detail=summary"}).options.graphDetail, GraphDetail::kSummary);
  // A second command line in one process starts afresh.
  EXPECT_EQ(parse({"y"}).options.words, std::vector<std::string>{"y"});
}

// Each bad line must throw LaunchError with exactly this message. A parse that returns is a
// failure. Unprintable bytes in a value, such as ESC, are shown as \x1B.
TEST(CommandLineTest, ErrorsNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : {
           Case{{"--bogus", "x"}, "unknown option --bogus (try corveld --help)"},
           Case{{"--help=yes"}, "unknown option --help=yes (try corveld --help)"},
           Case{{"-q"}, "unknown option -q (try corveld --help)"},
           Case{{"-v", "x"}, "unknown option -v (try corveld --help)"},
           Case{{"x", "-j"}, "-j needs a value"},
           Case{{"x", "--system"}, "--system needs a value"},
           Case{{"/OUT $a.b.c"}, "/OUT has no closing slash"},
           Case{{"/OUT/", "x"}, "/OUT needs a file name"},
           Case{{"--compare", "a", "--compare", "b"}, "--compare is given twice"},
           Case{{"--graph-detail", "Full"},
                "--graph-detail takes auto, full or summary, not \"Full\""},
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

// Every option of the table and every keyword is in the usage text, which
// fits 80 columns.
TEST(CommandLineTest, UsageNamesEveryOptionWithinEightyColumns) {
  const std::string usage = usage_text();
  for (const char* option : {"--system IMAGE", "--volume $VOL.SUBVOL", "-j, --jobs N", "/OUT name/",
                             "--format FORMAT[=FILE]", "--fail-on KINDS", "--compare OLD.jsonl",
                             "--infer-codes", "--progress WHEN", "--quiet", "-h, --help",
                             "-V, --version", "LIB <l-template>", "SHOWMISSING", "SHOWALL"}) {
    // Each option must begin a line indented by two blanks, not merely appear somewhere in the
    // text.
    EXPECT_NE(usage.find(std::string("\n  ") + option), std::string::npos) << option;
  }
  // The schema's path is the one line that may be wider: it is where the
  // program happens to be installed, and a path cannot be broken.
  const std::string schemaPath = report_schema_path();
  std::size_t start = 0;
  // The loop also visits a last line that has no newline, and stops only after that one.
  for (std::size_t end = usage.find('\n', start);; start = end + 1, end = usage.find('\n', start)) {
    const std::string line = usage.substr(start, end == std::string::npos ? end : end - start);
    const std::size_t text = line.find_first_not_of(' ');
    // A line is exempt only if its text, after the leading blanks, is exactly the schema path.
    if (text == std::string::npos || line.compare(text, std::string::npos, schemaPath) != 0) {
      EXPECT_LE(line.size(), 80u) << line;
    }
    if (end == std::string::npos) break;
  }
}

// A help line too wide is broken at its last blank that fits and goes on
// under its own text, or under the text of a list item; no word is cut.
TEST(CommandLineTest, UsageBreaksLongLinesBetweenWords) {
  const std::string usage = usage_text();
  for (const char* block : {
           "  --follow-outside   follow symbolic links of the image that lead out of it (an\n"
           "                     image assembled from links to other disks); without it they\n"
           "                     are absent, and the run names them\n",
           "                       jsonl         JSON Lines: a header, a record per program\n"
           "                                     file, a summary\n",
       }) {
    // The blocks are matched whole, so the break points and the hanging indents are checked
    // exactly.
    EXPECT_NE(usage.find(block), std::string::npos) << block << "in\n" << usage;
  }
}

}  // namespace
}  // namespace corveld
