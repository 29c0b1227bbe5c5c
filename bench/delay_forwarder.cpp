// A TCP forwarder that adds a round trip (this kernel has no netem): what it
// forwards, either way, goes on half the delay after it came in, in the
// order it came.
//
//   delay_forwarder LISTEN_ADDRESS LISTEN_PORT TARGET_ADDRESS TARGET_PORT DELAY_MS
//
// Addresses are IPv4 numbers. Each connection accepted is forwarded to the
// target; each direction has a thread, which stamps what it reads with its
// time of arrival and sends it on at that time plus half the delay.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
  Clock::time_point due;
  std::vector<char> bytes;  // empty: the source closed
};

// One direction of a connection, on one thread: it waits (ppoll, to the
// nanosecond) for bytes to come in or for the earliest of those held to be
// due, whichever is first, so that a chunk costs one wake-up, not two.
class Direction {
 public:
  Direction(int from, int to, Clock::duration delay) : from_(from), to_(to), delay_(delay) {}

  void run() {
    std::vector<char> buffer(1 << 16);
    bool open = true;
    while (open || !held_.empty()) {
      if (!send_due()) return;
      pollfd source{.fd = from_, .events = POLLIN, .revents = 0};
      timespec wait{};
      const timespec* timeout = nullptr;
      if (!held_.empty()) {
        const auto left = std::max(held_.front().due - Clock::now(), Clock::duration::zero());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        wait.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        timeout = &wait;
      }
      if (ppoll(&source, open ? 1 : 0, timeout, nullptr) <= 0 || !open) continue;
      const ssize_t count = recv(from_, buffer.data(), buffer.size(), 0);
      if (count <= 0) open = false;
      std::vector<char> bytes;
      if (count > 0) bytes.assign(buffer.data(), buffer.data() + count);
      held_.push_back(Chunk{Clock::now() + delay_, std::move(bytes)});
    }
  }

 private:
  // Sends every chunk held that is due; false when the other side is gone.
  bool send_due() {
    while (!held_.empty() && held_.front().due <= Clock::now()) {
      const std::vector<char>& bytes = held_.front().bytes;
      if (bytes.empty()) {
        shutdown(to_, SHUT_WR);
        held_.clear();
        return false;
      }
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t count = send(to_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
      }
      held_.pop_front();
    }
    return true;
  }

  int from_;
  int to_;
  Clock::duration delay_;
  std::deque<Chunk> held_;  // in the order they came
};

sockaddr_in address_of(const char* address, const char* port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
  if (inet_pton(AF_INET, address, &where.sin_addr) != 1) {
    std::fprintf(stderr, "delay_forwarder: not an IPv4 address: %s\n", address);
    std::exit(2);
  }
  return where;
}

void no_delay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Forwards one connection both ways, a detached thread each way.
void forward(int client, const sockaddr_in& target, Clock::duration oneWay) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    std::perror("delay_forwarder: connect");
    close(server);
    close(client);
    return;
  }
  no_delay(client);
  no_delay(server);
  for (auto [from, to] : {std::pair{client, server}, std::pair{server, client}}) {
    std::thread([from, to, oneWay] { Direction(from, to, oneWay).run(); }).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: delay_forwarder LISTEN_ADDRESS LISTEN_PORT TARGET_ADDRESS TARGET_PORT "
                 "DELAY_MS\n");
    return 2;
  }
  const sockaddr_in listenAt = address_of(argv[1], argv[2]);
  const sockaddr_in target = address_of(argv[3], argv[4]);
  const auto oneWay = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(std::atof(argv[5]) / 2));
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&listenAt), sizeof listenAt) != 0 ||
      listen(listener, 16) != 0) {
    std::perror("delay_forwarder: listen");
    return 1;
  }
  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) forward(client, target, oneWay);
  }
}
