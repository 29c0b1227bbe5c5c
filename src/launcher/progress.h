// The progress of a run on standard error: elapsed time, files walked,
// program files opened, object files in error so far and the subvolume being
// walked. Never a byte of it on standard output or in the report.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "guardian/progress.h"

namespace corveld {

enum class ProgressMode {
  kAuto,    // a line on a terminal that nothing else writes to, after half a second
  kAlways,  // a redrawn line on a terminal, plain lines elsewhere
  kNever,
};

// "auto", "always" or "never".
std::optional<ProgressMode> progress_mode(std::string_view word);

// Where standard error leads, and what else may write to it.
struct ProgressTerminal {
  bool errorIsTerminal = false;
  bool reportOnSameTerminal = false;  // the report is written to that terminal too
  // Standard output is a pipe, a socket or a device other than /dev/null:
  // what reads it (jq, less) may write to the same screen.
  bool outputMayReachTheScreen = false;
  int columns = 80;
};

// What a progress line tells.
struct ProgressCounts {
  long filesWalked = 0;
  long programFilesOpened = 0;
  long filesInError = 0;  // as the report's "object files in error"
  std::string subvolume;  // being walked, \NODE.$VOL.SUBVOL; empty before the first
};

// One line of counts, without a line end, of at most `width` bytes: parts
// are left out, the least useful first, rather than cut in the middle
// (empty when not even the files walked fit).
std::string progress_text(const ProgressCounts& counts, long elapsedMs,
                          std::size_t width = std::string::npos);

// Decides when to show what, and writes it through `write`. On a terminal the
// line is redrawn in place at most ten times a second and erased at the end;
// elsewhere, or on the terminal that shows the report too (always only), a
// plain line at most once a second and a last one with the totals.
class ProgressDisplay {
 public:
  using Writer = std::function<void(std::string_view)>;
  static constexpr long kRedrawMs = 100;
  static constexpr long kAutoDelayMs = 500;
  static constexpr long kPlainLineMs = 1000;

  ProgressDisplay(ProgressMode mode, const ProgressTerminal& terminal, Writer write);

  bool shows_anything() const { return style_ != Style::kNone; }
  // Whether it draws a line that stays on the terminal until it is erased.
  bool draws_in_place() const { return style_ == Style::kLine; }
  // Whether a line drawn in place is on the terminal now.
  bool line_shown() const { return shownWidth_ > 0; }
  // The widest line it draws in place.
  std::size_t line_width() const;
  void update(const ProgressCounts& counts, long elapsedMs);
  void finish(const ProgressCounts& counts, long elapsedMs);

 private:
  enum class Style { kNone, kLine, kPlainLines };

  void draw(std::string text);

  Style style_ = Style::kNone;
  long delayMs_ = 0;
  int columns_ = 80;
  Writer write_;
  std::size_t shownWidth_ = 0;  // of the line on the terminal; 0 when none is shown
  long lastDrawMs_ = -kRedrawMs;
  long nextPlainMs_ = kPlainLineMs;
};

// The display of the run that the launcher starts next, on file descriptor 2:
// set up from the mode and where the report goes, fed by the host layer's
// progress hook, finished (the line erased) when the object goes. A line
// drawn in place is erased as well when SIGINT or SIGTERM ends the process.
class StandardErrorProgress {
 public:
  StandardErrorProgress(ProgressMode mode, bool reportToOutFile);
  ~StandardErrorProgress();
  StandardErrorProgress(const StandardErrorProgress&) = delete;
  StandardErrorProgress& operator=(const StandardErrorProgress&) = delete;
};

}  // namespace corveld
