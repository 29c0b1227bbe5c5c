/*
 * Reads an earlier JSON Lines report from a host file into a Baseline. The file is opened without
 * blocking and checked to be a regular file of at most kMaxBaselineBytes. It is then read in 64
 * KiB chunks, split at newlines and handed line by line to a BaselineReader, whose finish() gives
 * the result. Each failure leaves as a LaunchError naming the file, including a BaselineError
 * raised by the reader.
 */
#include "launcher/baseline_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "launcher/launch_error.h"

namespace corveld {

namespace {

[[noreturn]] void cannot_read(const std::string& path, int error) {
  throw LaunchError("cannot read the --compare file " + path + ": " + std::strerror(error));
}

// Owns the descriptor for the read.
struct OpenFile {
  int fd;
  // Runs on every exit from read_baseline_file, the throws included; when open failed, fd is -1
  // and close just returns an error nobody reads.
  ~OpenFile() { close(fd); }
};

}  // namespace

Baseline read_baseline_file(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  // errno is passed at once, before any other call can overwrite it.
  if (file.fd < 0) cannot_read(path, errno);
  struct stat info {};
  if (fstat(file.fd, &info) != 0) cannot_read(path, errno);
  if (!S_ISREG(info.st_mode)) {
    throw LaunchError("the --compare file " + path +
                      " is not a regular file: give an earlier JSON Lines report");
  }
  // The size is checked before anything is read, so an oversized report is refused without reading
  // a byte of it.
  if (info.st_size > kMaxBaselineBytes) {
    throw LaunchError("the --compare file " + path + " has " + std::to_string(info.st_size) +
                      " bytes, more than a report of " + std::to_string(kMaxBaselineBytes) +
                      " this corveld reads");
  }
  BaselineReader reader(path);
  std::vector<char> chunk(std::size_t{1} << 16);
  std::string line;
  long long total = 0;
  try {
    while (true) {
      const ssize_t got = read(file.fd, chunk.data(), chunk.size());
      // A read interrupted by a signal is simply tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) cannot_read(path, errno);
      if (got == 0) break;
      total += got;
      // The file may grow while it is read; the bound holds all the same.
      if (total > kMaxBaselineBytes) {
        throw LaunchError("the --compare file " + path + " grew past " +
                          std::to_string(kMaxBaselineBytes) + " bytes while it was read");
      }
      // A line may span chunks: its earlier pieces wait in `line`. With "ab\ncd" then "e\n", the
      // reader gets "ab", then "cde".
      std::string_view rest(chunk.data(), static_cast<std::size_t>(got));
      for (std::size_t end = rest.find('\n'); end != std::string_view::npos;
           end = rest.find('\n')) {
        line.append(rest.substr(0, end));
        reader.add_line(line);
        line.clear();
        rest.remove_prefix(end + 1);
      }
      line.append(rest);
      // A line past the reader's bound is refused before it grows further.
      if (line.size() > BaselineReader::kMaxLine) reader.add_line(line);
    }
    // A last line without a newline is still given to the reader; a file ending in a newline
    // leaves `line` empty here.
    if (!line.empty()) reader.add_line(line);
    return reader.finish();
  } catch (const BaselineError& error) {
    throw LaunchError(error.what());
  }
}

}  // namespace corveld
