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
  if (error == 0) ++state().counters.hostOpens;
  return error;
}

int host_read(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count) {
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
      return err::kSecurity;
    case EINVAL:
      return err::kBadParameter;
    default:
      return err::kIoError;
  }
}

}  // namespace guardian::detail
