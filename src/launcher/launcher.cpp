// The launcher: the command line of a Linux shell turned into what a Guardian
// process receives when TACL runs it, namely a system, a default volume and a
// startup message with the OUT file and the parameter text.
#include "launcher/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/corveld.h"
#include "guardian/guardian.h"
#include "guardian/system.h"

namespace corveld {

namespace {

constexpr std::int16_t kStartupMessageCode = -1;

constexpr std::string_view kLauncherUsage =
    "usage: corveld [--system IMAGE] [--volume $VOL.SUBVOL] [/OUT name/] [parameter text ...]\n"
    "       corveld --help | --version\n"
    "\n"
    "Reports the user library that each program file (file code 100, 700 or 800)\n"
    "matching a file-name template is bound to, on a NonStop system image.\n"
    "\n"
    "  --system IMAGE        the system image (else $CORVELD_SYSTEM, else the sample\n"
    "                        system)\n"
    "  --volume $VOL.SUBVOL  the default volume and subvolume for partial names\n"
    "  /OUT name/            write the report to a Guardian file of the image\n"
    "                        (an EDIT file is created when it does not exist)\n"
    "\n"
    "Put templates in single quotes, so that the shell leaves $ and * alone:\n"
    "  corveld '$system.sys*.*,LIB $zrn1.*.*'\n"
    "  corveld '$*.*.*,showmissing'\n"
    "  corveld --system ./image '/OUT $DATA.RPT.LOG/' '$*.*.*'\n";

struct CommandLine {
  std::optional<std::string> system;
  std::optional<std::string> volume;
  std::optional<std::string> outName;
  std::vector<std::string> words;
  bool help = false;
  bool version = false;
};

bool starts_with_out_option(std::string_view word) {
  if (word.size() < 4 || word[0] != '/') return false;
  std::string head(word.substr(1, 3));
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head == "OUT" && (word.size() == 4 || word[4] == ' ' || word[4] == '/');
}

// Collects "/OUT name/" from one or more words starting at args[i]; returns the
// name and advances i past the closing slash.
std::string take_out_option(const std::vector<std::string>& args, std::size_t& i) {
  std::string text = args[i].substr(1);
  while (text.empty() || text.back() != '/') {
    if (++i >= args.size()) throw LaunchError("/OUT has no closing slash");
    text += ' ' + args[i];
  }
  ++i;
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
  for (std::size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    auto is = [&](std::string_view option) {
      return arg == option || arg.starts_with(std::string(option) + "=");
    };
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      ++i;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      line.help = true;
      ++i;
    } else if (!optionsEnded && arg == "--version") {
      line.version = true;
      ++i;
    } else if (!optionsEnded && is("--system")) {
      line.system = value_of(i, "--system");
      ++i;
    } else if (!optionsEnded && is("--volume")) {
      line.volume = value_of(i, "--volume");
      ++i;
    } else if (!optionsEnded && arg.starts_with("--")) {
      throw LaunchError("unknown option " + arg + " (try corveld --help)");
    } else if (line.outName && starts_with_out_option(arg)) {
      throw LaunchError("/OUT given twice: the report has one OUT file");
    } else if (line.words.empty() && starts_with_out_option(arg)) {
      line.outName = take_out_option(args, i);
    } else {
      line.words.push_back(arg);
      ++i;
    }
  }
  return line;
}

std::string image_path(const CommandLine& line) {
  if (line.system) return *line.system;
  if (const char* env = std::getenv("CORVELD_SYSTEM"); env != nullptr && *env != '\0') return env;
  return CORVELD_SAMPLE_SYSTEM;
}

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Bytes 2-17 of the startup message: the default volume and subvolume, eight
// bytes each, blank-padded.
std::string default_volume_bytes(std::string_view defaults) {
  const std::size_t dot = defaults.find('.');
  return padded(defaults.substr(0, dot), 8) +
         padded(dot == std::string_view::npos ? std::string_view() : defaults.substr(dot + 1), 8);
}

std::string internal_name(std::string_view name) {
  std::array<char, guardian::kMaxNameSize> full{};
  guardian::INT fullLength = 0;
  if (guardian::FILENAME_RESOLVE_(name, full, fullLength, 1) != 0) {
    throw LaunchError("not a valid Guardian file name for /OUT: " + std::string(name));
  }
  std::array<char, guardian::kInternalNameSize> internal{};
  const std::string_view resolved(full.data(), static_cast<std::size_t>(fullLength));
  const guardian::INT error = guardian::FILENAME_TO_OLDFILENAME_(resolved, internal);
  if (error == guardian::err::kUnknownNode) {
    const std::string_view node = resolved.substr(0, resolved.find('.'));
    throw LaunchError("/OUT " + std::string(name) + ": node " + std::string(node) +
                      " has no number in system.conf, so its files cannot be named in " +
                      "internal form");
  }
  if (error != 0) {
    throw LaunchError("not a usable Guardian file name for /OUT: " + std::string(name));
  }
  return std::string(internal.data(), internal.size());
}

// Writes one line to standard error, text and newline together: standard
// error is unbuffered, so they go out in one write and runs sharing a log do
// not merge their lines.
void say(std::string line) {
  line += '\n';
  std::cerr << line;
}

// A standard descriptor that is closed gets /dev/null, read-only: a write to
// it fails and is reported, and no file of the run can take its number and
// receive the report or a message meant for it.
void reserve_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free number
    if (opened >= 0 && opened != fd) close(opened);
    if (opened == fd) fcntl(fd, F_SETFD, 0);
  }
}

std::string guardian_error(int error) {
  return "error " + std::to_string(error) + ", " + std::string(guardian::error_meaning(error));
}

std::string host_detail(int hostError) {
  return hostError == 0 ? std::string() : " (" + std::string(std::strerror(hostError)) + ")";
}

// Names on standard error what the run could not do, and gives its status.
ExitStatus tell_end(const guardian::ProcessEnd& end, const std::optional<std::string>& outName) {
  const guardian::RunRecord& record = end.record;
  const std::string outFile = outName ? "the OUT file " + *outName : "standard output";
  if (end.abnormal) {
    if (record.nameError != 0) {
      say("corveld: cannot open " + outFile + ": " + guardian_error(record.nameError));
    }
    say(end.terminationText);
  }
  if (record.outFile.error != 0) {
    say("corveld: " + outFile + " did not take the whole report: " +
        guardian_error(record.outFile.error) + host_detail(record.outFile.hostError));
  }
  if (record.home.error != 0) {
    say("corveld: standard output did not take the whole report: " +
        guardian_error(record.home.error) + host_detail(record.home.hostError));
  }
  for (const guardian::UnlistedDirectory& dir : record.unlisted) {
    const std::string what = dir.name.empty() ? "the other nodes" : dir.name;
    say("corveld: passed over " + what + " (" + dir.hostPath +
        "), which could not be listed: " + guardian_error(dir.error) + host_detail(dir.hostError));
  }
  if (record.unlistedCount > record.unlisted.size()) {
    say("corveld: and " + std::to_string(record.unlistedCount - record.unlisted.size()) +
        " more directories that could not be listed");
  }
  if (end.abnormal) return ExitStatus::kAbnormal;
  if (record.incomplete()) return ExitStatus::kIncomplete;
  return ExitStatus::kNormal;
}

}  // namespace

std::string make_startup_message(const std::vector<std::string>& words,
                                 const std::optional<std::string>& outName) {
  std::string parameterText;
  for (const std::string& word : words) {
    if (!parameterText.empty()) parameterText += ' ';
    parameterText += word;
  }
  const std::size_t limit = kStartupMessageSize - kStartupParamOffset - 1;
  if (parameterText.size() > limit) {
    throw LaunchError("parameter text too long: " + std::to_string(parameterText.size()) +
                      " bytes, at most " + std::to_string(limit) + " fit the startup message");
  }
  const std::string home = padded("$ZHOME", guardian::kInternalNameSize);
  std::string message;
  message += static_cast<char>((static_cast<std::uint16_t>(kStartupMessageCode) >> 8) & 0xFF);
  message += static_cast<char>(static_cast<std::uint16_t>(kStartupMessageCode) & 0xFF);
  message += default_volume_bytes(guardian::system_identity().defaultVolume);
  message += home;
  message += outName ? internal_name(*outName) : home;
  message += parameterText;
  message += '\0';
  return message;
}

int launch(int argc, char** argv) {
  reserve_standard_descriptors();
  try {
    const CommandLine line = parse_command_line(argc, argv);
    if (line.help) {
      std::cout << kLauncherUsage;
      return static_cast<int>(ExitStatus::kNormal);
    }
    if (line.version) {
      std::cout << "corveld " << CORVELD_VERSION_TEXT << " (CORVELD 403, K5830M11, 21Sep2010)\n";
      return static_cast<int>(ExitStatus::kNormal);
    }
    const guardian::AttachResult attached = guardian::attach_system(image_path(line), line.volume);
    if (!attached.ok) throw LaunchError(attached.message);
    guardian::set_startup_message(make_startup_message(line.words, line.outName));
    guardian::set_home_terminal_fd(1);
    const guardian::ProcessEnd end = guardian::run_process(CORVELD);
    // The process cannot say so in an output that takes no more lines.
    return static_cast<int>(tell_end(end, line.outName));
  } catch (const LaunchError& error) {
    say("corveld: " + std::string(error.what()));
    return static_cast<int>(ExitStatus::kLauncherError);
  }
}

}  // namespace corveld
