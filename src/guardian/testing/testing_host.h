// For tests of every area: a host that records what the Guardian layer asks
// of Linux and can make chosen calls fail with a chosen errno.
//
//   guardian::testhost::RecordingHost host;
//   guardian::testhost::ScopedHost use(host);
//   host.fail(guardian::testhost::HostOp::kOpen, "/tacl,100", EACCES);
//   ... FILE_OPEN_ of $SYSTEM.SYSTEM.TACL now fails with error 48 ...
//   EXPECT_EQ(host.count(guardian::testhost::HostOp::kList), 3);
//
// It can also add entries that the inner host does not have to listings, and
// give files a limited room, so that a write is cut short part-way. Every
// call may come from any thread: the read-ahead's workers go through it too.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "guardian/host.h"
#include "guardian/testing/forwarding_host.h"

namespace guardian::testhost {

// Opens and directories made beneath the image's root are kOpen and
// kMakeDirectory, with root and path joined.
enum class HostOp {
  kList,
  kStat,
  kStatEntry,
  kOpen,
  kRead,
  kWrite,
  kSize,
  kTruncate,
  kClose,
  kMakeDirectory,
  kForget,  // forget_directories; its path is empty
};

struct HostCall {
  HostOp op;
  std::string path;  // for calls on an open file, the path it was opened by
};

class RecordingHost final : public ForwardingHost {
 public:
  // Passes every call on to inner (the real host by default).
  explicit RecordingHost(host::Host& inner = host::real_host()) : ForwardingHost(inner) {}

  // Every later call of op on a path that ends with pathSuffix fails with
  // error (an errno value) without reaching the inner host.
  void fail(HostOp op, std::string pathSuffix, int error);
  // Writes to files whose path ends with pathSuffix find room for `room`
  // more bytes in all: the write that goes beyond it passes the bytes that
  // fit on to the inner host and then fails with error, as a write to a disk
  // that fills up does; every later write to such a file fails at once.
  void fail_write_after(std::string pathSuffix, std::size_t room, int error);
  void clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
    writeLimits_.clear();
  }
  // Listings of directories whose path ends with dirPathSuffix show entry
  // as well, whatever its name, after what the inner host lists.
  void add_entry(std::string dirPathSuffix, host::DirEntry entry);
  // Lists directories in reverse of the inner host's order, so that code which
  // forgets to sort shows it.
  void reverse_listings(bool on) {
    std::lock_guard lock(mutex_);
    reverse_ = on;
  }
  // Gives these limits instead of the inner host's (nothing: the inner's).
  void set_limits(std::optional<host::Limits> limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
  }
  // Starts only this many more threads; every later start throws
  // std::system_error (EAGAIN), as std::thread does at a task limit.
  void allow_threads(std::size_t count) {
    std::lock_guard lock(mutex_);
    threadsAllowed_ = count;
  }

  // Every later call of op made from another thread than the one that made
  // this host (a read-ahead worker) throws std::bad_alloc, as an allocation
  // that fails there would; a close closes first. thrown() counts them.
  void exhaust_other_threads(HostOp op) {
    std::lock_guard lock(mutex_);
    exhausted_.push_back(op);
  }
  long thrown() const {
    std::lock_guard lock(mutex_);
    return thrown_;
  }

  // The calls so far, in the order they were made.
  std::vector<HostCall> calls() const;
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  long count(HostOp op) const;
  long count(HostOp op, std::string_view pathSuffix) const;

  int list_directory(const std::string& path, std::vector<host::DirEntry>& entries) override;
  int stat_path(const std::string& path, host::PathInfo& info) override;
  int stat_entry(const std::string& path, host::PathInfo& info) override;
  int open_file(const std::string& path, host::OpenMode mode, int& fd) override;
  int open_beneath(const std::string& root, const std::string& path, host::OpenMode mode,
                   int& fd) override;
  int read_at(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count) override;
  int write_all(int fd, std::string_view bytes) override;
  int file_size(int fd, std::int64_t& size) override;
  int truncate_file(int fd, std::int64_t size) override;
  int close_file(int fd) override;
  int make_directory_beneath(const std::string& root, const std::string& path) override;
  int list_directory_ahead(const std::string& path, std::vector<host::DirEntry>& entries) override;
  host::Limits limits() override;
  std::thread start_thread(std::function<void()> body) override;
  void forget_directories() override;

 private:
  struct Failure {
    HostOp op;
    std::string suffix;
    int error;
  };
  struct WriteLimit {
    std::string suffix;
    std::size_t room;
    int error;
  };
  struct AddedEntry {
    std::string dirSuffix;
    host::DirEntry entry;
  };
  // Records the call; the errno to fail it with, or 0 to pass it on.
  int record(HostOp op, const std::string& path);
  std::string path_of(int fd) const;
  void throw_if_exhausted(HostOp op);
  void listed(const std::string& path, int error, std::vector<host::DirEntry>& entries);

  mutable std::mutex mutex_;  // guards every member below
  std::vector<Failure> failures_;
  std::vector<WriteLimit> writeLimits_;
  std::vector<AddedEntry> addedEntries_;
  std::vector<HostCall> calls_;
  std::unordered_map<int, std::string> openPaths_;
  bool reverse_ = false;
  std::optional<host::Limits> limits_;
  std::optional<std::size_t> threadsAllowed_;
  std::thread::id owner_ = std::this_thread::get_id();
  std::vector<HostOp> exhausted_;
  long thrown_ = 0;
};

// Puts a host in place for the lifetime of the object, then puts back the
// one it found. Read-ahead workers that use either are stopped at both ends:
// none outlives the host it calls.
class ScopedHost {
 public:
  explicit ScopedHost(host::Host& use);
  ~ScopedHost();
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;

 private:
  host::Host* previous_;
};

}  // namespace guardian::testhost
