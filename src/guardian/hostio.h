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

// Listings read ahead by another thread. host_list takes the listing of its
// path from the taker when it has one (true, with the host's error), instead
// of reading the directory.
using ListedAhead = bool (*)(const std::string& path, std::vector<host::DirEntry>& entries,
                             int& error);
void set_listed_ahead(ListedAhead taker);
// Counts the times the layer changed a directory or forgot its listings: a
// listing read ahead before the last change is not taken.
std::uint64_t directory_changes();
void note_directory_change();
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
