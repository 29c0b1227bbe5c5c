// The process: startup, stop, and the small procedures about the system.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "guardian/guardian.h"
#include "guardian/names.h"
#include "guardian/progress.h"
#include "guardian/state.h"
#include "guardian/system.h"

namespace guardian {

namespace detail {

// Inside a run this throws ProcessStop, which run_process catches and turns into its ProcessEnd.
// Outside a run it resets files, writes the text to descriptor 2 only when the stop is abnormal
// and the text is not empty, and exits with 1 or 0.
void stop_process(bool abnormal, std::string_view text) {
  if (state().inProcess) throw ProcessStop{abnormal, std::string(text)};
  // No process body is running (a caller outside run_process): end the host
  // process the same way the launcher would.
  reset_files();
  if (abnormal && !text.empty()) {
    std::string line(text);
    line += '\n';
    [[maybe_unused]] ssize_t ignored = write(2, line.data(), line.size());
  }
  std::exit(abnormal ? 1 : 0);
}

}  // namespace detail

namespace {

using detail::state;

void end_run() {
  detail::reset_files();
  detail::reset_searches();
  detail::reset_listings();
}

}  // namespace

// Nesting is refused as an abnormal end. Files, searches and listings are reset before and after
// each run, and refusedWrite and the progress counts start at zero. Any exception other than
// ProcessStop is rethrown only after inProcess is cleared, so a later run can still start.
ProcessEnd run_process(void (*body)()) {
  detail::SystemState& s = state();
  if (s.inProcess) return ProcessEnd{true, "a process is already running"};
  end_run();  // the run sees the image as it is now
  s.inProcess = true;
  s.refusedWrite = 0;
  detail::reset_scan_progress();
  ProcessEnd end;
  try {
    body();
  } catch (const detail::ProcessStop& stop) {
    end.abnormal = stop.abnormal;
    end.terminationText = stop.text;
  } catch (...) {
    s.inProcess = false;
    end_run();
    throw;
  }
  s.inProcess = false;
  end_run();
  end.refusedWrite = s.refusedWrite;
  return end;
}

void INITIALIZER(StartupProc startupProc) {
  if (startupProc == nullptr) return;
  const std::string& message = state().startupMessage;
  // A message longer than 32767 characters is passed cut to that length.
  auto length = static_cast<INT>(std::min<std::size_t>(message.size(), 32767));
  startupProc(nullptr, nullptr, message.data(), length, nullptr);
}

void PROCESS_STOP_(std::optional<INT> options, std::string_view terminationText) {
  // Only option value 1 counts as abnormal, and the termination text is dropped for any other
  // stop.
  bool abnormal = options.has_value() && *options == 1;
  detail::stop_process(abnormal, abnormal ? terminationText : std::string_view());
}

void STOP() {
  detail::stop_process(false, {});
}

// Only attributes 3 and 60 are known. The first unknown attribute stops with kBadParameter, and a
// full values span stops with kBufferTooSmall. For example, attributes {3, 60, 3} with two values
// give kBufferTooSmall and a length of 2.
INT PROCESSOR_GETINFOLIST_(std::span<const INT> attributes, std::span<INT> values,
                           INT* valuesLength) {
  std::size_t written = 0;
  INT error = err::kOk;
  for (INT attribute : attributes) {
    if (written == values.size()) {
      error = err::kBufferTooSmall;
      break;
    }
    if (attribute == 3) {
      values[written++] = state().versionWord;
    } else if (attribute == 60) {
      values[written++] = state().versionMinor;
    } else {
      error = err::kBadParameter;
      break;
    }
  }
  if (valuesLength != nullptr) *valuesLength = static_cast<INT>(written);
  return error;
}

INT TOSVERSION() {
  return state().versionWord;
}

INT DNUMOUT(std::span<char> buffer, INT32 number, INT base, std::optional<INT> width) {
  if (base < 2 || base > 36) return 0;
  if (width && *width <= 0) return 0;
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Negating through int64 keeps INT32's minimum from overflowing. No sign is written.
  auto magnitude = static_cast<std::uint32_t>(number < 0 ? -static_cast<std::int64_t>(number)
                                                         : static_cast<std::int64_t>(number));
  std::string digits;  // lowest digit first
  do {
    digits += kDigits[magnitude % static_cast<std::uint32_t>(base)];
    magnitude /= static_cast<std::uint32_t>(base);
  } while (magnitude != 0);
  // For 255 in base 16, digits hold "FF" lowest first: width 4 makes "FF00", reversed "00FF";
  // width 1 keeps only "F".
  if (width) digits.resize(static_cast<std::size_t>(*width), '0');  // drops or fills high digits
  std::reverse(digits.begin(), digits.end());
  // The result is cut to the buffer and the count copied is returned. A bad base or a width of
  // zero or less returns 0 and writes nothing.
  std::size_t count = std::min(digits.size(), buffer.size());
  std::copy_n(digits.begin(), count, buffer.begin());
  return static_cast<INT>(count);
}

INT STRING_UPSHIFT_(std::string_view in, std::span<char> out) {
  // Nothing is written when out is too short, and bytes of out past in.size() are left as they
  // were.
  if (out.size() < in.size()) return err::kBufferTooSmall;
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = names::upper(in[i]);
  return err::kOk;
}

}  // namespace guardian
