// For tests of the read-ahead: a host whose workers' calls on chosen paths
// wait at a gate until the test opens it, so that a test can hold a worker
// in the middle of a fetch or a listing and let the process go past it.
//
//   GatedHost host;
//   ScopedHost use(host);
//   host.hold(GatedOp::kOpen, "/alpha,100");
//   ... the search delivers ALPHA ...
//   ASSERT_TRUE(host.wait_until_held("/alpha,100"));  // a worker is at the gate
//   ... FILE_OPEN_ of ALPHA gives up on the worker and opens it itself ...
//   host.release("/alpha,100");
//
// Only the workers' calls wait (opens for reading ahead, reads of what they
// opened, listings ahead): the process's own never do, so a test cannot
// hold the thread it runs on. Every call may come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "guardian/testing/forwarding_host.h"

namespace guardian::testhost {

enum class GatedOp { kOpen, kRead, kList };

class GatedHost final : public ForwardingHost {
 public:
  explicit GatedHost(host::Host& inner = host::real_host()) : ForwardingHost(inner) {}
  ~GatedHost() override { release_all(); }
  GatedHost(const GatedHost&) = delete;
  GatedHost& operator=(const GatedHost&) = delete;

  // The workers' calls of op on a path that ends with pathSuffix wait until
  // the gate is released.
  void hold(GatedOp op, std::string pathSuffix);
  void release(std::string_view pathSuffix);
  void release_all();
  // Waits until a worker waits at the gate of pathSuffix; false when none
  // came within the limit (the test then fails instead of hanging).
  bool wait_until_held(std::string_view pathSuffix,
                       std::chrono::seconds limit = std::chrono::seconds(10));
  // Waits until a worker closed a file it opened ahead whose path ends with
  // pathSuffix, as often as count says; false when it did not within limit.
  bool wait_until_closed(std::string_view pathSuffix, long count = 1,
                         std::chrono::seconds limit = std::chrono::seconds(10));
  // The workers' opens of paths ending with pathSuffix, so far.
  long opened_ahead(std::string_view pathSuffix) const;

  int list_directory_ahead(const std::string& path, std::vector<host::DirEntry>& entries) override;
  int open_file(const std::string& path, host::OpenMode mode, int& fd) override;
  int read_at(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count) override;
  int close_file(int fd) override;

 private:
  struct Gate {
    GatedOp op;
    std::string suffix;
    bool open = false;
    long waiting = 0;
  };
  // Waits while a closed gate of op matches path.
  void pass(GatedOp op, const std::string& path);
  template <typename Done>
  bool wait_for(std::chrono::seconds limit, Done done);

  mutable std::mutex mutex_;  // guards every member below
  std::condition_variable changed_;
  std::list<Gate> gates_;                            // a waiting worker holds on to its gate
  std::unordered_map<int, std::string> aheadPaths_;  // descriptors the workers opened
  std::vector<std::string> openedAhead_;
  std::vector<std::string> closedAhead_;
};

}  // namespace guardian::testhost
