#include "guardian/read_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "guardian/host.h"
#include "guardian/state.h"

namespace guardian::detail {

namespace {

// Files fetched ahead of the one last delivered: enough to keep the workers
// busy in runs while the process inspects the files before them.
constexpr std::size_t kWindow = 64;
// Descriptors left to the process itself (standard files, the directories
// the host keeps open, a listing being read, the OUT file, the file being
// inspected), so that a worker never takes one that the process would miss.
constexpr std::size_t kReservedDescriptors = 32;

using Head = std::vector<char>;  // ReadWindow::kSize bytes

// One file fed by a search, from the feed to its use or its discard.
struct Slot {
  enum class State { kQueued, kFetching, kFetched };
  std::string path;
  State state = State::kQueued;
  bool dropped = false;  // discarded while a worker fetched it; the worker closes it
  int openError = 0;
  int readError = 0;
  int fd = -1;
  std::size_t count = 0;
  unsigned long stamp = 0;  // ReadWindow::writes() at the feed
  Head head;                // while in the window only: memory stays flat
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
    std::unique_lock lock(mutex_);
    for (std::string_view name : names) {
      std::unique_ptr<Slot> slot = fresh_slot();
      slot->path.assign(dir).append(1, '/').append(name);
      slot->stamp = stamp;
      queue_.push_back(std::move(slot));
    }
    wake_workers(lock, true);
  }

  void delivered(std::string_view dir, std::string_view name) {
    if (threads_.empty()) return;
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!lock_briefly(lock)) return;  // the next delivery moves the window
    std::size_t at = 0;
    while (at < queue_.size() && !same_path(queue_[at]->path, dir, name)) ++at;
    if (at == queue_.size()) return;
    for (std::size_t i = 0; i < at; ++i) discard_front();
    wake_workers(lock, false);  // the window moved on
  }

  std::optional<FetchedFile> take(const std::string& path) {
    if (threads_.empty()) return std::nullopt;
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!lock_briefly(lock)) return std::nullopt;  // opening it here is quicker than waiting
    if (queue_.empty() || queue_.front()->path != path) return std::nullopt;
    std::unique_ptr<Slot> slot = pop_front();
    if (slot->state == Slot::State::kQueued) {
      // No worker has come to it yet: opening it here is no slower.
      recycle(std::move(slot));
      wake_workers(lock, false);
      return std::nullopt;
    }
    if (slot->state == Slot::State::kFetching) {
      // A worker is still at it: the process does not wait on a thread that
      // the machine may have put aside, it opens the file itself.
      slot->dropped = true;
      dropped_.push_back(std::move(slot));
      wake_workers(lock, false);
      return std::nullopt;
    }
    FetchedFile file;
    file.openError = slot->openError;
    file.fd = slot->fd;
    const bool fetched = !says_nothing(slot->openError);
    if (fetched && slot->openError == 0 && slot->readError == 0) {
      file.window.emplace();
      file.window->adopt(std::span<const char>(slot->head).first(slot->count), slot->stamp);
    }
    recycle(std::move(slot));
    wake_workers(lock, false);
    if (!fetched) return std::nullopt;
    if (file.openError == 0) ++state().counters.hostOpens;
    return file;
  }

  // Closes are handed to the workers in runs, one lock for many.
  bool close_later(int fd) {
    if (threads_.empty() || toHandOver_.size() >= closingMax_) return false;
    toHandOver_.push_back(fd);
    ++state().counters.hostCloses;
    if (toHandOver_.size() >= closingMax_ / 2) {
      std::unique_lock lock(mutex_, std::try_to_lock);
      if (lock.owns_lock()) {
        closing_.insert(closing_.end(), toHandOver_.begin(), toHandOver_.end());
        toHandOver_.clear();
        wake_workers(lock, false);
      }
    }
    return true;
  }

  // Stops and joins the workers; closes whatever they fetched.
  void stop() {
    if (threads_.empty()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    while (!queue_.empty()) discard_front();
    for (int fd : closing_) (void)host_->close_file(fd);
    for (int fd : toHandOver_) (void)host_->close_file(fd);
    closing_.clear();
    toHandOver_.clear();
    stopping_ = false;
  }

 private:
  // Takes the lock if a worker lets go of it soon: a worker holds it for a
  // few instructions, unless the machine puts the worker aside.
  static bool lock_briefly(std::unique_lock<std::mutex>& lock) {
    constexpr int kTries = 256;
    for (int i = 0; i < kTries; ++i) {
      if (lock.try_lock()) return true;
    }
    return false;
  }

  // Starts the workers on the first feed of a run.
  bool start() {
    if (!threads_.empty()) return true;
    if (!on()) return false;
    host_ = &host::current();
    // Every file in the window, every file being fetched and every file
    // waiting to be closed may hold a descriptor; they get half of what the
    // process has to spare.
    const std::size_t limit = host_->descriptor_limit();
    const std::size_t spare = limit > kReservedDescriptors ? (limit - kReservedDescriptors) / 2 : 0;
    window_ = std::min(kWindow, spare / 2);
    closingMax_ = window_ / 2;
    const std::size_t workers = std::min(jobs_, spare / 4);
    if (window_ < 2 || workers < 2) return false;
    // The workers take no signal: BREAK and the rest go to the process.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    for (std::size_t i = 0; i < workers; ++i) {
      threads_.emplace_back([this] { work(); });
      pthread_setname_np(threads_.back().native_handle(), "corveld-read");
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return true;
  }

  void work() {
    std::unique_lock lock(mutex_);
    std::vector<int> toClose;
    for (;;) {
      if (!closing_.empty()) {
        toClose.swap(closing_);
        lock.unlock();
        for (int fd : toClose) (void)host_->close_file(fd);
        toClose.clear();
        lock.lock();
        continue;
      }
      Slot* slot = next_to_fetch();
      if (slot == nullptr && !stopping_) {
        ++idle_;
        work_.wait(lock, [&] {
          return stopping_ || !closing_.empty() || (slot = next_to_fetch()) != nullptr;
        });
        --idle_;
      }
      if (stopping_) return;
      if (slot == nullptr) continue;
      slot->state = Slot::State::kFetching;
      ++started_;
      lock.unlock();
      fetch(*slot);
      lock.lock();
      slot->state = Slot::State::kFetched;
      if (slot->dropped) {
        if (slot->fd >= 0) (void)host_->close_file(slot->fd);
        auto it = std::find_if(dropped_.begin(), dropped_.end(),
                               [&](const auto& kept) { return kept.get() == slot; });
        recycle(std::move(*it));
        dropped_.erase(it);
      }
    }
  }

  // The first file within the window that no worker has taken up: workers
  // take them in order, so the files before it all have been.
  Slot* next_to_fetch() {
    if (started_ >= std::min(queue_.size(), window_)) return nullptr;
    Slot& slot = *queue_[started_];
    if (spareHeads_.empty()) {
      slot.head.resize(ReadWindow::kSize);
    } else {
      slot.head = std::move(spareHeads_.back());
      spareHeads_.pop_back();
    }
    return &slot;
  }

  // Idle workers are woken for runs of files, not one by one: waking one
  // costs more than the open and read of a file in the page cache. A new
  // feed wakes them for whatever it brought; a run of closes is one file.
  void wake_workers(std::unique_lock<std::mutex>& lock, bool fed) {
    std::size_t wake = 0;
    if (idle_ != 0) {
      const std::size_t queued = std::min(queue_.size(), window_) - started_;
      const std::size_t run = std::max<std::size_t>(1, window_ / 4);
      if (fed || queued >= window_ / 2) wake = (queued + run - 1) / run;
      if (closing_.size() >= closingMax_ / 2) ++wake;
      wake = std::min(wake, idle_);
    }
    lock.unlock();
    for (std::size_t i = 0; i < wake; ++i) work_.notify_one();
  }

  std::unique_ptr<Slot> pop_front() {
    std::unique_ptr<Slot> slot = std::move(queue_.front());
    queue_.pop_front();
    if (slot->state != Slot::State::kQueued) --started_;
    return slot;
  }

  void discard_front() {
    std::unique_ptr<Slot> slot = pop_front();
    if (slot->state == Slot::State::kFetching) {
      slot->dropped = true;
      dropped_.push_back(std::move(slot));
      return;
    }
    if (slot->fd >= 0) closing_.push_back(slot->fd);
    recycle(std::move(slot));
  }

  std::unique_ptr<Slot> fresh_slot() {
    if (spare_.empty()) return std::make_unique<Slot>();
    std::unique_ptr<Slot> slot = std::move(spare_.back());
    spare_.pop_back();
    return slot;
  }

  void recycle(std::unique_ptr<Slot> slot) {
    slot->state = Slot::State::kQueued;
    slot->dropped = false;
    slot->fd = -1;
    slot->openError = 0;
    slot->readError = 0;
    if (!slot->head.empty()) spareHeads_.push_back(std::move(slot->head));
    slot->head = Head();
    if (spare_.size() < kWindow) spare_.push_back(std::move(slot));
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
  std::mutex mutex_;
  std::condition_variable work_;  // a file to fetch or close, or the stop
  bool stopping_ = false;
  std::size_t idle_ = 0;                        // workers waiting for work
  std::size_t started_ = 0;                     // files at the front taken up by a worker
  std::deque<std::unique_ptr<Slot>> queue_;     // fed, in delivery order
  std::vector<std::unique_ptr<Slot>> dropped_;  // discarded while being fetched
  std::vector<int> closing_;                    // descriptors to close
  std::vector<int> toHandOver_;                 // the process's, closed in runs
  std::vector<std::unique_ptr<Slot>> spare_;
  std::vector<Head> spareHeads_;  // at most one per file in the window
};

Pool& pool() {
  static Pool thePool;
  return thePool;
}

}  // namespace

void set_read_ahead_jobs(int jobs) {
  pool().set_jobs(jobs);
}

bool read_ahead_on() {
  return pool().on();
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
