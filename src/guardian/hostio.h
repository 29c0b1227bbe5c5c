// The layer's calls to the host, counted for host_counters().
#pragma once

#include <string>
#include <vector>

#include "guardian/host.h"

namespace guardian::detail {

int host_list(const std::string& path, std::vector<host::DirEntry>& entries);
int host_open(const std::string& path, host::OpenMode mode, int& fd);
int host_read(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count);
int host_close(int fd);

}  // namespace guardian::detail
