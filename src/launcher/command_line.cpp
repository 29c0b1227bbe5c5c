// The options are read with getopt_long: it is in the C library, so the
// program needs nothing more, and it takes --name VALUE and --name=VALUE as
// every GNU tool does. Its errors are ours to word (opterr is 0).
#include "launcher/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "launcher/launch_error.h"
#include "launcher/messages.h"
#include "launcher/sample_path.h"
#include "report/program_codes.h"
#include "util/ascii.h"

namespace corveld {

namespace {

// getopt_long's code for the table's row i is kFirstRowCode + i, above every
// character.
constexpr int kFirstRowCode = 256;

// What an option gives: its value (empty for one that takes none) into the
// command line.
using Apply = std::function<void(CommandLine&, const std::string&)>;

// One row drives both the parsing (getopt_long's table and its one-letter string) and the usage
// and --help text. A row with an empty name only marks where /OUT shows in that text; the parser
// skips it.
struct OptionRow {
  std::string_view name;       // without the leading --
  char shortName;              // its one-letter form, or 0
  std::string_view valueName;  // empty for an option without a value
  std::string_view synopsis;   // its form in the usage line
  std::string_view help;       // lines after the first start at the help column
  Apply apply;
};

OutputRequest output_request(const std::string& value) {
  // Only the first '=' splits, and '@' is sought only before it, so a file name may hold either.
  // "a@b=c" gives formatName "a@b", looked-up name "a", version "b", file "c".
  const std::size_t equals = value.find('=');
  OutputRequest request;
  request.formatName = value.substr(0, equals);
  const std::size_t at = request.formatName.find('@');
  const std::string_view name = std::string_view(request.formatName).substr(0, at);
  request.format = find_format(name);
  if (request.format == nullptr) {
    throw LaunchError("unknown format '" + shown(request.formatName) + "' for --format (" +
                      format_names() + ")");
  }
  // A format's version list may be empty, and then any "@version" is refused.
  const std::span<const std::string_view> versions = request.format->versions;
  if (at != std::string::npos) {
    const std::string_view version = std::string_view(request.formatName).substr(at + 1);
    const auto known = std::find(versions.begin(), versions.end(), version);
    if (known == versions.end()) {
      std::string offered = versions.empty() ? "it has no versions" : "versions:";
      for (std::size_t v = 0; v < versions.size(); ++v) {
        offered += (v == 0 ? " " : ", ") + std::string(versions[v]);
      }
      throw LaunchError("--format " + std::string(name) + " has no version '" + shown(version) +
                        "' (" + offered + ")");
    }
    request.choice.version = *known;
  } else if (!versions.empty()) {
    request.choice.version = versions.front();
  }
  if (equals != std::string::npos) {
    request.file = value.substr(equals + 1);
    if (request.file->empty()) throw LaunchError("--format " + shown(value) + " names no file");
    // A format whose FileUse is kNever only ever goes where the report goes, and one that is
    // kRequired must always be given "=FILE".
    if (request.format->file == FileUse::kNever) {
      throw LaunchError("--format " + std::string(name) +
                        " takes no file: the text report goes to standard output "
                        "or the /OUT file");
    }
  } else if (request.format->file == FileUse::kRequired) {
    throw LaunchError("--format " + std::string(name) + " needs a file: --format " +
                      std::string(name) + "=FILE");
  }
  return request;
}

// The finding kinds as --fail-on takes them, "missing, remote, ..., any";
// with notes, as --help explains them.
std::string finding_kind_words(bool withNotes) {
  // Every kind is followed by ", " and kAnyFinding comes last. With notes, the kinds marked inAny
  // are also gathered into "(= a,b)" after it.
  std::string words;
  std::string anyKinds;
  for (const FindingKindRow& row : kFindingKindTable) {
    words += row.name;
    if (withNotes && !row.note.empty()) words += " (" + std::string(row.note) + ")";
    words += ", ";
    if (row.inAny) anyKinds += (anyKinds.empty() ? "" : ",") + std::string(row.name);
  }
  words += kAnyFinding;
  if (withNotes) words += " (= " + anyKinds + ")";
  return words;
}

// The value is split at each comma. kAnyFinding adds every kind marked inAny, and any other word
// must be a finding name. Each word as given is kept in failOnKinds, so a repeated --fail-on adds
// to the earlier ones.
void add_fail_on(CommandLine& line, const std::string& value) {
  std::string_view rest = value;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string kind(rest.substr(0, comma));
    if (kind == kAnyFinding) {
      for (const FindingKindRow& row : kFindingKindTable) {
        if (row.inAny) line.options.failOn.add(row.kind);
      }
    } else if (const std::optional<FindingKind> named = finding_named(kind)) {
      line.options.failOn.add(*named);
    } else {
      throw LaunchError("unknown kind '" + shown(kind) + "' for --fail-on (" +
                        finding_kind_words(false) + ")");
    }
    line.options.failOnKinds.push_back(kind);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

void set_graph_detail(CommandLine& line, const std::string& word) {
  static constexpr std::pair<std::string_view, GraphDetail> kWords[] = {
      {"auto", GraphDetail::kAuto},
      {"full", GraphDetail::kFull},
      {"summary", GraphDetail::kSummary}};
  // The words are matched exactly, so "Full" is refused.
  for (const auto& [name, detail] : kWords) {
    if (word == name) {
      line.options.graphDetail = detail;
      return;
    }
  }
  throw LaunchError("--graph-detail takes auto, full or summary, not \"" + shown(word) + "\"");
}

void set_progress(CommandLine& line, const std::string& word) {
  // progress_mode decides which words are valid; only the refusal message is worded here.
  const std::optional<ProgressMode> mode = progress_mode(word);
  if (!mode) {
    throw LaunchError("--progress takes auto, always or never, not \"" + shown(word) + "\"");
  }
  line.progress = *mode;
}

// --format's lines of --help: a line for each format of the format table.
std::string_view format_help() {
  // Built once, on the first call, in the order of format_table.
  static const std::string help = [] {
    std::string text = "a form of the report; repeatable, one scan writes them all:\n";
    for (const FormatSpec& format : format_table()) {
      std::string name = "  " + std::string(format.name);
      if (!format.versions.empty()) name += "[@" + std::string(format.versions.front()) + "]";
      if (format.file == FileUse::kRequired) name += "=FILE";
      // Pads the name to 16 columns with at least one blank: "  jsonl" (7 characters) becomes 16,
      // and a name of 16 or more characters gets a single blank. This gap is what add_wrapped
      // later reads as the list item's text column.
      name.resize(std::max<std::size_t>(name.size() + 1, 16), ' ');
      text += name + std::string(format.help) + "\n";
    }
    text +=
        "Without =FILE a format goes where the report goes (standard\n"
        "output or the /OUT file) in place of the text report; =FILE\n"
        "writes a host file outside the image, put in place when the\n"
        "scan ends (an earlier file stays as it was when nothing is\n"
        "scanned), and the text report keeps its place. Two formats\n"
        "to one place are refused. The JSON Lines schema:\n" +
        report_schema_path();
    return text;
  }();
  return help;
}

// --fail-on's help, with every kind of the finding table (one line, broken
// where --help's column ends).
std::string_view fail_on_help() {
  // Built once; the kind list can outgrow one line, and add_wrapped breaks it at the help column.
  static const std::string help =
      "end with status 3 when the report lists a finding of these kinds "
      "(comma-separated): " +
      finding_kind_words(true);
  return help;
}

// --infer-codes' help, with the codes of ELF objects.
std::string_view infer_codes_help() {
  // The codes come from elf_program_code, so the help stays in step with what --infer-codes
  // assigns.
  static const std::string help =
      "files without a \",code\" label get the code their content shows (an ELF "
      "object, big-endian: 32-bit " +
      std::to_string(elf_program_code(ElfClass::k32)) + ", 64-bit " +
      std::to_string(elf_program_code(ElfClass::k64)) + ")";
  return help;
}

constexpr std::string_view kDllsHelp =
    "also find the DLLs every native program needs, as the\n"
    "run-time loader does (its own search list, then /lib,\n"
    "/usr/lib, /usr/local/lib, $SYSTEM.ZDLL), transitively: the\n"
    "report closes with those not found and who needs them";
constexpr std::string_view kDllsTreeHelp =
    "--dlls, and the text report closes with the tree of the\n"
    "DLLs the program NAME needs (when the scan reaches it),\n"
    "each with where it was found or why not";

// --dlls takes no value, so the empty one is ignored.
void set_dlls(CommandLine& line, const std::string& /*value*/) {
  line.options.dlls = true;
}

void set_dlls_tree(CommandLine& line, const std::string& program) {
  // --dlls-tree turns on --dlls as well.
  line.options.dlls = true;
  line.options.dllsTree = program;
}

// The options, in the order the usage line and --help show them.
const std::vector<OptionRow>& option_table() {
  // Each row's position is its getopt_long code less kFirstRowCode, so the table's order is also
  // the parser's mapping. The table is built once, and the help views it holds point into the
  // function-local static strings above.
  static const std::vector<OptionRow> rows = {
      {"system", 0, "IMAGE", "[--system IMAGE]",
       "the system image (else $CORVELD_SYSTEM, else the sample\n"
       "system, which is read only)",
       [](CommandLine& l, const std::string& v) { l.options.system = v; }},
      {"volume", 0, "$VOL.SUBVOL", "[--volume $VOL.SUBVOL]",
       "the default volume and subvolume for partial names",
       [](CommandLine& l, const std::string& v) { l.options.volume = v; }},
      {"format", 0, "FORMAT[=FILE]", "[--format FORMAT[=FILE]]...", format_help(),
       [](CommandLine& l, const std::string& v) {
         // Each --format appends a request, so one run can write several forms.
         l.options.outputs.push_back(output_request(v));
       }},
      {"fail-on", 0, "KINDS", "[--fail-on KINDS]", fail_on_help(), add_fail_on},
      {"compare", 0, "OLD.jsonl", "[--compare OLD.jsonl]",
       "compare the programs with an earlier JSON Lines report:\n"
       "added, removed, library_changed, status_changed (in jsonl,\n"
       "the records' change field; with text, a summary on standard\n"
       "error)",
       [](CommandLine& l, const std::string& v) {
         // A second --compare is refused rather than replacing the first.
         if (l.options.compare) throw LaunchError("--compare is given twice");
         l.options.compare = v;
       }},
      {"compare-any", 0, "", "[--compare-any]",
       "let --compare take a report of another system (node) or\n"
       "of other templates, which it refuses otherwise: programs\n"
       "outside either then show as added or removed",
       [](CommandLine& l, const std::string&) { l.options.compareAny = true; }},
      {"explain", 0, "", "[--explain]",
       "look up why each missing or remote library is so (node,\n"
       "volume, subvolume, file; copies elsewhere as hints): in\n"
       "jsonl and csv, and grouped by cause on standard error",
       [](CommandLine& l, const std::string&) { l.options.explain = true; }},
      {"dlls", 0, "", "[--dlls]", kDllsHelp, set_dlls},
      {"dlls-tree", 0, "NAME", "[--dlls-tree NAME]", kDllsTreeHelp, set_dlls_tree},
      {"graph-detail", 0, "DETAIL", "[--graph-detail DETAIL]",
       "the graph (--format dot): full (a cluster per library with\n"
       "its subvolumes), summary (a node per volume, each missing\n"
       "or remote library a node) or auto (full up to 400 nodes)",
       set_graph_detail},
      {"reproducible", 0, "", "[--reproducible]",
       "machine reports at the time of $SOURCE_DATE_EPOCH (needed),\n"
       "the image named \".\", a serial number (cyclonedx) derived\n"
       "from the content: the same image gives the same bytes,\n"
       "wherever it lies",
       [](CommandLine& l, const std::string&) { l.options.reproducible = true; }},
      {"infer-codes", 0, "", "[--infer-codes]", infer_codes_help(),
       [](CommandLine& l, const std::string&) { l.options.inferCodes = true; }},
      {"follow-outside", 0, "", "[--follow-outside]",
       "follow symbolic links of the image that lead out of it (an\n"
       "image assembled from links to other disks); without it they\n"
       "are absent, and the run names them",
       [](CommandLine& l, const std::string&) { l.options.followOutside = true; }},
      {"progress", 0, "WHEN", "[--progress WHEN]",
       "progress on standard error: auto (on a terminal that the\n"
       "report does not go to, after half a second), always, never",
       set_progress},
      {"jobs", 'j', "N", "[--jobs N]",
       "read program files N at a time ahead of the report (else\n"
       "$CORVELD_JOBS, else the number of processors, at least 4);\n"
       "--jobs 1 reads one file at a time; the report is the same",
       [](CommandLine& l, const std::string& v) { l.jobs = v; }},
      {"quiet", 0, "", "[--quiet]",
       "no progress and no hints on standard error; refusals, why\n"
       "a run inspected no program file, the findings behind status\n"
       "3 and what makes a report incomplete are still told",
       [](CommandLine& l, const std::string&) { l.options.quiet = true; }},
      {"", 0, "", "[/OUT name/]", "", {}},  // the place of /OUT among the options; see kOutHelp
      {"help", 'h', "", "", "this text", [](CommandLine& l, const std::string&) { l.help = true; }},
      {"version", 'V', "", "", "the program's version",
       [](CommandLine& l, const std::string&) { l.version = true; }},
  };
  return rows;
}

constexpr std::string_view kOutHelp =
    "write the report to a Guardian file of the image\n"
    "(an EDIT file is created when it does not exist)";

// The parameter text's keywords, a line each.
constexpr std::string_view kKeywordHelp =
    "  (keywords in any case, separated by commas or blanks)\n"
    "  LIB <l-template>   only programs whose library matches <l-template>\n"
    "  SHOWMISSING        only missing or remote libraries (and Can't open lines)\n"
    "  SHOWALL            an NmL: line for each program whose library fails LIB\n";

// What the program does, with the program codes of the program-code table.
std::string about() {
  // The code list comes from the program-code table through program_code_list.
  return "Reports the user library that each program file (file code " +
         program_code_list(CodeSelection::kEvery) +
         ")\n"
         "matching a file-name template is bound to, on a NonStop system image.\n";
}

constexpr std::string_view kAfterOptions =
    "\n"
    "Exit status:\n"
    "  0  a normal stop with the whole report written\n"
    "  1  an abnormal stop (\"Can't open OUT file\"), explained on standard error\n"
    "  2  the command line, image, system.conf or --compare file is at fault, or a\n"
    "     gate's parameter text or template is refused (below); nothing was scanned\n"
    "  3  a normal stop whose report lists a finding that --fail-on names, or a\n"
    "     gate that inspected no program file (below)\n"
    "  4  a normal stop whose report is incomplete (lines refused, directories\n"
    "     unread, a --format file not written); it wins over 3\n"
    "  130  stopped by Ctrl-C (BREAK), after an orderly stop\n"
    "\n"
    "A run with a machine format, --fail-on, --compare, --explain or --quiet is a\n"
    "gate and cannot pass on nothing; the plain text run ends 0 as it always has:\n"
    "  the run                                       plain   gate\n"
    "  no template, or one that cannot be resolved   0       2\n"
    "  a word of the parameter text refused          0       2\n"
    "  the template matched no file                  0       3 (empty)\n"
    "  no program file inspected (files without      0       3 (empty)\n"
    "    their \",code\" labels, or of other codes)\n"
    "Each is told in one line on standard error, which --quiet keeps.\n"
    "\n"
    "Messages show bytes of names and files that are not printable ASCII as \\xNN.\n"
    "\n"
    "Put templates in single quotes, so that the shell leaves $ and * alone:\n"
    "  corveld '$system.sys*.*,LIB $zrn1.*.*'\n"
    "  corveld '$*.*.*,showmissing'\n"
    "  corveld --system ./image '/OUT $DATA.RPT.LOG/' '$*.*.*'\n"
    "  corveld --format jsonl '$*.*.*' | jq .\n"
    "  corveld --format text --format jsonl=scan.jsonl --fail-on missing '$*.*.*'\n";

// The width of --help's lines.
constexpr std::size_t kWidth = 80;

// The usage line, its options wrapped under the first.
std::string synopsis() {
  // The options are wrapped greedily to kWidth, an item never split. Later lines are indented by
  // the width of "usage: corveld " (15 blanks), and the first line's width includes that prefix.
  constexpr std::string_view kStart = "usage: corveld ";
  const std::string indent(kStart.size(), ' ');
  std::string out(kStart);
  std::size_t lineStart = 0;
  bool first = true;
  auto add = [&](std::string_view item) {
    // The first item never starts a new line, however long.
    if (!first && out.size() - lineStart + 1 + item.size() > kWidth) {
      out += '\n';
      lineStart = out.size();
      out += indent;
    } else if (!first) {
      out += ' ';
    }
    out += item;
    first = false;
  };
  for (const OptionRow& row : option_table()) {
    if (!row.synopsis.empty()) add(row.synopsis);
  }
  add("[parameter text ...]");
  // The second usage form is added after the wrapping and is not measured against kWidth.
  out += "\n       corveld -h | --help | -V | --version\n";
  return out;
}

// Appends one line of help at `column`: a line too wide is broken at its
// last blank that fits, and goes on under the text of a list item ("  name
// text") or under its own start.
void add_wrapped(std::string& out, std::size_t column, std::string_view line) {
  // A list item is its first run of text, a gap of two blanks, then its text. For a format line "
  // jsonl" padded to 16, the text starts at 16, so with column 21 its continuations start at
  // column 37.
  const std::size_t start = line.find_first_not_of(' ');
  const std::size_t gap =
      start == std::string_view::npos ? std::string_view::npos : line.find("  ", start);
  const std::size_t item =
      gap == std::string_view::npos ? std::string_view::npos : line.find_first_not_of(' ', gap);
  // A line that is not a list item continues under its own leading blanks; an all-blank line
  // continues at the column itself.
  const std::size_t goOn = column + (item != std::string_view::npos    ? item
                                     : start == std::string_view::npos ? 0
                                                                       : start);
  std::size_t at = column;
  while (at + line.size() > kWidth) {
    const std::size_t room = kWidth - at;
    // rfind at `room` finds the last blank at or before the edge, so the piece written before it
    // ends at column 80 at most.
    const std::size_t blank = line.rfind(' ', room);
    // A break that would leave nothing past the continuation column is not made. The rest of the
    // line is then written whole, beyond the width, and this also keeps the loop from stalling.
    if (blank == std::string_view::npos || at + blank <= goOn) break;
    out += line.substr(0, blank);
    out += '\n';
    out += std::string(goOn, ' ');
    line.remove_prefix(blank + 1);
    at = goOn;
  }
  out += line;
  out += '\n';
}

// One option's lines: its form, then its help from the help column on.
void describe(std::string& out, std::string_view form, std::string_view help) {
  constexpr std::size_t kHelpColumn = 21;
  std::string first = "  " + std::string(form);
  // The help needs at least one blank after the form. "  --format FORMAT[=FILE]" (24 characters)
  // therefore goes on a line of its own, while "  --system IMAGE" (16) shares its line with the
  // help at column 21.
  if (first.size() + 1 > kHelpColumn) {
    out += first + '\n';
    first.clear();
  }
  first.resize(kHelpColumn, ' ');
  std::string_view rest = help;
  bool firstLine = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    out += firstLine ? first : std::string(kHelpColumn, ' ');
    add_wrapped(out, kHelpColumn, rest.substr(0, end));
    firstLine = false;
    // A help text ending in "\n" writes no empty last line; one without a final "\n" has its last
    // piece taken whole.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
}

// An option's form in --help: "-j, --jobs N".
std::string option_form(const OptionRow& row) {
  std::string form;
  // Only options with a one-letter form get the "-x, " prefix.
  if (row.shortName != 0) form = "-" + std::string(1, row.shortName) + ", ";
  form += "--" + std::string(row.name);
  if (!row.valueName.empty()) form += " " + std::string(row.valueName);
  return form;
}

std::string usage() {
  std::string out = synopsis() + "\n" + about() + "\n";
  for (const OptionRow& row : option_table()) {
    // The nameless row prints the /OUT entry at its place in the table; a named row with empty
    // help would be left out of --help.
    if (row.name.empty()) {
      describe(out, "/OUT name/", kOutHelp);
    } else if (!row.help.empty()) {
      describe(out, option_form(row), row.help);
    }
  }
  out += "\nParameter text: " + std::string(kParameterSyntax) + "\n";
  return out + std::string(kKeywordHelp) + std::string(kAfterOptions);
}

bool starts_with_out_option(std::string_view word) {
  // "/OUT" counts in any case when it is followed by the end of the word, a blank or '/'. So "/out
  // $A.B.C/", "/OUT" and "/OUT/" match, and "/OUTX" does not.
  if (word.size() < 4 || word[0] != '/') return false;
  return ascii::equal_ignoring_case(word.substr(1, 3), "OUT") &&
         (word.size() == 4 || word[4] == ' ' || word[4] == '/');
}

// The words of the command line that are not options, in order: /OUT name/
// before the first parameter word, then the parameter words.
class Words {
 public:
  explicit Words(CommandLine& line) : line_(line) {}

  // Takes word; more(), when needed, gives the next word of the command
  // line (for a /OUT name in words of its own), or nothing at the end.
  void take(const std::string& word, const std::function<const char*()>& more) {
    // A second /OUT is refused wherever it stands, even after parameter words.
    if (line_.options.outName && starts_with_out_option(word)) {
      throw LaunchError("/OUT given twice: the report has one OUT file");
    }
    // Once a parameter word is taken, a later /OUT-like word is an ordinary parameter word, unless
    // /OUT was already given.
    if (line_.options.words.empty() && starts_with_out_option(word)) {
      line_.options.outName = out_name(word, more);
    } else {
      line_.options.words.push_back(word);
    }
  }

 private:
  static std::string out_name(const std::string& first, const std::function<const char*()>& more) {
    // Words are joined by single blanks until one ends in '/'. The argument words "/OUT" and
    // "$DATA.RPT.LOG/" give "OUT $DATA.RPT.LOG/", then "$DATA.RPT.LOG". A single quoted word "/OUT
    // name/" works the same way.
    std::string text = first.substr(1);
    while (text.empty() || text.back() != '/') {
      // The words taken here advance optind through next_word, so they are not handed back later
      // as parameter words.
      const char* next = more();
      if (next == nullptr) throw LaunchError("/OUT has no closing slash");
      text += ' ';
      text += next;
    }
    text.pop_back();                                           // the closing slash
    // The first three characters are always the "OUT" matched in any case by
    // starts_with_out_option; "/OUT/" leaves nothing after it and is refused below.
    std::string_view rest = std::string_view(text).substr(3);  // after "OUT"
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    if (rest.empty()) throw LaunchError("/OUT needs a file name");
    // "/OUT a b/" is refused: the name must be one blank-free word.
    if (rest.find(' ') != std::string_view::npos) {
      throw LaunchError("/OUT takes one file name: " + shown(rest));
    }
    return std::string(rest);
  }

  CommandLine& line_;
};

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  const std::vector<OptionRow>& rows = option_table();
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The /OUT row has no name and no apply, so it gets no getopt entry.
    if (rows[i].name.empty()) continue;
    // The names are literals of the table, so they end with a NUL.
    longOptions.push_back({rows[i].name.data(),
                           rows[i].valueName.empty() ? no_argument : required_argument, nullptr,
                           static_cast<int>(i) + kFirstRowCode});
  }
  // getopt_long's table must end with this all-null entry.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  CommandLine line;
  Words words(line);
  auto next_word = [&]() -> const char* { return optind < argc ? argv[optind++] : nullptr; };
  // "-" first: every word that is no option comes back in its place (code 1),
  // so /OUT is seen before the parameter words; ":" next: a missing value is
  // told apart from an unknown option; then the table's one-letter forms.
  std::string shortOptions = "-:";
  for (const OptionRow& row : rows) {
    if (row.shortName == 0) continue;
    shortOptions += row.shortName;
    if (!row.valueName.empty()) shortOptions += ':';
  }
  // Finds the row of a one-letter option; rows without one have shortName 0 and never match.
  auto short_row = [&rows](int code) -> const OptionRow* {
    for (const OptionRow& row : rows) {
      if (row.shortName != 0 && row.shortName == code) return &row;
    }
    return nullptr;
  };
  opterr = 0;
  optind = 0;  // a fresh start, also for a second command line in one process
  for (;;) {
    const int code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) break;
    // In "-" mode getopt_long returns each non-option as code 1, with the word in optarg.
    if (code == 1) {
      words.take(optarg, next_word);
    } else if (const OptionRow* letter = code < kFirstRowCode ? short_row(code) : nullptr) {
      letter->apply(line, optarg != nullptr ? std::string(optarg) : std::string());
    } else if (code >= kFirstRowCode) {
      // A long option's code leads straight back to its row, with no lookup by name.
      const OptionRow& row = rows[static_cast<std::size_t>(code - kFirstRowCode)];
      row.apply(line, optarg != nullptr ? std::string(optarg) : std::string());
    } else if (code == ':') {
      // For a long option, getopt_long puts the row's code in optopt. "--system" given last
      // therefore gives optopt 256 and "--system needs a value".
      if (optopt < kFirstRowCode) {
        throw LaunchError("-" + std::string(1, static_cast<char>(optopt)) + " needs a value");
      }
      const auto row = static_cast<std::size_t>(optopt - kFirstRowCode);
      throw LaunchError("--" + std::string(row < rows.size() ? rows[row].name : "") +
                        " needs a value");
    } else {
      // A short option is named by its letter; a long one as given (an
      // unknown one, or one that takes no value given one).
      const bool shortOption = optopt > 0 && optopt < kFirstRowCode;
      const std::string option =
          shortOption ? "-" + std::string(1, static_cast<char>(optopt)) : argv[optind - 1];
      throw LaunchError("unknown option " + shown(option) + " (try corveld --help)");
    }
  }
  // After "--": the rest are words.
  while (optind < argc) words.take(argv[optind++], next_word);
  return line;
}

// The text is rebuilt on each call, while the option table and help strings inside it are built
// only once.
std::string usage_text() {
  return usage();
}

}  // namespace corveld
