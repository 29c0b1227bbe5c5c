// The I/O floor of a library report over a system image, straight on Linux:
// what any tool that gives the same report has to do, and nothing more.
//
//   baseline IMAGE
//
// It lists the volumes of the local node and each volume once, skips the ZYQ
// subvolumes, and lists every other subvolume once. Each program file that
// the report inspects (code 100; code 700 on a system before the H series,
// else code 800; told by its label) is opened, the bytes the report needs are
// read with pread at their offsets (code 100: the 512-byte header block;
// native files: the ELF header, the program header table up to the native
// information entry in one read, and the record), and it is closed. Each
// distinct local library is looked up once, in a listing of its subvolume
// that is read once. No matching, no sorting, no report: it prints what it
// counted, so that none of the work can be left out by the compiler.
//
//   baseline --threads N IMAGE
//
// The parallel floor: the same listings, read in the same order by one
// thread, and the program files' opens, reads and closes spread over N
// threads; the library look-ups follow in the order of the files.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Counts {
  long directories = 0;
  long programs = 0;
  long bytesRead = 0;
  long libraryLookups = 0;
  long librariesFound = 0;
};

struct Entry {
  std::string name;
  unsigned char type;
};

// A local library that a program names: volume, subvolume, file.
struct Library {
  std::string volume, subvolume, file;
};

std::vector<Entry> list(const std::string& path, Counts& counts) {
  std::vector<Entry> entries;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return entries;
  ++counts.directories;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    entries.push_back({entry->d_name, entry->d_type});
  }
  closedir(dir);
  return entries;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::uint64_t big_endian(const unsigned char* at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | at[i];
  return value;
}

// The series letter of the system's version, from system.conf.
char series_letter(const std::string& image) {
  std::ifstream conf(image + "/system.conf");
  std::string line;
  while (std::getline(conf, line)) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = lower(line.substr(0, eq));
    if (key.find("os") == std::string::npos) continue;
    std::size_t at = line.find_first_not_of(" \t", eq + 1);
    if (at != std::string::npos) return static_cast<char>(line[at] & ~0x20);
  }
  return 'H';
}

struct NativeLayout {
  std::size_t header, phnumAt, entry, offsetAt, offsetWidth, info, nameAt, nameLengthAt;
};
constexpr NativeLayout k700{52, 44, 32, 4, 4, 664, 72, 200};
constexpr NativeLayout k800{64, 56, 56, 8, 8, 408, 24, 144};
constexpr std::uint32_t kPtNativeInfo = 0x700000c8;

// A program file to inspect.
struct Job {
  std::string path;
  bool native;
};

class Baseline {
 public:
  Baseline(std::string image, unsigned threads)
      : image_(std::move(image)),
        native_(series_letter(image_) < 'H' ? 700 : 800),
        threads_(threads) {}

  void run() {
    const std::string root = image_ + "/G";
    for (const Entry& volume : list(root, counts_)) {
      if (volume.type != DT_DIR) continue;
      const std::string volumePath = root + "/" + volume.name;
      for (const Entry& subvolume : list(volumePath, counts_)) {
        if (subvolume.type != DT_DIR || lower(subvolume.name).rfind("zyq", 0) == 0) continue;
        const std::string path = volumePath + "/" + subvolume.name;
        for (const Entry& file : list(path, counts_)) {
          std::size_t comma = file.name.find(',');
          if (file.type != DT_REG || comma == std::string::npos) continue;
          std::string_view label = std::string_view(file.name).substr(comma + 1);
          const bool native = label == std::to_string(native_);
          if (label != "100" && !native) continue;
          Job job{path + "/" + file.name, native};
          if (threads_ > 1) {
            jobs_.push_back(std::move(job));
          } else if (std::optional<Library> library = inspect(job, counts_)) {
            look_up(*library);
          }
        }
      }
    }
    if (threads_ > 1) inspect_in_parallel();
    std::printf("%ld directories, %ld programs, %ld bytes read, %ld library look-ups, %ld found\n",
                counts_.directories, counts_.programs, counts_.bytesRead, counts_.libraryLookups,
                counts_.librariesFound);
  }

 private:
  static long read_at(int fd, unsigned char* into, std::size_t size, std::int64_t offset,
                      Counts& counts) {
    ssize_t got = pread(fd, into, size, offset);
    if (got > 0) counts.bytesRead += got;
    return got;
  }

  // The jobs spread over the threads, each taking the next; the results
  // looked up in the order of the files.
  void inspect_in_parallel() {
    std::vector<std::optional<Library>> libraries(jobs_.size());
    std::vector<Counts> counts(threads_);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threads_; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = next++; i < jobs_.size(); i = next++) {
          libraries[i] = inspect(jobs_[i], counts[t]);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Counts& c : counts) {
      counts_.programs += c.programs;
      counts_.bytesRead += c.bytesRead;
    }
    for (const std::optional<Library>& library : libraries) {
      if (library) look_up(*library);
    }
  }

  std::optional<Library> inspect(const Job& job, Counts& counts) const {
    return job.native ? inspect_native(job.path, native_ == 700 ? k700 : k800, counts)
                      : inspect100(job.path, counts);
  }

  static std::optional<Library> inspect100(const std::string& path, Counts& counts) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ++counts.programs;
    std::array<unsigned char, 512> block{};
    long got = read_at(fd, block.data(), block.size(), 0, counts);
    close(fd);
    if (got != 512 || big_endian(&block[118], 2) == 0 || block[118] == '\\') return std::nullopt;
    auto field = [&block](std::size_t at) {
      std::string_view text(reinterpret_cast<const char*>(&block[at]), 8);
      return std::string(text.substr(0, text.find(' ')));
    };
    return Library{field(118).substr(1), field(126), field(134)};
  }

  static std::optional<Library> inspect_native(const std::string& path, const NativeLayout& layout,
                                               Counts& counts) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ++counts.programs;
    std::array<unsigned char, 4096> buffer{};
    if (read_at(fd, buffer.data(), layout.header, 0, counts) != static_cast<long>(layout.header) ||
        big_endian(buffer.data(), 4) != 0x7f454c46) {
      close(fd);
      return std::nullopt;
    }
    auto entries = static_cast<std::int16_t>(big_endian(&buffer[layout.phnumAt], 2));
    std::size_t table = std::min<std::size_t>(entries > 0 ? static_cast<std::size_t>(entries) : 0,
                                              buffer.size() / layout.entry) *
                        layout.entry;
    long got = table == 0 ? 0
                          : read_at(fd, buffer.data(), table,
                                    static_cast<std::int64_t>(layout.header), counts);
    std::int64_t record = -1;
    for (std::size_t at = 0; at + layout.entry <= static_cast<std::size_t>(std::max(got, 0L));
         at += layout.entry) {
      if (big_endian(&buffer[at], 4) == kPtNativeInfo) {
        record = static_cast<std::int64_t>(
            big_endian(&buffer[at + layout.offsetAt], static_cast<int>(layout.offsetWidth)));
        break;
      }
    }
    if (record < 0 ||
        read_at(fd, buffer.data(), layout.info, record, counts) != static_cast<long>(layout.info)) {
      close(fd);
      return std::nullopt;
    }
    close(fd);
    auto length = static_cast<std::int32_t>(big_endian(&buffer[layout.nameLengthAt], 4));
    if (length <= 0 || static_cast<std::size_t>(length) > layout.nameLengthAt - layout.nameAt)
      return std::nullopt;
    std::string_view name(reinterpret_cast<const char*>(&buffer[layout.nameAt]),
                          static_cast<std::size_t>(length));
    if (name[0] != '$') return std::nullopt;  // on another node: no look-up
    std::size_t first = name.find('.');
    std::size_t second = name.find('.', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
    return Library{std::string(name.substr(1, first - 1)),
                   std::string(name.substr(first + 1, second - first - 1)),
                   std::string(name.substr(second + 1))};
  }

  // One look-up per distinct library; one listing per library subvolume.
  void look_up(const Library& library) {
    const std::string_view volume = library.volume, subvolume = library.subvolume,
                           file = library.file;
    std::string dir = lower(volume) + "/" + lower(subvolume);
    std::string name = dir + "/" + lower(file);
    if (!seen_.insert(name).second) return;
    ++counts_.libraryLookups;
    auto it = listings_.find(dir);
    if (it == listings_.end()) {
      std::unordered_set<std::string> names;
      for (const Entry& entry : list(image_ + "/G/" + dir, counts_)) {
        names.insert(lower(entry.name.substr(0, entry.name.find(','))));
      }
      it = listings_.emplace(dir, std::move(names)).first;
    }
    if (it->second.count(lower(file)) != 0) ++counts_.librariesFound;
  }

  std::string image_;
  int native_;
  unsigned threads_;
  std::vector<Job> jobs_;
  Counts counts_;
  std::unordered_set<std::string> seen_;
  std::unordered_map<std::string, std::unordered_set<std::string>> listings_;
};

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  if (argc == 4 && std::string_view(argv[1]) == "--threads") {
    threads = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: baseline [--threads N] IMAGE\n");
    return 2;
  }
  Baseline(argv[1], threads).run();
  return 0;
}
