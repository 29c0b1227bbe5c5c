#include "launcher/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <memory>
#include <vector>

#include "report/action.h"

namespace corveld {

namespace {

// Whether two descriptors lead to the same terminal device.
bool same_terminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return isatty(a) != 0 && isatty(b) != 0 && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
         first.st_rdev == second.st_rdev;
}

// A pipe, a socket or a device that is no terminal and not /dev/null: what
// reads it may show its text on the screen that shows standard error.
bool may_reach_the_screen(int fd) {
  struct stat st {};
  if (isatty(fd) != 0 || fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) return false;
  struct stat null {};
  return !(S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev);
}

int terminal_columns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void write_standard_error(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(2, bytes.data(), bytes.size());
    if (written <= 0) return;  // a display is not worth a retry
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A line drawn in place stays on the terminal when a signal ends the
// process: the shell's prompt would follow it. The handler erases it with
// blanks as wide as the widest line, then lets the signal act as before.
constexpr std::array<int, 2> kEndingSignals = {SIGINT, SIGTERM};
std::array<struct sigaction, kEndingSignals.size()> actionsBefore{};
std::array<bool, kEndingSignals.size()> caught{};
constexpr std::size_t kMostColumns = 512;
std::array<char, kMostColumns + 2> eraseBytes{};
std::size_t eraseLength = 0;
volatile std::sig_atomic_t lineShown = 0;

extern "C" void on_ending_signal(int signal) {
  if (lineShown != 0) {
    [[maybe_unused]] const ssize_t ignored = write(2, eraseBytes.data(), eraseLength);
    lineShown = 0;
  }
  sigaction(signal, &actionsBefore[signal == kEndingSignals[0] ? 0 : 1], nullptr);
  raise(signal);
}

void erase_on_ending_signals(std::size_t width) {
  width = std::min(width, kMostColumns);
  eraseBytes[0] = '\r';
  std::fill_n(eraseBytes.begin() + 1, width, ' ');
  eraseBytes[width + 1] = '\r';
  eraseLength = width + 2;
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (sigaction(kEndingSignals[i], &action, &actionsBefore[i]) != 0) continue;
    caught[i] = true;
    // A signal that the process was started to ignore stays ignored.
    if (actionsBefore[i].sa_handler == SIG_IGN) {
      sigaction(kEndingSignals[i], &actionsBefore[i], nullptr);
      caught[i] = false;
    }
  }
}

void stop_erasing_on_ending_signals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (caught[i]) sigaction(kEndingSignals[i], &actionsBefore[i], nullptr);
    caught[i] = false;
  }
  lineShown = 0;
}

struct Running {
  std::unique_ptr<ProgressDisplay> display;
  std::chrono::steady_clock::time_point start;

  long elapsed_ms() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
  }
};

Running& running() {
  static Running theRunning;
  return theRunning;
}

ProgressCounts counts_of(const guardian::ScanProgress& progress) {
  return ProgressCounts{
      .filesWalked = progress.filesFound,
      .programFilesOpened = progress.fileOpens,
      .filesInError = object_files_in_error(),
      .subvolume = progress.subvolume,
  };
}

void on_progress(const guardian::ScanProgress& progress) {
  Running& r = running();
  if (!r.display) return;
  // A signal during the update may find a line drawn but not yet noted.
  if (r.display->draws_in_place()) lineShown = 1;
  r.display->update(counts_of(progress), r.elapsed_ms());
  lineShown = r.display->line_shown() ? 1 : 0;
}

}  // namespace

std::optional<ProgressMode> progress_mode(std::string_view word) {
  if (word == "auto") return ProgressMode::kAuto;
  if (word == "always") return ProgressMode::kAlways;
  if (word == "never") return ProgressMode::kNever;
  return std::nullopt;
}

std::string progress_text(const ProgressCounts& counts, long elapsedMs, std::size_t width) {
  // In the order shown; `rank` is the order in which parts are left out
  // when the line is too wide (the files walked never are).
  struct Part {
    std::string text;
    int rank;
  };
  std::vector<Part> parts = {
      {"corveld:", 3},
      {std::to_string(elapsedMs / 1000) + "." + std::to_string(elapsedMs % 1000 / 100) + " s", 4},
      {std::to_string(counts.filesWalked) + " files walked", 6},
      {std::to_string(counts.programFilesOpened) + " program files opened", 2},
      {std::to_string(counts.filesInError) + " errors", 5},
  };
  if (!counts.subvolume.empty()) parts.push_back({counts.subvolume, 1});
  for (;;) {
    std::string text;
    for (const Part& part : parts) {
      if (!text.empty()) text += text == "corveld:" ? " " : ", ";
      text += part.text;
    }
    if (text.size() <= width) return text;
    const auto least = std::min_element(
        parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.rank < b.rank; });
    if (parts.size() == 1) return {};
    parts.erase(least);
  }
}

ProgressDisplay::ProgressDisplay(ProgressMode mode, const ProgressTerminal& terminal, Writer write)
    : columns_(terminal.columns), write_(std::move(write)) {
  const bool terminalOfItsOwn = terminal.errorIsTerminal && !terminal.reportOnSameTerminal;
  if (mode == ProgressMode::kAuto && terminalOfItsOwn && !terminal.outputMayReachTheScreen) {
    style_ = Style::kLine;
    delayMs_ = kAutoDelayMs;
  } else if (mode == ProgressMode::kAlways) {
    // On the terminal that shows the report, a line drawn in place would
    // run into the report's lines: whole lines there too.
    style_ = terminalOfItsOwn ? Style::kLine : Style::kPlainLines;
  }
}

std::size_t ProgressDisplay::line_width() const {
  return columns_ > 1 ? static_cast<std::size_t>(columns_ - 1) : 1;
}

void ProgressDisplay::update(const ProgressCounts& counts, long elapsedMs) {
  if (style_ == Style::kLine) {
    if (elapsedMs < delayMs_ || elapsedMs - lastDrawMs_ < kRedrawMs) return;
    lastDrawMs_ = elapsedMs;
    draw(progress_text(counts, elapsedMs, line_width()));
  } else if (style_ == Style::kPlainLines && elapsedMs >= nextPlainMs_) {
    nextPlainMs_ = elapsedMs - elapsedMs % kPlainLineMs + kPlainLineMs;
    write_(progress_text(counts, elapsedMs) + "\n");
  }
}

void ProgressDisplay::finish(const ProgressCounts& counts, long elapsedMs) {
  if (style_ == Style::kLine && shownWidth_ > 0) {
    write_("\r" + std::string(shownWidth_, ' ') + "\r");
    shownWidth_ = 0;
  } else if (style_ == Style::kPlainLines) {
    write_(progress_text(counts, elapsedMs) + ", done\n");
  }
  style_ = Style::kNone;
}

// Drawn over the last line from its first column; blanks cover what is left
// of a longer one. Kept within the terminal's width (progress_text leaves
// parts out): a line that wrapped could not be drawn over.
void ProgressDisplay::draw(std::string text) {
  const std::size_t shown = text.size();
  if (shown < shownWidth_) text.append(shownWidth_ - shown, ' ');
  write_("\r" + text);
  shownWidth_ = shown;
}

StandardErrorProgress::StandardErrorProgress(ProgressMode mode, bool reportToOutFile) {
  ProgressTerminal terminal;
  terminal.errorIsTerminal = isatty(2) != 0;
  terminal.reportOnSameTerminal = !reportToOutFile && same_terminal(1, 2);
  terminal.outputMayReachTheScreen = may_reach_the_screen(1);
  if (terminal.errorIsTerminal) terminal.columns = terminal_columns(2);
  Running& r = running();
  r.display = std::make_unique<ProgressDisplay>(mode, terminal, write_standard_error);
  r.start = std::chrono::steady_clock::now();
  if (r.display->draws_in_place()) erase_on_ending_signals(r.display->line_width());
  if (r.display->shows_anything()) {
    guardian::set_progress_hook(on_progress, static_cast<int>(ProgressDisplay::kRedrawMs));
  }
}

StandardErrorProgress::~StandardErrorProgress() {
  guardian::set_progress_hook(nullptr, 0);
  stop_erasing_on_ending_signals();
  Running& r = running();
  r.display->finish(counts_of(guardian::scan_progress()), r.elapsed_ms());
  r.display.reset();
}

}  // namespace corveld
