// The bytes that one host read brings in ahead of a small READX on a file
// open for reading only: a program header is read in pieces (the ELF header,
// then the entries one by one, then the record), and one read of the file's
// head answers most of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace guardian::detail {

class ReadWindow {
 public:
  static constexpr std::size_t kSize = 4096;

  ReadWindow() = default;
  ReadWindow(ReadWindow&&) noexcept = default;
  ReadWindow& operator=(ReadWindow&&) noexcept = default;
  // The buffer of a file closed serves the next file opened: a run opens
  // one file after another.
  ~ReadWindow() {
    if (buffer_ != nullptr && spare_ == nullptr) spare_ = std::move(buffer_);
  }

  // Whether a request of size bytes is small enough to go through a window.
  static bool serves(std::size_t size) { return size != 0 && size < kSize; }

  // The process wrote a record to a disk file: it may have changed a file
  // that is also open for reading, so every window read before it is stale.
  // (A record to $ZHOME changes no file of the image.)
  static void note_write() { ++writes_; }
  // The count of those writes, to stamp bytes read ahead of their use.
  static unsigned long writes() { return writes_; }

  // Answers a request at position from the window when it can: true, with
  // count set to what the host would give for the request itself.
  bool answer(std::int64_t position, std::span<char> request, std::size_t& count) const;

  // Takes a copy of the head of the file (at most kSize bytes), read when
  // writes() was readAt.
  void adopt(std::span<const char> head, unsigned long readAt) {
    const std::size_t size = std::min(head.size(), kSize);
    std::copy_n(head.begin(), size, buffer().begin());
    size_ = size;
    start_ = 0;
    readAt_ = readAt;
    valid_ = true;
  }

  // Fills the window from the host at position (read(buffer) gives the host's
  // error and count), then answers the request from it.
  template <typename Read>
  int fill(std::int64_t position, std::span<char> request, std::size_t& count, Read read) {
    valid_ = false;
    size_ = 0;
    std::size_t got = 0;
    if (const int error = read(buffer(), got); error != 0) return error;
    start_ = position;
    readAt_ = writes_;
    size_ = std::min(got, kSize);
    valid_ = true;
    count = copy_from(0, request);
    return 0;
  }

 private:
  bool holds(std::int64_t position) const {
    return position >= start_ && position - start_ < static_cast<std::int64_t>(size_);
  }
  // A host read that came back short leaves a window that ends at the end of
  // the file, so a READX served from it gives the same count as the host would.
  bool ends_file_at(std::int64_t position) const {
    return position == start_ + static_cast<std::int64_t>(size_) && size_ < kSize;
  }
  std::size_t copy_from(std::size_t from, std::span<char> request) const;

  // The window's kSize bytes, the spare ones when there are: never cleared
  // before use, as a read or a copy fills them.
  std::span<char, kSize> buffer() {
    if (buffer_ == nullptr) {
      buffer_ =
          spare_ != nullptr ? std::move(spare_) : std::make_unique_for_overwrite<char[]>(kSize);
    }
    return std::span<char, kSize>(buffer_.get(), kSize);
  }

  static inline unsigned long writes_ = 0;  // record writes of the process so far
  static inline thread_local std::unique_ptr<char[]> spare_;
  std::int64_t start_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;      // of the bytes in buffer_ that the window holds
  unsigned long readAt_ = 0;  // writes_ when the window was read
  bool valid_ = false;
};

}  // namespace guardian::detail
