// Writes a large system image for benchmarks.
//
//   mkbench [options] DIRECTORY
//
// The image goes to DIRECTORY.partial first and is renamed to DIRECTORY when
// it is complete, so an interrupted run never leaves a half image behind under
// the real name. DIRECTORY must not exist.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "tools/lib/bench_image.h"

namespace {

using corveld::tools::BenchShape;

// Printed to stdout for --help, and after every error message to stderr by fail().
constexpr const char* kUsage =
    "usage: mkbench [options] DIRECTORY\n"
    "  --volumes N          data volumes $DATA00.. (default 2)\n"
    "  --subvolumes N       subvolumes per volume (default 50)\n"
    "  --files N            files per subvolume (default 100)\n"
    "  --code100 P          percent of files that are code 100 programs (default 10)\n"
    "  --code700 P          ... code 700 programs (default 5)\n"
    "  --code800 P          ... code 800 programs (default 25)\n"
    "  --nolib P            percent of programs without a library (default 10)\n"
    "  --missing P          ... whose library does not exist (default 5)\n"
    "  --remote P           ... whose library is on node \\FAR (default 5)\n"
    "  --broken P           ... whose header cannot be read (default 1)\n"
    "  --not-executable P   of those naming a library, percent not executable (default 0)\n"
    "  --zyq N              ZYQ subvolumes per volume (default 0)\n"
    "  --zyq-files N        files per ZYQ subvolume (default 4)\n"
    "  --libraries N        distinct libraries on $LIBS (default 400)\n"
    "  --library-subvolumes N  subvolumes they are spread over (default 200)\n"
    "  --dlls N             DLLs in $SYSTEM.ZDLL; each code 800 program then needs 5-20\n"
    "                       of them (default 0: no DLLs)\n"
    "  --os VERSION         the system's version, e.g. H06.25 or G06.32 (default H06.25)\n"
    "  --seed N             the generator's seed (default 1)\n"
    "  --threads N          writer threads (default: the processors)\n";

// Accepts only when the whole text is one number: "12x", "" and "+5" fail, and so does a value too
// large for long long, since from_chars reports that as an error.
bool parse_number(std::string_view text, long long& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Exit status 2 marks a bad command line, apart from 1 for an error while writing the image.
int fail(const std::string& message) {
  std::fprintf(stderr, "mkbench: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  BenchShape shape;
  // hardware_concurrency() returns 0 when the count is unknown, so the default is at least one
  // thread.
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::string directory;
  struct IntOption {
    const char* name;
    int* target;
  };
  // Maps each integer option to the field it sets; --threads sets the local `threads`, not the
  // shape.
  const IntOption intOptions[] = {
      {"--volumes", &shape.volumes},
      {"--subvolumes", &shape.subvolumes},
      {"--files", &shape.files},
      {"--code100", &shape.percent100},
      {"--code700", &shape.percent700},
      {"--code800", &shape.percent800},
      {"--nolib", &shape.percentNoLibrary},
      {"--missing", &shape.percentMissing},
      {"--remote", &shape.percentRemote},
      {"--broken", &shape.percentBroken},
      {"--not-executable", &shape.percentNotExecutable},
      {"--zyq", &shape.zyqSubvolumes},
      {"--zyq-files", &shape.zyqFiles},
      {"--libraries", &shape.libraries},
      {"--library-subvolumes", &shape.librarySubvolumes},
      {"--dlls", &shape.dlls},
      {"--threads", &threads},
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Any argument not starting with "--" is taken as the directory, including one like "-x".
    if (arg.rfind("--", 0) != 0) {
      if (!directory.empty()) return fail("more than one directory given");
      directory = arg;
      continue;
    }
    // Every option takes the next argument as its value, whatever it looks like: "--files --seed
    // 3" reads "--seed" as the value of --files and fails as not a number.
    if (i + 1 >= argc) return fail("option " + std::string(arg) + " needs a value");
    std::string_view value = argv[++i];
    // --os is stored as given, before any number parsing.
    if (arg == "--os") {
      shape.os = value;
      continue;
    }
    long long number = 0;
    if (!parse_number(value, number))
      return fail("option " + std::string(arg) + ": not a number: " + std::string(value));
    // The seed may be any value from 0 up to the largest long long; negatives are rejected before
    // the cast to unsigned.
    if (arg == "--seed") {
      if (number < 0) return fail("--seed must not be negative");
      shape.seed = static_cast<std::uint64_t>(number);
      continue;
    }
    bool known = false;
    // The range check runs only after a name matches, so an unknown option with a huge value is
    // reported as unknown. The ±1e9 bounds keep the cast to a 32-bit int exact.
    for (const IntOption& option : intOptions) {
      if (arg != option.name) continue;
      if (number < -1000000000LL || number > 1000000000LL)
        return fail("option " + std::string(arg) + " out of range");
      *option.target = static_cast<int>(number);
      known = true;
    }
    if (!known) return fail("unknown option " + std::string(arg));
  }
  if (directory.empty()) return fail("no directory given");
  // A non-empty string from check_bench_shape names what is wrong with the shape. It runs after
  // all arguments are read, so for a repeated option the last value counts.
  if (std::string problem = corveld::tools::check_bench_shape(shape); !problem.empty())
    return fail(problem);
  // The thread count is checked here, because it is not part of the shape.
  if (threads < 1 || threads > 256) return fail("--threads must be 1 to 256");

  namespace fs = std::filesystem;
  const fs::path target(directory);
  const fs::path partial(directory + ".partial");
  try {
    // Inside the try, because filesystem calls throw on failure.
    if (fs::exists(target)) return fail(directory + " exists already");
    // On a path that does not exist, remove_all removes nothing and throws nothing.
    fs::remove_all(partial);  // what an interrupted run left behind
    auto start = std::chrono::steady_clock::now();
    auto summary = corveld::tools::write_bench_image(partial, shape, threads);
    // Runs only when writing returned normally. If writing throws, the .partial directory stays,
    // and the next run removes it above.
    fs::rename(partial, target);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%s: %ld files searched (%ld code 100, %ld code 700, %ld code 800 programs), "
        "%ld in ZYQ subvolumes, %ld libraries, %ld DLLs; %.1f s\n",
        directory.c_str(), summary.files, summary.programs100, summary.programs700,
        summary.programs800, summary.zyqFiles, summary.libraries, summary.dlls, seconds);
  } catch (const std::exception& error) {
    // Exit status 1: the command line was valid, but creating or writing the image failed.
    std::fprintf(stderr, "mkbench: %s\n", error.what());
    return 1;
  }
  return 0;
}
