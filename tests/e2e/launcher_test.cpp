// The launcher's own errors: one message on standard error and exit status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "tests/e2e/e2e_support.h"

namespace corveld::testing {
namespace {

namespace fs = std::filesystem;

// `name` becomes the test instance's name through the generator given to INSTANTIATE_TEST_SUITE_P.
// It must therefore be unique and made of letters, digits and underscores.
struct LauncherCase {
  std::string name;
  std::string arguments;  // shell words after the binary
  std::string message;    // all of standard error
};

// gtest uses PrintTo to show a parameter in its output. Printing only the name keeps the long
// argument and message strings out of it.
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
  // @GOOD has nothing written into it, so every error expected with it comes from the arguments.
  tools::ImageWriter good(dir.path() / "good");
  // Earlier reports that --compare refuses.
  tools::write_host_file(dir.path() / "notjson.jsonl", std::string_view("Used Program file\n"));
  // noheader.jsonl has a summary record but no header; v9.jsonl has a header of major version 9;
  // cut.jsonl has a valid header but no summary after it.
  tools::write_host_file(dir.path() / "noheader.jsonl",
                         std::string_view("{\"type\":\"summary\"}\n"));
  tools::write_host_file(dir.path() / "v9.jsonl",
                         std::string_view("{\"type\":\"header\",\"schema_version\":\"9.0\"}\n"));
  tools::write_host_file(dir.path() / "cut.jsonl",
                         std::string_view("{\"type\":\"header\",\"schema_version\":\"2.0\"}\n"));
  // The FIFO has no writer, so the expected refusal must come without a blocking read of it.
  ASSERT_EQ(mkfifo((dir.path() / "fifo.jsonl").c_str(), 0600), 0);
  // Whole earlier reports of another node and of another template.
  const std::string_view summary = "{\"type\":\"summary\"}\n";
  // bench.jsonl is a whole report taken on node \BENCH, while the runs here report \LOCAL, so only
  // its node differs.
  tools::write_host_file(dir.path() / "bench.jsonl",
                         "{\"type\":\"header\",\"schema_version\":\"2.0\",\"system\":{\"node\":"
                         "\"\\\\BENCH\"},\"file_template\":\"\\\\BENCH.$SYSTEM.SYSTEM.X\"}\n" +
                             std::string(summary));
  // data.jsonl is of \LOCAL but scanned $DATA.*.*, so only the template differs. Its schema 2.1
  // passes, which shows that minor versions beyond 2.0 are read.
  tools::write_host_file(dir.path() / "data.jsonl",
                         "{\"type\":\"header\",\"schema_version\":\"2.1\",\"system\":{\"node\":"
                         "\"\\\\LOCAL\"},\"file_template\":\"\\\\LOCAL.$DATA.*.*\"}\n" +
                             std::string(summary));
  // Each placeholder is replaced at every occurrence. @FORMATS becomes format_names(), so the
  // unknown-format message follows the table of formats.
  auto with_paths = [&](std::string text) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"@BAD", image.root().string()},
                            {"@GOOD", good.root().string()},
                            {"@DIR", dir.path().string()},
                            {"@FORMATS", format_names()}}) {
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from)) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  };
  // The arguments are pasted into a shell command unquoted. Cases therefore quote their own words
  // and may use shell syntax, as too_long does with $(...).
  const CommandResult result =
      run_command(shell_quote(CORVELD_BINARY) + " " + with_paths(GetParam().arguments));
  // Status 2 is the launcher's refusal, and nothing may reach standard output with it.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  // The expected message gets the same substitution, so the paths in it match this run's temporary
  // directories.
  EXPECT_EQ(result.err, with_paths(GetParam().message));
}

// Worked cases: too_long prints 'x' 600 times as one word, against a limit of 529. two_to_one_file
// names @DIR/r and @DIR/./r, one file spelled two ways. compare_cut has a header but no summary.
// The final argument names each instance after its case.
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
        LauncherCase{"unknown_format", "--system @GOOD --format xml x",
                     "corveld: unknown format 'xml' for --format (@FORMATS)\n"},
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
                     "corveld: unknown kind 'absent' for --fail-on (missing, remote, "
                     "error, changed, empty, remote_absent, new, missing_dll, any)\n"},
        LauncherCase{"changed_without_compare", "--system @GOOD --fail-on changed x",
                     "corveld: --fail-on changed needs --compare OLD.jsonl\n"},
        LauncherCase{"new_without_compare", "--system @GOOD --fail-on new,missing x",
                     "corveld: --fail-on new needs --compare OLD.jsonl\n"},
        LauncherCase{"new_remote_absent",
                     "--system @GOOD --compare @DIR/data.jsonl --fail-on new,remote_absent x",
                     "corveld: --fail-on new takes no remote_absent: an earlier report does not "
                     "say whether a remote library was absent on its node\n"},
        LauncherCase{"compare_any_without_compare", "--system @GOOD --compare-any x",
                     "corveld: --compare-any needs --compare OLD.jsonl\n"},
        LauncherCase{"compare_other_node", "--system @GOOD --compare @DIR/bench.jsonl x",
                     "corveld: --compare @DIR/bench.jsonl: the earlier report was taken on "
                     "\\BENCH, this system is \\LOCAL; give --compare-any to compare them all "
                     "the same\n"},
        LauncherCase{"compare_other_template",
                     "--system @GOOD --format jsonl --compare @DIR/data.jsonl 'x,lib $a.*.*'",
                     "corveld: --compare @DIR/data.jsonl: the earlier report scanned "
                     "\\LOCAL.$DATA.*.*, this run \\LOCAL.$SYSTEM.SYSTEM.X,LIB $a.*.*: programs "
                     "outside either would show as added or removed; give --compare-any to "
                     "compare them all the same\n"},
        LauncherCase{
            "compare_missing", "--system @GOOD --compare @DIR/none.jsonl x",
            "corveld: cannot read the --compare file @DIR/none.jsonl: No such file or directory\n"},
        LauncherCase{
            "compare_not_json", "--system @GOOD --compare @DIR/notjson.jsonl x",
            "corveld: @DIR/notjson.jsonl:1: not a JSON object: not a corveld JSON Lines report\n"},
        LauncherCase{
            "compare_no_header", "--system @GOOD --compare @DIR/noheader.jsonl x",
            "corveld: @DIR/noheader.jsonl:1: not a corveld JSON Lines report (no header record)\n"},
        LauncherCase{
            "compare_other_major", "--system @GOOD --compare @DIR/v9.jsonl x",
            "corveld: @DIR/v9.jsonl:1: schema version 9.0, this corveld reads 1.x and 2.x\n"},
        LauncherCase{"compare_cut", "--system @GOOD --compare @DIR/cut.jsonl x",
                     "corveld: @DIR/cut.jsonl: incomplete: the report ends without its summary "
                     "record (a report cut short, or part of one), so programs it lacks would "
                     "show as added\n"},
        LauncherCase{"compare_fifo", "--system @GOOD --compare @DIR/fifo.jsonl x",
                     "corveld: the --compare file @DIR/fifo.jsonl is not a regular file: give an "
                     "earlier JSON Lines report\n"},
        LauncherCase{"compare_device", "--system @GOOD --compare /dev/zero x",
                     "corveld: the --compare file /dev/zero is not a regular file: give an "
                     "earlier JSON Lines report\n"},
        LauncherCase{"format_without_template", "--system @GOOD --format jsonl",
                     "corveld: --format needs a file-name template (none was given: in double "
                     "quotes, a shell takes a $... out of it; put it in single quotes, as in "
                     "corveld '$*.*.*')\n"},
        // The template a shell leaves of "$system" in double quotes.
        LauncherCase{"empty_template_fail_on", "--system @GOOD --fail-on any ''",
                     "corveld: --fail-on needs a file-name template (none was given: in double "
                     "quotes, a shell takes a $... out of it; put it in single quotes, as in "
                     "corveld '$*.*.*')\n"},
        LauncherCase{
            "unresolvable_template_explain", "--system @GOOD --explain '.sys*.*'",
            "corveld: the program file template \".sys*.*\" cannot be resolved (error 13, not a "
            "valid file-name template); no file was searched; a shell may have taken a $... out "
            "of a template in double quotes: put it in single quotes, as in corveld '$*.*.*'\n"},
        LauncherCase{"unresolvable_template_fail_on", "--system @GOOD --fail-on any '.sys*.*'",
                     "corveld: the program file template \".sys*.*\" cannot be resolved (error "
                     "13, not a valid file-name template); no file was searched; a shell may "
                     "have taken a $... out of a template in double quotes: put it in single "
                     "quotes, as in corveld '$*.*.*'\n"},
        LauncherCase{"linux_path_template", "--system @GOOD --format jsonl /usr/lib/x",
                     "corveld: the program file template \"/usr/lib/x\" cannot be resolved "
                     "(error 13, not a valid file-name template); no file was searched; give "
                     "the image with --system DIR; the template names Guardian files "
                     "($VOL.SUBVOL.FILE)\n"},
        LauncherCase{
            "refused_parameter_text", "--system @GOOD --format jsonl 'x,stray'",
            "corveld: the parameter text was refused: \"stray\" is none of LIB, SHOWMISSING and "
            "SHOWALL; nothing was scanned (parameter text: <f-template> [,LIB <l-template>] "
            "[,SHOWMISSING] [,SHOWALL])\n"},
        LauncherCase{
            "refused_keyword_after_keywords", "--system @GOOD --fail-on any 'x SHOWALL,ShowMissng'",
            "corveld: the parameter text was refused: \"ShowMissng\" is none of LIB, SHOWMISSING "
            "and SHOWALL; nothing was scanned (parameter text: <f-template> [,LIB <l-template>] "
            "[,SHOWMISSING] [,SHOWALL])\n"},
        LauncherCase{
            "lib_without_template", "--system @GOOD --compare @DIR/none.jsonl 'x,lib'",
            "corveld: the parameter text was refused: \"lib\" needs a library template; nothing "
            "was scanned (parameter text: <f-template> [,LIB <l-template>] [,SHOWMISSING] "
            "[,SHOWALL])\n"},
        LauncherCase{"unknown_short_option", "--system @GOOD -v x",
                     "corveld: unknown option -v (try corveld --help)\n"},
        LauncherCase{"jobs_short_without_value", "--system @GOOD x -j",
                     "corveld: -j needs a value\n"},
        LauncherCase{"bad_volume", "--system @GOOD --volume '$a.b.c' x",
                     "corveld: --volume: invalid volume \"$a.b.c\" (a volume and subvolume, such "
                     "as $DATA.WORK)\n"},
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
  // Every run names kept as its jsonl file and is then refused by a later word. kept's unchanged
  // text shows that the refusal comes before the file is truncated.
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  const auto kept = dir.path() / "kept.jsonl";
  tools::write_host_file(kept, std::string_view("earlier report\n"));
  // The refusals are an unknown --fail-on kind, --compare of kept (not a JSON Lines report), and a
  // csv format to the same file as jsonl.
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

// The entries of a directory, by name.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  // The names are sorted, so the comparison does not depend on the order the directory is read in.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A run that scans nothing changes no report file: the earlier one stays
// whole and no temporary is left beside it.
TEST(LauncherFormats, RunThatScansNothingKeepsTheEarlierFile) {
  // The reports get their own directory, so any temporary left beside kept.jsonl would show among
  // its entries.
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.file("$SYSTEM.SYS01.PROG", 100, tools::make_file100({}));
  const auto reports = dir.path() / "reports";
  std::filesystem::create_directories(reports);
  const auto kept = reports / "kept.jsonl";
  tools::write_host_file(kept, std::string_view("earlier report\n"));
  struct Case {
    std::string words;
    int status;
  };
  // 'x,stray' is a refused keyword and '' is an empty template, both ending with status 2. The
  // /OUT on $NOVOL, a volume the image lacks, ends with status 1.
  for (const Case& c :
       {Case{"'x,stray'", 2}, Case{"''", 2}, Case{"'/OUT $NOVOL.A.B/' '$system.*.*'", 1}}) {
    const CommandResult result = run_command(
        shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root().string()) +
        " --format jsonl=" + shell_quote(kept.string()) + " " + c.words);
    EXPECT_EQ(result.status, c.status) << c.words << ": " << result.err;
    EXPECT_EQ(read_file(kept), "earlier report\n") << c.words;
    EXPECT_EQ(entries(reports), std::vector<std::string>{"kept.jsonl"}) << c.words;
  }
  // A scan puts its report in place of the earlier one.
  const CommandResult scanned =
      run_command(shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root().string()) +
                  " --format jsonl=" + shell_quote(kept.string()) + " '$system.*.*'");
  // A scan replaces the earlier text with JSON Lines starting with the header record, and still
  // leaves only kept.jsonl in the directory.
  EXPECT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_TRUE(read_file(kept).starts_with("{\"type\":\"header\"")) << read_file(kept);
  EXPECT_EQ(entries(reports), std::vector<std::string>{"kept.jsonl"});
}

// A =FILE that is the OUT file, a file of the image, or where standard output
// goes (with the report going there too) is refused before anything is
// written, whatever name leads to it.
TEST(LauncherFormats, FileThatIsAnotherOutputOrOfTheImageIsRefused) {
  // Each case names a file the launcher must not write, each by a different route. Each must end
  // with status 2 and a "--format" message while the program, the OUT file and the redirected
  // output stay as they were.
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  const std::string program = "$SYSTEM.SYS01.PROG";
  const auto programPath = image.file(program, 100, tools::make_file100({}));
  // The OUT file $DATA.RPT.LOG is this host file: lowercase directories under G, with the file
  // code after a comma.
  const auto outPath = image.root() / "G" / "data" / "rpt" / "log,101";
  tools::write_host_file(outPath, std::string_view("an old line\n"));
  const auto redirected = dir.path() / "stdout.txt";
  const auto linkToProgram = dir.path() / "link";
  // A symbolic link and a hard link reach the program by other names. The hard link's path lies
  // outside the image, so refusing it takes more than comparing paths.
  std::filesystem::create_symlink(programPath, linkToProgram);
  const auto hardLink = dir.path() / "hard";
  std::filesystem::create_hard_link(programPath, hardLink);
  const std::string before = read_file(programPath);
  const std::string run =
      shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root().string());
  struct Case {
    std::string name;
    std::string arguments;
  };
  for (const Case& c : {
           Case{"the OUT file", "--format jsonl=" + shell_quote(outPath.string()) +
                                    " '/OUT $DATA.RPT.LOG/' '$system.*.*'"},
           Case{"a program",
                "--format csv=" + shell_quote(programPath.string()) + " '$system.*.*'"},
           Case{"a link to a program",
                "--format csv=" + shell_quote(linkToProgram.string()) + " '$system.*.*'"},
           Case{"a hard link of a program",
                "--format csv=" + shell_quote(hardLink.string()) + " '$system.*.*'"},
           Case{"a new file in the image",
                "--format csv=" + shell_quote((image.root() / "G" / "new").string()) +
                    " '$system.*.*'"},
           Case{"/dev/stdout", "--format text --format jsonl=/dev/stdout '$system.*.*' > " +
                                   shell_quote(redirected.string())},
           Case{"the file standard output goes to",
                "--format text --format jsonl=" + shell_quote(redirected.string()) +
                    " '$system.*.*' > " + shell_quote(redirected.string())},
       }) {
    // The shell's > truncates redirected before corveld starts. In the /dev/stdout case an empty
    // file therefore shows that corveld wrote nothing there, not even the text report.
    tools::write_host_file(redirected, std::string_view("kept\n"));
    const CommandResult result = run_command(run + " " + c.arguments);
    EXPECT_EQ(result.status, 2) << c.name << ": " << result.err;
    EXPECT_TRUE(result.err.starts_with("corveld: --format ")) << c.name << ": " << result.err;
    EXPECT_EQ(read_file(outPath), "an old line\n") << c.name;
    EXPECT_EQ(read_file(programPath), before) << c.name;
    // A file of the image that did not exist must not even be created.
    EXPECT_FALSE(std::filesystem::exists(image.root() / "G" / "new")) << c.name;
    if (c.name == "/dev/stdout") {
      EXPECT_EQ(read_file(redirected), "") << c.name;
    }
  }
  // With the report in the /OUT file, standard output is free for a format.
  const CommandResult free =
      run_command(run + " --format jsonl=/dev/stdout '/OUT $DATA.RPT.LOG/' " + "'$system.*.*'");
  EXPECT_EQ(free.status, 0) << free.err;
  EXPECT_TRUE(free.out.starts_with("{\"type\":\"header\"")) << free.out;
}

// The summary record says the status the run ends with, also when a report
// file failed.
TEST(LauncherFormats, SummaryCarriesTheStatusOfAFailedReportFile) {
  // /dev/full opens without complaint but every write fails with ENOSPC, so the csv file fails
  // only once the report is written.
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.file("$SYSTEM.SYS01.PROG", 100, tools::make_file100({}));
  const CommandResult result =
      run_command(shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root().string()) +
                  " --format jsonl --format csv=/dev/full '$system.*.*'");
  // Status 4 comes from the failed csv file. The JSON Lines summary on standard output still
  // states it, so the summary is written once that failure is known.
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_NE(result.out.find("\"exit_status\":4}\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.err,
            "corveld: /dev/full could not take the whole report: No space left on "
            "device\n");
}

// Every report that states a status states the one the run ends with,
// whichever output failed and whenever: the text report after the files'
// summaries were written, a document written directly beside files put in
// place, a document before the summary on standard output.
TEST(LauncherFormats, EveryReportStatesTheStatusTheRunEndsWith) {
  // The three cases are: the text report to a full disk after the format files are put in place;
  // the html page to a full disk beside files put in place; and the dot graph to a full disk
  // beside JSON Lines on standard output.
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.file("$SYSTEM.SYS01.PROG", 100, tools::make_file100({}));
  const fs::path jsonl = dir.path() / "scan.jsonl";
  const fs::path sbom = dir.path() / "scan.cdx.json";
  const fs::path page = dir.path() / "scan.html";
  const std::string files = " --format jsonl=" + shell_quote(jsonl.string()) +
                            " --format cyclonedx=" + shell_quote(sbom.string()) +
                            " --format html=" + shell_quote(page.string());
  struct Case {
    std::string name;
    std::string arguments;        // between the image and the template
    std::string redirect;         // of standard output
    std::vector<fs::path> files;  // put in place
    std::string err;
  };
  const std::string full = "No space left on device";
  const Case cases[] = {
      {"text to a full disk",
       files,
       " > /dev/full",
       {jsonl, sbom, page},
       "corveld: standard output did not take the whole report: error 43, disk full (" + full +
           ")\n"},
      {"page on a full disk",
       " --format jsonl=" + shell_quote(jsonl.string()) +
           " --format cyclonedx=" + shell_quote(sbom.string()) + " --format html=/dev/full",
       "",
       {jsonl, sbom},
       "corveld: /dev/full could not take the whole report: " + full + "\n"},
      {"graph on a full disk beside JSON Lines on standard output",
       " --format jsonl --format dot=/dev/full",
       "",
       {},
       "corveld: /dev/full could not take the whole report: " + full + "\n"},
  };
  for (const Case& c : cases) {
    // The files are removed first, so each case reads only what its own run wrote.
    for (const fs::path& file : {jsonl, sbom, page}) fs::remove(file);
    const CommandResult result = run_command(shell_quote(CORVELD_BINARY) + " --system " +
                                             shell_quote(image.root().string()) + c.arguments +
                                             " '$system.*.*'" + c.redirect);
    EXPECT_EQ(result.status, 4) << c.name << ": " << result.err;
    EXPECT_EQ(result.err, c.err) << c.name;
    std::vector<std::string> reports;
    // With no files put in place, the JSON Lines on standard output is the report checked.
    for (const fs::path& file : c.files) reports.push_back(read_file(file));
    if (c.files.empty()) reports.push_back(result.out);
    for (const std::string& report : reports) {
      // The status appears either as the summary's exit_status or as a property named
      // "corveld:exit_status" with the value "4". Every report checked must carry one of the two.
      const bool stated =
          report.find("\"exit_status\":4}") != std::string::npos ||
          report.find("\"corveld:exit_status\",\"value\":\"4\"") != std::string::npos;
      EXPECT_TRUE(stated) << c.name << ": " << report.substr(0, 200);
      // No report may mark its guardian-system dependencies as a complete aggregate when the run
      // ended with status 4.
      EXPECT_EQ(report.find("\"aggregate\":\"complete\",\"dependencies\":[\"guardian-system:"),
                std::string::npos)
          << c.name;
    }
  }
}

// A FIFO beside the text report takes its summary when the run is over, so
// that it states what became of the text report too.
TEST(LauncherFormats, FifoBesideTheTextReportStatesTheStatusTheRunEndsWith) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.file("$SYSTEM.SYS01.PROG", 100, tools::make_file100({}));
  const fs::path fifo = dir.path() / "fifo";
  const fs::path copy = dir.path() / "copy";
  // mkfifo makes the FIFO that corveld is given as its jsonl file, with a background cat draining
  // it into copy.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Descriptor 3 holds the FIFO open (so that it has a reader at once) and
  // is closed after the run, so that cat (which does not hold it) sees its end.
  const std::string script =
      "exec 3<>" + shell_quote(fifo.string()) + "; cat " + shell_quote(fifo.string()) + " > " +
      shell_quote(copy.string()) + " 3>&- & " + shell_quote(CORVELD_BINARY) + " --system " +
      shell_quote(image.root().string()) + " --format jsonl=" + shell_quote(fifo.string()) +
      " '$system.*.*' > /dev/full; status=$?; exec 3>&-; wait; exit $status";
  // The status is saved before descriptor 3 is closed. Closing it leaves cat at end of file, and
  // wait then lets cat finish before copy is read.
  const CommandResult result = run_command("bash -c " + shell_quote(script));
  EXPECT_EQ(result.status, 4) << result.err;
  const std::string report = read_file(copy);
  EXPECT_TRUE(report.starts_with("{\"type\":\"header\"")) << report;
  // The FIFO's summary states status 4, which came from the text report to /dev/full. So the FIFO
  // is finished only after the text report failed.
  EXPECT_TRUE(report.ends_with("\"exit_status\":4}\n")) << report;
}

// Bytes of a system.conf line or a baseline that are not printable reach
// standard error as \xNN, never raw.
TEST(LauncherMessages, BytesFromFilesAreShownPrintable) {
  TempDir dir;
  tools::ImageWriter bad(dir.path() / "bad");
  // The os value carries control bytes. The message must show each as \xNN with uppercase hex, as
  // \x1B and \x07, and keep the printable text as it is.
  bad.conf("node = \\SYS1\nos = \x1b]0;title\x07\n");
  const CommandResult conf = run_corveld(bad.root(), {"x"});
  EXPECT_EQ(conf.status, 2);
  EXPECT_EQ(conf.err, "corveld: " + (bad.root() / "system.conf").string() +
                          ":2: invalid os version (a letter and NN.NN, such as H06.25): "
                          "os = \\x1B]0;title\\x07\n");

  tools::ImageWriter image(dir.path() / "image");
  image.file("$SYSTEM.SYS01.PROG", 100, tools::make_file100({}));
  const std::string run =
      shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root().string());
  const auto baseline = dir.path() / "old.jsonl";
  ASSERT_EQ(
      run_command(run + " --format jsonl=" + shell_quote(baseline.string()) + " '$system.*.*'")
          .status,
      0);
  std::string text = read_file(baseline);
  // The program's name and its shown name, both.
  for (std::size_t at = text.find("PROG"); at != std::string::npos; at = text.find("PROG", at)) {
    text.replace(at, 4, "P\\u001b[2JROG");
    // The search goes on after the start of the replacement, which holds no "PROG" of its own.
    at += 4;
  }
  tools::write_host_file(baseline, text);
  const CommandResult compared =
      run_command(run + " --compare " + shell_quote(baseline.string()) + " '$system.*.*'");
  // No raw escape byte may reach standard error; the decoded byte must appear as \x1B.
  EXPECT_EQ(compared.err.find('\x1b'), std::string::npos) << compared.err;
  EXPECT_NE(compared.err.find("P\\x1B[2JROG"), std::string::npos) << compared.err;

  // And in a refusal of the file.
  tools::write_host_file(
      baseline, std::string_view("{\"type\":\"header\",\"schema_version\":\"2\\u001b[2J.0\"}\n"));
  // An escape in the schema version must reach the refusal message escaped too.
  const CommandResult refused =
      run_command(run + " --compare " + shell_quote(baseline.string()) + " '$system.*.*'");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "corveld: " + baseline.string() +
                             ":1: schema version 2\\x1B[2J.0, this corveld reads 1.x and 2.x\n");
}

// Without its own place (no /proc/self/exe), the program has no sample
// system, and a sample-system of the current directory is not taken.
TEST(LauncherSampleSystem, NoneWithoutTheProgramsOwnPlace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' leak checker needs /proc";
#endif
  // unshare -rm needs user namespaces, so the test is skipped where they cannot be made.
  if (run_command("unshare -rm true").status != 0) GTEST_SKIP() << "no user namespaces here";
  TempDir dir;
  tools::ImageWriter here(dir.path() / "sample-system");
  here.conf("node = \\HERE\n");
  // In the new namespaces an empty tmpfs hides /proc, so /proc/self/exe is gone. "$0" is the
  // binary, passed to sh as its first word. env -u removes CORVELD_SYSTEM, and the current
  // directory holds a sample-system that must not be taken.
  const CommandResult result = run_command("cd " + shell_quote(dir.path().string()) +
                                           " && env -u CORVELD_SYSTEM ASAN_OPTIONS=detect_leaks=0 "
                                           "unshare -rm sh -c 'mount -t tmpfs none /proc && "
                                           "exec \"$0\" x' " +
                                           shell_quote(CORVELD_BINARY));
  EXPECT_EQ(result.status, 2) << result.out;
  EXPECT_EQ(result.out, "");
  // The message must point to --system as the way to give an image.
  EXPECT_NE(result.err.find("--system"), std::string::npos) << result.err;
}

TEST(LauncherJobs, EnvironmentValueIsCheckedAndTheOptionWins) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  const std::string run = shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root());
  // A value of CORVELD_JOBS that is not a number is refused with status 2 when no --jobs is given.
  const CommandResult bad = run_command("CORVELD_JOBS=many " + run + " x");
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with("corveld: CORVELD_JOBS needs a number from 1 to 256")) << bad.err;
  // With --jobs 3 the option takes precedence and the bad variable does not stop the run.
  const CommandResult overridden = run_command("CORVELD_JOBS=many " + run + " --jobs 3 x");
  EXPECT_EQ(overridden.status, 0) << overridden.err;
}

TEST(LauncherConf, BadLineIsNamedInTheMessage) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  // The bad key is on the third line, after a comment line. The message counts every line and
  // quotes this one as written, with its indentation and trailing comment.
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
  // Reads the node out of the banner. Skipping 7 characters passes "System " and keeps the
  // backslash, so "System \ENV1," yields "\ENV1"; a banner that is missing yields "".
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

  // The variable names a missing directory, but --system names a good image. The run succeeds with
  // \OPT1, so the variable's missing image causes no error.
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
  // The help text must carry the single-quoted example with a ,LIB template and the --volume
  // $VOL.SUBVOL line.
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
  // 529 bytes, the most too_long's message allows, must still run with status 0 and print the
  // report banner.
  const CommandResult result = run_corveld(image.root(), {std::string(529, 'x')});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.starts_with("CORVELD (403)")) << result.err;
}

// Without --system or CORVELD_SYSTEM, the program takes the sample system
// beside itself, wherever it was moved; without one there, a message says so.
// The sample is never written, however it is named.
TEST(LauncherSampleSystem, FoundBesideTheProgram) {
  TempDir dir;
  const std::filesystem::path program = dir.path() / "corveld";
  // A copy of the binary in the temporary directory makes that directory its own place. The first
  // message names <dir>/../share/corveld/sample-system.
  std::filesystem::copy_file(CORVELD_BINARY, program);
  const std::string command = "env -u CORVELD_SYSTEM " + shell_quote(program.string()) + " x";

  const CommandResult missing = run_command(command);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "corveld: no system image given (--system IMAGE or CORVELD_SYSTEM), and " +
                dir.path().string() +
                "/../share/corveld/sample-system: cannot open the system image: No such file or "
                "directory\n");

  // Once a sample-system lies directly beside the copy, the same command finds it and reports
  // \BESIDE.
  tools::ImageWriter image(dir.path() / "sample-system");
  image.conf("node = \\BESIDE\n");
  const CommandResult found = run_command(command);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(found.out.starts_with("CORVELD (403) - K5830M11 - (21Sep2010)   System \\BESIDE"))
      << found.out;

  // A bad --volume is the volume's fault, not the image's; the sample is
  // never written.
  const std::string run = "env -u CORVELD_SYSTEM " + shell_quote(program.string());
  // A bad --volume is reported as the volume's error, with no mention of the sample image.
  const CommandResult volume = run_command(run + " --volume '$a.b.c' x");
  EXPECT_EQ(volume.status, 2);
  EXPECT_EQ(volume.err,
            "corveld: --volume: invalid volume \"$a.b.c\" (a volume and subvolume, such as "
            "$DATA.WORK)\n");
  // Named or not, by whatever path, the sample takes no /OUT file.
  std::filesystem::create_directory_symlink(image.root(), dir.path() / "link");
  const std::string sample = shell_quote(image.root().string());
  // The four routes are: no image named; --system to the real path; --system through the link; and
  // CORVELD_SYSTEM. Each must refuse /OUT with status 2 and print nothing on standard output.
  const std::string ways[] = {
      run,
      run + " --system " + sample,
      run + " --system " + shell_quote((dir.path() / "link").string() + "/"),
      "CORVELD_SYSTEM=" + sample + " " + shell_quote(program.string()),
  };
  for (const std::string& way : ways) {
    const CommandResult out = run_command(way + " '/OUT $DATA.RPT.LOG/' x");
    EXPECT_EQ(out.status, 2) << way;
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err,
              "corveld: the sample system is the package's data: copy it and give the copy with "
              "--system DIR\n")
        << way;
  }
  // The OUT file $DATA.RPT.LOG would live under G/data. Its absence shows that none of the runs
  // wrote into the sample.
  EXPECT_FALSE(std::filesystem::exists(image.root() / "G" / "data")) << "the sample was written";
}

// What a run tells on standard error beside its report, and the status it
// ends with: a template that matched nothing, the findings behind status 3,
// and --quiet, which keeps only what says a result is not clean. A gate (a
// machine format, --fail-on, --compare, --explain or --quiet) cannot pass
// on nothing: a template that cannot be resolved, a refused keyword, no
// file matched and files matched but none inspected each end it non-zero
// with one line that --quiet keeps; the plain run ends 0, as it always has.
TEST(LauncherStatus, StandardErrorSaysWhyAndWhatWasNotScanned) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\SYS1\n");
  // GONE1 and GONE2 need a library that does not exist, and BROKEN is not a program, which gives
  // "2 missing, 1 error". NOLABEL has code 0, and TNSR has code 700, which this system does not
  // inspect.
  image.file("$DATA.APPS.GONE1", 800, tools::make_file800({.libName = "$ZRN1.LIB.GONE"}));
  image.file("$DATA.APPS.GONE2", 800, tools::make_file800({.libName = "$ZRN1.LIB.GONE"}));
  image.file("$DATA.APPS.BROKEN", 800, "not a program");
  image.file("$DATA.COPY.NOLABEL", 0, std::string_view("text"));
  image.file("$DATA.TNSR.PROG", 700, tools::make_file700({}));
  const std::string run =
      shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root().string()) + " ";
  struct Case {
    std::string arguments;
    int status;
    std::string err;
  };
  const std::string noMatch = "corveld: no file matches \\SYS1.$DATA.NONE.*\n";
  const std::string unlabelled =
      "corveld: none of the 1 disk files found has code 100, 700 or 800: files copied without "
      "their \",code\" labels have code 0 and are passed over; copy them with their labels "
      "(name,800), or let --infer-codes give program files their codes\n";
  const std::string stayedZero =
      "corveld: --infer-codes: 1 file without a \",code\" label stayed code 0 and was passed "
      "over: only an ELF object shows its code (700, 800); a code 100 program needs its label "
      "(name,100)\n";
  const std::string notInspected =
      "corveld: none of the 1 disk files found is a program file of a code this system "
      "inspects (100 or 800)\n";
  const std::string unresolvable =
      "corveld: the program file template \"data.apps.*\" cannot be resolved (error 13, not a "
      "valid file-name template); no file was searched; a shell may have taken a $... out of a "
      "template in double quotes: put it in single quotes, as in corveld '$*.*.*'\n";
  const std::string misspelled =
      "corveld: the parameter text was refused: \"showmssing\" is none of LIB, SHOWMISSING and "
      "SHOWALL; nothing was scanned (parameter text: <f-template> [,LIB <l-template>] "
      "[,SHOWMISSING] [,SHOWALL])\n";
  // Read down the table: a plain run ends with 0 even with a message on standard error. A gate
  // turns "no file matched" into 3 and an unresolvable template or refused keyword into 2. Only a
  // gated refusal adds "nothing was scanned", since the plain run scans anyway.
  for (const Case& c : {
           Case{"'$data.none.*'", 0, noMatch},
           Case{"--format jsonl '$data.none.*'", 3, noMatch},
           Case{"--quiet --fail-on any '$data.none.*'", 3, noMatch},
           Case{"--quiet '$data.none.*'", 3, noMatch},
           Case{"--fail-on remote '$data.none.*'", 3, noMatch},
           Case{"--explain '$data.none.*'", 3, noMatch},
           Case{"--fail-on any '$data.apps.*'", 3,
                "corveld: status 3: findings of kinds named by --fail-on any: 2 missing, 1 "
                "error\n"},
           Case{"--fail-on remote,error --fail-on missing '$data.apps.*'", 3,
                "corveld: status 3: findings of kinds named by --fail-on remote,error,missing: 2 "
                "missing, 1 error\n"},
           Case{"--fail-on remote '$data.apps.*'", 0, ""},
           Case{"--quiet '$data.apps.*'", 0, ""},
           Case{"'$data.copy.*'", 0, unlabelled},
           Case{"--quiet --fail-on any '$data.copy.*'", 3, unlabelled},
           Case{"--format jsonl '$data.copy.*'", 3, unlabelled},
           Case{"--quiet --infer-codes '$data.copy.*'", 3, stayedZero},
           Case{"--quiet '$data.tnsr.*'", 3, notInspected},
           Case{"'data.apps.*'", 0, unresolvable},
           Case{"--quiet --fail-on any 'data.apps.*'", 2, unresolvable},
           Case{"--format jsonl 'data.apps.*'", 2, unresolvable},
           Case{"'$data.apps.*,showmssing'", 0,
                "corveld: the parameter text was refused: \"showmssing\" is none of LIB, "
                "SHOWMISSING and SHOWALL (parameter text: <f-template> [,LIB <l-template>] "
                "[,SHOWMISSING] [,SHOWALL])\n"},
           Case{"--quiet --fail-on any '$data.apps.*,showmssing'", 2, misspelled},
           Case{"--format jsonl '$data.apps.*,showmssing'", 2, misspelled},
       }) {
    const CommandResult result = run_command(run + c.arguments);
    // The whole of standard error is compared, so a case may print no other line beside its one
    // message.
    EXPECT_EQ(result.status, c.status) << c.arguments;
    EXPECT_EQ(result.err, c.err) << c.arguments;
  }
}

// The ratchet against one earlier report, changed step by step: --fail-on
// new fails on a finding that a program's record there did not have (newly
// missing, remote or in error, or added so), never on a repair or on a
// finding it had already; the kinds named beside new count only when new;
// --fail-on changed fails on a repair too.
TEST(LauncherCompare, NewFailsARegressionAndPassesARepair) {
  // base.jsonl is taken once, with B's library missing, and every gate of every step is compared
  // against it.
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  // \PROD's number 2 lets the last step bind B to \PROD.$ZRN1.LIB.GONE.
  image.conf("node = \\SYS1\nremote = \\PROD 2\n");
  image.file("$ZRN1.LIB.OK", 800, tools::make_file800({.executable = false}));
  image.file("$DATA.APPS.A", 800, tools::make_file800({.libName = "$ZRN1.LIB.OK"}));
  image.file("$DATA.APPS.B", 800, tools::make_file800({.libName = "$ZRN1.LIB.GONE"}));
  image.file("$DATA.APPS.C", 800, tools::make_file800({.libName = "$ZRN1.LIB.OK"}));
  const std::string run =
      shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root().string()) + " ";
  const std::string base = shell_quote((dir.path() / "base.jsonl").string());
  ASSERT_EQ(run_command(run + "--format jsonl=" + base + " '$data.apps.*'").status, 0);

  struct Gate {
    std::string failOn;
    int status;
    std::string triggered;  // the summary's fail_on_triggered
  };
  struct Step {
    std::string what;
    std::function<void()> change;
    std::vector<Gate> gates;
  };
  // In the regression step "new,error" passes because the new findings are missing libraries, not
  // errors. In the last step D is added in error and B turns remote, so both gates fail.
  const std::vector<Step> steps = {
      {"nothing changed: B's missing library is old debt",
       [] {},
       {{"new", 0, "[]"}, {"missing", 3, "[\"missing\"]"}, {"changed", 0, "[]"}}},
      {"a repair: B's library exists",
       [&] { image.file("$ZRN1.LIB.GONE", 800, tools::make_file800({.executable = false})); },
       {{"new", 0, "[]"}, {"any,new", 0, "[]"}, {"changed", 3, "[\"changed\"]"}}},
      {"a regression: A's and C's library is gone",
       [&] { ASSERT_TRUE(std::filesystem::remove(image.host_path("$ZRN1.LIB.OK", "800"))); },
       {{"new", 3, "[\"new\"]"}, {"new,error", 0, "[]"}, {"missing,new", 3, "[\"new\"]"}}},
      {"a program added in error, B bound on another node",
       [&] {
         image.file("$DATA.APPS.D", 800, std::string_view("not a program"));
         image.file("$DATA.APPS.B", 800, tools::make_file800({.libName = "\\PROD.$ZRN1.LIB.GONE"}));
       },
       {{"new,error", 3, "[\"new\"]"}, {"remote,new", 3, "[\"new\"]"}}},
  };
  // The steps run in order and their changes build up; the baseline is never rewritten.
  for (const Step& step : steps) {
    step.change();
    for (const Gate& gate : step.gates) {
      const CommandResult result = run_command(run + "--format jsonl --compare " + base +
                                               " --fail-on " + gate.failOn + " '$data.apps.*'");
      EXPECT_EQ(result.status, gate.status)
          << step.what << ", " << gate.failOn << ": " << result.err;
      EXPECT_NE(result.out.find("\"fail_on_triggered\":" + gate.triggered), std::string::npos)
          << step.what << ", " << gate.failOn;
    }
  }
  // The reason of status 3 counts the new findings of the kinds named.
  const CommandResult last =
      run_command(run + "--format jsonl --compare " + base + " --fail-on new '$data.apps.*'");
  // After every step, A and C are missing, B is remote and D is in error: 4 findings that
  // base.jsonl's records did not have.
  EXPECT_EQ(last.err, "corveld: status 3: findings of kinds named by --fail-on new: 4 new\n");
}

// A format written to a file leaves the text report on standard output; a
// format without a file takes its place.
TEST(LauncherFormats, TextKeepsItsPlaceBesideFormatFiles) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.file("$SYSTEM.SYS01.PROG", 100, tools::make_file100({}));
  const std::string run =
      shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.root().string()) + " ";
  const CommandResult plain = run_command(run + "'$system.*.*'");
  // The plain run's text report, which starts with the CORVELD banner, is what toFile must match
  // byte for byte.
  ASSERT_TRUE(plain.out.starts_with("CORVELD (403)")) << plain.out;
  const std::string file = shell_quote((dir.path() / "r.jsonl").string());
  const CommandResult toFile = run_command(run + "--format jsonl=" + file + " '$system.*.*'");
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  // A jsonl format sent to a file leaves standard output exactly as in the plain run.
  EXPECT_EQ(toFile.out, plain.out);
  const CommandResult both =
      run_command(run + "--format jsonl=" + file + " --format csv " + "'$system.*.*'");
  EXPECT_EQ(both.status, 0) << both.err;
  // A csv format without a file takes standard output in place of the text report, starting with
  // its header line.
  EXPECT_TRUE(both.out.starts_with("name,shown_name,")) << both.out;
}

}  // namespace
}  // namespace corveld::testing
