// The progress of a run on standard error: elapsed time, files walked,
// program files opened, errors so far and the subvolume being walked. Never a
// byte of it on standard output or in the report.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "guardian/progress.h"

namespace corveld {

enum class ProgressMode {
  kAuto,    // on a terminal that the report does not go to, after half a second
  kAlways,  // a redrawn line on a terminal, plain lines elsewhere
  kNever,
};

// "auto", "always" or "never".
std::optional<ProgressMode> progress_mode(std::string_view word);

// Where standard error leads.
struct ProgressTerminal {
  bool errorIsTerminal = false;
  bool reportOnSameTerminal = false;  // the report is written to that terminal too
  int columns = 80;
};

// One line of counts, without a line end.
std::string progress_text(const guardian::ScanProgress& progress, long elapsedMs);

// Decides when to show what, and writes it through `write`. On a terminal the
// line is redrawn in place at most ten times a second and erased at the end;
// elsewhere (always only) a plain line at most once a second and a last one
// with the totals.
class ProgressDisplay {
 public:
  using Writer = std::function<void(std::string_view)>;
  static constexpr long kRedrawMs = 100;
  static constexpr long kAutoDelayMs = 500;
  static constexpr long kPlainLineMs = 1000;

  ProgressDisplay(ProgressMode mode, const ProgressTerminal& terminal, Writer write);

  bool shows_anything() const { return style_ != Style::kNone; }
  void update(const guardian::ScanProgress& progress, long elapsedMs);
  void finish(const guardian::ScanProgress& progress, long elapsedMs);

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
// progress hook, finished (the line erased) when the object goes.
class StandardErrorProgress {
 public:
  StandardErrorProgress(ProgressMode mode, bool reportToOutFile);
  ~StandardErrorProgress();
  StandardErrorProgress(const StandardErrorProgress&) = delete;
  StandardErrorProgress& operator=(const StandardErrorProgress&) = delete;
};

}  // namespace corveld
