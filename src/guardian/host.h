// The one seam between the Guardian layer and Linux.
//
// Everything the layer asks of the host goes through a Host: list a directory,
// open, read a byte range, write, close, stat, make a directory. Failures come
// back as errno values (0 = success); the layer turns them into the Guardian
// errors that the report shows (hostio.h). The real implementation is POSIX;
// tests put a recording, failing wrapper in front of it (testing/testing_host.h).
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace guardian::host {

// What a directory entry or a path is, after following symbolic links.
enum class Kind { kFile, kDirectory, kOther };

struct DirEntry {
  std::string name;
  Kind kind = Kind::kOther;  // of what a symbolic link leads to
  bool link = false;         // the entry is a symbolic link
};

struct PathInfo {
  Kind kind = Kind::kOther;
  std::int64_t size = 0;
};

// What a descriptor that the layer writes to leads to: a terminal; a stream
// without a position (a pipe, a socket, a device that is no terminal); a
// regular file; anything else.
enum class StreamKind { kTerminal, kPipe, kFile, kOther };

enum class OpenMode {
  kRead,        // read only
  kReadListed,  // read only, a path that a listing has just shown as a
                // regular file: its kind is not asked again (a directory
                // put in its place shows as EISDIR on the first read)
  kReadAhead,   // as kReadListed, by the whole path, from any thread
  // The modes for writing, taken by open_beneath only:
  kReadAppend,    // read, and writes go to the end
  kAppend,        // write only, at the end
  kCreateAppend,  // a new file (never an existing one), written at the end
};

// What a host allows the layer.
struct Limits {
  // Whether list_directory_ahead, open_file with kReadAhead, read_at and
  // close_file may be called from several threads at once (the read-ahead's
  // workers).
  bool concurrentReads = false;
  // How many descriptors the process may have open at once; 0 when unknown.
  std::size_t descriptors = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // The entries of a directory, "." and ".." left out, in no particular order.
  [[nodiscard]] virtual int list_directory(const std::string& path,
                                           std::vector<DirEntry>& entries) = 0;
  // The same, from any thread when concurrent_reads(), keeping nothing of
  // the directory (a read-ahead worker lists the directories the process
  // will walk next).
  [[nodiscard]] virtual int list_directory_ahead(const std::string& path,
                                                 std::vector<DirEntry>& entries) {
    return list_directory(path, entries);
  }
  [[nodiscard]] virtual int stat_path(const std::string& path, PathInfo& info) = 0;
  // The entry itself: a symbolic link is not followed (and is kOther).
  [[nodiscard]] virtual int stat_entry(const std::string& path, PathInfo& info) = 0;
  // The absolute path that path names once every symbolic link on it is
  // followed and every "." and ".." taken out (realpath). Safe from any
  // thread.
  [[nodiscard]] virtual int real_path(const std::string& path, std::string& real) = 0;
  // Opens a regular file for reading without ever waiting: a directory fails
  // with EISDIR, anything else that is not a regular file with ENOENT (it is
  // no disk file); kReadListed leaves that check to the listing that named
  // the file.
  [[nodiscard]] virtual int open_file(const std::string& path, OpenMode mode, int& fd) = 0;
  // Writing stays inside a directory tree (the system image): path is taken
  // relative to root, and a symbolic link on the way, the last part included,
  // is followed only while its target stays beneath root. A path that leads
  // out of it, or through an absolute link, fails with EXDEV before anything
  // outside is opened or made. open_beneath opens a regular file as
  // open_file does (any mode); kCreateAppend fails with EEXIST when the name
  // exists in any form. make_directory_beneath makes the last part, EEXIST
  // when it exists.
  [[nodiscard]] virtual int open_beneath(const std::string& root, const std::string& path,
                                         OpenMode mode, int& fd) = 0;
  [[nodiscard]] virtual int make_directory_beneath(const std::string& root,
                                                   const std::string& path) = 0;
  [[nodiscard]] virtual int read_at(int fd, std::span<char> buffer, std::int64_t offset,
                                    std::size_t& count) = 0;
  // Writes all of bytes with one write call (more only when the host takes
  // part of them).
  [[nodiscard]] virtual int write_all(int fd, std::string_view bytes) = 0;
  [[nodiscard]] virtual int file_size(int fd, std::int64_t& size) = 0;
  // Cuts a file back to size: a record that did not fit whole is taken out
  // again. Hosts that cannot do it say so.
  [[nodiscard]] virtual int truncate_file(int /*fd*/, std::int64_t /*size*/) { return ENOSYS; }
  [[nodiscard]] virtual int close_file(int fd) = 0;
  [[nodiscard]] virtual bool is_terminal(int fd) = 0;
  // What fd leads to: a terminal, a pipe or FIFO, a regular file, or
  // something else. Hosts that cannot tell see a terminal or something else.
  [[nodiscard]] virtual StreamKind stream_kind(int fd) {
    return is_terminal(fd) ? StreamKind::kTerminal : StreamKind::kOther;
  }
  // Whether fd is a pipe whose reader has gone, asked without writing.
  [[nodiscard]] virtual bool reader_gone(int /*fd*/) { return false; }
  // Where the next write to fd goes, and moving it there: a write cut short
  // at a full disk is taken back to its last whole record. Hosts that cannot
  // do it say so.
  [[nodiscard]] virtual int write_position(int /*fd*/, std::int64_t& /*offset*/) { return ENOSYS; }
  [[nodiscard]] virtual int set_write_position(int /*fd*/, std::int64_t /*offset*/) {
    return ENOSYS;
  }
  // What the host allows the layer (asked when a run's workers start).
  [[nodiscard]] virtual Limits limits() { return {}; }
  // Starts a thread that runs body (a read-ahead worker). Throws
  // std::system_error, as std::thread does, when the system gives none.
  [[nodiscard]] virtual std::thread start_thread(std::function<void()> body) {
    return std::thread(std::move(body));
  }
  // Drops whatever the host keeps of directories it listed (open handles):
  // the image may have changed or be another one from now on.
  virtual void forget_directories() {}
};

// The host over POSIX.
Host& real_host();

// The host in use: the real one unless a test installed another.
Host& current();
void install(Host* host);  // nullptr restores the real host

// For tests: the real host resolves paths beneath a root by walking them
// component by component, as it does where the kernel lacks openat2.
void walk_beneath_always(bool on);

// How the real host resolved paths beneath a root since the process started:
// by the kernel (openat2, whether it opened or refused), or by the walk.
// Tests show with it that each way was the one taken.
struct BeneathResolutions {
  long kernel = 0;
  long walk = 0;
};
BeneathResolutions beneath_resolutions();

}  // namespace guardian::host
