// The launcher: the command line of a Linux shell turned into what a Guardian
// process receives when TACL runs it, namely a system, a default volume and a
// startup message with the OUT file and the parameter text.
#include "launcher/launcher.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/corveld.h"
#include "guardian/guardian.h"
#include "guardian/system.h"

namespace corveld {

namespace {

constexpr std::int16_t kStartupMessageCode = -1;

constexpr std::string_view kLauncherUsage =
    "usage: corveld [--system IMAGE] [--volume $VOL.SUBVOL] [--jobs N] [/OUT name/]\n"
    "               [parameter text ...]\n"
    "       corveld --help | --version\n"
    "\n"
    "Reports the user library that each program file (file code 100, 700 or 800)\n"
    "matching a file-name template is bound to, on a NonStop system image.\n"
    "\n"
    "  --system IMAGE     the system image (else $CORVELD_SYSTEM, else the sample system)\n"
    "  --volume VOL.SUB   the default volume and subvolume for partial names\n"
    "  --jobs N           read program files N at a time ahead of the report (else\n"
    "                     $CORVELD_JOBS, else the number of processors, at least 4);\n"
    "                     --jobs 1 reads one file at a time; the report is the same\n"
    "  /OUT name/         write the report to a Guardian file of the image\n"
    "                     (an EDIT file is created when it does not exist)\n"
    "\n"
    "Put templates in single quotes, so that the shell leaves $ and * alone:\n"
    "  corveld '$system.sys*.*,LIB $zrn1.*.*'\n"
    "  corveld '$*.*.*,showmissing'\n"
    "  corveld --system ./image '/OUT $DATA.RPT.LOG/' '$*.*.*'\n";

struct CommandLine {
  std::optional<std::string> system;
  std::optional<std::string> volume;
  std::optional<std::string> outName;
  std::optional<std::string> jobs;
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
    } else if (!optionsEnded && is("--jobs")) {
      line.jobs = value_of(i, "--jobs");
      ++i;
    } else if (!optionsEnded && arg.starts_with("--")) {
      throw LaunchError("unknown option " + arg + " (try corveld --help)");
    } else if (line.words.empty() && !line.outName && starts_with_out_option(arg)) {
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

constexpr int kMaxJobs = 256;

int jobs_from(std::string_view text, std::string_view source) {
  int jobs = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || jobs > kMaxJobs) {
      jobs = 0;
      break;
    }
    jobs = jobs * 10 + (c - '0');
  }
  if (jobs < 1 || jobs > kMaxJobs) {
    throw LaunchError(std::string(source) + " needs a number from 1 to " +
                      std::to_string(kMaxJobs) + ": " + std::string(text));
  }
  return jobs;
}

// Reads wait on the disk more than on the processor, so even a small machine
// keeps four going.
int read_jobs(const CommandLine& line) {
  if (line.jobs) return jobs_from(*line.jobs, "--jobs");
  if (const char* env = std::getenv("CORVELD_JOBS"); env != nullptr && *env != '\0') {
    return jobs_from(env, "CORVELD_JOBS");
  }
  constexpr unsigned kAtLeast = 4;
  return static_cast<int>(
      std::clamp(std::thread::hardware_concurrency(), kAtLeast, static_cast<unsigned>(kMaxJobs)));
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
  if (guardian::FILENAME_TO_OLDFILENAME_(resolved, internal) != 0) {
    throw LaunchError("not a usable Guardian file name for /OUT: " + std::string(name));
  }
  return std::string(internal.data(), internal.size());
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
    const int jobs = read_jobs(line);
    const guardian::AttachResult attached = guardian::attach_system(image_path(line), line.volume);
    if (!attached.ok) throw LaunchError(attached.message);
    guardian::set_startup_message(make_startup_message(line.words, line.outName));
    guardian::set_home_terminal_fd(1);
    guardian::set_read_ahead_jobs(jobs);
    const guardian::ProcessEnd end = guardian::run_process(CORVELD);
    if (end.abnormal) std::cerr << end.terminationText << '\n';
    if (end.refusedWrite != 0) {
      // The process cannot say so in a file that takes no more lines.
      std::cerr << "corveld: the OUT file could not take every line of the report (error "
                << end.refusedWrite << ")\n";
    }
    return static_cast<int>(end.abnormal ? ExitStatus::kAbnormal : ExitStatus::kNormal);
  } catch (const LaunchError& error) {
    std::cerr << "corveld: " << error.what() << '\n';
    return static_cast<int>(ExitStatus::kLauncherError);
  }
}

}  // namespace corveld
