// The plain reader that the latency benchmark sets corveld against: it walks
// a directory tree and opens and reads the first 4 KiB of every file,
// nothing more, on N threads (1: one file at a time).
//
//   plain_reader [--threads N] DIRECTORY
//
// The threads share one stack of work: a directory taken from it is listed
// and its entries pushed, a file taken from it is opened, read and closed.
// It prints how many files and bytes it read, so that no work is left out.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Work {
  std::string path;
  bool directory = false;
};

class Walk {
 public:
  explicit Walk(std::string root) { stack_.push_back(Work{std::move(root), true}); }

  void run() {
    std::array<char, 4096> head{};
    Work work;
    while (take(work)) {
      if (work.directory) {
        list(work.path);
      } else {
        read_head(work.path, head);
      }
      done();
    }
  }

  long files() const { return files_; }
  long long bytes() const { return bytes_; }

 private:
  bool take(Work& work) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !stack_.empty() || busy_ == 0; });
    if (stack_.empty()) return false;
    work = std::move(stack_.back());
    stack_.pop_back();
    ++busy_;
    return true;
  }

  void done() {
    std::lock_guard lock(mutex_);
    --busy_;
    changed_.notify_all();
  }

  void list(const std::string& path) {
    std::vector<Work> found;
    if (DIR* dir = opendir(path.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        found.push_back(Work{path + "/" + std::string(name), entry->d_type == DT_DIR});
      }
      closedir(dir);
    }
    std::lock_guard lock(mutex_);
    for (Work& each : found) stack_.push_back(std::move(each));
  }

  void read_head(const std::string& path, std::array<char, 4096>& head) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    const ssize_t count = pread(fd, head.data(), head.size(), 0);
    close(fd);
    std::lock_guard lock(mutex_);
    ++files_;
    if (count > 0) bytes_ += count;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Work> stack_;  // under mutex_, as are the counts below
  int busy_ = 0;             // threads working on something they took
  long files_ = 0;
  long long bytes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  int arg = 1;
  if (argc == 4 && std::string_view(argv[1]) == "--threads") {
    const std::string_view count = argv[2];
    if (std::from_chars(count.data(), count.data() + count.size(), threads).ec != std::errc() ||
        threads < 1) {
      std::fprintf(stderr, "plain_reader: --threads takes a positive number\n");
      return 2;
    }
    arg = 3;
  } else if (argc != 2) {
    std::fprintf(stderr, "usage: plain_reader [--threads N] DIRECTORY\n");
    return 2;
  }
  Walk walk(argv[arg]);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&walk] { walk.run(); });
  walk.run();
  for (std::thread& thread : pool) thread.join();
  std::printf("%ld files, %lld bytes\n", walk.files(), walk.bytes());
  return 0;
}
