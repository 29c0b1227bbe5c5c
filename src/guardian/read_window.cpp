#include "guardian/read_window.h"

#include <algorithm>

namespace guardian::detail {

bool ReadWindow::answer(std::int64_t position, std::span<char> request, std::size_t& count) const {
  count = 0;
  if (!valid_ || readAt_ != writes_ || !(holds(position) || ends_file_at(position))) return false;
  const auto from = static_cast<std::size_t>(position - start_);
  // A window that ends before the file does cannot answer a request that
  // reaches past it: the rest comes from the host.
  if (std::min(request.size(), size_ - from) != request.size() && size_ == kSize) {
    return false;
  }
  count = copy_from(from, request);
  return true;
}

std::size_t ReadWindow::copy_from(std::size_t from, std::span<char> request) const {
  const std::size_t count = std::min(request.size(), size_ - from);
  std::copy_n(buffer_.get() + from, count, request.begin());
  return count;
}

}  // namespace guardian::detail
