// The layer's calls to the host, counted for host_counters(), and the
// Guardian error that a host errno value means.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "guardian/guardian.h"
#include "guardian/host.h"

namespace guardian::detail {

int host_list(const std::string& path, std::vector<host::DirEntry>& entries);

int host_open(const std::string& path, host::OpenMode mode, int& fd);
// Opens a file of the image for writing, or makes a directory in it: the
// host follows no link that leads out of the image (EXDEV).
int host_open_in_image(const std::string& path, host::OpenMode mode, int& fd);
int host_make_directory_in_image(const std::string& path);
int host_read(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count);
int host_close(int fd);

// The Guardian error for a host errno value (0 for 0).
INT error_from_errno(int error);

}  // namespace guardian::detail
