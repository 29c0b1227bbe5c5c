// Runs of corveld for the robustness tests: the built binary as a child
// process with a time limit and its peak memory, or the program in-process
// on an attached image (for faults injected through the host seam).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/run_record.h"

namespace corveld::testing {

struct ChildRun {
  int status = -1;  // exit status; -1 when the child did not exit by itself
  int signal = 0;   // the signal that ended it, if one did
  bool timedOut = false;
  long peakRssKib = 0;  // the child's peak resident set size
  std::string out;
  std::string err;
};

// Runs the corveld binary with `--system image` and the words, standard
// input from /dev/null, killed after `limit`.
ChildRun run_corveld_child(const std::filesystem::path& image,
                           const std::vector<std::string>& words,
                           std::chrono::seconds limit = std::chrono::seconds(60));

// Runs the program in this process on the image, with standard output
// captured; OUT file name optional. Returns what standard output received.
struct InProcessRun {
  bool abnormal = false;
  guardian::RunRecord record;  // what the run could not do
  std::string out;
};
InProcessRun run_in_process(const std::filesystem::path& image,
                            const std::vector<std::string>& words,
                            const std::optional<std::string>& outName = std::nullopt);

// The lines of a text, without their newlines; a last line without newline
// is kept as it is.
std::vector<std::string> lines_of(std::string_view text);

// Every regular file under a directory with its bytes and modification time.
struct FileState {
  std::string bytes;
  std::filesystem::file_time_type modified;
  bool operator==(const FileState&) const = default;
};
std::map<std::filesystem::path, FileState> snapshot(const std::filesystem::path& root);

// True when the tests themselves run under AddressSanitizer or
// ThreadSanitizer, whose memory and time overheads make bounds meant for the
// plain build meaningless.
constexpr bool kUnderSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace corveld::testing
