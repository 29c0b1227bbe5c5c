#include "guardian/read_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "guardian/host.h"
#include "guardian/listing.h"
#include "guardian/state.h"

namespace guardian::detail {

namespace {

// Files fetched ahead of the one last delivered: enough to keep the workers
// busy in runs while the process inspects the files before them.
constexpr std::size_t kRing = 128;
// Descriptors left to the process itself (standard files, the directories
// the host keeps open, a listing being read, the OUT file, the file being
// inspected), so that a worker never takes one that the process would miss.
constexpr std::size_t kReservedDescriptors = 32;
// Files waiting for a worker that are worth waking one more for: the process
// wakes one when none is awake, and a worker that finds a run waiting wakes
// the next (measured on the 100k image: 4 did as well as 2 and better than
// 16, with fewer files left for the process to open itself).
constexpr std::uint64_t kRun = 4;
// How long the process waits for a worker that is reading the file it wants
// (turns of a loop of atomic loads, some microseconds: about what an open and
// read in the page cache take) before it opens the file itself: the machine
// may have put that worker aside.
constexpr int kPatience = 32768;
// Listings read ahead: the few subvolumes a search asks for, and room for
// one that a worker is still reading after the process gave it up.
constexpr std::size_t kListingSlots = 4;
// How long the process waits for a worker that is listing the directory it
// wants: a listing takes longer than the head of a file.
constexpr int kListingPatience = 4 * kPatience;

// A slot of the ring goes round: the process queues a file in it, a worker
// fetches it, the process takes it and empties it. The process may also empty
// a queued slot (it opens the file itself) or abandon one being fetched (the
// worker closes what it opened and empties it).
enum SlotState : int { kEmpty, kQueued, kFetching, kFetched, kAbandoned };
constexpr int kReading = kFetching;  // of a listing
constexpr int kDone = kFetched;

// Waits a while (turns of an atomic load) for a worker to finish with a slot;
// gives the slot's state then.
int wait_for_worker(const std::atomic<int>& state, int patience) {
  int now = state.load(std::memory_order_acquire);
  for (int turn = 0; now == kFetching && turn < patience; ++turn) {
    now = state.load(std::memory_order_acquire);
  }
  return now;
}

// The process lets go of a slot it will not take: a queued slot is emptied,
// one being fetched is left to its worker to empty. Gives the state it found
// the slot in; a fetched slot is the caller's to empty.
int let_go(std::atomic<int>& state) {
  int now = state.load(std::memory_order_acquire);
  if (now == kQueued && state.compare_exchange_strong(now, kEmpty)) return kQueued;
  if (now == kFetching && state.compare_exchange_strong(now, kAbandoned)) return kFetching;
  return now;
}

struct Slot {
  std::atomic<int> state = kEmpty;
  // Written by the process while the slot is empty.
  std::string path;
  unsigned long stamp = 0;  // ReadWindow::writes() at the feed
  // Written by the worker that fetches it.
  int openError = 0;
  int readError = 0;
  int fd = -1;
  std::size_t count = 0;
  std::vector<char> head;  // ReadWindow::kSize bytes while the workers run
};

// A listing asked for goes the same way round, and may also be dropped
// unasked when the process asks for others.
struct ListingSlot {
  std::atomic<int> state = kEmpty;
  // Written by the process while the slot is empty.
  std::string path;
  std::uint64_t changes = 0;  // directory_changes() when it was asked for
  // Written by the worker that lists it.
  std::vector<host::DirEntry> entries;  // what the host gave, taken by the listing
  ListingPtr listing;
};

// A file fed and not yet queued in a slot.
struct Fed {
  std::string path;
  unsigned long stamp = 0;
};

bool same_path(std::string_view path, std::string_view dir, std::string_view name) {
  return path.size() == dir.size() + 1 + name.size() && path.ends_with(name) &&
         path[dir.size()] == '/' && path.starts_with(dir);
}

// An open that failed for want of resources says nothing of the file: the
// process opens it itself, later, and sees what it sees then.
bool says_nothing(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN || error == EINTR;
}

ListingPtr take_listed_ahead(const std::string& path, DirLevel level);

// The process and the workers meet in a ring of slots and a few counters,
// without a lock: the process queues and takes files in delivery order, the
// workers claim them in the same order. Only the descriptors to close go
// through a lock, handed over in runs.
class Pool {
 public:
  ~Pool() { stop(); }

  void set_jobs(int jobs) {
    stop();
    jobs_ = static_cast<std::size_t>(std::max(jobs, 1));
  }

  bool on() const { return jobs_ > 1 && host::current().concurrent_reads(); }

  void feed(std::string_view dir, std::span<const std::string_view> names) {
    if (names.empty() || !start()) return;
    const unsigned long stamp = ReadWindow::writes();
    for (std::string_view name : names) {
      Fed& fed = fed_.emplace_back();
      fed.path.reserve(dir.size() + 1 + name.size());
      fed.path.assign(dir).append(1, '/').append(name);
      fed.stamp = stamp;
    }
    queue_fed();
    wake_one_if_idle();
  }

  void delivered(std::string_view dir, std::string_view name) {
    if (threads_.empty()) return;
    std::uint64_t at = head_;
    const std::uint64_t queued = published_.load(std::memory_order_relaxed);
    while (at < queued && !same_path(slots_[at % kRing].path, dir, name)) ++at;
    if (at < queued) {
      while (head_ < at) discard_front();
    } else {
      std::size_t fedAt = 0;
      while (fedAt < fed_.size() && !same_path(fed_[fedAt].path, dir, name)) ++fedAt;
      if (fedAt == fed_.size()) return;
      while (head_ < queued) discard_front();
      fed_.erase(fed_.begin(), fed_.begin() + static_cast<std::ptrdiff_t>(fedAt));
    }
    queue_fed();
  }

  // Asks for these listings, in this order; any other asked for before and
  // not yet taken is dropped.
  void list_ahead(std::span<const std::string> paths) {
    if (threads_.empty() || infers_codes()) return;
    for (ListingSlot& slot : listings_) {
      if (std::find(paths.begin(), paths.end(), slot.path) == paths.end()) drop(slot);
    }
    bool asked = false;
    for (const std::string& path : paths) {
      if (asked_for(path) != nullptr) continue;
      auto empty = [](const ListingSlot& slot) { return slot.state.load() == kEmpty; };
      auto free = std::find_if(listings_.begin(), listings_.end(), empty);
      if (free == listings_.end()) break;
      free->path = path;
      free->changes = directory_changes();
      listingsQueued_.fetch_add(1);
      free->state.store(kQueued);
      asked = true;
    }
    if (asked) wake_one_if_idle();
  }

  // The listing of a subvolume at path, when a worker read it since the last
  // change to the directories; nothing when the process is to read it itself.
  ListingPtr take_listed(const std::string& path, DirLevel level) {
    ListingSlot* found = level == DirLevel::kSubvolume ? asked_for(path) : nullptr;
    if (found == nullptr) return nullptr;
    ListingSlot& slot = *found;
    if (wait_for_worker(slot.state, kListingPatience) != kDone ||
        slot.changes != directory_changes()) {
      drop(slot);
      return nullptr;
    }
    ListingPtr taken = std::move(slot.listing);
    slot.listing = nullptr;
    slot.state.store(kEmpty, std::memory_order_release);
    return taken;
  }

  std::optional<FetchedFile> take(const std::string& path) {
    if (threads_.empty()) return std::nullopt;
    if (head_ == published_.load(std::memory_order_relaxed)) {
      // Not queued yet (the ring is full of files abandoned to workers).
      if (!fed_.empty() && fed_.front().path == path) fed_.pop_front();
      return std::nullopt;
    }
    Slot& slot = slots_[head_ % kRing];
    if (slot.path != path) return std::nullopt;
    // A file a worker is reading is waited for a little; one that no worker
    // has come to yet is opened here, which is no slower.
    wait_for_worker(slot.state, kPatience);
    if (let_go(slot.state) != kFetched) {
      advance();
      return std::nullopt;
    }
    // Fetched: the worker has let go of it.
    FetchedFile file;
    file.openError = slot.openError;
    file.fd = slot.fd;
    const bool fetched = !says_nothing(slot.openError);
    if (fetched && slot.openError == 0 && slot.readError == 0) {
      file.window.emplace();
      file.window->adopt(std::span<const char>(slot.head).first(slot.count), slot.stamp);
    }
    slot.fd = -1;
    slot.state.store(kEmpty, std::memory_order_release);
    advance();
    if (!fetched) return std::nullopt;
    if (file.openError == 0) ++state().counters.hostOpens;
    return file;
  }

  // Closes are handed to the workers in runs, one lock for many.
  bool close_later(int fd) {
    if (threads_.empty() || !hand_over(fd)) return false;
    ++state().counters.hostCloses;
    return true;
  }

  // Stops and joins the workers; closes whatever they fetched.
  void stop() {
    if (threads_.empty()) return;
    stopping_.store(true);
    wakeTicket_.fetch_add(1);
    wakeTicket_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    for (Slot& slot : slots_) {
      if (slot.state.load() == kFetched && slot.fd >= 0) (void)host_->close_file(slot.fd);
      slot.state.store(kEmpty);
      slot.fd = -1;
      slot.head = std::vector<char>();
    }
    for (ListingSlot& slot : listings_) {
      slot.state.store(kEmpty);
      slot.entries = std::vector<host::DirEntry>();
      slot.listing = nullptr;
    }
    listingsQueued_.store(0);
    set_listing_taker(nullptr);
    for (int fd : closing_) (void)host_->close_file(fd);
    for (int fd : toHandOver_) (void)host_->close_file(fd);
    closing_.clear();
    toHandOver_.clear();
    fed_.clear();
    head_ = 0;
    published_.store(0);
    claimed_.store(0);
    closingPending_.store(false);
    closingHeld_.store(0);
    wakePending_.store(false);
    stopping_.store(false);
  }

 private:
  // Descriptors handed over and not yet closed stay few, however slowly the
  // workers come to them: beyond that the process closes its own.
  bool hand_over(int fd) {
    if (closingHeld_.load() >= closingMax_) return false;
    closingHeld_.fetch_add(1);
    toHandOver_.push_back(fd);
    if (toHandOver_.size() >= closingMax_ / 2) {
      std::unique_lock lock(closingMutex_, std::try_to_lock);
      if (lock.owns_lock()) {
        closing_.insert(closing_.end(), toHandOver_.begin(), toHandOver_.end());
        toHandOver_.clear();
        closingPending_.store(true, std::memory_order_release);
        lock.unlock();
        wake_one_if_idle();
      }
    }
    return true;
  }

  // Starts the workers on the first feed of a run.
  bool start() {
    if (!threads_.empty()) return true;
    if (!on()) return false;
    host_ = &host::current();
    // Every file in the window (those being fetched among them), every file
    // waiting to be closed and a directory each worker lists may hold a
    // descriptor; they get half of what the process has to spare.
    const std::size_t limit = host_->descriptor_limit();
    const std::size_t spare = limit > kReservedDescriptors ? (limit - kReservedDescriptors) / 2 : 0;
    window_ = std::min(kRing, spare / 2);
    closingMax_ = window_ / 2;
    const std::size_t workers = std::min(jobs_, spare / 4);
    if (window_ < 2 || workers < 2) return false;
    for (Slot& slot : slots_) slot.head.resize(ReadWindow::kSize);
    set_listing_taker(&take_listed_ahead);
    // The workers take no signal: BREAK and the rest go to the process.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    awake_.store(static_cast<int>(workers));
    for (std::size_t i = 0; i < workers; ++i) {
      threads_.emplace_back([this] { work(); });
      pthread_setname_np(threads_.back().native_handle(), "corveld-read");
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return true;
  }

  std::uint64_t unclaimed() const {
    const std::uint64_t queued = published_.load();
    const std::uint64_t claimed = claimed_.load();
    return queued > claimed ? queued - claimed : 0;
  }

  // Queues fed files while the window and the ring have room.
  void queue_fed() {
    std::uint64_t next = published_.load(std::memory_order_relaxed);
    while (!fed_.empty() && next - head_ < window_) {
      Slot& slot = slots_[next % kRing];
      if (slot.state.load(std::memory_order_acquire) != kEmpty) break;  // still abandoned
      slot.path.swap(fed_.front().path);
      slot.stamp = fed_.front().stamp;
      fed_.pop_front();
      slot.state.store(kQueued, std::memory_order_release);
      published_.store(++next, std::memory_order_seq_cst);
    }
  }

  // The front slot is done with: the next fed file may take a place.
  void advance() {
    ++head_;
    queue_fed();
    if (unclaimed() >= kRun) wake_one_if_idle();
  }

  void discard_front() {
    Slot& slot = slots_[head_ % kRing];
    if (let_go(slot.state) == kFetched) {
      if (slot.fd >= 0 && !hand_over(slot.fd)) (void)host_->close_file(slot.fd);
      slot.fd = -1;
      slot.state.store(kEmpty, std::memory_order_release);
    }
    ++head_;
  }

  // The process wakes a worker only when none is awake: an awake worker
  // looks for work before it sleeps, and wakes another when it finds a run
  // of files waiting. Each wake is a system call of the
  // process's own thread, the one the run waits on; one is enough until the
  // worker it woke is up.
  void wake_one_if_idle() {
    if (awake_.load() != 0 || wakePending_.exchange(true)) return;
    wakeTicket_.fetch_add(1);
    wakeTicket_.notify_one();
  }

  // A worker with a run of files waiting behind the one it took wakes another.
  void wake_another() {
    if (awake_.load() >= static_cast<int>(threads_.size())) return;
    wakeTicket_.fetch_add(1);
    wakeTicket_.notify_one();
  }

  void work() {
    std::vector<int> toClose;
    for (;;) {
      if (stopping_.load(std::memory_order_acquire)) return;
      if (closingPending_.load(std::memory_order_acquire)) {
        {
          std::lock_guard lock(closingMutex_);
          toClose.swap(closing_);
          closingPending_.store(false, std::memory_order_relaxed);
        }
        for (int fd : toClose) (void)host_->close_file(fd);
        closingHeld_.fetch_sub(toClose.size());
        toClose.clear();
        continue;
      }
      if (listingsQueued_.load() != 0 && list_one()) continue;
      if (Slot* slot = claim()) {
        fetch(*slot);
        int fetching = kFetching;
        if (!slot->state.compare_exchange_strong(fetching, kFetched)) {
          // The process went past it.
          if (slot->fd >= 0) (void)host_->close_file(slot->fd);
          slot->fd = -1;
          slot->state.store(kEmpty, std::memory_order_release);
        }
        continue;
      }
      sleep();
    }
  }

  // The next queued file, taken in delivery order; nothing when every queued
  // file is claimed.
  Slot* claim() {
    std::uint64_t claimed = claimed_.load();
    for (;;) {
      if (claimed >= published_.load()) return nullptr;
      if (!claimed_.compare_exchange_weak(claimed, claimed + 1)) continue;
      Slot& slot = slots_[claimed % kRing];
      int queued = kQueued;
      // The process may have taken it back, or gone past it.
      if (!slot.state.compare_exchange_strong(queued, kFetching)) {
        claimed = claimed_.load();
        continue;
      }
      if (unclaimed() >= kRun) wake_another();
      return &slot;
    }
  }

  bool has_work() const {
    return stopping_.load() || closingPending_.load() || listingsQueued_.load() != 0 ||
           unclaimed() != 0;
  }

  // The slot of a listing asked for and not yet taken or dropped.
  ListingSlot* asked_for(const std::string& path) {
    for (ListingSlot& slot : listings_) {
      if (slot.path == path && slot.state.load() != kEmpty) return &slot;
    }
    return nullptr;
  }

  // The process no longer wants a listing asked for.
  void drop(ListingSlot& slot) {
    const int found = let_go(slot.state);
    if (found == kQueued) listingsQueued_.fetch_sub(1);
    if (found == kDone) {
      slot.listing = nullptr;
      slot.state.store(kEmpty, std::memory_order_release);
    }
  }

  // Lists a directory asked for: true when there was one.
  bool list_one() {
    for (ListingSlot& slot : listings_) {
      int queued = kQueued;
      if (!slot.state.compare_exchange_strong(queued, kReading)) continue;
      listingsQueued_.fetch_sub(1);
      const int error = host_->list_directory_ahead(slot.path, slot.entries);
      slot.listing = listing_of(slot.entries, error, DirLevel::kSubvolume);
      int reading = kReading;
      if (!slot.state.compare_exchange_strong(reading, kDone)) {
        slot.listing = nullptr;  // dropped
        slot.state.store(kEmpty, std::memory_order_release);
      }
      return true;
    }
    return false;
  }

  // Sleeps until woken, unless there is work. A worker that leaves here,
  // woken or not, answers the wake the process asked for.
  void sleep() {
    const std::uint32_t ticket = wakeTicket_.load();
    awake_.fetch_sub(1);
    if (!has_work()) wakeTicket_.wait(ticket);
    awake_.fetch_add(1);
    wakePending_.store(false);
  }

  void fetch(Slot& slot) {
    slot.count = 0;
    slot.readError = 0;
    slot.openError = host_->open_file(slot.path, host::OpenMode::kReadAhead, slot.fd);
    if (slot.openError != 0) {
      slot.fd = -1;
      return;
    }
    slot.readError = host_->read_at(slot.fd, slot.head, 0, slot.count);
  }

  std::size_t jobs_ = 1;
  std::size_t window_ = 0;
  std::size_t closingMax_ = 0;
  host::Host* host_ = nullptr;
  std::vector<std::thread> threads_;
  std::array<Slot, kRing> slots_;
  // The process's own.
  std::uint64_t head_ = 0;       // the oldest file queued and not yet taken or discarded
  std::deque<Fed> fed_;          // fed, to be queued in delivery order
  std::vector<int> toHandOver_;  // descriptors the process closed, handed over in runs
  // Shared.
  std::atomic<std::uint64_t> published_ = 0;   // files queued so far
  std::atomic<std::uint64_t> claimed_ = 0;     // of those, claimed by a worker or gone past
  std::atomic<int> awake_ = 0;                 // workers not asleep
  std::atomic<bool> wakePending_ = false;      // the process woke one that is not up yet
  std::atomic<std::uint32_t> wakeTicket_ = 0;  // workers sleep on it
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> closingPending_ = false;
  std::atomic<std::size_t> closingHeld_ = 0;  // handed over, not yet closed
  std::array<ListingSlot, kListingSlots> listings_;
  std::atomic<int> listingsQueued_ = 0;
  std::mutex closingMutex_;
  std::vector<int> closing_;  // descriptors to close
};

Pool& pool() {
  static Pool thePool;
  return thePool;
}

ListingPtr take_listed_ahead(const std::string& path, DirLevel level) {
  return pool().take_listed(path, level);
}

}  // namespace

void set_read_ahead_jobs(int jobs) {
  pool().set_jobs(jobs);
}

bool read_ahead_on() {
  return pool().on();
}

void list_ahead(std::span<const std::string> hostPaths) {
  pool().list_ahead(hostPaths);
}

void feed_read_ahead(std::string_view dir, std::span<const std::string_view> hostNames) {
  pool().feed(dir, hostNames);
}

void delivered(std::string_view dir, std::string_view hostName) {
  pool().delivered(dir, hostName);
}

std::optional<FetchedFile> take_fetched(const std::string& hostPath) {
  return pool().take(hostPath);
}

bool close_in_background(int fd) {
  return pool().close_later(fd);
}

void reset_read_ahead() {
  pool().stop();
}

}  // namespace guardian::detail
