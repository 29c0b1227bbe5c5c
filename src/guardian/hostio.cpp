/*
 * Routes the layer's host calls through host::current() and counts listings, successful opens,
 * reads and closes in state().counters. Opens and directory making for writing take a host path,
 * keep only its part below state().imageDir and hand that to the host's beneath calls.
 * error_from_errno turns the errno values these return into Guardian error numbers.
 */
#include "guardian/hostio.h"

#include <cerrno>

#include "guardian/state.h"

namespace guardian::detail {

int host_list(const std::string& path, std::vector<host::DirEntry>& entries) {
  ++state().counters.directoryListings;
  return host::current().list_directory(path, entries);
}

int host_open(const std::string& path, host::OpenMode mode, int& fd) {
  const int error = host::current().open_file(path, mode, fd);
  // Only opens that succeed are counted, so a failed open adds nothing for a close to balance.
  if (error == 0) ++state().counters.hostOpens;
  return error;
}

namespace {

// The part of a host path of the image below its root; false for a path
// elsewhere, which is never written.
bool below_image(const std::string& path, std::string& relative) {
  const std::string& root = state().imageDir;
  // With root "/img", "/img/G/x" gives "G/x". "/img", "/img/" and "/imgx/y" are refused, as is any
  // path when no image is set.
  if (root.empty() || path.size() <= root.size() + 1 || !path.starts_with(root) ||
      path[root.size()] != '/') {
    return false;
  }
  relative = path.substr(root.size() + 1);
  return true;
}

}  // namespace

int host_open_in_image(const std::string& path, host::OpenMode mode, int& fd) {
  fd = -1;
  std::string relative;
  // Refused before the host is asked. error_from_errno reports EXDEV as 48.
  if (!below_image(path, relative)) return EXDEV;
  const int error = host::current().open_beneath(state().imageDir, relative, mode, fd);
  if (error == 0) ++state().counters.hostOpens;
  return error;
}

int host_make_directory_in_image(const std::string& path) {
  std::string relative;
  if (!below_image(path, relative)) return EXDEV;
  return host::current().make_directory_beneath(state().imageDir, relative);
}

int host_read(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count) {
  // Counted before the call, so failed reads count too.
  ++state().counters.hostReads;
  return host::current().read_at(fd, buffer, offset, count);
}

int host_close(int fd) {
  ++state().counters.hostCloses;
  return host::current().close_file(fd);
}

INT error_from_errno(int error) {
  switch (error) {
    case 0:
      return err::kOk;
    case EISDIR:
      return err::kIsDirectory;
    case ENOENT:
    case ENOTDIR:
      return err::kNoSuchFile;
    case ENAMETOOLONG:
    case ELOOP:
      return err::kInvalidName;
    case EMFILE:
    case ENFILE:
      return err::kTooManyOpen;
    case ENOSPC:
    case EDQUOT:
      return err::kDiskFull;
    case EFBIG:
      return err::kFileTooLarge;
    case EACCES:
    case EPERM:
    case EXDEV:  // a link that would lead a write out of the image
      return err::kSecurity;
    case EINVAL:
      return err::kBadParameter;
    // Any errno not listed here becomes 66.
    default:
      return err::kIoError;
  }
}

}  // namespace guardian::detail
