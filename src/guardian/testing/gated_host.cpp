/*
 * Holds read-ahead workers at gates the test controls. Gated calls go through pass(), which blocks
 * on changed_ while a matching gate is closed. hold adds gates, release and release_all open them,
 * and the wait functions block the test until a worker reaches a gate or has closed enough files.
 * One mutex guards the gates, the descriptor map and the opened and closed lists. changed_ is
 * notified when a worker arrives at a gate, a gate opens, or a tracked file closes.
 */
#include "guardian/testing/gated_host.h"

#include <algorithm>

namespace guardian::testhost {

namespace {

// An empty suffix matches every path.
long count_ending(const std::vector<std::string>& paths, std::string_view suffix) {
  return std::count_if(paths.begin(), paths.end(),
                       [suffix](const std::string& path) { return path.ends_with(suffix); });
}

}  // namespace

void GatedHost::hold(GatedOp op, std::string pathSuffix) {
  std::lock_guard lock(mutex_);
  gates_.push_back(Gate{op, std::move(pathSuffix)});
}

// Opens every gate with this suffix, whatever its op; notification comes after the lock is
// dropped, so woken threads can take it.
void GatedHost::release(std::string_view pathSuffix) {
  {
    std::lock_guard lock(mutex_);
    for (Gate& gate : gates_) {
      if (gate.suffix == pathSuffix) gate.open = true;
    }
  }
  changed_.notify_all();
}

void GatedHost::release_all() {
  {
    std::lock_guard lock(mutex_);
    for (Gate& gate : gates_) gate.open = true;
  }
  changed_.notify_all();
}

// The predicate runs under mutex_; the result is false only when the limit passes with the
// predicate still false.
template <typename Done>
bool GatedHost::wait_for(std::chrono::seconds limit, Done done) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, done);
}

bool GatedHost::wait_until_held(std::string_view pathSuffix, std::chrono::seconds limit) {
  return wait_for(limit, [&] {
    return std::any_of(gates_.begin(), gates_.end(), [&](const Gate& gate) {
      return gate.suffix == pathSuffix && gate.waiting > 0;
    });
  });
}

bool GatedHost::wait_until_closed(std::string_view pathSuffix, long count,
                                  std::chrono::seconds limit) {
  return wait_for(limit, [&] { return count_ending(closedAhead_, pathSuffix) >= count; });
}

long GatedHost::opened_ahead(std::string_view pathSuffix) const {
  std::lock_guard lock(mutex_);
  return count_ending(openedAhead_, pathSuffix);
}

// Gates are checked in the order they were held, and a call waits at each closed matching gate in
// turn. The gate reference stays valid during the wait because gates_ is a list and only appended
// to. The notify before waiting wakes wait_until_held.
void GatedHost::pass(GatedOp op, const std::string& path) {
  std::unique_lock lock(mutex_);
  for (Gate& gate : gates_) {
    if (gate.op != op || gate.open || !path.ends_with(gate.suffix)) continue;
    ++gate.waiting;
    changed_.notify_all();
    changed_.wait(lock, [&gate] { return gate.open; });
    --gate.waiting;
  }
}

int GatedHost::list_directory_ahead(const std::string& path, std::vector<host::DirEntry>& entries) {
  pass(GatedOp::kList, path);
  return ForwardingHost::list_directory_ahead(path, entries);
}

int GatedHost::open_file(const std::string& path, host::OpenMode mode, int& fd) {
  // Only read-ahead opens are gated and tracked.
  if (mode != host::OpenMode::kReadAhead) return ForwardingHost::open_file(path, mode, fd);
  pass(GatedOp::kOpen, path);
  const int error = ForwardingHost::open_file(path, mode, fd);
  std::lock_guard lock(mutex_);
  // The path counts in openedAhead_ even when the open failed; only a successful open maps its fd
  // for later reads and closes.
  openedAhead_.push_back(path);
  if (error == 0) aheadPaths_[fd] = path;
  return error;
}

int GatedHost::read_at(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    if (auto it = aheadPaths_.find(fd); it != aheadPaths_.end()) path = it->second;
  }
  // Reads on descriptors not opened ahead are never gated.
  if (!path.empty()) pass(GatedOp::kRead, path);
  return ForwardingHost::read_at(fd, buffer, offset, count);
}

int GatedHost::close_file(int fd) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    if (auto it = aheadPaths_.find(fd); it != aheadPaths_.end()) {
      path = std::move(it->second);
      aheadPaths_.erase(it);
    }
  }
  // The closed path is recorded only after the inner close returns, even when it fails, so
  // wait_until_closed sees it after the descriptor is closed.
  const int error = ForwardingHost::close_file(fd);
  if (!path.empty()) {
    {
      std::lock_guard lock(mutex_);
      closedAhead_.push_back(std::move(path));
    }
    changed_.notify_all();
  }
  return error;
}

}  // namespace guardian::testhost
