#include "launcher/command_line.h"

#include <algorithm>

#include "launcher/launch_error.h"
#include "util/ascii.h"

namespace corveld {

namespace {

constexpr std::string_view kLauncherUsage =
    "usage: corveld [--system IMAGE] [--volume $VOL.SUBVOL] [--format FORMAT[=FILE]]...\n"
    "               [--fail-on KINDS] [--compare OLD.jsonl] [--infer-codes]\n"
    "               [--progress WHEN] [--jobs N] [--reproducible] [/OUT name/]\n"
    "               [parameter text ...]\n"
    "       corveld --help | --version\n"
    "\n"
    "Reports the user library that each program file (file code 100, 700 or 800)\n"
    "matching a file-name template is bound to, on a NonStop system image.\n"
    "\n"
    "  --system IMAGE     the system image (else $CORVELD_SYSTEM, else the sample system)\n"
    "  --volume $VOL.SUBVOL\n"
    "                     the default volume and subvolume for partial names\n"
    "  --jobs N           read program files N at a time ahead of the report (else\n"
    "                     $CORVELD_JOBS, else the number of processors, at least 4);\n"
    "                     --jobs 1 reads one file at a time; the report is the same\n"
    "  /OUT name/         write the report to a Guardian file of the image\n"
    "                     (an EDIT file is created when it does not exist)\n"
    "  --format FORMAT[=FILE]\n"
    "                     text (the report, the default), jsonl (JSON Lines, schema in\n"
    "                     docs/report.schema.json), csv, or cyclonedx (a CycloneDX 1.6\n"
    "                     SBOM; cyclonedx@1.5 for 1.5); repeatable, one scan for all.\n"
    "                     Without =FILE the format goes where the report goes (standard\n"
    "                     output or the /OUT file), and the text report only when it is\n"
    "                     asked for too; =FILE creates or truncates a host file. text\n"
    "                     takes no =FILE. Two formats to one place are refused.\n"
    "  --fail-on KINDS    end with status 3 when the report lists a finding of these\n"
    "                     kinds (comma-separated): missing, remote, error, changed, any\n"
    "                     (any = missing,remote,error)\n"
    "  --compare OLD.jsonl\n"
    "                     compare the programs with an earlier JSON Lines report: added,\n"
    "                     removed, library_changed, status_changed (in jsonl, the\n"
    "                     records' change field; with text, a summary on standard error)\n"
    "  --infer-codes      files without a \",code\" label get the code their content\n"
    "                     shows (an ELF object, big-endian: 32-bit 700, 64-bit 800)\n"
    "  --progress WHEN    progress on standard error: auto (on a terminal that the\n"
    "                     report does not go to, after half a second), always, never\n"
    "  --reproducible     the same image gives the same cyclonedx document, byte for\n"
    "                     byte: no serial number, the time $SOURCE_DATE_EPOCH (else\n"
    "                     1970-01-01); setting SOURCE_DATE_EPOCH does the same\n"
    "  --help, --version  this text; the version\n"
    "\n"
    "Exit status:\n"
    "  0  a normal stop with the whole report written\n"
    "  1  an abnormal stop (\"Can't open OUT file\"), explained on standard error\n"
    "  2  the command line, image, system.conf or --compare file is at fault, or the\n"
    "     parameter text is refused while --format, --fail-on or --compare asks for a\n"
    "     scan; nothing was scanned\n"
    "  3  a normal stop whose report lists a finding that --fail-on names\n"
    "  4  a normal stop whose report is incomplete (lines refused, directories unread);\n"
    "     it wins over 3\n"
    "\n"
    "Put templates in single quotes, so that the shell leaves $ and * alone:\n"
    "  corveld '$system.sys*.*,LIB $zrn1.*.*'\n"
    "  corveld '$*.*.*,showmissing'\n"
    "  corveld --system ./image '/OUT $DATA.RPT.LOG/' '$*.*.*'\n"
    "  corveld --format jsonl '$*.*.*' | jq .\n"
    "  corveld --format text --format jsonl=scan.jsonl --fail-on missing '$*.*.*'\n";

bool starts_with_out_option(std::string_view word) {
  if (word.size() < 4 || word[0] != '/') return false;
  return ascii::equal_ignoring_case(word.substr(1, 3), "OUT") &&
         (word.size() == 4 || word[4] == ' ' || word[4] == '/');
}

// Collects "/OUT name/" from one or more words starting at args[i]; returns the
// name and leaves i at the word with the closing slash.
std::string take_out_option(const std::vector<std::string>& args, std::size_t& i) {
  std::string text = args[i].substr(1);
  while (text.empty() || text.back() != '/') {
    if (++i >= args.size()) throw LaunchError("/OUT has no closing slash");
    text += ' ' + args[i];
  }
  text.pop_back();                                           // the closing slash
  std::string_view rest = std::string_view(text).substr(3);  // after "OUT"
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  if (rest.empty()) throw LaunchError("/OUT needs a file name");
  if (rest.find(' ') != std::string_view::npos) {
    throw LaunchError("/OUT takes one file name: " + std::string(rest));
  }
  return std::string(rest);
}

OutputRequest output_request(const std::string& value) {
  const std::size_t equals = value.find('=');
  OutputRequest request;
  request.formatName = value.substr(0, equals);
  const std::size_t at = request.formatName.find('@');
  const std::string_view name = std::string_view(request.formatName).substr(0, at);
  request.format = find_format(name);
  if (request.format == nullptr) {
    throw LaunchError("unknown format '" + request.formatName + "' for --format (" +
                      format_names() + ")");
  }
  const std::span<const std::string_view> versions = request.format->versions;
  if (at != std::string::npos) {
    const std::string_view version = std::string_view(request.formatName).substr(at + 1);
    const auto known = std::find(versions.begin(), versions.end(), version);
    if (known == versions.end()) {
      std::string offered = versions.empty() ? "it has no versions" : "versions:";
      for (std::size_t i = 0; i < versions.size(); ++i) {
        offered += (i == 0 ? " " : ", ") + std::string(versions[i]);
      }
      throw LaunchError("--format " + std::string(name) + " has no version '" +
                        std::string(version) + "' (" + offered + ")");
    }
    request.choice.version = *known;
  } else if (!versions.empty()) {
    request.choice.version = versions.front();
  }
  if (equals != std::string::npos) {
    request.file = value.substr(equals + 1);
    if (request.file->empty()) throw LaunchError("--format " + value + " names no file");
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

void add_fail_on(CommandLine& line, const std::string& value) {
  std::string_view rest = value;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string kind(rest.substr(0, comma));
    if (kind == "missing") {
      line.failOn.missing = true;
    } else if (kind == "remote") {
      line.failOn.remote = true;
    } else if (kind == "error") {
      line.failOn.error = true;
    } else if (kind == "changed") {
      line.failOn.changed = true;
    } else if (kind == "any") {
      line.failOn.missing = line.failOn.remote = line.failOn.error = true;
    } else {
      throw LaunchError("unknown kind '" + kind +
                        "' for --fail-on (missing, remote, error, changed, any)");
    }
    line.failOnKinds.push_back(kind);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;
  bool optionsEnded = false;
  auto value_of = [&](std::size_t& i, std::string_view option) {
    const std::string& arg = args[i];
    if (arg.size() > option.size() && arg[option.size()] == '=') {
      return arg.substr(option.size() + 1);
    }
    if (++i >= args.size()) throw LaunchError(std::string(option) + " needs a value");
    return args[i];
  };
  // Each word is looked at once; an option that takes a value moves i to it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto is = [&](std::string_view option) {
      return arg == option || arg.starts_with(std::string(option) + "=");
    };
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      line.help = true;
    } else if (!optionsEnded && arg == "--version") {
      line.version = true;
    } else if (!optionsEnded && is("--system")) {
      line.system = value_of(i, "--system");
    } else if (!optionsEnded && is("--volume")) {
      line.volume = value_of(i, "--volume");
    } else if (!optionsEnded && is("--format")) {
      line.outputs.push_back(output_request(value_of(i, "--format")));
    } else if (!optionsEnded && is("--fail-on")) {
      add_fail_on(line, value_of(i, "--fail-on"));
    } else if (!optionsEnded && is("--compare")) {
      if (line.compare) throw LaunchError("--compare is given twice");
      line.compare = value_of(i, "--compare");
    } else if (!optionsEnded && arg == "--infer-codes") {
      line.inferCodes = true;
    } else if (!optionsEnded && arg == "--reproducible") {
      line.reproducible = true;
    } else if (!optionsEnded && is("--progress")) {
      const std::string word = value_of(i, "--progress");
      const std::optional<ProgressMode> mode = progress_mode(word);
      if (!mode) throw LaunchError("--progress takes auto, always or never, not \"" + word + "\"");
      line.progress = *mode;
    } else if (!optionsEnded && is("--jobs")) {
      line.jobs = value_of(i, "--jobs");
    } else if (!optionsEnded && arg.starts_with("--")) {
      throw LaunchError("unknown option " + arg + " (try corveld --help)");
    } else if (line.outName && starts_with_out_option(arg)) {
      throw LaunchError("/OUT given twice: the report has one OUT file");
    } else if (line.words.empty() && starts_with_out_option(arg)) {
      line.outName = take_out_option(args, i);
    } else {
      line.words.push_back(arg);
    }
  }
  return line;
}

std::string_view usage_text() {
  return kLauncherUsage;
}

}  // namespace corveld
