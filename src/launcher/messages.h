// The launcher's messages on standard error. Every byte that comes from an
// image, a file or the command line is shown printable (util/printable.h):
// message texts put such bytes in through shown(), and say() writes a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/scan_result.h"
#include "guardian/system.h"

namespace corveld {

// Bytes from outside, as a message shows them.
std::string shown(std::string_view bytes);

// Writes one line to standard error, text and newline in one write, so that
// runs sharing a log do not merge their lines.
void say(std::string_view line);

// "error N, meaning" for a Guardian error number.
std::string guardian_error(int error);

// " (the host's reason)" for an errno after Guardian error's meaning; empty
// for 0, or when the reason only says the same ("too many open files (Too
// many open files)").
std::string host_detail(int error, int hostError);

// Says on standard error what the run could not do: the OUT file that could
// not be opened, outputs that refused lines, directories passed over.
void tell_end(const guardian::ProcessEnd& end, const std::optional<std::string>& outName);

// The changes against an earlier report, grouped by cause, after a text
// report.
void tell_changes(const ScanResult& result);

}  // namespace corveld
