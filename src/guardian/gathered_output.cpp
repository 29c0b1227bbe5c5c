#include "guardian/gathered_output.h"

#include <signal.h>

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

constexpr std::size_t kRoom = std::size_t{64} * 1024;
constexpr long kLongestWaitMs = 100;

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

std::size_t index_of(int signal) {
  return signal == kDeferredSignals[0] ? 0 : 1;
}

extern "C" void on_deferred_signal(int signal) {
  if (pendingSignal != 0) {
    // A second one before the records went out: the sender means it.
    sigaction(signal, &previousActions[index_of(signal)], nullptr);
    raise(signal);
    return;
  }
  pendingSignal = signal;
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

int write_out(const Gathered& g) {
  host::Host& host = host::current();
  std::int64_t before = -1;
  if (g.regularFile && host.write_position(g.fd, before) != 0) before = -1;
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
  g.bytes.reserve(kRoom);
  return true;
}

int gather(std::string_view record) {
  Gathered& g = gathered();
  if (g.error != 0) return g.error;
  if (pendingSignal != 0 || g.bytes.size() + record.size() + 1 > kRoom) {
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
  if (g.bytes.size() >= kRoom || coarse_milliseconds() - g.oldestMs >= kLongestWaitMs) {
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
