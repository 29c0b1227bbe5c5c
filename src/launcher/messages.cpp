/*
 * Writes the launcher's lines on standard error, with every outside byte passed through shown()
 * and each line sent by say(). After a process ends, tell_end reads its run record and reports a
 * failed OUT open, outputs that refused the report, directories that could not be listed, and
 * links that lead out of the image. Error texts pair a Guardian error number and meaning with the
 * host's reason only when that reason adds something.
 */
#include "launcher/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/change_text.h"
#include "guardian/guardian.h"
#include "util/ascii.h"
#include "util/printable.h"
#include "util/write_all.h"

namespace corveld {

std::string shown(std::string_view bytes) {
  return printable::shown(bytes);
}

void say(std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  // The newline shares the buffer with the text, so a single write_all call carries the whole
  // line.
  bytes.append(line).push_back('\n');
  // Nothing is left to tell of a message that standard error refused.
  (void)util::write_all(STDERR_FILENO, bytes);
}

std::string guardian_error(int error) {
  return "error " + std::to_string(error) + ", " + std::string(guardian::error_meaning(error));
}

std::string host_detail(int error, int hostError) {
  if (hostError == 0) return {};
  const std::string reason = std::strerror(hostError);
  const std::string_view meaning = guardian::error_meaning(error);
  // The comparison ignores case, so "Too many open files" against "too many open files" gives an
  // empty detail.
  return ascii::equal_ignoring_case(reason, meaning) ? std::string() : " (" + reason + ")";
}

namespace {

// The links of the image that lead out of it, passed over as absent.
void tell_links_outside(const guardian::RunRecord& record) {
  for (const guardian::LinkOutside& link : record.linksOutside) {
    say("corveld: passed over " + shown(link.hostPath) + ", a link that leaves the image (to " +
        shown(link.target) + ")");
  }
  // The record lists only some of the links, while linksOutsideCount counts them all, so the
  // difference is the number left untold.
  const std::size_t more = record.linksOutsideCount - record.linksOutside.size();
  if (more != 0) {
    // A count that reached kLinksOutsideCounted stopped there, so the remainder is only a lower
    // bound and is told as "at least".
    const bool counted = record.linksOutsideCount < guardian::RunRecord::kLinksOutsideCounted;
    say("corveld: and " + std::string(counted ? "" : "at least ") + std::to_string(more) +
        " more links that leave the image");
  }
  if (record.linksOutsideCount != 0) {
    say("corveld: links that leave the image are read as absent; --follow-outside follows them");
  }
}

}  // namespace

void tell_end(const guardian::ProcessEnd& end, const std::optional<std::string>& outName) {
  const guardian::RunRecord& record = end.record;
  const std::string outFile = outName ? "the OUT file " + shown(*outName) : "standard output";
  if (end.abnormal) {
    if (record.nameError != 0) {
      say("corveld: cannot open " + outFile + ": " + guardian_error(record.nameError));
    }
    say(shown(end.terminationText));
  }
  if (record.outFile.error != 0) {
    say("corveld: " + outFile +
        " did not take the whole report: " + guardian_error(record.outFile.error) +
        host_detail(record.outFile.error, record.outFile.hostError));
  }
  // EPIPE is told as the reader leaving, not as a Guardian error.
  if (record.home.hostError == EPIPE) {
    say("corveld: standard output's reader went away before the end of the report");
  } else if (record.home.error != 0) {
    say("corveld: standard output did not take the whole report: " +
        guardian_error(record.home.error) + host_detail(record.home.error, record.home.hostError));
  }
  for (const guardian::UnlistedDirectory& dir : record.unlisted) {
    const std::string what = dir.name.empty() ? "the other nodes" : shown(dir.name);
    say("corveld: passed over " + what + " (" + shown(dir.hostPath) +
        "), which could not be listed: " + guardian_error(dir.error) +
        host_detail(dir.error, dir.hostError));
  }
  // As with links, the record keeps only some unlisted directories, so the rest are given as a
  // count.
  if (record.unlistedCount > record.unlisted.size()) {
    say("corveld: and " + std::to_string(record.unlistedCount - record.unlisted.size()) +
        " more directories that could not be listed");
  }
  tell_links_outside(record);
}

void tell_changes(const ScanResult& result) {
  for (const std::string& line : change_lines(result)) say(shown(line));
}

}  // namespace corveld
