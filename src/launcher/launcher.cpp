// The launcher: the command line of a Linux shell turned into what a Guardian
// process receives when TACL runs it, namely a system, a default volume and a
// startup message with the OUT file and the parameter text.
#include "launcher/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/banner.h"
#include "control/corveld.h"
#include "control/outfile.h"
#include "formats/baseline.h"
#include "formats/scan_recorder.h"
#include "guardian/guardian.h"
#include "guardian/system.h"
#include "launcher/command_line.h"
#include "launcher/hints.h"
#include "launcher/progress.h"
#include "launcher/sample_path.h"
#include "report/scan_observer.h"
#include "util/ascii.h"

namespace corveld {

namespace {

constexpr std::int16_t kStartupMessageCode = -1;

struct ImageChoice {
  std::string path;
  bool sample = false;  // neither --system nor CORVELD_SYSTEM named one
};

ImageChoice image_path(const CommandLine& line) {
  if (line.system) return {*line.system};
  if (const char* env = std::getenv("CORVELD_SYSTEM"); env != nullptr && *env != '\0') {
    return {env};
  }
  return {sample_system_path(), true};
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

// Says on standard error what the run could not do.
void tell_end(const guardian::ProcessEnd& end, const std::optional<std::string>& outName) {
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
}

// The parameter text: the words joined with single blanks, as TACL passes them.
std::string parameter_text(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace

std::string make_startup_message(const std::vector<std::string>& words,
                                 const std::optional<std::string>& outName) {
  const std::string parameterText = parameter_text(words);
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

namespace {

// The report's place: the program's OUT file (standard output or /OUT),
// through the program's own line writer, so that a machine report there is
// written line by line as the text is, stops on BREAK and ends in order when
// a pipe's reader goes away.
class OutFileSink final : public LineSink {
 public:
  void write_line(std::string_view line) override { TWRITE(OUTFNUM, line); }
};

// A host file named with --format FORMAT=FILE, written in large pieces.
class HostFileSink final : public LineSink {
 public:
  HostFileSink(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~HostFileSink() override {
    if (fd_ >= 0) close(fd_);
  }
  HostFileSink(const HostFileSink&) = delete;
  HostFileSink& operator=(const HostFileSink&) = delete;

  void write_line(std::string_view line) override {
    buffer_.append(line).push_back('\n');
    if (buffer_.size() >= kFlushSize) flush();
  }

  // Writes what is buffered; false when the file refused some of it.
  bool flush() {
    std::string_view rest = buffer_;
    while (error_ == 0 && !rest.empty()) {
      const ssize_t written = write(fd_, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = written < 0 ? errno : EIO;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    buffer_.clear();
    return error_ == 0;
  }

  // Writes the rest and closes the file; false when it could not take all.
  bool finish() {
    flush();
    if (close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_ == 0;
  }

  // Empties a regular file; anything else (a pipe, a device) stays as it is.
  bool truncate() {
    struct stat info {};
    return fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd_, 0) == 0;
  }

  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  static constexpr std::size_t kFlushSize = std::size_t{64} * 1024;
  std::string path_;
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

std::string place_of(const CommandLine& line) {
  return line.outName ? "the /OUT file" : "standard output";
}

// Refuses what cannot work together before anything is read or written.
void check_outputs(const CommandLine& line) {
  const OutputRequest* atPlace = nullptr;
  for (const OutputRequest& output : line.outputs) {
    if (output.file) continue;
    if (atPlace != nullptr) {
      throw LaunchError("--format " + atPlace->formatName + " and --format " + output.formatName +
                        " both go to " + place_of(line) + "; give one of them =FILE");
    }
    atPlace = &output;
  }
  if (line.failOn.changed && !line.compare) {
    throw LaunchError("--fail-on changed needs --compare OLD.jsonl");
  }
  const bool machine =
      std::any_of(line.outputs.begin(), line.outputs.end(),
                  [](const OutputRequest& o) { return o.format->kind != FormatKind::kText; });
  if ((machine || line.compare) && line.words.empty()) {
    throw LaunchError("--format and --compare need a file-name template");
  }
}

// Opens the =FILE outputs: all of them are opened first and two names of one
// file refused, and only then are they truncated, so that a refused command
// line leaves every existing file as it was.
std::vector<std::unique_ptr<HostFileSink>> open_output_files(const CommandLine& line) {
  std::vector<std::unique_ptr<HostFileSink>> files;
  std::vector<std::pair<dev_t, ino_t>> identities;
  for (const OutputRequest& output : line.outputs) {
    if (!output.file) continue;
    const int fd = open(output.file->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      throw LaunchError("cannot create " + *output.file + " for --format " + output.formatName +
                        ": " + std::strerror(errno));
    }
    files.push_back(std::make_unique<HostFileSink>(*output.file, fd));
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      const std::pair identity{info.st_dev, info.st_ino};
      if (std::find(identities.begin(), identities.end(), identity) != identities.end()) {
        throw LaunchError("two formats to one file: " + *output.file);
      }
      identities.push_back(identity);
    }
  }
  for (const auto& file : files) {
    if (!file->truncate()) {
      throw LaunchError("cannot truncate " + file->path() + ": " + std::strerror(errno));
    }
  }
  return files;
}

// The changes against the earlier report, briefly, after a text report.
void print_changes(const ScanResult& result) {
  using schema::ChangeKind;
  constexpr std::size_t kShown = 20;
  const std::vector<ChangeEntry>& changes = result.changes;
  std::cerr << "Changes since " << result.baseline->path << ": "
            << result.change_count(ChangeKind::kAdded) << " added, "
            << result.change_count(ChangeKind::kRemoved) << " removed, "
            << result.change_count(ChangeKind::kLibraryChanged) << " library changed, "
            << result.change_count(ChangeKind::kStatusChanged) << " status changed\n";
  for (std::size_t n = 0; n < changes.size() && n < kShown; ++n) {
    const ChangeEntry& change = changes[n];
    std::string kind(schema::change_name(change.kind));
    kind.resize(16, ' ');
    std::cerr << "  " << kind << change.name;
    if (!change.before.empty() || !change.after.empty()) {
      std::cerr << "  " << (change.before.empty() ? "-" : change.before) << " -> "
                << (change.after.empty() ? "-" : change.after);
    }
    std::cerr << '\n';
  }
  if (changes.size() > kShown) {
    std::cerr << "  ... and " << changes.size() - kShown
              << " more (--format jsonl lists them all)\n";
  }
}

}  // namespace

namespace {

void print_version() {
  std::cout << "corveld " << CORVELD_VERSION_TEXT << " (" << kProgramName << ' ' << kProgramVersion
            << ", " << kProductNumber << ", " << kReleaseDate << ")\n";
}

// Attaches the image that the command line names; its path.
std::string attach_image(const CommandLine& line) {
  const ImageChoice image = image_path(line);
  const guardian::AttachResult attached = guardian::attach_system(image.path, line.volume);
  if (!attached.ok && image.sample) {
    throw LaunchError("no system image given (--system IMAGE or CORVELD_SYSTEM), and " +
                      attached.message);
  }
  if (!attached.ok) throw LaunchError(attached.message);
  return image.path;
}

// Whether the text report keeps its place: unless another format was asked
// for without it.
bool text_shown(const CommandLine& line) {
  return line.outputs.empty() ||
         std::any_of(line.outputs.begin(), line.outputs.end(),
                     [](const OutputRequest& o) { return o.format->kind == FormatKind::kText; });
}

// The largest time a document can show: 9999-12-31T23:59:59Z.
constexpr std::int64_t kLastDocumentTime = 253402300799;

// When a whole document is made, and its serial number: the time of
// SOURCE_DATE_EPOCH and no serial number when it is set or --reproducible is
// given (1970 without SOURCE_DATE_EPOCH), else now and a random one.
void stamp_document(RunDescription& run, const CommandLine& line) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0') {
    const std::string_view text(epoch);
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
        seconds > kLastDocumentTime) {
      throw LaunchError("SOURCE_DATE_EPOCH needs a number of seconds since 1970 from 0 to " +
                        std::to_string(kLastDocumentTime) + ": " + std::string(text));
    }
    run.documentTime = seconds;
    return;
  }
  if (line.reproducible) return;
  run.documentTime = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::random_device random;
  std::array<std::uint8_t, 16> bytes{};
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  constexpr std::string_view kHex = "0123456789abcdef";
  run.serialNumber = "urn:uuid:";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) run.serialNumber += '-';
    run.serialNumber += kHex[bytes[i] >> 4];
    run.serialNumber += kHex[bytes[i] & 0xF];
  }
}

// Sets up the machine reports that the command line asks for, each to its
// place; none when it asks for none.
void set_up_machine_reports(std::optional<ScanRecorder>& reports, const CommandLine& line,
                            const std::string& imagePath, Baseline* baseline,
                            const std::vector<std::unique_ptr<HostFileSink>>& files,
                            OutFileSink& outFile) {
  if (line.outputs.empty() && line.failOn.none() && baseline == nullptr) return;
  RunDescription run;
  run.image = imagePath;
  run.parameterText = parameter_text(line.words);
  run.failOn = line.failOnKinds;
  if (std::any_of(line.outputs.begin(), line.outputs.end(),
                  [](const OutputRequest& o) { return o.format->kind == FormatKind::kDocument; })) {
    stamp_document(run, line);
  }
  reports.emplace(std::move(run), line.failOn, baseline);
  std::size_t nextFile = 0;
  for (const OutputRequest& output : line.outputs) {
    if (output.format->kind == FormatKind::kText) continue;
    if (output.file) {
      reports->add_output(*output.format, output.choice, *files[nextFile++]);
    } else {
      reports->add_output(*output.format, output.choice, outFile);
    }
  }
}

// Runs the program, with the read-ahead and the progress display that the
// command line asks for.
guardian::ProcessEnd run_program(const CommandLine& line, int jobs) {
  guardian::set_home_terminal_fd(1);
  guardian::set_read_ahead_jobs(jobs);
  guardian::infer_codes_of_unlabelled_files(line.inferCodes);
  const StandardErrorProgress progress(line.progress, line.outName.has_value());
  return guardian::run_process(CORVELD);
}

// Hints on standard error for a run that found nothing it could use.
void give_hints(const CommandLine& line, const guardian::ProcessEnd& end) {
  if (end.abnormal) return;
  for (const std::optional<std::string>& hint :
       {template_hint(parameter_text(line.words)),
        unlabelled_copy_hint(guardian::scan_progress(), line.inferCodes)}) {
    if (hint) say(*hint);
  }
}

// Ends every report file; false when one of them did not take all of its report.
bool finish_files(const std::vector<std::unique_ptr<HostFileSink>>& files) {
  bool whole = true;
  for (const auto& file : files) {
    if (!file->finish()) {
      say("corveld: " + file->path() +
          " could not take the whole report: " + std::strerror(file->error()));
      whole = false;
    }
  }
  return whole;
}

// The program's own state, as a run that is not under way leaves it.
void forget_run_setup() {
  set_scan_observer(nullptr);
  set_report_lines_written(true);
}

ExitStatus run(const CommandLine& line) {
  check_outputs(line);
  const int jobs = read_jobs(line);
  const std::string imagePath = attach_image(line);
  std::optional<Baseline> baseline;
  if (line.compare) {
    try {
      baseline = read_baseline(*line.compare);
    } catch (const BaselineError& error) {
      throw LaunchError(error.what());
    }
  }
  guardian::set_startup_message(make_startup_message(line.words, line.outName));
  const std::vector<std::unique_ptr<HostFileSink>> files = open_output_files(line);

  OutFileSink outFile;
  std::optional<ScanRecorder> reports;
  set_up_machine_reports(reports, line, imagePath, baseline ? &*baseline : nullptr, files, outFile);
  if (reports) set_scan_observer(&*reports);
  set_report_lines_written(text_shown(line));
  const guardian::ProcessEnd end = run_program(line, jobs);
  forget_run_setup();

  give_hints(line, end);
  // The process cannot say so in an output that takes no more lines.
  tell_end(end, line.outName);
  const bool filesWhole = finish_files(files);
  if (reports && !end.abnormal && !reports->result().started) {
    // Nothing was scanned: the report the options ask for does not exist.
    say("corveld: the parameter text was refused (see the usage); nothing was scanned");
    return ExitStatus::kLauncherError;
  }
  if (baseline && text_shown(line) && reports->result().ended) {
    print_changes(reports->result());
  }
  return exit_status_of(RunOutcome{
      .abnormal = end.abnormal,
      .incomplete = end.record.incomplete() || !filesWhole,
      .finding = reports && reports->result().finding,
  });
}

}  // namespace

int launch(int argc, char** argv) {
  reserve_standard_descriptors();
  try {
    const CommandLine line = parse_command_line(argc, argv);
    if (line.help) {
      std::cout << usage_text();
      return static_cast<int>(ExitStatus::kNormal);
    }
    if (line.version) {
      print_version();
      return static_cast<int>(ExitStatus::kNormal);
    }
    return static_cast<int>(run(line));
  } catch (const LaunchError& error) {
    forget_run_setup();
    say("corveld: " + std::string(error.what()));
    return static_cast<int>(ExitStatus::kLauncherError);
  }
}

}  // namespace corveld
