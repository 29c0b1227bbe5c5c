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
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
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

class Baseline {
 public:
  Baseline(std::string image)
      : image_(std::move(image)), native_(series_letter(image_) < 'H' ? 700 : 800) {}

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
          if (label == "100") {
            inspect100(path + "/" + file.name);
          } else if (label == std::to_string(native_)) {
            inspect_native(path + "/" + file.name, native_ == 700 ? k700 : k800);
          }
        }
      }
    }
    std::printf("%ld directories, %ld programs, %ld bytes read, %ld library look-ups, %ld found\n",
                counts_.directories, counts_.programs, counts_.bytesRead, counts_.libraryLookups,
                counts_.librariesFound);
  }

 private:
  long read_at(int fd, unsigned char* into, std::size_t size, std::int64_t offset) {
    ssize_t got = pread(fd, into, size, offset);
    if (got > 0) counts_.bytesRead += got;
    return got;
  }

  void inspect100(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ++counts_.programs;
    std::array<unsigned char, 512> block{};
    long got = read_at(fd, block.data(), block.size(), 0);
    close(fd);
    if (got != 512 || big_endian(&block[118], 2) == 0 || block[118] == '\\') return;
    auto field = [&block](std::size_t at) {
      std::string_view text(reinterpret_cast<const char*>(&block[at]), 8);
      return text.substr(0, text.find(' '));
    };
    look_up(field(118).substr(1), field(126), field(134));
  }

  void inspect_native(const std::string& path, const NativeLayout& layout) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ++counts_.programs;
    std::array<unsigned char, 4096> buffer{};
    if (read_at(fd, buffer.data(), layout.header, 0) != static_cast<long>(layout.header) ||
        big_endian(buffer.data(), 4) != 0x7f454c46) {
      close(fd);
      return;
    }
    auto entries = static_cast<std::int16_t>(big_endian(&buffer[layout.phnumAt], 2));
    std::size_t table = std::min<std::size_t>(entries > 0 ? static_cast<std::size_t>(entries) : 0,
                                              buffer.size() / layout.entry) *
                        layout.entry;
    long got = table == 0
                   ? 0
                   : read_at(fd, buffer.data(), table, static_cast<std::int64_t>(layout.header));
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
        read_at(fd, buffer.data(), layout.info, record) != static_cast<long>(layout.info)) {
      close(fd);
      return;
    }
    close(fd);
    auto length = static_cast<std::int32_t>(big_endian(&buffer[layout.nameLengthAt], 4));
    if (length <= 0 || static_cast<std::size_t>(length) > layout.nameLengthAt - layout.nameAt)
      return;
    std::string_view name(reinterpret_cast<const char*>(&buffer[layout.nameAt]),
                          static_cast<std::size_t>(length));
    if (name[0] != '$') return;  // on another node: no look-up
    std::size_t first = name.find('.');
    std::size_t second = name.find('.', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return;
    look_up(name.substr(1, first - 1), name.substr(first + 1, second - first - 1),
            name.substr(second + 1));
  }

  // One look-up per distinct library; one listing per library subvolume.
  void look_up(std::string_view volume, std::string_view subvolume, std::string_view file) {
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
  Counts counts_;
  std::unordered_set<std::string> seen_;
  std::unordered_map<std::string, std::unordered_set<std::string>> listings_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: baseline IMAGE\n");
    return 2;
  }
  Baseline(argv[1]).run();
  return 0;
}
