/*
 * Out-of-line helpers for host descriptors: UniqueFd's checked close and write_all. Both report
 * failure as an errno value rather than throwing.
 */
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "util/unique_fd.h"
#include "util/write_all.h"

namespace util {

int UniqueFd::close_checked(int (*close)(int)) {
  if (fd_ < 0) return 0;
  // fd_ becomes -1 before close runs, so a second call returns 0.
  const int error = close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  // Linux closes the descriptor even when close reports EINTR.
  return error == EINTR ? 0 : error;
}

int write_all(int fd, std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write that takes zero bytes would loop forever, so it ends the loop as EIO.
    if (put <= 0) {
      error = put < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  if (written != nullptr) *written = done;
  return error;
}

}  // namespace util
