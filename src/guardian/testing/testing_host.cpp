/*
 * Records host calls and injects failures into them. Every call goes through record(), which logs
 * a HostCall under the mutex and returns the errno of the first matching Failure; a nonzero result
 * ends the call before the inner host. Calls on a descriptor are logged under the path that opened
 * it, kept in openPaths_ from open to close. write_all also enforces write limits, listings gain
 * added entries and can be reversed, and some calls throw bad_alloc on threads other than the
 * owner. ScopedHost swaps the current host, with the read-ahead reset around each swap.
 */
#include "guardian/testing/testing_host.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "guardian/read_ahead.h"

namespace guardian::testhost {

namespace {

// An empty suffix matches every text.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// The read-ahead is reset before the new host goes in, and again in the destructor before the old
// host comes back.
ScopedHost::ScopedHost(host::Host& use) : previous_(&host::current()) {
  detail::reset_read_ahead();
  host::install(&use);
}

ScopedHost::~ScopedHost() {
  detail::reset_read_ahead();
  // When the previous host was the real one, nullptr is installed instead of its address.
  host::install(previous_ == &host::real_host() ? nullptr : previous_);
}

void RecordingHost::fail(HostOp op, std::string pathSuffix, int error) {
  std::lock_guard lock(mutex_);
  failures_.push_back(Failure{op, std::move(pathSuffix), error});
}

void RecordingHost::fail_write_after(std::string pathSuffix, std::size_t room, int error) {
  std::lock_guard lock(mutex_);
  writeLimits_.push_back(WriteLimit{std::move(pathSuffix), room, error});
}

void RecordingHost::add_entry(std::string dirPathSuffix, host::DirEntry entry) {
  std::lock_guard lock(mutex_);
  addedEntries_.push_back(AddedEntry{std::move(dirPathSuffix), std::move(entry)});
}

std::vector<HostCall> RecordingHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

long RecordingHost::count(HostOp op) const {
  std::lock_guard lock(mutex_);
  return std::count_if(calls_.begin(), calls_.end(),
                       [op](const HostCall& call) { return call.op == op; });
}

long RecordingHost::count(HostOp op, std::string_view pathSuffix) const {
  std::lock_guard lock(mutex_);
  return std::count_if(calls_.begin(), calls_.end(), [&](const HostCall& call) {
    return call.op == op && ends_with(call.path, pathSuffix);
  });
}

// A call is logged even when it is made to fail; failures are checked in the order they were
// added, so the earliest match decides the errno.
int RecordingHost::record(HostOp op, const std::string& path) {
  std::lock_guard lock(mutex_);
  calls_.push_back(HostCall{op, path});
  for (const Failure& failure : failures_) {
    if (failure.op == op && ends_with(path, failure.suffix)) return failure.error;
  }
  return 0;
}

// The thread that built the host never throws; thrown_ is counted under the lock, and the throw
// comes after the lock's scope ends.
void RecordingHost::throw_if_exhausted(HostOp op) {
  {
    std::lock_guard lock(mutex_);
    if (std::this_thread::get_id() == owner_ ||
        std::find(exhausted_.begin(), exhausted_.end(), op) == exhausted_.end()) {
      return;
    }
    ++thrown_;
  }
  throw std::bad_alloc();
}

std::string RecordingHost::path_of(int fd) const {
  std::lock_guard lock(mutex_);
  auto it = openPaths_.find(fd);
  return it == openPaths_.end() ? std::string() : it->second;
}

// Added entries join only successful listings; reversal runs after them, so when it is on they
// come first.
void RecordingHost::listed(const std::string& path, int error,
                           std::vector<host::DirEntry>& entries) {
  std::lock_guard lock(mutex_);
  if (error == 0) {
    for (const AddedEntry& added : addedEntries_) {
      if (ends_with(path, added.dirSuffix)) entries.push_back(added.entry);
    }
  }
  if (reverse_) std::reverse(entries.begin(), entries.end());
}

// Entries are cleared first, so a failed or refused listing returns an empty vector.
int RecordingHost::list_directory(const std::string& path, std::vector<host::DirEntry>& entries) {
  entries.clear();
  if (int error = record(HostOp::kList, path); error != 0) return error;
  const int error = inner().list_directory(path, entries);
  listed(path, error, entries);
  return error;
}

int RecordingHost::list_directory_ahead(const std::string& path,
                                        std::vector<host::DirEntry>& entries) {
  entries.clear();
  throw_if_exhausted(HostOp::kList);
  if (int error = record(HostOp::kList, path); error != 0) return error;
  const int error = inner().list_directory_ahead(path, entries);
  listed(path, error, entries);
  return error;
}

int RecordingHost::stat_path(const std::string& path, host::PathInfo& info) {
  if (int error = record(HostOp::kStat, path); error != 0) return error;
  return inner().stat_path(path, info);
}

int RecordingHost::stat_entry(const std::string& path, host::PathInfo& info) {
  if (int error = record(HostOp::kStatEntry, path); error != 0) return error;
  return inner().stat_entry(path, info);
}

int RecordingHost::open_file(const std::string& path, host::OpenMode mode, int& fd) {
  // fd is set to -1 first, so an open that fails or throws leaves it at -1.
  fd = -1;
  throw_if_exhausted(HostOp::kOpen);
  if (int error = record(HostOp::kOpen, path); error != 0) return error;
  int error = inner().open_file(path, mode, fd);
  if (error == 0) {
    std::lock_guard lock(mutex_);
    openPaths_[fd] = path;
  }
  return error;
}

int RecordingHost::open_beneath(const std::string& root, const std::string& path,
                                host::OpenMode mode, int& fd) {
  fd = -1;
  // Root and path are joined with "/", so "/img" and "a/b" give "/img/a/b"; this joined path is
  // also the one kept for the descriptor.
  const std::string joined = root + "/" + path;
  if (int error = record(HostOp::kOpen, joined); error != 0) return error;
  int error = inner().open_beneath(root, path, mode, fd);
  if (error == 0) {
    std::lock_guard lock(mutex_);
    openPaths_[fd] = joined;
  }
  return error;
}

int RecordingHost::read_at(int fd, std::span<char> buffer, std::int64_t offset,
                           std::size_t& count) {
  count = 0;
  // A descriptor not opened through this host is logged with an empty path, which only a failure
  // with an empty suffix matches.
  if (int error = record(HostOp::kRead, path_of(fd)); error != 0) return error;
  return inner().read_at(fd, buffer, offset, count);
}

int RecordingHost::write_all(int fd, std::string_view bytes) {
  const std::string path = path_of(fd);
  if (int error = record(HostOp::kWrite, path); error != 0) return error;
  std::unique_lock lock(mutex_);
  // Trace with room 10: a write of 4 fits, so room becomes 6 and the write passes. A write of 8
  // then exceeds 6, so 6 bytes go on, room drops to 0 and error comes back. Every later non-empty
  // write fails with no bytes passed. An error from writing the part that fits wins over the
  // limit's error.
  for (WriteLimit& limit : writeLimits_) {
    if (!ends_with(path, limit.suffix) || bytes.size() <= limit.room) continue;
    const std::string_view fits = bytes.substr(0, limit.room);
    const int error = limit.error;
    limit.room = 0;
    lock.unlock();
    if (int written = fits.empty() ? 0 : inner().write_all(fd, fits); written != 0) return written;
    return error;
  }
  // Every matching limit has room for the whole write here (otherwise the loop above returned), so
  // the subtraction cannot wrap.
  for (WriteLimit& limit : writeLimits_) {
    if (ends_with(path, limit.suffix)) limit.room -= bytes.size();
  }
  lock.unlock();
  return inner().write_all(fd, bytes);
}

int RecordingHost::file_size(int fd, std::int64_t& size) {
  if (int error = record(HostOp::kSize, path_of(fd)); error != 0) return error;
  return inner().file_size(fd, size);
}

int RecordingHost::truncate_file(int fd, std::int64_t size) {
  if (int error = record(HostOp::kTruncate, path_of(fd)); error != 0) return error;
  return inner().truncate_file(fd, size);
}

int RecordingHost::close_file(int fd) {
  const std::string path = path_of(fd);
  {
    std::lock_guard lock(mutex_);
    // The descriptor's path is forgotten before record, so it goes away even when the close is
    // made to fail.
    openPaths_.erase(fd);
  }
  if (int error = record(HostOp::kClose, path); error != 0) {
    (void)inner().close_file(fd);  // the descriptor is gone either way, as with close(2)
    return error;
  }
  const int error = inner().close_file(fd);
  // With close exhausted, the descriptor is already closed when bad_alloc reaches the caller.
  throw_if_exhausted(HostOp::kClose);
  return error;
}

host::Limits RecordingHost::limits() {
  {
    std::lock_guard lock(mutex_);
    // limits_ is read under the lock, but the inner host is asked only after the lock is released.
    if (limits_) return *limits_;
  }
  return inner().limits();
}

std::thread RecordingHost::start_thread(std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    // Without allow_threads there is no limit; once set, each start uses one, even when the inner
    // start then throws, and at zero the start throws before reaching the inner host.
    if (threadsAllowed_) {
      if (*threadsAllowed_ == 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread to spare");
      }
      --*threadsAllowed_;
    }
  }
  return inner().start_thread(std::move(body));
}

void RecordingHost::forget_directories() {
  // The result of record is ignored, so a failure set for kForget is logged but does not stop the
  // call.
  record(HostOp::kForget, {});
  inner().forget_directories();
}

int RecordingHost::make_directory_beneath(const std::string& root, const std::string& path) {
  // The path is joined as in open_beneath, so it matches the same suffixes.
  if (int error = record(HostOp::kMakeDirectory, root + "/" + path); error != 0) return error;
  return inner().make_directory_beneath(root, path);
}

}  // namespace guardian::testhost
