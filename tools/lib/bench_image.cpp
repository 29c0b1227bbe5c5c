/*
 * Writes a benchmark image tree straight through POSIX calls. A Writer first lays down the
 * libraries on $LIBS, their copies on the remote node and the DLLs; then a pool of threads takes
 * whole volumes one at a time. Every program file is copied from a ProgramBytes table built once
 * from the shape, so each file costs a few generator draws and one write. Each subvolume seeds its
 * own SplitMix from the shape's seed and its position, which keeps the tree the same for any
 * thread count. Totals go into shared atomics and are read into a BenchSummary after every thread
 * has joined.
 */
#include "tools/lib/bench_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld::tools {

namespace fs = std::filesystem;

namespace {

// Written with kRemoteNode into system.conf's remote line, and used as the node byte of remote
// code 100 internal names, so the two stay paired.
constexpr std::uint8_t kRemoteNodeNumber = 2;
// Remote code 700 and 800 programs name their library as this node, a dot and the local name, e.g.
// \FAR.$LIBS.L000.RLB00000; libraries() writes those files under E/far.
constexpr const char* kRemoteNode = "\\FAR";

// A small, fast generator whose sequence is fixed by its seed on every
// platform (std::uniform_int_distribution is not).
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // Each call steps the state by a fixed constant and returns a mix of the new state, so the
    // sequence depends only on the seed and on how many calls were made.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, bound) for bounds far below 2^32.
  int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

 private:
  std::uint64_t state_;
};

// Gives the prefix followed by n, zero-padded to width digits: numbered("LIB", 5, 42) gives
// "LIB00042". The bounds in check_bench_shape keep every n within its width.
std::string numbered(const char* prefix, int width, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%0*d", prefix, width, n);
  return text;
}

// Reads errno when it is called, so no other system call may run between the failing call and this
// one.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void make_dir(const fs::path& path) {
  // An existing directory is not an error; any other failure throws with the path.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot create", path.string());
}

// Writes one file in an open directory without touching std::filesystem.
void write_at(int dirFd, const std::string& name, const Bytes& bytes, const fs::path& dir) {
  // O_EXCL makes an existing file an error, so nothing already on disk is ever overwritten.
  int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create", (dir / name).string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked for; the loop resumes at done until the whole buffer
    // is out, and it retries on EINTR.
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the write's error is saved and put back before fail reads it.
      int error = errno;
      close(fd);
      errno = error;
      fail("cannot write", (dir / name).string());
    }
    done += static_cast<std::size_t>(put);
  }
  if (close(fd) != 0) fail("cannot close", (dir / name).string());
}

// Owns the directory descriptor used by the openat calls of one directory. Copying is deleted so
// that only the destructor closes it, and only once.
class DirFd {
 public:
  explicit DirFd(const fs::path& path)
      : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) fail("cannot open", path.string());
  }
  ~DirFd() { close(fd_); }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Where a program's library lies.
enum class Binding { kNone, kPresent, kMissing, kRemote, kBroken };

// The library names of the image: those that exist on $LIBS, those that
// programs name but nobody wrote, and those on the other node.
struct Libraries {
  // Entry i of each list lies in subvolume L(i mod librarySubvolumes): with 400 libraries and 200
  // subvolumes, LIB00000 and LIB00200 both lie in L000.
  std::vector<std::string> present, missing, remote;  // "$LIBS.L000.LIB00000"

  explicit Libraries(const BenchShape& shape) {
    auto subvolume = [&shape](int i) { return numbered("L", 3, i % shape.librarySubvolumes); };
    // The missing and remote lists each hold a tenth of the present count, and at least one: 400
    // libraries give 40 of each, and 5 give 1.
    const int others = std::max(1, shape.libraries / 10);
    for (int i = 0; i < shape.libraries; ++i) {
      present.push_back("$LIBS." + subvolume(i) + "." + numbered("LIB", 5, i));
    }
    for (int i = 0; i < others; ++i) {
      missing.push_back("$LIBS." + subvolume(i) + "." + numbered("MIS", 5, i));
      remote.push_back("$LIBS." + subvolume(i) + "." + numbered("RLB", 5, i));
    }
  }
};

// What a program or DLL of the image needs: a set of DLLs drawn once per
// variant, so that the bytes stay a table; a program's variant follows its
// library's index.
class DllNeeds {
 public:
  // A program's variant is taken modulo this number, so programs share at most 64 distinct need
  // lists.
  static constexpr int kVariants = 64;

  explicit DllNeeds(const BenchShape& shape) : dlls_(shape.dlls), seed_(shape.seed) {}

  static std::string name(int index) { return numbered("DLL", 5, index); }

  // The needs of a program of a variant: 5 to 20 distinct DLLs, and in one
  // variant of 32 a DLL that does not exist.
  std::vector<std::string> of_program(int variant) const {
    if (dlls_ == 0) return {};
    // The generator is reseeded from the shape's seed and the variant on every call, so a variant
    // always yields the same list. The distinct constant keeps this stream apart from of_dll's.
    SplitMix rng(seed_ ^ (std::uint64_t{0xD11} << 32) ^ static_cast<std::uint64_t>(variant));
    // 5 + below(16) gives 5 to 20, capped at the DLL count. The loop below keeps only distinct
    // names, and the cap lets it finish: with 3 DLLs the list holds all 3.
    const int count = std::min(dlls_, 5 + rng.below(16));
    std::vector<std::string> needs;
    while (static_cast<int>(needs.size()) < count) {
      std::string next = name(rng.below(dlls_));
      if (std::find(needs.begin(), needs.end(), next) == needs.end()) needs.push_back(next);
    }
    // Variants 31 and 63 also need DLLGONE, a name that dlls() never writes.
    if (variant % 32 == 31) needs.emplace_back("DLLGONE");
    return needs;
  }

  // A DLL's own needs: up to 3 of the DLLs before it, so the graph has no cycle.
  std::vector<std::string> of_dll(int index) const {
    SplitMix rng(seed_ ^ (std::uint64_t{0xD12} << 32) ^ static_cast<std::uint64_t>(index));
    std::vector<std::string> needs;
    // DLL 0 needs nothing. Any other DLL draws 0 to 3 names from indices below its own, so every
    // edge points to an earlier DLL.
    for (int i = index == 0 ? 0 : rng.below(4); i > 0; --i) needs.push_back(name(rng.below(index)));
    return needs;
  }

  bool any() const { return dlls_ > 0; }

 private:
  int dlls_;
  std::uint64_t seed_;
};

// The bytes of every program file the image can hold, made once: one per
// code and library, so writing a file is a table look-up.
struct ProgramBytes {
  // [executable][code index][binding][library index]; kNone and kBroken have
  // one entry; the files that are not executable are made only when asked.
  std::vector<Bytes> table[2][3][5];

  // dlls is kept by reference and read by make() for every code 800 entry, so it must outlive this
  // table.
  ProgramBytes(const Libraries& libs, bool notExecutable, const DllNeeds& dlls) : dlls_(dlls) {
    for (const bool executable : {true, false}) {
      // The rows of table[0] are built only when some programs are meant to be not executable;
      // Writer::executable asks for them in no other case.
      if (!executable && !notExecutable) continue;
      for (int code = 0; code < 3; ++code) {
        auto& row = table[executable ? 1 : 0][code];
        row[static_cast<int>(Binding::kNone)].push_back(make(code, {}, false, executable, 0));
        // variant runs on across the present, missing and remote lists and restarts for each code.
        // With 400 present libraries, the first missing one gets variant 400, which is need list
        // 400 % 64 = 16.
        int variant = 0;
        for (const auto& name : libs.present)
          row[static_cast<int>(Binding::kPresent)].push_back(
              make(code, name, false, executable, variant++));
        for (const auto& name : libs.missing)
          row[static_cast<int>(Binding::kMissing)].push_back(
              make(code, name, false, executable, variant++));
        for (const auto& name : libs.remote)
          row[static_cast<int>(Binding::kRemote)].push_back(
              make(code, name, true, executable, variant++));
        row[static_cast<int>(Binding::kBroken)].push_back(broken(code));
      }
    }
  }

  Bytes make(int code, const std::string& library, bool remote, bool executable,
             int variant) const {
    if (code == 0) {
      // Code 100 names its library in internal form: kNoLibrary when there is none, and a network
      // name carrying kRemoteNodeNumber for a remote library.
      InternalName name = library.empty() ? kNoLibrary
                          : remote        ? internal_network_name(kRemoteNodeNumber, library)
                                          : internal_local_name(library);
      return make_file100({.executable = executable, .libName = name});
    }
    // Codes 700 and 800 carry the name as text. A remote name is prefixed by the node and a dot,
    // and the text is empty when there is no library.
    std::string text =
        library.empty() ? std::string() : (remote ? std::string(kRemoteNode) + "." : "") + library;
    if (code == 1) return make_file700({.executable = executable, .libName = text});
    NativeShape shape{.executable = executable, .libName = text};
    // When the shape has no DLLs, code 800 programs get no dynamic segment.
    if (dlls_.any())
      shape.dynamic = DynamicShape{.needs = dlls_.of_program(variant % DllNeeds::kVariants)};
    return make_file800(shape);
  }

  const DllNeeds& dlls_;

  // A header that cannot be read: too short for code 100, no ELF for the others.
  static Bytes broken(int code) {
    if (code == 0) return make_file100({.size = 300});
    static const std::string text = "not a program\n";
    return Bytes(text.begin(), text.end());
  }
};

// Maps code index 0, 1 or 2 to the file code written after the comma in a host file name.
constexpr int kCodes[3] = {100, 700, 800};

struct Counts {
  // These are atomics because every writing thread adds its subvolume's totals here; programs[i]
  // follows the code index of kCodes.
  std::atomic<long> files{0}, programs[3]{}, zyqFiles{0}, dlls{0};
};

class Writer {
 public:
  // Members are built in declaration order, so libs_ and dllNeeds_ exist before bytes_ reads them
  // to make every program file.
  Writer(const fs::path& root, const BenchShape& shape)
      : root_(root),
        shape_(shape),
        libs_(shape),
        dllNeeds_(shape),
        bytes_(libs_, shape.percentNotExecutable > 0, dllNeeds_) {}

  // The DLLs, code 800 files in $SYSTEM.ZDLL that are no executables.
  void dlls() {
    // DLLs count as files and as code 800 programs, as well as in their own total.
    if (shape_.dlls == 0) return;
    const fs::path dir = root_ / "G" / "system" / "zdll";
    fs::create_directories(dir);
    DirFd fd(dir);
    for (int i = 0; i < shape_.dlls; ++i) {
      const Bytes dll = make_file800(
          {.executable = false, .dynamic = DynamicShape{.needs = dllNeeds_.of_dll(i)}});
      // Names are lowered to match the image's lower-case host names, e.g. DLL00007 becomes
      // dll00007,800.
      write_at(fd.get(), lower(DllNeeds::name(i)) + ",800", dll, dir);
    }
    counts_.files += shape_.dlls;
    counts_.programs[2] += shape_.dlls;
    counts_.dlls += shape_.dlls;
  }

  void libraries() {
    const fs::path volume = root_ / "G" / "libs";
    make_dir(volume);
    for (int s = 0; s < shape_.librarySubvolumes; ++s) make_dir(volume / numbered("l", 3, s));
    // Libraries are program files themselves, code 800 and no executables.
    const Bytes library = make_file800({.executable = false});
    // Every library is the same non-executable code 800 image. The present ones go under G/libs
    // and the remote ones under E/far/G/libs, the other node's tree.
    for (const auto& name : libs_.present) write_library(root_ / "G", name, library);
    const fs::path remote = root_ / "E" / "far" / "G";
    fs::create_directories(remote / "libs");
    // Remote library i lies in subvolume i mod librarySubvolumes, so only the first
    // min(subvolumes, remote count) subvolumes are needed on the remote node.
    for (int s = 0;
         s < std::min<int>(shape_.librarySubvolumes, static_cast<int>(libs_.remote.size())); ++s) {
      make_dir(remote / "libs" / numbered("l", 3, s));
    }
    for (const auto& name : libs_.remote) write_library(remote, name, library);
    counts_.files += static_cast<long>(libs_.present.size());
    counts_.programs[2] += static_cast<long>(libs_.present.size());
  }

  void volume(int v) {
    // Volume v becomes G/dataNN, matching the conf's default $DATA00.S0000. Ordinary subvolumes
    // come first and ZYQ ones after, and each draws from its own generator.
    const fs::path dir = root_ / "G" / numbered("data", 2, v);
    make_dir(dir);
    for (int s = 0; s < shape_.subvolumes; ++s)
      subvolume(v, s, dir / numbered("s", 4, s), shape_.files, false);
    for (int z = 0; z < shape_.zyqSubvolumes; ++z)
      subvolume(v, z, dir / numbered("zyq", 5, z), shape_.zyqFiles, true);
  }

  BenchSummary summary() const {
    BenchSummary out;
    out.files = counts_.files;
    out.programs100 = counts_.programs[0];
    out.programs700 = counts_.programs[1];
    out.programs800 = counts_.programs[2];
    out.zyqFiles = counts_.zyqFiles;
    out.libraries = static_cast<long>(libs_.present.size());
    out.dlls = counts_.dlls;
    return out;
  }

 private:
  void write_library(const fs::path& root, const std::string& name, const Bytes& bytes) {
    // "$LIBS.L000.LIB00000" -> libs/l000/lib00000,800
    const fs::path dir = root / "libs" / lower(name.substr(6, 4));
    DirFd fd(dir);
    write_at(fd.get(), lower(name.substr(11)) + ",800", bytes, dir);
  }

  static std::string lower(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  // Every subvolume draws from its own generator, so the tree does not depend
  // on the order in which threads write it.
  void subvolume(int v, int s, const fs::path& dir, int files, bool zyq) {
    make_dir(dir);
    DirFd fd(dir);
    // The key puts the volume in the high 32 bits, the subvolume from bit 1 up and the ZYQ flag in
    // bit 0, so each subvolume gets a different key. Volume 1, subvolume 3, not ZYQ gives
    // 0x100000006.
    const std::uint64_t where = (static_cast<std::uint64_t>(v) << 32) |
                                (static_cast<std::uint64_t>(s) << 1) | (zyq ? 1U : 0U);
    SplitMix rng(SplitMix(shape_.seed).next() ^ where);
    long programs[3] = {0, 0, 0};
    // Each file takes its draws in a fixed order: the code, then binding, executable flag and
    // table entry for a program, or the label for a data file. Changing that order changes the
    // whole image.
    for (int f = 0; f < files; ++f) {
      const std::string base = numbered("f", 7, f);
      int pick = rng.below(100);
      // The program shares are cumulative bounds on a draw of 0 to 99. With shares of 10, 5 and
      // 25, picks 0 to 9 give code 100, 10 to 14 code 700, 15 to 39 code 800, and 40 to 99 a data
      // file.
      int code = pick < shape_.percent100                                           ? 0
                 : pick < shape_.percent100 + shape_.percent700                     ? 1
                 : pick < shape_.percent100 + shape_.percent700 + shape_.percent800 ? 2
                                                                                    : -1;
      if (code < 0) {
        // Data files unlabelled (code 0), the others EDIT files; the scan
        // reads neither, so they stay empty.
        static const Bytes empty;
        // Six draws in ten give an unlabelled name and the rest a ",101" name. The one empty
        // buffer is shared by all threads and is never changed.
        write_at(fd.get(), rng.below(10) < 6 ? base : base + ",101", empty, dir);
        continue;
      }
      const Binding bound = binding(rng);
      const auto& row = bytes_.table[executable(bound, rng) ? 1 : 0][code][static_cast<int>(bound)];
      // The entry is drawn even from the one-entry kNone and kBroken rows, so every program takes
      // the same number of draws here.
      const Bytes& program = row[static_cast<std::size_t>(rng.below(static_cast<int>(row.size())))];
      write_at(fd.get(), base + "," + std::to_string(kCodes[code]), program, dir);
      ++programs[code];
    }
    // ZYQ files count only in zyqFiles, not in files or in the per-code program counts.
    if (zyq) {
      counts_.zyqFiles += files;
      return;
    }
    counts_.files += files;
    for (int c = 0; c < 3; ++c) counts_.programs[c] += programs[c];
  }

  // Draws only when the shape asks for files that are not executable, so
  // that the images of every other shape stay as they were.
  bool executable(Binding bound, SplitMix& rng) const {
    // No draw is made when percentNotExecutable is 0 or when the program names no library, so the
    // table[0] rows are looked up only when they were built.
    if (shape_.percentNotExecutable == 0 || bound == Binding::kNone || bound == Binding::kBroken)
      return true;
    // A draw below the share gives a non-executable file: with a share of 30, draws 0 to 29 do.
    return rng.below(100) >= shape_.percentNotExecutable;
  }

  Binding binding(SplitMix& rng) const {
    // Cumulative bounds in the order none, missing, remote, broken. With 10, 5, 5 and 1, picks 0
    // to 9 give kNone, 10 to 14 kMissing, 15 to 19 kRemote, 20 kBroken, and 21 to 99 kPresent.
    int pick = rng.below(100);
    int bound = shape_.percentNoLibrary;
    if (pick < bound) return Binding::kNone;
    if (pick < (bound += shape_.percentMissing)) return Binding::kMissing;
    if (pick < (bound += shape_.percentRemote)) return Binding::kRemote;
    if (pick < (bound += shape_.percentBroken)) return Binding::kBroken;
    return Binding::kPresent;
  }

  fs::path root_;
  const BenchShape& shape_;
  Libraries libs_;
  DllNeeds dllNeeds_;
  ProgramBytes bytes_;
  Counts counts_;
};

}  // namespace

// The upper bounds keep each index within its fixed name width: 100 volumes fit DATA00 to DATA99,
// 10000 subvolumes fit S0000 to S9999, 10^7 files fit F0000000 to F9999999, and 1000 library
// subvolumes fit L000 to L999.
std::string check_bench_shape(const BenchShape& shape) {
  auto in = [](int value, int low, int high) { return value >= low && value <= high; };
  if (!in(shape.volumes, 1, 100)) return "volumes must be 1 to 100";
  if (!in(shape.subvolumes, 0, 10000)) return "subvolumes must be 0 to 10000";
  if (!in(shape.files, 0, 10000000)) return "files must be 0 to 10000000";
  if (!in(shape.zyqSubvolumes, 0, 100000) || !in(shape.zyqFiles, 0, 10000))
    return "ZYQ sizes out of range";
  if (!in(shape.libraries, 1, 99999)) return "libraries must be 1 to 99999";
  if (!in(shape.librarySubvolumes, 1, 1000)) return "library subvolumes must be 1 to 1000";
  if (!in(shape.dlls, 0, 99999)) return "dlls must be 0 to 99999";
  for (int share : {shape.percent100, shape.percent700, shape.percent800, shape.percentNoLibrary,
                    shape.percentMissing, shape.percentRemote, shape.percentBroken,
                    shape.percentNotExecutable}) {
    if (!in(share, 0, 100)) return "a share must be 0 to 100 percent";
  }
  // Shares may add up to less than 100. The rest become data files here, and libraries that exist
  // in the next check.
  if (shape.percent100 + shape.percent700 + shape.percent800 > 100)
    return "the program shares add up to more than 100 percent";
  if (shape.percentNoLibrary + shape.percentMissing + shape.percentRemote + shape.percentBroken >
      100) {
    return "the library shares add up to more than 100 percent";
  }
  // Only the length and the first letter are checked; the other five characters are not looked at.
  if (shape.os.size() != 6 || shape.os[0] < 'A' || shape.os[0] > 'Z')
    return "os must look like H06.25";
  return {};
}

BenchSummary write_bench_image(const fs::path& root, const BenchShape& shape, int threads) {
  if (std::string problem = check_bench_shape(shape); !problem.empty())
    throw std::runtime_error(problem);
  // Refusing an existing root means no file is there yet when write_at opens it with O_EXCL.
  if (fs::exists(root)) throw std::runtime_error(root.string() + " exists already");
  // ImageWriter creates root/G. The conf then names the local node and its number, the OS, the
  // default subvolume, and the remote node with its number.
  ImageWriter image(root);
  image.conf(
      "# A benchmark image written by mkbench.\n"
      "node = \\BENCH\n"
      "number = 1\n"
      "os = " +
      shape.os +
      "\n"
      "default = $DATA00.S0000\n"
      "remote = " +
      std::string(kRemoteNode) + " " + std::to_string(kRemoteNodeNumber) + "\n");
  Writer writer(root, shape);
  // Libraries and DLLs are written on this thread before any worker starts.
  writer.libraries();
  writer.dlls();

  std::atomic<int> nextVolume{0};
  std::mutex failureLock;
  std::string failure;
  auto work = [&] {
    // Each thread claims the next volume from the shared counter until all are taken; which thread
    // writes which volume does not change the bytes.
    for (int v; (v = nextVolume++) < shape.volumes;) {
      try {
        writer.volume(v);
      } catch (const std::exception& error) {
        std::lock_guard<std::mutex> lock(failureLock);
        // Only the first error is kept. The failing thread stops while the others finish their
        // remaining volumes, and the error is thrown after all of them have joined.
        if (failure.empty()) failure = error.what();
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  // The calling thread works as well, so threads of 1 or less starts no extra thread, and n starts
  // n - 1.
  for (int t = 1; t < std::max(1, threads); ++t) pool.emplace_back(work);
  work();
  for (auto& thread : pool) thread.join();
  if (!failure.empty()) throw std::runtime_error(failure);
  return writer.summary();
}

}  // namespace corveld::tools
