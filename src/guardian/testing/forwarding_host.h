// For test hosts: a host that passes every call on to another (the real host
// by default). A test host derives from it and overrides only the calls it
// records, fails or holds back.
#pragma once

#include <functional>
#include <thread>

#include "guardian/host.h"

namespace guardian::testhost {

// Each override calls the same method of inner_ with the same arguments and returns its result
// unchanged. A derived test host overrides only what it needs, and can call ForwardingHost::method
// after its own work to pass the call on.
class ForwardingHost : public host::Host {
 public:
  // The inner host is held by reference, not owned, so it must outlive this object.
  explicit ForwardingHost(host::Host& inner = host::real_host()) : inner_(inner) {}

  int list_directory(const std::string& path, std::vector<host::DirEntry>& entries) override {
    return inner_.list_directory(path, entries);
  }
  int list_directory_ahead(const std::string& path, std::vector<host::DirEntry>& entries) override {
    return inner_.list_directory_ahead(path, entries);
  }
  int stat_path(const std::string& path, host::PathInfo& info) override {
    return inner_.stat_path(path, info);
  }
  int stat_entry(const std::string& path, host::PathInfo& info) override {
    return inner_.stat_entry(path, info);
  }
  int real_path(const std::string& path, std::string& real) override {
    return inner_.real_path(path, real);
  }
  int open_file(const std::string& path, host::OpenMode mode, int& fd) override {
    return inner_.open_file(path, mode, fd);
  }
  int open_beneath(const std::string& root, const std::string& path, host::OpenMode mode,
                   int& fd) override {
    return inner_.open_beneath(root, path, mode, fd);
  }
  int make_directory_beneath(const std::string& root, const std::string& path) override {
    return inner_.make_directory_beneath(root, path);
  }
  // Out-parameters such as count, fd, entries and info are filled only by the inner host; this
  // layer neither clears nor checks them.
  int read_at(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count) override {
    return inner_.read_at(fd, buffer, offset, count);
  }
  int write_all(int fd, std::string_view bytes) override { return inner_.write_all(fd, bytes); }
  int file_size(int fd, std::int64_t& size) override { return inner_.file_size(fd, size); }
  int truncate_file(int fd, std::int64_t size) override { return inner_.truncate_file(fd, size); }
  int close_file(int fd) override { return inner_.close_file(fd); }
  bool is_terminal(int fd) override { return inner_.is_terminal(fd); }
  host::StreamKind stream_kind(int fd) override { return inner_.stream_kind(fd); }
  bool reader_gone(int fd) override { return inner_.reader_gone(fd); }
  int write_position(int fd, std::int64_t& offset) override {
    return inner_.write_position(fd, offset);
  }
  int set_write_position(int fd, std::int64_t offset) override {
    return inner_.set_write_position(fd, offset);
  }
  host::Limits limits() override { return inner_.limits(); }
  // The body is moved on to the inner host, which decides how the thread is started.
  std::thread start_thread(std::function<void()> body) override {
    return inner_.start_thread(std::move(body));
  }
  void forget_directories() override { inner_.forget_directories(); }

 protected:
  // Lets a derived host call the inner host directly, bypassing its own overrides, as
  // RecordingHost does after recording a call.
  host::Host& inner() { return inner_; }

 private:
  // Because this member is a reference, the class cannot be copy-assigned.
  host::Host& inner_;
};

}  // namespace guardian::testhost
