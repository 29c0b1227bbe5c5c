#include "guardian/gathered_output.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "guardian/coarse_clock.h"
#include "guardian/host.h"

namespace guardian::detail {

namespace {

// The most bytes gathered before they go out in one write.
constexpr std::size_t kGatheredBytesMax = std::size_t{64} * 1024;
constexpr long kLongestWaitMs = 100;
// A pipe takes a write of at most PIPE_BUF bytes whole or not at all: a
// reader never sees part of a record, even of a process killed in the
// middle of its writes.
constexpr std::size_t kWholeOnPipe = PIPE_BUF;
// How long the records gathered before a signal may take to go out: a
// reader that has stalled must not keep the process from ending.
constexpr unsigned kSignalGraceSeconds = 1;

struct Gathered {
  bool on = false;
  int fd = -1;
  bool regularFile = false;  // else a pipe
  std::string bytes;
  std::vector<std::size_t> recordEnds;  // where each record ends in bytes
  long oldestMs = 0;                    // when the first record waiting was gathered
  int error = 0;                        // of a write that failed; nothing is written after it
};

Gathered& gathered() {
  static Gathered theGathered;
  return theGathered;
}

// SIGINT and SIGTERM, deferred while records wait: by default either would
// kill the process with records that it has written still in its memory.
constexpr std::array<int, 2> kDeferredSignals = {SIGINT, SIGTERM};
std::array<struct sigaction, kDeferredSignals.size()> previousActions{};
std::array<bool, kDeferredSignals.size()> deferred{};
volatile std::sig_atomic_t pendingSignal = 0;
struct sigaction alarmAction {};  // SIGALRM's, while a signal's grace runs

std::size_t index_of(int signal) {
  return signal == kDeferredSignals[0] ? 0 : 1;
}

// Gives a deferred signal the action it had before, and sends it again:
// normally the process dies of it. Safe in a signal handler.
void act_on(int signal) {
  sigaction(signal, &previousActions[index_of(signal)], nullptr);
  raise(signal);
}

// The records did not go out in time after a signal: the process ends as
// the signal asked, with what its reader took so far.
extern "C" void on_grace_over(int /*alarm*/) {
  if (const int signal = pendingSignal; signal != 0) act_on(signal);
}

extern "C" void on_deferred_signal(int signal) {
  if (pendingSignal != 0) {
    // A second one before the records went out: the sender means it.
    act_on(signal);
    return;
  }
  pendingSignal = signal;
  struct sigaction grace {};
  grace.sa_handler = on_grace_over;
  sigemptyset(&grace.sa_mask);
  sigaction(SIGALRM, &grace, &alarmAction);
  alarm(kSignalGraceSeconds);
}

void defer_signals() {
  struct sigaction action {};
  action.sa_handler = on_deferred_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a write or read under way goes on
  for (std::size_t i = 0; i < kDeferredSignals.size(); ++i) {
    if (deferred[i]) continue;
    if (sigaction(kDeferredSignals[i], &action, &previousActions[i]) != 0) continue;
    deferred[i] = true;
    // A signal that the process was started to ignore (a job in the
    // background of a shell without job control) stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN) {
      sigaction(kDeferredSignals[i], &previousActions[i], nullptr);
      deferred[i] = false;
    }
  }
}

// Puts back what the signals did before; then a signal that came while they
// were deferred takes effect, normally ending the process.
void end_deferral() {
  for (std::size_t i = 0; i < kDeferredSignals.size(); ++i) {
    if (deferred[i]) sigaction(kDeferredSignals[i], &previousActions[i], nullptr);
    deferred[i] = false;
  }
  const int signal = pendingSignal;
  if (signal != 0) {
    alarm(0);
    sigaction(SIGALRM, &alarmAction, nullptr);
  }
  pendingSignal = 0;
  if (signal != 0) raise(signal);
}

// After a write that failed part-way (a full disk), the file ends with the
// last record that went out whole, as if each record had had a write of its
// own and the first that did not fit had been refused. A file written in
// its middle (opened for reading and writing) is not cut.
void keep_whole_records(const Gathered& g, std::int64_t before) {
  host::Host& host = host::current();
  std::int64_t after = 0;
  if (host.write_position(g.fd, after) != 0 || after <= before) return;
  const auto taken = static_cast<std::size_t>(after - before);
  const auto firstCut = std::upper_bound(g.recordEnds.begin(), g.recordEnds.end(), taken);
  const std::size_t whole = firstCut == g.recordEnds.begin() ? 0 : *std::prev(firstCut);
  const std::int64_t end = before + static_cast<std::int64_t>(whole);
  if (end == after) return;
  std::int64_t size = 0;
  if (host.file_size(g.fd, size) != 0 || size != after) return;
  if (host.truncate_file(g.fd, end) == 0) (void)host.set_write_position(g.fd, end);
}

// A pipe takes the records in pieces that it writes whole: as many whole
// records as fit in kWholeOnPipe bytes (a longer record alone).
int write_to_pipe(const Gathered& g) {
  const std::string_view bytes = g.bytes;
  std::size_t start = 0;
  auto end = g.recordEnds.begin();
  while (end != g.recordEnds.end()) {
    auto last = std::upper_bound(end, g.recordEnds.end(), start + kWholeOnPipe);
    if (last == end) ++last;  // a record longer than a piece goes alone
    const std::size_t stop = *std::prev(last);
    if (const int error = host::current().write_all(g.fd, bytes.substr(start, stop - start));
        error != 0) {
      return error;
    }
    start = stop;
    end = last;
  }
  return 0;
}

int write_out(const Gathered& g) {
  if (!g.regularFile) return write_to_pipe(g);
  host::Host& host = host::current();
  std::int64_t before = -1;
  if (host.write_position(g.fd, before) != 0) before = -1;
  const int error = host.write_all(g.fd, g.bytes);
  if (error != 0 && before >= 0) keep_whole_records(g, before);
  return error;
}

}  // namespace

bool start_gathering(int fd) {
  Gathered& g = gathered();
  if (g.on) return g.fd == fd;
  const host::StreamKind kind = host::current().stream_kind(fd);
  if (kind != host::StreamKind::kPipe && kind != host::StreamKind::kFile) return false;
  g.on = true;
  g.fd = fd;
  g.regularFile = kind == host::StreamKind::kFile;
  g.error = 0;
  g.bytes.reserve(kGatheredBytesMax);
  return true;
}

int gather(std::string_view record) {
  Gathered& g = gathered();
  if (g.error != 0) return g.error;
  if (pendingSignal != 0 || g.bytes.size() + record.size() + 1 > kGatheredBytesMax) {
    if (const int error = flush_gathered(); error != 0) return error;
  }
  if (g.bytes.empty()) {
    // A pipe whose reader went away ends the run at the first record after
    // it, as with a write per record, not a whole gathering later.
    if (!g.regularFile && host::current().reader_gone(g.fd)) return g.error = EPIPE;
    g.oldestMs = coarse_milliseconds();
    defer_signals();
  }
  g.bytes.append(record).push_back('\n');
  g.recordEnds.push_back(g.bytes.size());
  if (g.bytes.size() >= kGatheredBytesMax || coarse_milliseconds() - g.oldestMs >= kLongestWaitMs) {
    return flush_gathered();
  }
  return 0;
}

int flush_gathered() {
  Gathered& g = gathered();
  if (g.bytes.empty()) return g.error;
  if (g.error == 0) g.error = write_out(g);
  g.bytes.clear();
  g.recordEnds.clear();
  end_deferral();
  return g.error;
}

void check_gathered() {
  const Gathered& g = gathered();
  if (g.bytes.empty()) return;
  if (pendingSignal != 0 || coarse_milliseconds() - g.oldestMs >= kLongestWaitMs) {
    (void)flush_gathered();
  }
}

int stop_gathering() {
  const int error = flush_gathered();
  Gathered& g = gathered();
  g.on = false;
  g.fd = -1;
  g.error = 0;
  return error;
}

}  // namespace guardian::detail
