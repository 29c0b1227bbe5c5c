// Writing a whole buffer to a host descriptor.
#pragma once

#include <cstddef>
#include <string_view>

namespace util {

// Writes all of bytes to fd, again after an interrupted or partial write;
// 0, or the errno of the write that failed (EIO for a write that took
// nothing). written, when given, says how many bytes went out.
int write_all(int fd, std::string_view bytes, std::size_t* written = nullptr);

}  // namespace util
