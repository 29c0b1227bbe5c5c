// Program headers read ahead by workers: the process sees what it sees when
// it reads one file at a time, errors in the same places, and what was
// fetched costs it no system call.
#include "guardian/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "guardian/guardian.h"
#include "guardian/host.h"
#include "guardian/system.h"
#include "guardian/testing/forwarding_host.h"
#include "guardian/testing/gated_host.h"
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
  // Directories the process listed itself whose path ends with suffix.
  long lists_by_process(std::string_view suffix) {
    std::lock_guard lock(mutex_);
    return std::count_if(listed_.begin(), listed_.end(),
                         [suffix](const std::string& path) { return path.ends_with(suffix); });
  }

  int list_directory(const std::string& path, std::vector<host::DirEntry>& entries) override {
    {
      std::lock_guard lock(mutex_);
      listed_.push_back(path);
    }
    return ForwardingHost::list_directory(path, entries);
  }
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
  std::vector<std::string> listed_;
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

// Waits until every read-ahead worker sleeps (state S, twice in a row a few
// milliseconds apart): none is in the middle of work it was given before.
void wait_until_workers_sleep() {
  auto asleep = [] {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name != "corveld-read") continue;
      std::ifstream statFile(task.path() / "stat");
      std::string stat;
      std::getline(statFile, stat);
      const std::size_t end = stat.rfind(')');
      if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] != 'S') return false;
    }
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int calm = 0; calm < 2 && std::chrono::steady_clock::now() < deadline;) {
    calm = asleep() ? calm + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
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
  // still being fetched is opened by the process itself), or fetched() says
  // they did that much.
  std::string scan(std::string_view pattern, std::vector<INT64> positions, long waitForFetches = 0,
                   std::size_t files = 1000, const std::function<long()>& fetched = {}) {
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
      while ((fetched ? fetched() : host_.reads_ahead()) < waitForFetches &&
             std::chrono::steady_clock::now() < deadline) {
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
  // Each file the scan opened is counted once, fetched or not, and each
  // close once, whoever makes it.
  EXPECT_EQ(host_counters().hostOpens, 4);
  EXPECT_EQ(host_counters().hostCloses, 4);
}

// The same search again in one attach, with the workers running: the files
// fed for the first are no longer wanted, and the second sees the same.
TEST_F(ReadAheadTest, TheSameSearchTwiceSeesTheSameWithWorkers) {
  const std::vector<INT64> positions{0, 4090};
  for (const char* pattern : {"$DATA.APPS.*", "$DATA.*.*"}) {
    set_read_ahead_jobs(1);
    const std::string alone = scan(pattern, positions);
    set_read_ahead_jobs(4);
    attach_system(root());
    EXPECT_EQ(scan(pattern, positions), alone) << pattern;
    // The second finds its subvolume fed already: nothing is fed again.
    EXPECT_EQ(scan(pattern, positions), alone) << pattern;
    EXPECT_GT(workers(), 0u);
  }
}

// Without room for workers (too few descriptors, or no thread to be had),
// the run asks the host for exactly what a run of one job asks, in the same
// order: no listing early, no directory held.
TEST_F(ReadAheadTest, WithoutRoomForWorkersTheHostSeesARunOfOneJob) {
  auto calls_of_scan = [this](int jobs, testhost::RecordingHost& recording) {
    set_read_ahead_jobs(jobs);
    attach_system(root());
    recording.clear_calls();
    // As the program walks: a search of subvolumes, and one of the files of
    // each subvolume it delivers, which the read-ahead would look ahead of.
    std::string seen;
    INT subvolumes = 0;
    EXPECT_EQ(FILENAME_FINDSTART_(subvolumes, "$DATA.*"), 0);
    NameBuffer subvolume;
    while (FILENAME_FINDNEXT_(subvolumes, subvolume.bytes, subvolume.length) == 0) {
      seen += scan(subvolume.text() + ".*", {0});
    }
    EXPECT_EQ(FILENAME_FINDFINISH_(subvolumes), 0);
    std::string calls;
    for (const testhost::HostCall& call : recording.calls()) {
      calls += std::to_string(static_cast<int>(call.op)) + " " + call.path + "\n";
    }
    return seen + calls;
  };
  struct Case {
    const char* name;
    std::size_t descriptors;
    std::size_t threads;
  };
  for (const Case& c : {Case{"descriptors", 40, 8}, Case{"no thread", 1 << 16, 0}}) {
    testhost::RecordingHost recording(host_);
    recording.set_limits(host::Limits{.concurrentReads = true, .descriptors = c.descriptors});
    recording.allow_threads(c.threads);
    const testhost::ScopedHost use(recording);
    const std::string alone = calls_of_scan(1, recording);
    EXPECT_EQ(calls_of_scan(4, recording), alone) << c.name;
    EXPECT_EQ(workers(), 0u) << c.name;
  }
}

// Workers that can be created are taken, down to one, when the system gives
// no more; the run sees what one job sees.
TEST_F(ReadAheadTest, TakesTheWorkersItCanGet) {
  const std::vector<INT64> positions{0, 4090};
  set_read_ahead_jobs(1);
  const std::string alone = scan("$DATA.APPS.*", positions);
  testhost::RecordingHost recording(host_);
  const testhost::ScopedHost use(recording);
  recording.allow_threads(1);
  set_read_ahead_jobs(4);
  attach_system(root());
  EXPECT_EQ(scan("$DATA.APPS.*", positions, 5), alone);
  EXPECT_EQ(workers(), 1u);
  EXPECT_EQ(host_.opens_ahead(), 6);  // every program file of APPS, by the one worker
}

// A worker that cannot allocate (a head it cannot fetch, a listing it
// cannot build) hands its slot back and leaves the run to the others, down
// to none: the process does that work itself and sees what one job sees.
TEST_F(ReadAheadTest, WorkersWithoutMemoryLeaveTheRunToTheProcess) {
  const std::vector<INT64> positions{0, 4090};
  set_read_ahead_jobs(1);
  const std::string alone = scan("$DATA.*.*", positions);
  constexpr long kJobs = 4;
  auto wait_for = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  {  // heads: every worker that fetches one leaves
    testhost::RecordingHost recording(host_);
    recording.exhaust_other_threads(testhost::HostOp::kOpen);
    const testhost::ScopedHost use(recording);
    set_read_ahead_jobs(kJobs);
    attach_system(root());
    EXPECT_EQ(scan("$DATA.*.*", positions, 1, 1000, [&] { return recording.thrown(); }), alone);
    EXPECT_GT(recording.thrown(), 0);
    EXPECT_LE(recording.thrown(), kJobs);  // once each at most
  }
  {  // a listing: the worker leaves, the process lists the directory itself
    testhost::RecordingHost recording(host_);
    const testhost::ScopedHost use(recording);
    set_read_ahead_jobs(kJobs);
    attach_system(root());
    scan("$DATA.APPS.*", {0}, 1, 1);  // starts the workers
    recording.exhaust_other_threads(testhost::HostOp::kList);
    const std::string more = root() + "/G/data/more";
    detail::list_ahead(std::span<const std::string>(&more, 1));
    wait_for([&] { return recording.thrown() != 0; });
    EXPECT_EQ(recording.thrown(), 1);
    attach_system(root());
    EXPECT_EQ(scan("$DATA.*.*", positions), alone);
    EXPECT_LE(recording.thrown(), kJobs);
  }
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

// A listing a worker read ahead is the one the search takes: the process
// does not list the directory itself.
TEST_F(ReadAheadTest, AListingReadAheadCostsTheProcessNoListing) {
  set_read_ahead_jobs(4);
  scan("$DATA.APPS.*", {0}, 5, 1);  // starts the workers
  const std::string more = root() + "/G/data/more";
  detail::list_ahead(std::span<const std::string>(&more, 1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host_.lists_ahead() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  wait_until_workers_sleep();  // the listing built and handed over
  ASSERT_EQ(host_.lists_ahead(), 1);
  INT search = 0;
  ASSERT_EQ(FILENAME_FINDSTART_(search, "$DATA.MORE.*"), 0);
  NameBuffer name;
  EXPECT_EQ(FILENAME_FINDNEXT_(search, name.bytes, name.length), 0);
  EXPECT_EQ(name.text(), "\\SYS1.$DATA.MORE.ONE");
  EXPECT_EQ(FILENAME_FINDFINISH_(search), 0);
  EXPECT_EQ(host_.lists_by_process("/G/data/more"), 0);
}

// Workers get half of the descriptors the process has to spare beyond those
// it keeps for itself (32), four each: 48 descriptors make room for two
// workers, one fewer for none.
TEST_F(ReadAheadTest, WorkersFitInHalfOfTheSpareDescriptors) {
  struct Case {
    std::size_t descriptors;
    std::size_t workers;
  };
  for (const Case& c : {Case{47, 0}, Case{48, 2}, Case{56, 3}, Case{64, 4}, Case{1 << 16, 4}}) {
    testhost::RecordingHost recording(host_);
    recording.set_limits(host::Limits{.concurrentReads = true, .descriptors = c.descriptors});
    const testhost::ScopedHost use(recording);
    set_read_ahead_jobs(4);
    attach_system(root());
    scan("$DATA.APPS.*", {0}, 0, 1);
    EXPECT_EQ(workers(), c.workers) << c.descriptors << " descriptors";
    set_read_ahead_jobs(1);
  }
}

// The rare paths, made to happen: a worker is held at a gate in the middle
// of a fetch while the process goes past it.
class ReadAheadGatedTest : public ImageTest {
 protected:
  void SetUp() override {
    set_program_codes(kProgramCodes);
    // Room for the whole ring, whatever the limits the tests run under.
    limits_.set_limits(host::Limits{.concurrentReads = true, .descriptors = 1 << 16});
  }
  void TearDown() override {
    host_.release_all();
    attach_system(root());
    set_read_ahead_jobs(1);
  }

  static std::string content(int i) { return "head of file " + std::to_string(i); }

  void write_files(int count) {
    for (int i = 0; i < count; ++i) image.file(name(i), 100, content(i));
    attach();
  }
  static std::string name(int i) {
    std::string digits = std::to_string(i);
    return "$DATA.APPS.F" + std::string(3 - digits.size(), '0') + digits;
  }
  static std::string host_suffix(int i) {
    std::string digits = std::to_string(i);
    return "/f" + std::string(3 - digits.size(), '0') + digits + ",100";
  }

  // Delivers the next file of the search and reads it as an inspector does;
  // what it read.
  static std::string next_file(INT search) {
    NameBuffer found;
    if (FILENAME_FINDNEXT_(search, found.bytes, found.length) != 0) return "end";
    INT fnum = -1;
    if (FILE_OPEN_(found.text(), fnum, kAccessReadOnly) != 0) return "no open";
    std::array<char, 64> block{};
    INT count = 0;
    const INT error = READX(fnum, block, &count);
    EXPECT_EQ(FILE_CLOSE_(fnum), 0);
    if (error != 0) return "read error " + std::to_string(error);
    return std::string(block.data(), static_cast<std::size_t>(count));
  }

  testhost::RecordingHost limits_;
  testhost::GatedHost host_{limits_};
  testhost::ScopedHost scope_{host_};
};

// The process gives up on a worker that is opening, or reading, the file it
// wants, opens the file itself and goes on; the worker, let go later, closes
// what it opened and the slot goes round again.
TEST_F(ReadAheadGatedTest, AFileAbandonedWhileFetchedIsReadByTheProcess) {
  write_files(5);
  const std::size_t descriptors = open_descriptors();
  for (testhost::GatedOp op : {testhost::GatedOp::kOpen, testhost::GatedOp::kRead}) {
    const int held = 1;
    host_.hold(op, host_suffix(held));
    set_read_ahead_jobs(2);
    INT search = 0;
    ASSERT_EQ(FILENAME_FINDSTART_(search, "$DATA.APPS.*"), 0);
    EXPECT_EQ(next_file(search), content(0));
    ASSERT_TRUE(host_.wait_until_held(host_suffix(held)));
    EXPECT_EQ(next_file(search), content(1));  // gone past the held worker
    host_.release(host_suffix(held));
    ASSERT_TRUE(host_.wait_until_closed(host_suffix(held)));
    for (int i = 2; i < 5; ++i) EXPECT_EQ(next_file(search), content(i));
    EXPECT_EQ(next_file(search), "end");
    EXPECT_EQ(FILENAME_FINDFINISH_(search), 0);
    attach_system(root());
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(workers(), 0u);
  }
}

// A file is queued in a slot that a held worker still has abandoned: the
// ring waits for that slot, the process opens the files meanwhile itself,
// and once the worker lets go the run goes on, read ahead again, and sees
// every file whole.
TEST_F(ReadAheadGatedTest, TheRingWaitsForASlotAbandonedToAWorker) {
  constexpr int kFiles = 140;  // more than the ring's 128 slots
  constexpr int kHeld = 1;
  write_files(kFiles);
  host_.hold(testhost::GatedOp::kOpen, host_suffix(kHeld));
  set_read_ahead_jobs(4);
  INT search = 0;
  ASSERT_EQ(FILENAME_FINDSTART_(search, "$DATA.APPS.*"), 0);
  EXPECT_EQ(next_file(search), content(0));
  ASSERT_TRUE(host_.wait_until_held(host_suffix(kHeld)));
  int at = kHeld;
  // File 129 goes in the abandoned slot of file 1; it and those after wait.
  for (; at < 134; ++at) EXPECT_EQ(next_file(search), content(at)) << at;
  EXPECT_EQ(host_.opened_ahead(host_suffix(130)), 0);
  host_.release(host_suffix(kHeld));
  // The worker empties the slot before it closes what it opened.
  ASSERT_TRUE(host_.wait_until_closed(host_suffix(kHeld)));
  // The ring takes files again: the one after the next is read ahead. (Not
  // necessarily all that follow: a file whose slot a slow worker still
  // holds is queued at the process's next call.)
  EXPECT_EQ(next_file(search), content(at));
  ++at;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host_.opened_ahead(host_suffix(at)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(host_.opened_ahead(host_suffix(at)), 0);
  for (; at < kFiles; ++at) EXPECT_EQ(next_file(search), content(at)) << at;
  EXPECT_EQ(next_file(search), "end");
  EXPECT_EQ(FILENAME_FINDFINISH_(search), 0);
}

// A worker that finds a backlog of files waiting wakes another: while the
// first is held on the first file, a second reads the four after it.
TEST_F(ReadAheadGatedTest, ABacklogWakesAnotherWorker) {
  image.file("$DATA.FIRST.F", 100, "first");
  write_files(5);
  set_read_ahead_jobs(4);
  INT search = 0;
  ASSERT_EQ(FILENAME_FINDSTART_(search, "$DATA.FIRST.*"), 0);
  EXPECT_EQ(next_file(search), "first");
  EXPECT_EQ(FILENAME_FINDFINISH_(search), 0);
  wait_until_workers_sleep();
  host_.hold(testhost::GatedOp::kOpen, host_suffix(0));
  ASSERT_EQ(FILENAME_FINDSTART_(search, "$DATA.APPS.*"), 0);
  NameBuffer found;
  ASSERT_EQ(FILENAME_FINDNEXT_(search, found.bytes, found.length), 0);  // the five are fed
  ASSERT_TRUE(host_.wait_until_held(host_suffix(0)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host_.opened_ahead(host_suffix(4)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(host_.opened_ahead(host_suffix(4)), 0);
  host_.release(host_suffix(0));
  EXPECT_EQ(FILENAME_FINDFINISH_(search), 0);
}

}  // namespace
}  // namespace guardian::test
