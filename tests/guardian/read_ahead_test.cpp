// Program headers read ahead by workers: the process sees what it sees when
// it reads one file at a time, errors in the same places, and what was
// fetched costs it no system call.
#include "guardian/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guardian/guardian.h"
#include "guardian/host.h"
#include "guardian/system.h"
#include "guardian/testing/forwarding_host.h"
#include "guardian/testing/testing_host.h"
#include "tests/guardian/fixture.h"

namespace guardian::test {
namespace {

// The real host, failing chosen opens and reads, safe from any thread,
// counting the opens that workers made.
class ConcurrentFailingHost final : public testhost::ForwardingHost {
 public:
  void fail_open(std::string suffix, int error) { add(opens_, std::move(suffix), error); }
  void fail_read(std::string suffix, int error) { add(reads_, std::move(suffix), error); }
  long opens_ahead() const { return opensAhead_; }    // by workers
  long reads_ahead() const { return readsAhead_; }    // of files workers opened, done
  long opens_listed() const { return opensListed_; }  // by the process
  long lists_ahead() const { return listsAhead_; }    // by workers

  int list_directory_ahead(const std::string& path, std::vector<host::DirEntry>& entries) override {
    ++listsAhead_;
    return ForwardingHost::list_directory_ahead(path, entries);
  }
  int open_file(const std::string& path, host::OpenMode mode, int& fd) override {
    fd = -1;
    if (mode == host::OpenMode::kReadAhead) ++opensAhead_;
    if (mode == host::OpenMode::kReadListed) ++opensListed_;
    if (const int error = failure(opens_, path); error != 0) return error;
    const int error = ForwardingHost::open_file(path, mode, fd);
    std::lock_guard lock(mutex_);
    if (error == 0) paths_.push_back(Open{fd, path, mode == host::OpenMode::kReadAhead});
    return error;
  }
  int read_at(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count) override {
    count = 0;
    bool ahead = false;
    const std::string path = path_of(fd, ahead);
    int error = failure(reads_, path);
    if (error == 0) error = ForwardingHost::read_at(fd, buffer, offset, count);
    if (ahead) ++readsAhead_;
    return error;
  }
  int close_file(int fd) override {
    {
      std::lock_guard lock(mutex_);
      std::erase_if(paths_, [fd](const Open& open) { return open.fd == fd; });
    }
    return ForwardingHost::close_file(fd);
  }

 private:
  using Failures = std::vector<std::pair<std::string, int>>;
  void add(Failures& failures, std::string suffix, int error) {
    std::lock_guard lock(mutex_);
    failures.emplace_back(std::move(suffix), error);
  }
  int failure(const Failures& failures, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (const auto& [suffix, error] : failures) {
      if (path.ends_with(suffix)) return error;
    }
    return 0;
  }
  std::string path_of(int fd, bool& ahead) {
    std::lock_guard lock(mutex_);
    for (const Open& open : paths_) {
      if (open.fd == fd) {
        ahead = open.ahead;
        return open.path;
      }
    }
    return {};
  }

  std::mutex mutex_;
  Failures opens_;
  Failures reads_;
  struct Open {
    int fd;
    std::string path;
    bool ahead;  // opened by a worker
  };
  std::vector<Open> paths_;
  std::atomic<long> opensAhead_ = 0;
  std::atomic<long> opensListed_ = 0;
  std::atomic<long> readsAhead_ = 0;
  std::atomic<long> listsAhead_ = 0;
};

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// The threads of the process that are read-ahead workers, known by name.
std::size_t workers() {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "corveld-read") ++count;
  }
  return count;
}

constexpr std::array<INT, 3> kProgramCodes{100, 700, 800};

class ReadAheadTest : public ImageTest {
 protected:
  void SetUp() override {
    set_program_codes(kProgramCodes);
    image.file("$DATA.APPS.ALPHA", 100, std::string(600, 'a'));
    image.file("$DATA.APPS.BIG", 800, std::string(4096, 'b') + std::string(1000, 'c'));
    image.file("$DATA.APPS.DENIED", 100, "denied");
    image.file("$DATA.APPS.EIO", 800, "unreadable");
    image.file("$DATA.APPS.NOTES", 101, "text");
    image.file("$DATA.APPS.SKIPPED", 700, "never opened");
    image.file("$DATA.APPS.ZULU", 100, "zulu");
    image.file("$DATA.MORE.ONE", 800, "one");
    host_.fail_open("/denied,100", EACCES);
    host_.fail_read("/eio,800", EIO);
    attach();
  }
  void TearDown() override {
    attach_system(root());
    set_read_ahead_jobs(1);
  }

  // What an inspector sees of the code 100 and 800 files that a pattern
  // finds, as text: errors, counts and bytes of 512-byte reads at positions.
  // Before each open, waits until workers have read that many heads (a file
  // still being fetched is opened by the process itself).
  std::string scan(std::string_view pattern, std::vector<INT64> positions, long waitForFetches = 0,
                   std::size_t files = 1000) {
    std::string seen;
    INT search = 0;
    EXPECT_EQ(FILENAME_FINDSTART_(search, pattern), 0);
    NameBuffer name;
    TypeInfo info{};
    while (files > 0 && FILENAME_FINDNEXT_(search, name.bytes, name.length, &info) == 0) {
      const INT code = info[kInfoFileCode];
      if (code != 100 && code != 800) continue;
      --files;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (host_.reads_ahead() < waitForFetches && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (waitForFetches > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      INT fnum = -1;
      const INT openError = FILE_OPEN_(name.text(), fnum, kAccessReadOnly);
      seen += name.text() + " open " + std::to_string(openError);
      if (openError == 0) {
        for (INT64 position : positions) {
          std::array<char, 512> block{};
          INT count = -1;
          EXPECT_EQ(FILE_SETPOSITION_(fnum, position), 0);
          const INT readError = READX(fnum, block, &count);
          seen += " read " + std::to_string(readError) + " " + std::to_string(count) + " " +
                  std::string(block.data(), static_cast<std::size_t>(std::max<INT>(count, 0)));
        }
        EXPECT_EQ(FILE_CLOSE_(fnum), 0);
      }
      seen += "\n";
    }
    EXPECT_EQ(FILENAME_FINDFINISH_(search), 0);
    return seen;
  }

  ConcurrentFailingHost host_;
  testhost::ScopedHost scope_{host_};
};

TEST_F(ReadAheadTest, SeesWhatOneFileAtATimeSeesWithErrorsInTheSamePlaces) {
  const std::vector<INT64> positions{0, 100, 4000, 4090, 5000, 5090, 600};
  set_read_ahead_jobs(1);
  const std::string alone = scan("$DATA.*.*", positions);
  const std::string aloneApps = scan("$DATA.APPS.*", positions);
  EXPECT_EQ(host_.opens_ahead(), 0);
  EXPECT_NE(alone.find(".APPS.DENIED open 48\n"), std::string::npos);
  EXPECT_NE(alone.find(".APPS.EIO open 0 read 66 0 "), std::string::npos);
  EXPECT_NE(alone.find(".APPS.BIG open 0 read 0 512 bbb"), std::string::npos);
  for (int jobs : {2, 4, 8}) {
    attach_system(root());
    set_read_ahead_jobs(jobs);
    EXPECT_EQ(scan("$DATA.*.*", positions), alone) << jobs << " jobs";
    // And with every file fetched before it is opened.
    attach_system(root());
    EXPECT_EQ(scan("$DATA.APPS.*", positions, 5), aloneApps) << jobs;
  }
  EXPECT_GT(host_.opens_ahead(), 0);
}

TEST_F(ReadAheadTest, FetchedHeadsCostTheProcessNoSystemCall) {
  set_read_ahead_jobs(4);
  reset_host_counters();
  // ALPHA, BIG, EIO, SKIPPED (code 700) and ZULU are read ahead (DENIED
  // cannot be opened).
  scan("$DATA.APPS.*", {0}, 5);
  EXPECT_EQ(host_.opens_listed(), 0);
  // The one read the process made itself: the one that failed ahead.
  EXPECT_EQ(host_counters().hostReads, 1);
  attach_system(root());
  EXPECT_EQ(host_counters().hostOpens, host_counters().hostCloses);
}

TEST_F(ReadAheadTest, NoWorkerOrDescriptorOutlivesTheRun) {
  const std::size_t descriptors = open_descriptors();
  set_read_ahead_jobs(4);
  // Stops after the first file, with the others fetched and open.
  scan("$DATA.APPS.*", {0}, 5, 1);
  EXPECT_EQ(workers(), 4u);
  attach_system(root());  // as run_process does before and after every run
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(workers(), 0u);
}

// A listing read ahead shows the directory as it was when it was read: a
// file the run makes in it since is seen all the same.
TEST_F(ReadAheadTest, ListingsReadAheadGiveWayToTheRunsOwnChanges) {
  auto names_in_more = [] {
    INT search = 0;
    EXPECT_EQ(FILENAME_FINDSTART_(search, "$DATA.MORE.*"), 0);
    std::string seen;
    NameBuffer name;
    while (FILENAME_FINDNEXT_(search, name.bytes, name.length) == 0) seen += name.text() + " ";
    EXPECT_EQ(FILENAME_FINDFINISH_(search), 0);
    return seen;
  };
  set_read_ahead_jobs(4);
  scan("$DATA.APPS.*", {0}, 5, 1);                       // starts the workers
  EXPECT_EQ(names_in_more(), "\\SYS1.$DATA.MORE.ONE ");  // the layer keeps this listing
  const std::string more = root() + "/G/data/more";
  detail::list_ahead(std::span<const std::string>(&more, 1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host_.lists_ahead() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(host_.lists_ahead(), 1);
  INT fnum = -1;
  ASSERT_EQ(OPENEDIT_("$DATA.MORE.NEW", fnum, kAccessReadWrite), 0);
  EXPECT_EQ(names_in_more(), "\\SYS1.$DATA.MORE.NEW \\SYS1.$DATA.MORE.ONE ");
}

}  // namespace
}  // namespace guardian::test
