#include "guardian/testing/testing_host.h"

#include <algorithm>

namespace guardian::testhost {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

void RecordingHost::fail(HostOp op, std::string pathSuffix, int error) {
  failures_.push_back(Failure{op, std::move(pathSuffix), error});
}

void RecordingHost::fail_write_after(std::string pathSuffix, std::size_t room, int error) {
  writeLimits_.push_back(WriteLimit{std::move(pathSuffix), room, error});
}

void RecordingHost::add_entry(std::string dirPathSuffix, host::DirEntry entry) {
  addedEntries_.push_back(AddedEntry{std::move(dirPathSuffix), std::move(entry)});
}

long RecordingHost::count(HostOp op) const {
  return std::count_if(calls_.begin(), calls_.end(),
                       [op](const HostCall& call) { return call.op == op; });
}

long RecordingHost::count(HostOp op, std::string_view pathSuffix) const {
  return std::count_if(calls_.begin(), calls_.end(), [&](const HostCall& call) {
    return call.op == op && ends_with(call.path, pathSuffix);
  });
}

int RecordingHost::record(HostOp op, const std::string& path) {
  calls_.push_back(HostCall{op, path});
  for (const Failure& failure : failures_) {
    if (failure.op == op && ends_with(path, failure.suffix)) return failure.error;
  }
  return 0;
}

std::string RecordingHost::path_of(int fd) const {
  auto it = openPaths_.find(fd);
  return it == openPaths_.end() ? std::string() : it->second;
}

int RecordingHost::list_directory(const std::string& path, std::vector<host::DirEntry>& entries) {
  entries.clear();
  if (int error = record(HostOp::kList, path); error != 0) return error;
  int error = inner_.list_directory(path, entries);
  if (error == 0) {
    for (const AddedEntry& added : addedEntries_) {
      if (ends_with(path, added.dirSuffix)) entries.push_back(added.entry);
    }
  }
  if (reverse_) std::reverse(entries.begin(), entries.end());
  return error;
}

int RecordingHost::stat_path(const std::string& path, host::PathInfo& info) {
  if (int error = record(HostOp::kStat, path); error != 0) return error;
  return inner_.stat_path(path, info);
}

int RecordingHost::stat_entry(const std::string& path, host::PathInfo& info) {
  if (int error = record(HostOp::kStatEntry, path); error != 0) return error;
  return inner_.stat_entry(path, info);
}

int RecordingHost::open_file(const std::string& path, host::OpenMode mode, int& fd) {
  fd = -1;
  if (int error = record(HostOp::kOpen, path); error != 0) return error;
  int error = inner_.open_file(path, mode, fd);
  if (error == 0) openPaths_[fd] = path;
  return error;
}

int RecordingHost::open_beneath(const std::string& root, const std::string& path,
                                host::OpenMode mode, int& fd) {
  fd = -1;
  const std::string joined = root + "/" + path;
  if (int error = record(HostOp::kOpen, joined); error != 0) return error;
  int error = inner_.open_beneath(root, path, mode, fd);
  if (error == 0) openPaths_[fd] = joined;
  return error;
}

int RecordingHost::read_at(int fd, std::span<char> buffer, std::int64_t offset,
                           std::size_t& count) {
  count = 0;
  if (int error = record(HostOp::kRead, path_of(fd)); error != 0) return error;
  return inner_.read_at(fd, buffer, offset, count);
}

int RecordingHost::write_all(int fd, std::string_view bytes) {
  const std::string path = path_of(fd);
  if (int error = record(HostOp::kWrite, path); error != 0) return error;
  for (WriteLimit& limit : writeLimits_) {
    if (!ends_with(path, limit.suffix) || bytes.size() <= limit.room) continue;
    const std::string_view fits = bytes.substr(0, limit.room);
    limit.room = 0;
    if (int error = fits.empty() ? 0 : inner_.write_all(fd, fits); error != 0) return error;
    return limit.error;
  }
  for (WriteLimit& limit : writeLimits_) {
    if (ends_with(path, limit.suffix)) limit.room -= bytes.size();
  }
  return inner_.write_all(fd, bytes);
}

int RecordingHost::file_size(int fd, std::int64_t& size) {
  if (int error = record(HostOp::kSize, path_of(fd)); error != 0) return error;
  return inner_.file_size(fd, size);
}

int RecordingHost::truncate_file(int fd, std::int64_t size) {
  if (int error = record(HostOp::kTruncate, path_of(fd)); error != 0) return error;
  return inner_.truncate_file(fd, size);
}

int RecordingHost::close_file(int fd) {
  std::string path = path_of(fd);
  openPaths_.erase(fd);
  if (int error = record(HostOp::kClose, path); error != 0) {
    (void)inner_.close_file(fd);  // the descriptor is gone either way, as with close(2)
    return error;
  }
  return inner_.close_file(fd);
}

void RecordingHost::forget_directories() {
  record(HostOp::kForget, {});
  inner_.forget_directories();
}

int RecordingHost::make_directory_beneath(const std::string& root, const std::string& path) {
  if (int error = record(HostOp::kMakeDirectory, root + "/" + path); error != 0) return error;
  return inner_.make_directory_beneath(root, path);
}

}  // namespace guardian::testhost
