// Hints on standard error for what the report leaves unexplained, and codes
// inferred for copies of a system that lost their ",code" labels. The report
// on standard output stays as it is.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/e2e_support.h"
#include "tests/support/same_with_workers.h"

namespace corveld::testing {
namespace {

using tools::ImageWriter;

constexpr std::string_view kCodeHint =
    "corveld: none of the 9 disk files found has code 100, 700 or 800: files copied without "
    "their \",code\" labels have code 0 and are passed over; copy them with their labels "
    "(name,800), or let --infer-codes give program files their codes\n";

// Programs of all three codes with their libraries, each file labelled with
// its code or, for a copy made with ordinary tools, without a label.
void write_system(const ImageWriter& image, std::string_view os, bool labelled) {
  auto code = [labelled](int c) { return labelled ? c : 0; };
  image.conf("node = \\SYS1\nos = " + std::string(os) + "\n");
  image.file("$ZRN1.LIB.TNSLIB", code(100), tools::make_file100({.executable = false}));
  image.file("$ZRN1.LIB.ZLIB700", code(700), tools::make_file700({.executable = false}));
  image.file("$ZRN1.LIB.ZLIB800", code(800), tools::make_file800({.executable = false}));
  image.file("$DATA.APPS.A100LIB", code(100),
             tools::make_file100({.libName = tools::internal_local_name("$ZRN1.LIB.TNSLIB")}));
  image.file("$DATA.APPS.B700LIB", code(700),
             tools::make_file700({.libName = "$ZRN1.LIB.ZLIB700"}));
  image.file("$DATA.APPS.B700MIS", code(700), tools::make_file700({.libName = "$ZRN1.LIB.GONE"}));
  image.file("$DATA.APPS.C800LIB", code(800),
             tools::make_file800({.libName = "$ZRN1.LIB.ZLIB800"}));
  image.file("$DATA.APPS.C800MIS", code(800), tools::make_file800({.libName = "$ZRN1.LIB.GONE"}));
  image.file("$DATA.APPS.TEXT", 0,
             std::string_view("\x7f"
                              "ELF but text"));
}

// The report's lines about native programs (700 and 800) and its native block.
std::string native_lines(const std::string& report) {
  std::istringstream in(report);
  std::string kept;
  bool nativeBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Checked files with code"))
      nativeBlock = line.find("code 100") == std::string::npos;
    if (line.starts_with("$DATA.APPS.B") || line.starts_with("$DATA.APPS.C") || nativeBlock) {
      kept += line + "\n";
    }
  }
  return kept;
}

TEST(UnlabelledCopy, InferredCodesGiveTheNativeLinesOfTheLabelledSystem) {
  for (std::string_view os : {"H06.25", "G06.32"}) {
    SCOPED_TRACE(os);
    TempDir dir;
    ImageWriter labelled(dir.path() / "labelled");
    ImageWriter copy(dir.path() / "copy");
    write_system(labelled, os, true);
    write_system(copy, os, false);
    const std::vector<std::string> words{"$*.*.*"};
    const CommandResult original = run_corveld(labelled.root(), words);
    const CommandResult plain = run_corveld(copy.root(), words);
    const CommandResult inferred = run_corveld(copy.root(), {"--infer-codes", "$*.*.*"});

    ASSERT_EQ(original.err, "");
    const std::string native = native_lines(original.out);
    ASSERT_NE(native.find("->  $ZRN1.LIB.GONE  * WARNING"), std::string::npos) << original.out;
    EXPECT_EQ(native_lines(inferred.out), native) << inferred.out;
    // The two code 100 files and the text stay code 0, and standard error
    // says how many.
    EXPECT_EQ(inferred.err,
              "corveld: --infer-codes: 3 files without a \",code\" label stayed code 0 and were "
              "passed over: only an ELF object shows its code (700, 800); a code 100 program "
              "needs its label (name,100)\n");
    EXPECT_EQ(inferred.status, 0);

    // Without the option every file has code 0, and standard error says why,
    // once.
    EXPECT_NE(plain.out.find("*** No object with attached library found"), std::string::npos);
    EXPECT_EQ(plain.err, kCodeHint);
    EXPECT_EQ(plain.status, 0);
  }
}

// Standard output and standard error in one log, a file or a pipe (2>&1):
// the report, written in large pieces, comes whole before the hint, as it
// did with a write per line.
TEST(UnlabelledCopy, HintFollowsTheWholeReportInOneLog) {
  TempDir dir;
  ImageWriter copy(dir.path() / "copy");
  write_system(copy, "H06.25", false);
  const CommandResult apart = run_corveld(copy.root(), {"$*.*.*"});
  ASSERT_EQ(apart.err, kCodeHint);
  const std::string run =
      shell_quote(CORVELD_BINARY) + " --system " + shell_quote(copy.root().string()) + " '$*.*.*'";
  const std::string log = (dir.path() / "log").string();
  for (const std::string& command :
       {run + " >" + shell_quote(log) + " 2>&1; cat " + shell_quote(log), run + " 2>&1 | cat"}) {
    SCOPED_TRACE(command);
    const CommandResult both = run_command("sh -c " + shell_quote(command));
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, apart.out + apart.err);
  }
}

// Codes inferred from contents that the workers read ahead, and the hint
// that counts the files a run found, are those of a run of one job.
TEST(UnlabelledCopy, SameBytesWithAndWithoutWorkers) {
  TempDir dir;
  ImageWriter copy(dir.path() / "copy");
  for (const std::string_view os : {"H06.25", "G06.32"}) {
    SCOPED_TRACE(os);
    write_system(copy, os, false);
    expect_same_with_and_without_workers(copy.root(), {}, {"$*.*.*"});
    expect_same_with_and_without_workers(copy.root(), {"--infer-codes", "--explain"}, {"$*.*.*"});
  }
}

TEST(UnlabelledCopy, NoHintWithoutFilesOrWithProgramFiles) {
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  write_system(image, "H06.25", true);
  image.file("$DATA.EMPTY.DATA", 0, std::string_view("records"));
  image.dir("$DATA.NONE");
  struct Case {
    std::string words;
    std::string err;
  };
  for (const Case& c : {
           Case{"$data.none.*", "corveld: no file matches \\SYS1.$DATA.NONE.*\n"},
           Case{"$data.apps.*", ""},
           Case{"$data.empty.*",
                "corveld: none of the 1 disk files found has code 100, 700 or 800: files copied "
                "without their \",code\" labels have code 0 and are passed over; copy them with "
                "their labels (name,800), or let --infer-codes give program files their codes\n"},
       }) {
    EXPECT_EQ(run_corveld(image.root(), {c.words}).err, c.err) << c.words;
  }
}

// A template that a shell emptied of its $... in double quotes ("$*.*.*"
// arrives as ".*.*"): the report is that of any template that cannot be
// resolved, and standard error says what may have happened.
TEST(TemplateHint, QuotesTheTemplateAndSuspectsTheShell) {
  TempDir dir;
  ImageWriter image(dir.path() / "image");
  write_system(image, "H06.25", true);
  for (const std::string mangled : {".*.*", ".apps.*,LIB .lib.*"}) {
    const CommandResult result = run_corveld(image.root(), {mangled});
    EXPECT_EQ(result.status, 0);
    const std::size_t comma = mangled.find(',');
    const std::string quoted = mangled.substr(0, comma);
    const std::string rest = comma == std::string::npos ? "" : mangled.substr(comma);
    EXPECT_EQ(result.out, run_corveld(image.root(), {"$data.apps.*.*.*" + rest}).out);
    EXPECT_EQ(result.err, "corveld: the program file template \"" + quoted +
                              "\" cannot be resolved (error 13, not a valid file-name template); "
                              "no file was searched; a shell may have taken a $... out of a "
                              "template in double quotes: put it in single quotes, as in corveld "
                              "'$*.*.*'\n");
  }
  // A template that resolves, or no template at all, gets no hint.
  for (const std::string fine : {"$data.apps.*", ""}) {
    EXPECT_EQ(run_corveld(image.root(), {fine}).err, "") << fine;
  }
}

}  // namespace
}  // namespace corveld::testing
