// Arbitrary command lines for the launcher: the input, split on NUL bytes,
// gives the words behind `corveld --system IMAGE`, where IMAGE is a small
// image made once per process. Standard output goes to /dev/null and the
// launcher's messages are dropped. Every run must end with status 0, 1, 2 or 4,
// leave no file open, and change no file of the image except by appending
// to the one named as OUT file; what a run added is taken away again so that
// each input meets the same image.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/system.h"
#include "launcher/launcher.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace {

namespace fs = std::filesystem;
namespace tools = corveld::tools;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LauncherImage {
 public:
  LauncherImage()
      : root_(fs::temp_directory_path() / ("corveld-fuzz-launcher-" + std::to_string(::getpid()))) {
    tools::ImageWriter writer(root_);
    writer.conf("node = \\HOME\nnumber = 3\nos = H06.25\nremote = \\PROD 17\n");
    writer.file("$SYSTEM.SYS01.TACL", 100,
                tools::make_file100({.libName = tools::internal_local_name("$ZRN1.LIB.LIB1")}));
    writer.file("$SYSTEM.SYS01.NOLIB", 100, tools::make_file100({}));
    writer.file("$SYSTEM.SYS01.SHORT", 100, std::string_view("short"));
    writer.file("$DATA.APP.SERVER", 800,
                tools::make_file800({.libName = "\\PROD.$ZRN1.LIB.REMOTE"}));
    writer.file("$DATA.APP.MISSING", 800, tools::make_file800({.libName = "$ZRN1.LIB.GONE"}));
    writer.file("$DATA.APP.OLD", 700, tools::make_file700({.libName = "$ZRN1.LIB.LIB1"}));
    writer.file("$DATA.APP.JUNK", 800,
                std::string_view("\x7f"
                                 "ELF junk"));
    writer.file("$ZRN1.LIB.LIB1", 100, tools::make_file100({}));
    writer.file("$DATA.RPT.LOG", 101, std::string_view("an old line\n"));
    writer.file("\\PROD.$ZRN1.LIB.REMOTE", 800, tools::make_file800({}));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
      original_[entry.path()] = entry.is_regular_file() ? read_bytes(entry.path()) : std::string();
    }
  }
  ~LauncherImage() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  LauncherImage(const LauncherImage&) = delete;
  LauncherImage& operator=(const LauncherImage&) = delete;

  std::string root() const { return root_.string(); }

  // Checks that every file of the image kept its bytes (an OUT file may have
  // grown at its end), then puts the image back as it was made.
  void check_and_restore() const {
    std::vector<fs::path> added;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
      auto known = original_.find(entry.path());
      if (known == original_.end()) {
        added.push_back(entry.path());
        continue;
      }
      if (!entry.is_regular_file()) continue;
      if (entry.file_size() == known->second.size()) continue;
      check(read_bytes(entry.path()).starts_with(known->second));
      tools::write_host_file(entry.path(), known->second);
    }
    std::error_code ignored;
    for (const fs::path& path : added) fs::remove_all(path, ignored);
  }

 private:
  fs::path root_;
  std::map<fs::path, std::string> original_;
};

const LauncherImage& image() {
  static const LauncherImage theImage = [] {
    // The report goes nowhere; the launcher's own messages are dropped.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 1) < 0) __builtin_trap();
    ::close(null);
    std::cerr.rdbuf(nullptr);
    return LauncherImage();
  }();
  return theImage;
}

// The system image is the fixed one: a word that would choose another is
// not tried, so that no run can write outside it.
bool names_another_system(std::string_view word) {
  return word == "--system" || word.starts_with("--system=");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const LauncherImage& theImage = image();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words{"corveld", "--system", theImage.root()};
  if (!input.empty()) {
    for (std::size_t start = 0;;) {
      const std::size_t nul = input.find('\0', start);
      words.emplace_back(input.substr(start, nul - start));
      if (names_another_system(words.back())) return -1;
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int status = corveld::launch(static_cast<int>(words.size()), argv.data());
  // 3: a finding --fail-on names, or a gate that inspected no program file.
  check(status >= 0 && status <= 4);
  check(guardian::host_counters().openFiles == 0);
  theImage.check_and_restore();
  return 0;
}
