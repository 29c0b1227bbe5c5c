// The read-ahead's pool: the process and a few workers meet in a ring of
// slots and a few counters, without a lock; only the descriptors handed over
// to close go through one. Its parts, one job each:
//
//   HeadRing       the heads of the files the search delivers next
//   ListingsAhead  the listings of the subvolumes it walks next
//   Closes         the descriptors the process handed over to close
//   Waker          when a worker sleeps and who wakes it
//   Pool           the workers' lives and the loop they run
//
// A slot (of the ring or of a listing) goes round through these states, and
// a state is only ever moved as the table says; a compare-and-swap where the
// process and a worker may race for the same slot, a plain store where only
// one side can be at it:
//
//   from       to         by       how   when
//   kEmpty     kQueued    process  store the slot's fields are written first
//   kQueued    kFetching  worker   CAS   it claims the slot
//   kQueued    kEmpty     process  CAS   it lets go before any worker came
//   kFetching  kFetched   worker   CAS   it fetched what the slot names
//   kFetching  kAbandoned process  CAS   it lets go while a worker fetches
//   kAbandoned kEmpty     worker   store it took out what it opened (and
//                                        closes that after)
//   kFetched   kEmpty     process  store it took the result (or closed it)
//
// Whoever moves a slot out of kQueued owns it until the next store: the
// worker that claimed it, or the process that let it go. A slot's fields are
// written only by its owner, and the store (release) that hands it on is
// what the next owner's load or CAS (acquire) reads.
//
// The ring. The process queues files in delivery order: file n lives in slot
// n % kRing, and three counters of files say where things are:
//
//   head <= published <= head + window <= head + kRing
//
// head (the process's own) is the oldest file not yet taken or gone past;
// published, the files queued so far; window, how many files may be queued
// ahead of head, is at most kRing, so that a file queued never shares a
// slot with one not yet gone past. claimed (of published) is the workers'
// hint of where to look next, no more: a worker takes file n by a CAS on
// claimed and then claims the slot by a CAS from kQueued. Between the two
// the process may have let the slot go (kQueued to kEmpty) and queued a
// later file, n + kRing, in it. That claim went stale, but it cannot harm:
// the CAS from kQueued then claims the later file, which is exactly the
// file the slot names now, and fetching it is what a fresh claim would have
// done; the worker that reaches n + kRing later finds the slot claimed and
// looks further. The process takes a slot only when its path is the path it
// wants, so a result is never taken for another file.
//
// Waking. A worker that finds no work says so (awake - 1) and then looks
// once more; the process publishes work and then looks whether any worker
// is awake. The two pairs, the worker's decrement of awake then its load of
// published, and the process's store of published then its load of awake,
// are all sequentially consistent: in their one total order, either the
// worker's last look sees the work, or the process sees no worker awake and
// wakes one. The ticket the worker read before its decrement makes the wake
// count even when it comes before the worker's wait. A wake asked for and
// not yet answered (wakePending) is not asked again: the worker it woke
// clears the flag, then looks for work, and that look (after the flag's
// store, itself after the process's exchange) sees what was published.
#include "guardian/read_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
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
// wakes one when none is awake, and a worker that finds this many waiting
// wakes the next (measured on the 100k image: 4 did as well as 2 and better
// than 16, with fewer files left for the process to open itself).
constexpr std::uint64_t kWakeBacklog = 4;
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

// The states of a slot; the table above says who moves which.
enum class SlotState : std::uint8_t { kEmpty, kQueued, kFetching, kFetched, kAbandoned };
using AtomicState = std::atomic<SlotState>;

// What a worker's turn at a slot came to: nothing to do, done, or no memory
// to do it (the slot is handed back and the worker leaves the run).
enum class Turn { kIdle, kDone, kNoMemory };

// Waits a while (turns of an atomic load) for a worker to finish with a slot;
// gives the slot's state then.
SlotState wait_for_worker(const AtomicState& state, int patience) {
  SlotState now = state.load(std::memory_order_acquire);
  for (int turn = 0; now == SlotState::kFetching && turn < patience; ++turn) {
    now = state.load(std::memory_order_acquire);
  }
  return now;
}

// The process lets go of a slot it will not take: a queued slot is emptied,
// one being fetched is left to its worker to empty. Gives the state it found
// the slot in; a fetched slot is the caller's to empty.
SlotState let_go(AtomicState& state) {
  SlotState now = state.load(std::memory_order_acquire);
  if (now == SlotState::kQueued && state.compare_exchange_strong(now, SlotState::kEmpty)) {
    return SlotState::kQueued;
  }
  if (now == SlotState::kFetching && state.compare_exchange_strong(now, SlotState::kAbandoned)) {
    return SlotState::kFetching;
  }
  return now;
}

// A worker is done with a slot it claimed: true when it is now fetched;
// false when the process let go of it meanwhile, and the worker is to empty
// it.
bool mark_fetched(AtomicState& state) {
  SlotState fetching = SlotState::kFetching;
  return state.compare_exchange_strong(fetching, SlotState::kFetched);
}

bool same_path(std::string_view path, std::string_view dir, std::string_view name) {
  return path.size() == dir.size() + 1 + name.size() && path.ends_with(name) &&
         path[dir.size()] == '/' && path.starts_with(dir);
}

// An open that failed for want of resources says nothing of the file: the
// process opens it itself, later, and sees what it sees then.
bool says_nothing(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN || error == EINTR;
}

// When a worker sleeps and who wakes it. Each wake is a system call; the
// process (the thread the run waits on) wakes one only when none is awake,
// and an awake worker wakes another when it finds a backlog.
class Waker {
 public:
  // Counts a worker about to start (awake, as a new thread is), and takes it
  // back when it did not start after all.
  void starting() {
    awake_.fetch_add(1);
    workers_.fetch_add(1);
  }
  void not_started() {
    awake_.fetch_sub(1);
    workers_.fetch_sub(1);
  }
  // A worker leaves the run, awake.
  void retired() { not_started(); }

  void wake_one_if_idle() {
    if (awake_.load() != 0 || wakePending_.exchange(true)) return;
    wake_one();
  }

  void wake_another() {
    if (awake_.load() < workers_.load()) wake_one();
  }

  // Sleeps until woken, unless has_work() says there is work. A worker that
  // leaves here, woken or not, answers the wake the process asked for.
  template <typename HasWork>
  void sleep(HasWork has_work) {
    const std::uint32_t ticket = ticket_.load();
    awake_.fetch_sub(1);
    if (!has_work()) ticket_.wait(ticket);
    awake_.fetch_add(1);
    wakePending_.store(false);
  }

  void wake_all() {
    ticket_.fetch_add(1);
    ticket_.notify_all();
  }

  void reset() {
    awake_.store(0);
    workers_.store(0);
    wakePending_.store(false);
  }

 private:
  void wake_one() {
    ticket_.fetch_add(1);
    ticket_.notify_one();
  }

  std::atomic<int> workers_ = 0;           // started
  std::atomic<int> awake_ = 0;             // of those, not asleep
  std::atomic<bool> wakePending_ = false;  // the process woke one that is not up yet
  std::atomic<std::uint32_t> ticket_ = 0;  // workers sleep on it
};

// The descriptors the process closed, handed to the workers to close, in
// runs: one lock for many.
class Closes {
 public:
  explicit Closes(Waker& waker) : waker_(waker) {}

  void set_bound(std::size_t bound) { bound_ = bound; }

  // The process hands fd over: false when it closes it itself. Those handed
  // over and not yet closed stay few, however slowly the workers come to
  // them.
  bool hand_over(int fd) {
    if (held_.load() >= bound_) return false;
    held_.fetch_add(1);
    toHandOver_.push_back(fd);
    if (toHandOver_.size() >= bound_ / 2) {
      std::unique_lock lock(mutex_, std::try_to_lock);
      if (lock.owns_lock()) {
        closing_.insert(closing_.end(), toHandOver_.begin(), toHandOver_.end());
        toHandOver_.clear();
        pending_.store(true, std::memory_order_release);
        lock.unlock();
        waker_.wake_one_if_idle();
      }
    }
    return true;
  }

  bool pending() const { return pending_.load(std::memory_order_acquire); }

  // A worker closes what was handed over; toClose is its own buffer.
  void close_pending(host::Host& host, std::vector<int>& toClose) {
    {
      std::lock_guard lock(mutex_);
      toClose.swap(closing_);
      pending_.store(false, std::memory_order_relaxed);
    }
    for (int fd : toClose) (void)host.close_file(fd);
    held_.fetch_sub(toClose.size());
    toClose.clear();
  }

  // With no worker left: closes everything still held.
  void close_all(host::Host& host) {
    for (int fd : closing_) (void)host.close_file(fd);
    for (int fd : toHandOver_) (void)host.close_file(fd);
    closing_.clear();
    toHandOver_.clear();
    pending_.store(false);
    held_.store(0);
  }

 private:
  Waker& waker_;
  std::size_t bound_ = 0;
  std::vector<int> toHandOver_;  // the process's own
  std::mutex mutex_;
  std::vector<int> closing_;  // handed over, under mutex_
  std::atomic<bool> pending_ = false;
  std::atomic<std::size_t> held_ = 0;  // handed over, not yet closed
};

// The listings of the subvolumes a search walks next. A listing asked for
// goes round as a slot of the ring does, and may also be dropped unasked
// when the process asks for others.
class ListingsAhead {
 public:
  // Asks for these listings, in this order; any other asked for before and
  // not yet taken is dropped. True when one was asked for.
  bool ask(std::span<const std::string> paths) {
    for (Slot& slot : slots_) {
      if (std::find(paths.begin(), paths.end(), slot.path) == paths.end()) drop(slot);
    }
    bool asked = false;
    for (const std::string& path : paths) {
      if (asked_for(path) != nullptr) continue;
      auto empty = [](const Slot& slot) { return slot.state.load() == SlotState::kEmpty; };
      auto free = std::find_if(slots_.begin(), slots_.end(), empty);
      if (free == slots_.end()) break;
      free->path = path;
      free->changes = directory_changes();
      queued_.fetch_add(1);
      free->state.store(SlotState::kQueued);
      asked = true;
    }
    return asked;
  }

  // The listing of a subvolume at path, when a worker read it since the last
  // change to the directories; nothing when the process is to read it itself.
  ListingPtr take(const std::string& path, DirLevel level) {
    Slot* found = level == DirLevel::kSubvolume ? asked_for(path) : nullptr;
    if (found == nullptr) return nullptr;
    Slot& slot = *found;
    if (wait_for_worker(slot.state, kListingPatience) != SlotState::kFetched ||
        slot.changes != directory_changes()) {
      drop(slot);
      return nullptr;
    }
    ListingPtr taken = std::move(slot.listing);
    slot.listing = nullptr;
    slot.state.store(SlotState::kEmpty, std::memory_order_release);
    return taken;
  }

  bool queued() const { return queued_.load() != 0; }

  // A worker lists a directory asked for, if there is one.
  Turn list_one(host::Host& host) {
    for (Slot& slot : slots_) {
      SlotState queued = SlotState::kQueued;
      if (!slot.state.compare_exchange_strong(queued, SlotState::kFetching)) continue;
      queued_.fetch_sub(1);
      Turn turn = Turn::kDone;
      try {
        const int error = host.list_directory_ahead(slot.path, slot.entries);
        slot.listing = listing_of(slot.path, slot.entries, error, DirLevel::kSubvolume);
      } catch (const std::exception&) {
        // No memory for it: handed back as nothing, the process lists it
        // itself.
        slot.entries = std::vector<host::DirEntry>();
        slot.listing = nullptr;
        turn = Turn::kNoMemory;
      }
      if (!mark_fetched(slot.state)) {
        slot.listing = nullptr;
        slot.state.store(SlotState::kEmpty, std::memory_order_release);
      }
      return turn;
    }
    return Turn::kIdle;
  }

  // With no worker left.
  void clear() {
    for (Slot& slot : slots_) {
      slot.state.store(SlotState::kEmpty);
      slot.entries = std::vector<host::DirEntry>();
      slot.listing = nullptr;
    }
    queued_.store(0);
  }

 private:
  struct Slot {
    AtomicState state = SlotState::kEmpty;
    // Written by the process while the slot is empty.
    std::string path;
    std::uint64_t changes = 0;  // directory_changes() when it was asked for
    // Written by the worker that lists it.
    std::vector<host::DirEntry> entries;  // what the host gave, taken by the listing
    ListingPtr listing;
  };

  Slot* asked_for(const std::string& path) {
    for (Slot& slot : slots_) {
      if (slot.path == path && slot.state.load() != SlotState::kEmpty) return &slot;
    }
    return nullptr;
  }

  void drop(Slot& slot) {
    const SlotState found = let_go(slot.state);
    if (found == SlotState::kQueued) queued_.fetch_sub(1);
    if (found == SlotState::kFetched) {
      slot.listing = nullptr;
      slot.state.store(SlotState::kEmpty, std::memory_order_release);
    }
  }

  std::array<Slot, kListingSlots> slots_;
  std::atomic<int> queued_ = 0;
};

// The heads of the files a search delivers next, in the ring described at
// the top.
class HeadRing {
 public:
  struct Slot {
    AtomicState state = SlotState::kEmpty;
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

  explicit HeadRing(Closes& closes) : closes_(closes) {}

  void start(std::size_t window) {
    window_ = window;
    for (Slot& slot : slots_) slot.head.resize(ReadWindow::kSize);
  }

  // The process.
  void feed(std::string_view dir, std::span<const std::string_view> names) {
    const unsigned long stamp = ReadWindow::writes();
    for (std::string_view name : names) {
      Fed& fed = fed_.emplace_back();
      fed.path.reserve(dir.size() + 1 + name.size());
      fed.path.assign(dir).append(1, '/').append(name);
      fed.stamp = stamp;
    }
    queue_fed();
  }

  void delivered(std::string_view dir, std::string_view name) {
    std::uint64_t at = head_;
    const std::uint64_t queued = published_.load(std::memory_order_relaxed);
    while (at < queued && !same_path(slot(at).path, dir, name)) ++at;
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

  std::optional<FetchedFile> take(const std::string& path, host::Host& host) {
    if (head_ == published_.load(std::memory_order_relaxed)) {
      // Not queued yet (the ring is full of files abandoned to workers).
      if (!fed_.empty() && fed_.front().path == path) fed_.pop_front();
      return std::nullopt;
    }
    Slot& front = slot(head_);
    if (front.path != path) return std::nullopt;
    // A file a worker is reading is waited for a little; one that no worker
    // has come to yet is opened here, which is no slower.
    wait_for_worker(front.state, kPatience);
    if (let_go(front.state) != SlotState::kFetched) {
      advance();
      return std::nullopt;
    }
    FetchedFile file;
    file.openError = front.openError;
    file.fd = front.fd;
    const bool fetched = !says_nothing(front.openError);
    if (fetched && front.openError == 0 && front.readError == 0) {
      file.window.emplace();
      file.window->adopt(std::span<const char>(front.head).first(front.count), front.stamp);
    }
    front.fd = -1;
    front.state.store(SlotState::kEmpty, std::memory_order_release);
    advance();
    if (!fetched) {
      if (file.fd >= 0) (void)host.close_file(file.fd);
      return std::nullopt;
    }
    return file;
  }

  // The workers.
  // The next queued file, taken in delivery order; nothing when every queued
  // file is claimed.
  Slot* claim() {
    std::uint64_t claimed = claimed_.load();
    for (;;) {
      if (claimed >= published_.load()) return nullptr;
      if (!claimed_.compare_exchange_weak(claimed, claimed + 1)) continue;
      Slot& claimedSlot = slot(claimed);
      SlotState queued = SlotState::kQueued;
      // The process may have let it go, or gone past it; see the top.
      if (claimedSlot.state.compare_exchange_strong(queued, SlotState::kFetching)) {
        return &claimedSlot;
      }
      claimed = claimed_.load();
    }
  }

  // Fetches the head of a claimed file; kNoMemory when there was no memory
  // for it, and the file is handed back to the process.
  Turn fetch(Slot& claimed, host::Host& host) {
    claimed.count = 0;
    claimed.readError = 0;
    claimed.fd = -1;
    Turn turn = Turn::kDone;
    try {
      claimed.openError = host.open_file(claimed.path, host::OpenMode::kReadAhead, claimed.fd);
      if (claimed.openError != 0) {
        claimed.fd = -1;
      } else {
        claimed.readError = host.read_at(claimed.fd, claimed.head, 0, claimed.count);
      }
    } catch (const std::exception&) {
      // Says nothing of the file: the process opens it itself.
      if (claimed.fd >= 0) (void)host.close_file(claimed.fd);
      claimed.fd = -1;
      claimed.openError = ENOMEM;
      turn = Turn::kNoMemory;
    }
    if (!mark_fetched(claimed.state)) {
      // Emptied first, closed after: the slot may take the next file while
      // the descriptor goes (one more per worker, within the spare ones).
      const int fd = std::exchange(claimed.fd, -1);
      claimed.state.store(SlotState::kEmpty, std::memory_order_release);
      if (fd >= 0) (void)host.close_file(fd);
    }
    return turn;
  }

  // Both.
  std::uint64_t unclaimed() const {
    const std::uint64_t queued = published_.load();
    const std::uint64_t claimed = claimed_.load();
    return queued > claimed ? queued - claimed : 0;
  }

  // With no worker left: closes whatever was fetched.
  void clear(host::Host& host) {
    for (Slot& each : slots_) {
      if (each.state.load() == SlotState::kFetched && each.fd >= 0) (void)host.close_file(each.fd);
      each.state.store(SlotState::kEmpty);
      each.fd = -1;
      each.head = std::vector<char>();
    }
    fed_.clear();
    head_ = 0;
    window_ = 0;
    published_.store(0);
    claimed_.store(0);
  }

 private:
  // A file fed and not yet queued in a slot.
  struct Fed {
    std::string path;
    unsigned long stamp = 0;
  };

  Slot& slot(std::uint64_t file) { return slots_[file % kRing]; }

  // Queues fed files while the window has room (the window invariant).
  void queue_fed() {
    std::uint64_t next = published_.load(std::memory_order_relaxed);
    while (!fed_.empty() && next - head_ < window_) {
      Slot& free = slot(next);
      if (free.state.load(std::memory_order_acquire) != SlotState::kEmpty) break;  // abandoned
      free.path.swap(fed_.front().path);
      free.stamp = fed_.front().stamp;
      fed_.pop_front();
      free.state.store(SlotState::kQueued, std::memory_order_release);
      published_.store(++next, std::memory_order_seq_cst);
    }
  }

  // The front file is done with: the next fed file may take a place.
  void advance() {
    ++head_;
    queue_fed();
  }

  void discard_front() {
    Slot& front = slot(head_);
    if (let_go(front.state) == SlotState::kFetched) {
      if (front.fd >= 0 && !closes_.hand_over(front.fd)) (void)host::current().close_file(front.fd);
      front.fd = -1;
      front.state.store(SlotState::kEmpty, std::memory_order_release);
    }
    ++head_;
  }

  Closes& closes_;
  std::array<Slot, kRing> slots_;
  std::size_t window_ = 0;
  // The process's own.
  std::uint64_t head_ = 0;  // the oldest file queued and not yet taken or gone past
  std::deque<Fed> fed_;     // fed, to be queued in delivery order
  // Shared.
  std::atomic<std::uint64_t> published_ = 0;  // files queued so far
  std::atomic<std::uint64_t> claimed_ = 0;    // of those, claimed by a worker or gone past
};

ListingPtr take_listed_ahead(const std::string& path, DirLevel level);

// The workers' lives and the loop they run.
class Pool {
 public:
  ~Pool() { stop(); }

  void set_jobs(int jobs) {
    stop();
    jobs_ = static_cast<std::size_t>(std::max(jobs, 1));
  }

  // Starts the workers when the run may have them and they are not running
  // yet; whether any run. Once refused (a host that reads from one thread,
  // too few descriptors, no thread to be had), it stays refused until the
  // next stop: the run then uses nothing a run without workers would not.
  bool ready() {
    if (!threads_.empty()) return running();
    if (refused_) return false;
    refused_ = !start();
    return !refused_;
  }

  // Whether any worker is still at work: those that found no memory left.
  bool running() const { return !threads_.empty() && alive_.load() != 0; }

  void feed(std::string_view dir, std::span<const std::string_view> names) {
    if (names.empty() || !ready()) return;
    ring_.feed(dir, names);
    waker_.wake_one_if_idle();
  }

  void delivered(std::string_view dir, std::string_view name) {
    if (!running()) return;
    ring_.delivered(dir, name);
  }

  void list_ahead(std::span<const std::string> paths) {
    if (!running() || infers_codes()) return;
    if (listings_.ask(paths)) waker_.wake_one_if_idle();
  }

  ListingPtr take_listed(const std::string& path, DirLevel level) {
    return listings_.take(path, level);
  }

  std::optional<FetchedFile> take(const std::string& path) {
    if (!running()) return std::nullopt;
    std::optional<FetchedFile> file = ring_.take(path, *host_);
    if (ring_.unclaimed() >= kWakeBacklog) waker_.wake_one_if_idle();
    if (file && file->openError == 0) ++state().counters.hostOpens;
    return file;
  }

  bool close_later(int fd) {
    if (!running() || !closes_.hand_over(fd)) return false;
    ++state().counters.hostCloses;
    return true;
  }

  // Stops and joins the workers; closes whatever they fetched.
  void stop() {
    refused_ = false;
    if (threads_.empty()) return;
    stopping_.store(true);
    waker_.wake_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    alive_.store(0);
    ring_.clear(*host_);
    listings_.clear();
    set_listing_taker(nullptr);
    closes_.close_all(*host_);
    waker_.reset();
    stopping_.store(false);
  }

 private:
  bool start() {
    if (jobs_ < 2) return false;
    host::Host& host = host::current();
    const host::Limits limits = host.limits();
    if (!limits.concurrentReads) return false;
    // Every file in the window (those being fetched among them), every file
    // waiting to be closed and a directory each worker lists may hold a
    // descriptor; they get half of what the process has to spare.
    const std::size_t spare = limits.descriptors > kReservedDescriptors
                                  ? (limits.descriptors - kReservedDescriptors) / 2
                                  : 0;
    const std::size_t window = std::min(kRing, spare / 2);
    const std::size_t workers = std::min(jobs_, spare / 4);
    if (window < 2 || workers < 2) return false;
    host_ = &host;
    ring_.start(window);
    closes_.set_bound(window / 2);
    if (start_workers(workers) == 0) {
      ring_.clear(host);
      return false;
    }
    set_listing_taker(&take_listed_ahead);
    return true;
  }

  // Starts up to count workers, as many as the system gives; none of them
  // takes a signal (BREAK and the rest go to the process). Gives how many
  // started.
  std::size_t start_workers(std::size_t count) {
    try {
      // Room for every thread first: a started thread that could not be kept
      // would end the process.
      threads_.reserve(count);
    } catch (const std::exception&) {
      return 0;
    }
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    while (threads_.size() < count) {
      waker_.starting();
      alive_.fetch_add(1);
      try {
        threads_.push_back(host_->start_thread([this] { work(); }));
      } catch (const std::exception&) {
        // No thread to be had (a task or address-space limit): the run goes
        // on with those that started, or with none.
        alive_.fetch_sub(1);
        waker_.not_started();
        break;
      }
      pthread_setname_np(threads_.back().native_handle(), "corveld-read");
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return threads_.size();
  }

  // A worker's life. One that finds no memory (a listing it cannot build,
  // anything else it cannot allocate) hands back what it held and leaves
  // the run to the others, down to none, as a thread that could not be
  // started does: the process then does that work itself.
  void work() {
    try {
      work_turns();
    } catch (const std::exception&) {
      // Anything else that could not allocate, between slots.
    }
    waker_.retired();
    alive_.fetch_sub(1);
  }

  void work_turns() {
    std::vector<int> toClose;
    for (;;) {
      if (stopping_.load(std::memory_order_acquire)) return;
      if (closes_.pending()) {
        closes_.close_pending(*host_, toClose);
        continue;
      }
      if (listings_.queued()) {
        const Turn turn = listings_.list_one(*host_);
        if (turn == Turn::kNoMemory) return;
        if (turn == Turn::kDone) continue;
      }
      if (HeadRing::Slot* slot = ring_.claim()) {
        if (ring_.unclaimed() >= kWakeBacklog) waker_.wake_another();
        if (ring_.fetch(*slot, *host_) == Turn::kNoMemory) return;
        continue;
      }
      waker_.sleep([this] { return has_work(); });
    }
  }

  bool has_work() const {
    return stopping_.load() || closes_.pending() || listings_.queued() || ring_.unclaimed() != 0;
  }

  std::size_t jobs_ = 1;
  bool refused_ = false;
  host::Host* host_ = nullptr;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::size_t> alive_ = 0;  // workers started and not yet left
  Waker waker_;
  Closes closes_{waker_};
  ListingsAhead listings_;
  HeadRing ring_{closes_};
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

bool read_ahead_ready() {
  return pool().ready();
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
