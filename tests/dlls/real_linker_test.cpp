// Programs and DLLs made by a real compiler and linker (clang and ld.lld, for
// 32- and 64-bit targets of both byte orders): every need and search list
// the reader gives equals llvm-readelf's, and the resolver finds what the
// search rules say it must, each object with its own list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dlls/resolver.h"
#include "guardian/system.h"
#include "objinfo/dynamic.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace corveld::dlls {
namespace {

namespace fs = std::filesystem;
using testing::run_command;
using testing::shell_quote;

// Whether clang, ld.lld or llvm-readelf is missing; a run that must run
// every test (CORVELD_REQUIRE_ALL_TESTS) fails for it instead of skipping.
bool toolchain_missing() {
  const bool missing =
      run_command("command -v clang && command -v ld.lld && command -v llvm-readelf").status != 0;
  if (missing && std::getenv("CORVELD_REQUIRE_ALL_TESTS") != nullptr) {
    ADD_FAILURE() << "clang, ld.lld and llvm-readelf are needed: scripts/install-deps.sh";
  }
  return missing;
}

constexpr const char* kNoToolchain = "clang, ld.lld or llvm-readelf is not installed";

// What llvm-readelf --dynamic shows of a file: its needs in order and its
// search list, with the tag that holds it.
struct ReadelfView {
  std::vector<std::string> needs;
  std::string searchList;
  bool hasSearchList = false;
};

std::string bracketed(const std::string& line) {
  const auto open = line.find('[');
  const auto close = line.rfind(']');
  return line.substr(open + 1, close - open - 1);
}

ReadelfView readelf(const fs::path& file) {
  const auto result = run_command("llvm-readelf --dynamic " + shell_quote(file.string()));
  EXPECT_EQ(result.status, 0) << result.err;
  ReadelfView view;
  std::string rpath;
  bool hasRpath = false;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(NEEDED)") != std::string::npos) view.needs.push_back(bracketed(line));
    if (line.find("(RUNPATH)") != std::string::npos) {
      view.searchList = bracketed(line);
      view.hasSearchList = true;
    }
    if (line.find("(RPATH)") != std::string::npos) {
      rpath = bracketed(line);
      hasRpath = true;
    }
  }
  if (!view.hasSearchList && hasRpath) {
    view.searchList = rpath;
    view.hasSearchList = true;
  }
  return view;
}

struct Target {
  const char* triple;
  int elfClass;
  bool bigEndian;
};

// Builds, for one target: zliba (a DLL named as a Guardian file ID), libold.so
// (an old-style DT_RPATH, needing zliba), libb.so (DT_RUNPATH, needing zliba),
// libgone.so, and prog, which needs them all with its own run path.
class Toolchain {
 public:
  Toolchain(const fs::path& dir, const Target& target) : dir_(dir / target.triple) {
    fs::create_directories(dir_);
    write("lib.c", "int f(void) { return 1; }\n");
    write("prog.c", "void _start(void) {}\nvoid __start(void) {}\n");
    compile("lib.c", "lib.o", target, "-fPIC");
    compile("prog.c", "prog.o", target, "");
    link("-shared -soname zliba lib.o -o zliba");
    link("-shared -soname libgone.so lib.o -o libgone.so");
    link("-shared -soname libold.so lib.o zliba -rpath /G/data/dlls -o libold.so");
    link("-shared -soname libb.so lib.o zliba -rpath /usr/lib/none --enable-new-dtags -o libb.so");
    link(
        "prog.o libb.so zliba libgone.so libold.so -rpath /usr/lib:/G/data/dlls "
        "--enable-new-dtags -o prog");
  }
  fs::path operator[](const std::string& name) const { return dir_ / name; }
  bool ok() const { return ok_; }

 private:
  void write(const std::string& name, const std::string& text) const {
    tools::write_host_file(dir_ / name, text);
  }
  void compile(const char* source, const char* object, const Target& target, const char* flags) {
    run("clang --target=" + std::string(target.triple) + " -O1 " + flags + " -c " + source +
        " -o " + object);
  }
  void link(const std::string& arguments) { run("ld.lld " + arguments + " 2>/dev/null"); }
  void run(const std::string& command) {
    const auto result = run_command("cd " + shell_quote(dir_.string()) + " && " + command);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
    ok_ = ok_ && result.status == 0;
  }

  fs::path dir_;
  bool ok_ = true;
};

const std::vector<Target> kTargets = {
    {"mips-linux-gnu", 32, true},
    {"powerpc64-linux-gnu", 64, true},
    {"mipsel-linux-gnu", 32, false},
    {"x86_64-linux-gnu", 64, false},
};

TEST(RealLinker, EveryNeedAndSearchListEqualsReadelfs) {
  if (toolchain_missing()) GTEST_SKIP() << kNoToolchain;
  testing::TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\HOME\n");
  int files = 0;
  for (const Target& target : kTargets) {
    const Toolchain built(dir.path(), target);
    ASSERT_TRUE(built.ok());
    for (const char* name : {"zliba", "libold.so", "libb.so", "libgone.so", "prog"}) {
      SCOPED_TRACE(std::string(target.triple) + " " + name);
      const std::string guardianName = "$DATA.REAL.F" + std::to_string(++files);
      image.file(guardianName, 800, testing::read_file(built[name]));
      ASSERT_TRUE(guardian::attach_system(image.root().string()).ok);
      const objinfo::DynamicList list = objinfo::read_dynamic_list(guardianName);
      const ReadelfView expected = readelf(built[name]);
      if (std::string_view(name) == "prog") {
        EXPECT_EQ(expected.needs.size(), 4U);
      }
      EXPECT_EQ(list.status, objinfo::DynamicStatus::kRead) << list.problem;
      EXPECT_EQ(list.elfClass, target.elfClass);
      EXPECT_EQ(list.needs, expected.needs);
      EXPECT_EQ(list.searchList, expected.searchList);
      EXPECT_EQ(list.hasSearchList, expected.hasSearchList);
    }
  }
}

// The big-endian targets as the two systems: TNS/R with code 700 and 32
// bits, TNS/E with code 800 and 64 bits. zliba lies both in $SYSTEM.ZDLL
// and in $DATA.DLLS: the program and libold.so find the second through their
// own lists, libb.so the first through the defaults.
TEST(RealLinker, ResolutionFollowsEachObjectsOwnList) {
  if (toolchain_missing()) GTEST_SKIP() << kNoToolchain;
  struct System {
    Target target;
    const char* os;
    int code;
  };
  for (const System& system :
       {System{kTargets[0], "G06.32", 700}, System{kTargets[1], "H06.25", 800}}) {
    SCOPED_TRACE(system.target.triple);
    testing::TempDir dir;
    const Toolchain built(dir.path(), system.target);
    ASSERT_TRUE(built.ok());
    tools::ImageWriter image(dir.path() / "image");
    image.conf("node = \\HOME\nos = " + std::string(system.os) + "\n");
    image.file("$SYSTEM.ZDLL.ZLIBA", system.code, testing::read_file(built["zliba"]));
    image.file("$DATA.DLLS.ZLIBA", system.code, testing::read_file(built["zliba"]));
    image.file("$DATA.PROGS.PROG", system.code, testing::read_file(built["prog"]));
    tools::write_host_file(image.root() / "usr/lib/libb.so", testing::read_file(built["libb.so"]));
    tools::write_host_file(image.root() / "lib/libold.so", testing::read_file(built["libold.so"]));
    ASSERT_TRUE(guardian::attach_system(image.root().string()).ok);

    Resolver resolver(SystemKind{system.target.elfClass, static_cast<INT>(system.code)});
    const ProgramDlls program = resolver.resolve_program("$DATA.PROGS.PROG");
    std::map<std::string, std::string> found;
    for (const Need& need : program.needs) {
      found[need.name] = std::string(status_word(need.status)) +
                         (need.dll == kNoDll ? "" : " " + resolver.dll(need.dll).name);
    }
    EXPECT_EQ(found, (std::map<std::string, std::string>{
                         {"libb.so", "found /usr/lib/libb.so"},
                         {"zliba", "found \\HOME.$DATA.DLLS.ZLIBA"},
                         {"libgone.so", "missing"},
                         {"libold.so", "found /lib/libold.so"},
                     }));
    for (const Need& need : program.needs) {
      if (need.name == "libb.so" || need.name == "libold.so") {
        const Need& inner = resolver.dll(need.dll).needs.at(0);
        EXPECT_EQ(resolver.dll(inner.dll).name,
                  need.name == "libb.so" ? "\\HOME.$SYSTEM.ZDLL.ZLIBA" : "\\HOME.$DATA.DLLS.ZLIBA");
      }
    }
    EXPECT_FALSE(program.complete);
    EXPECT_EQ(resolver.files_read(), 4U);
  }
}

}  // namespace
}  // namespace corveld::dlls
