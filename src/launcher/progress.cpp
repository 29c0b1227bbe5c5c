#include "launcher/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace corveld {

namespace {

// Whether two descriptors lead to the same terminal device.
bool same_terminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return isatty(a) != 0 && isatty(b) != 0 && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
         first.st_rdev == second.st_rdev;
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

void on_progress(const guardian::ScanProgress& progress) {
  Running& r = running();
  if (r.display) r.display->update(progress, r.elapsed_ms());
}

}  // namespace

std::optional<ProgressMode> progress_mode(std::string_view word) {
  if (word == "auto") return ProgressMode::kAuto;
  if (word == "always") return ProgressMode::kAlways;
  if (word == "never") return ProgressMode::kNever;
  return std::nullopt;
}

std::string progress_text(const guardian::ScanProgress& progress, long elapsedMs) {
  std::string text = "corveld: " + std::to_string(elapsedMs / 1000) + "." +
                     std::to_string(elapsedMs % 1000 / 100) + " s, " +
                     std::to_string(progress.filesFound) + " files walked, " +
                     std::to_string(progress.fileOpens) + " program files opened, " +
                     std::to_string(progress.failedOpens) + " errors";
  if (!progress.subvolume.empty()) text += ", " + progress.subvolume;
  return text;
}

ProgressDisplay::ProgressDisplay(ProgressMode mode, const ProgressTerminal& terminal, Writer write)
    : columns_(terminal.columns), write_(std::move(write)) {
  if (mode == ProgressMode::kAuto && terminal.errorIsTerminal && !terminal.reportOnSameTerminal) {
    style_ = Style::kLine;
    delayMs_ = kAutoDelayMs;
  } else if (mode == ProgressMode::kAlways) {
    style_ = terminal.errorIsTerminal ? Style::kLine : Style::kPlainLines;
  }
}

void ProgressDisplay::update(const guardian::ScanProgress& progress, long elapsedMs) {
  if (style_ == Style::kLine) {
    if (elapsedMs < delayMs_ || elapsedMs - lastDrawMs_ < kRedrawMs) return;
    lastDrawMs_ = elapsedMs;
    draw(progress_text(progress, elapsedMs));
  } else if (style_ == Style::kPlainLines && elapsedMs >= nextPlainMs_) {
    nextPlainMs_ = elapsedMs - elapsedMs % kPlainLineMs + kPlainLineMs;
    write_(progress_text(progress, elapsedMs) + "\n");
  }
}

void ProgressDisplay::finish(const guardian::ScanProgress& progress, long elapsedMs) {
  if (style_ == Style::kLine && shownWidth_ > 0) {
    write_("\r" + std::string(shownWidth_, ' ') + "\r");
    shownWidth_ = 0;
  } else if (style_ == Style::kPlainLines) {
    write_(progress_text(progress, elapsedMs) + ", done\n");
  }
  style_ = Style::kNone;
}

// Drawn over the last line from its first column; blanks cover what is left
// of a longer one. Kept within the terminal's width: a line that wrapped could
// not be drawn over.
void ProgressDisplay::draw(std::string text) {
  const std::size_t width = columns_ > 1 ? static_cast<std::size_t>(columns_ - 1) : 1;
  if (text.size() > width) text.resize(width);
  const std::size_t shown = text.size();
  if (shown < shownWidth_) text.append(shownWidth_ - shown, ' ');
  write_("\r" + text);
  shownWidth_ = shown;
}

StandardErrorProgress::StandardErrorProgress(ProgressMode mode, bool reportToOutFile) {
  ProgressTerminal terminal;
  terminal.errorIsTerminal = isatty(2) != 0;
  terminal.reportOnSameTerminal = !reportToOutFile && same_terminal(1, 2);
  if (terminal.errorIsTerminal) terminal.columns = terminal_columns(2);
  Running& r = running();
  r.display = std::make_unique<ProgressDisplay>(mode, terminal, write_standard_error);
  r.start = std::chrono::steady_clock::now();
  if (r.display->shows_anything()) {
    guardian::set_progress_hook(on_progress, static_cast<int>(ProgressDisplay::kRedrawMs));
  }
}

StandardErrorProgress::~StandardErrorProgress() {
  guardian::set_progress_hook(nullptr, 0);
  Running& r = running();
  r.display->finish(guardian::scan_progress(), r.elapsed_ms());
  r.display.reset();
}

}  // namespace corveld
