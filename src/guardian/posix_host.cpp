// The real host: POSIX calls, with errno values as results.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <utility>

#include "guardian/host.h"

namespace guardian::host {

namespace {

Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return Kind::kFile;
  if (S_ISDIR(mode)) return Kind::kDirectory;
  return Kind::kOther;
}

// What an entry is, links followed, and whether it is a link.
void describe_entry(int dirFd, const dirent64& entry, DirEntry& listed) {
  listed.link = entry.d_type == DT_LNK;
  switch (entry.d_type) {
    case DT_REG:
      listed.kind = Kind::kFile;
      return;
    case DT_DIR:
      listed.kind = Kind::kDirectory;
      return;
    case DT_LNK:
    case DT_UNKNOWN: {
      // Only links and file systems without d_type cost a stat.
      struct stat st {};
      if (entry.d_type == DT_UNKNOWN &&
          fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        listed.link = S_ISLNK(st.st_mode);
      }
      listed.kind = fstatat(dirFd, entry.d_name, &st, 0) != 0 ? Kind::kOther : kind_of(st.st_mode);
      return;
    }
    default:
      listed.kind = Kind::kOther;
      return;
  }
}

// The kind and size of a path, by stat (links followed) or lstat.
int info_by(int (*statOf)(const char*, struct stat*), const std::string& path, PathInfo& info) {
  struct stat st {};
  if (statOf(path.c_str(), &st) != 0) return errno;
  info.kind = kind_of(st.st_mode);
  info.size = st.st_size;
  return 0;
}

int open_flags(OpenMode mode) {
  // O_NONBLOCK: opening a FIFO or a device must never wait.
  constexpr int kCommon = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kReadListed:
    case OpenMode::kReadAhead:
      return O_RDONLY | kCommon;
    // A file opened for writing is never reached through a symbolic link in
    // its own place: a link planted under the OUT file's name could otherwise
    // send the report to any file outside the image (ELOOP, error 13).
    case OpenMode::kReadAppend:
      return O_RDWR | O_APPEND | O_NOFOLLOW | kCommon;
    case OpenMode::kAppend:
      return O_WRONLY | O_APPEND | O_NOFOLLOW | kCommon;
    case OpenMode::kCreateAppend:
      return O_WRONLY | O_APPEND | O_CREAT | O_EXCL | kCommon;
  }
  return O_RDONLY | kCommon;
}

// A descriptor that is closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Keeps an opened descriptor only when it is a regular file.
int keep_regular(Fd opened, int& fd) {
  struct stat st {};
  if (fstat(opened.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
  fd = opened.release();
  return 0;
}

bool walkAlways = false;
std::atomic<long> resolvedByKernel{0};
std::atomic<long> resolvedByWalk{0};

constexpr int kMaxLinks = 40;  // links in one path, as the kernel allows

bool walk_instead(int error) {
  return error == ENOSYS || error == EPERM;
}

// openat2 with RESOLVE_BENEATH: the kernel follows links only while they stay
// beneath dirFd (EXDEV otherwise, and for an absolute link). -1 with ENOSYS
// where the kernel lacks it, or EPERM where a filter forbids it.
int openat2_beneath(int dirFd, const std::string& path, int flags) {
  if (walkAlways) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<unsigned int>(flags);
  how.mode = (flags & O_CREAT) != 0 ? 0666U : 0U;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
    // EAGAIN: a rename raced the lookup of "..".
    if (fd < 0 && (errno == EAGAIN || errno == EINTR) && attempt < 16) continue;
    if (fd >= 0 || !walk_instead(errno)) resolvedByKernel.fetch_add(1, std::memory_order_relaxed);
    return fd >= 0 ? static_cast<int>(fd) : -1;
  }
}

// Puts the parts of a path ahead of those still to be walked ("." dropped).
void push_parts(std::string_view path, std::deque<std::string>& parts) {
  std::vector<std::string> split;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") split.emplace_back(part);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  parts.insert(parts.begin(), split.begin(), split.end());
}

int read_link(int dirFd, const char* name, std::string& target) {
  std::array<char, 4096> buffer{};
  const ssize_t length = readlinkat(dirFd, name, buffer.data(), buffer.size());
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) == buffer.size()) return ENAMETOOLONG;
  target.assign(buffer.data(), static_cast<std::size_t>(length));
  return 0;
}

// Walks path beneath rootFd by hand, where the kernel cannot: each directory
// is opened without following a link in its place, a link met on the way is
// read and its target walked instead, ".." goes back up the directories
// already walked and never above root, and an absolute target leads out.
// last(dirFd, name) acts on the last part; when it finds a link there
// (ELOOP), the link is resolved the same way.
template <typename Last>
int walk_beneath(int rootFd, const std::string& path, Last&& last) {
  resolvedByWalk.fetch_add(1, std::memory_order_relaxed);
  std::vector<Fd> dirs;  // walked below root
  auto top = [&] { return dirs.empty() ? rootFd : dirs.back().get(); };
  std::deque<std::string> parts;
  push_parts(path, parts);
  int links = 0;
  auto follow = [&](int dirFd, const char* name) {
    std::string target;
    if (const int error = read_link(dirFd, name, target); error != 0) return error;
    if (++links > kMaxLinks) return ELOOP;
    if (target.starts_with('/')) return EXDEV;
    push_parts(target, parts);
    return 0;
  };
  while (!parts.empty()) {
    const std::string name = std::move(parts.front());
    parts.pop_front();
    if (name == "..") {
      if (dirs.empty()) return EXDEV;
      dirs.pop_back();
      continue;
    }
    if (parts.empty()) {
      const int error = last(top(), name);
      if (error != ELOOP) return error;
      const int followed = follow(top(), name.c_str());
      if (followed != 0) return followed == EINVAL ? ELOOP : followed;  // EINVAL: no link
      continue;
    }
    Fd part(openat(top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (part.get() < 0) return errno;
    struct stat st {};
    if (fstat(part.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
      dirs.push_back(std::move(part));
    } else if (!S_ISLNK(st.st_mode)) {
      return ENOTDIR;
    } else if (const int error = follow(part.get(), ""); error != 0) {
      return error;
    }
  }
  return last(top(), ".");  // the path ends at a directory
}

class PosixHost final : public Host {
 public:
  int list_directory(const std::string& path, std::vector<DirEntry>& entries) override {
    return read_directory(path, entries, true);
  }

  int list_directory_ahead(const std::string& path, std::vector<DirEntry>& entries) override {
    return read_directory(path, entries, false);
  }

  int stat_path(const std::string& path, PathInfo& info) override {
    return info_by(stat, path, info);
  }

  int stat_entry(const std::string& path, PathInfo& info) override {
    return info_by(lstat, path, info);
  }

  int real_path(const std::string& path, std::string& real) override {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return errno;
    real.assign(resolved);
    std::free(resolved);
    return 0;
  }

  int open_file(const std::string& path, OpenMode mode, int& fd) override {
    fd = -1;
    int opened = mode == OpenMode::kReadListed ? open_listed(path)
                                               : open(path.c_str(), open_flags(mode), 0666);
    if (opened < 0) return errno;
    if (mode == OpenMode::kReadListed || mode == OpenMode::kReadAhead) {
      fd = opened;
      return 0;
    }
    return keep_regular(Fd(opened), fd);
  }

  int open_beneath(const std::string& root, const std::string& path, OpenMode mode,
                   int& fd) override {
    fd = -1;
    const Fd rootFd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) return errno;
    // Links are followed, but only beneath root.
    const int flags = open_flags(mode) & ~O_NOFOLLOW;
    Fd opened(openat2_beneath(rootFd.get(), path, flags));
    if (opened.get() < 0) {
      if (!walk_instead(errno)) return errno;
      const int error = walk_beneath(rootFd.get(), path, [&](int dirFd, const std::string& name) {
        opened = Fd(openat(dirFd, name.c_str(), flags | O_NOFOLLOW, 0666));
        return opened.get() < 0 ? errno : 0;
      });
      if (error != 0) return error;
    }
    return keep_regular(std::move(opened), fd);
  }

  int make_directory_beneath(const std::string& root, const std::string& path) override {
    const Fd rootFd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) return errno;
    auto make = [](int dirFd, const std::string& name) {
      return mkdirat(dirFd, name.c_str(), 0777) == 0 ? 0 : errno;
    };
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
    const Fd parentFd(openat2_beneath(rootFd.get(), parent, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parentFd.get() >= 0) return make(parentFd.get(), path.substr(slash + 1));
    if (!walk_instead(errno)) return errno;
    return walk_beneath(rootFd.get(), path, make);
  }

  int read_at(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count) override {
    count = 0;
    for (;;) {
      ssize_t got = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
      if (got >= 0) {
        count = static_cast<std::size_t>(got);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int write_all(int fd, std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t put = write(fd, bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
  }

  int truncate_file(int fd, std::int64_t size) override {
    return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }

  int file_size(int fd, std::int64_t& size) override {
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    size = st.st_size;
    return 0;
  }

  int close_file(int fd) override { return close(fd) == 0 ? 0 : errno; }

  bool is_terminal(int fd) override { return isatty(fd) == 1; }

  StreamKind stream_kind(int fd) override {
    if (isatty(fd) == 1) return StreamKind::kTerminal;
    struct stat st {};
    if (fstat(fd, &st) != 0) return StreamKind::kOther;
    if (S_ISREG(st.st_mode)) return StreamKind::kFile;
    // A socket, or a device that is no terminal (/dev/null), takes a stream
    // of bytes as a pipe does.
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) {
      return StreamKind::kPipe;
    }
    return StreamKind::kOther;
  }

  bool reader_gone(int fd) override {
    pollfd state{fd, POLLOUT, 0};
    return poll(&state, 1, 0) == 1 && (state.revents & POLLERR) != 0;
  }

  int write_position(int fd, std::int64_t& offset) override {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return errno;
    offset = at;
    return 0;
  }

  int set_write_position(int fd, std::int64_t offset) override {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
  }

  // open by the whole path, pread and close share nothing of this object.
  Limits limits() override {
    Limits limits{.concurrentReads = true};
    struct rlimit descriptors {};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return limits;
    constexpr std::size_t kPlenty = 1 << 20;
    limits.descriptors = descriptors.rlim_cur == RLIM_INFINITY
                             ? kPlenty
                             : static_cast<std::size_t>(descriptors.rlim_cur);
    return limits;
  }

  void forget_directories() override {
    for (const KeptDirectory& kept : kept_) close(kept.fd);
    kept_.clear();
  }

 private:
  // The last few directories listed stay open, so that a file found in one
  // is opened relative to it: the kernel then looks up one name instead of
  // the whole path. They show the directory as it was when it was listed,
  // as the layer's listings do.
  static constexpr std::size_t kKeptDirectories = 4;
  struct KeptDirectory {
    std::string path;
    int fd;
  };

  // Reads the entries with getdents64 straight into a buffer of the call's
  // own: opendir and fdopendir cost a status call each on every directory.
  // A directory listed for the process is kept open for the opens of its files.
  int read_directory(const std::string& path, std::vector<DirEntry>& entries, bool keep) {
    entries.clear();
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    alignas(8) std::array<char, std::size_t{32} * 1024> buffer;
    int error = 0;
    for (;;) {
      ssize_t got = getdents64(fd, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      if (got == 0) break;
      for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
          DirEntry& listed = entries.emplace_back();
          listed.name.assign(name);
          describe_entry(fd, *entry, listed);
        }
      }
    }
    if (error == 0 && keep) {
      keep_directory(path, fd);
    } else {
      close(fd);
    }
    return error;
  }

  void keep_directory(const std::string& path, int fd) {
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i].path != path) continue;
      close(kept_[i].fd);
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    if (kept_.size() == kKeptDirectories) {
      close(kept_.back().fd);
      kept_.pop_back();
    }
    kept_.insert(kept_.begin(), KeptDirectory{path, fd});
  }

  int open_listed(const std::string& path) {
    const int flags = open_flags(OpenMode::kReadListed);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string_view dir(path.data(), slash);
      for (std::size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].path != dir) continue;
        if (i != 0) std::swap(kept_[i], kept_[0]);  // the most used comes first
        return openat(kept_[0].fd, path.c_str() + slash + 1, flags);
      }
    }
    return open(path.c_str(), flags);
  }

  std::vector<KeptDirectory> kept_;
};

Host* installed = nullptr;

}  // namespace

Host& real_host() {
  static PosixHost host;
  return host;
}

Host& current() {
  return installed != nullptr ? *installed : real_host();
}

void install(Host* host) {
  installed = host;
}

void walk_beneath_always(bool on) {
  walkAlways = on;
}

BeneathResolutions beneath_resolutions() {
  return {resolvedByKernel.load(std::memory_order_relaxed),
          resolvedByWalk.load(std::memory_order_relaxed)};
}

}  // namespace guardian::host
