// The scan with --dlls: the block that closes the text report, and that a
// run without it reads and writes exactly what it did before, call for call.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "guardian/system.h"
#include "report/action.h"
#include "tests/report/run_corveld.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld {
namespace {

namespace fs = std::filesystem;
using tools::Bytes;
using tools::DynamicShape;

Bytes native(bool executable, DynamicShape dynamic, std::string library = {}) {
  tools::NativeShape shape;
  shape.executable = executable;
  shape.libName = std::move(library);
  shape.dynamic = std::move(dynamic);
  return tools::make_file800(shape);
}

std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The programs of $DATA.PROGS, and, with dlls, what they need: a DLL found
// in $SYSTEM.ZDLL that needs one that is no DLL, one found through a
// program's own list, one in the OSS tree, one missing.
void write_image(const fs::path& root, bool dlls) {
  tools::ImageWriter image(root);
  image.conf("node = \\SYS1\nnumber = 1\n");
  image.file("$ZRN1.LIB.MYLIB", 100, tools::make_file100({}));
  image.file("$DATA.PROGS.MAIN", 800,
             native(true, {.needs = {"libok", "libown", "libgone"}, .runpath = "/G/apps/mydlls"},
                    "$ZRN1.LIB.MYLIB"));
  image.file("$DATA.PROGS.SECOND", 800, native(true, {.needs = {"libok", "libc.so"}}));
  image.file("$DATA.PROGS.THIRD", 800, native(true, {.needs = {"libgone", "libc.so"}}));
  image.file("$DATA.PROGS.OLD", 100, tools::make_file100({}));
  if (!dlls) return;
  image.file("$SYSTEM.ZDLL.LIBOK", 800, native(false, {.needs = {"libnodll"}}));
  image.file("$SYSTEM.ZDLL.LIBNODLL", 100, tools::make_file100({}));
  image.file("$APPS.MYDLLS.LIBOWN", 800, native(false, {}));
  tools::write_host_file(root / "usr/lib/libc.so", text_of(native(false, {})));
}

class DllScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_image(dir_.path() / "with", true);
    write_image(dir_.path() / "without", false);
  }
  void TearDown() override {
    set_dll_resolution(false);
    set_dll_tree(std::nullopt);
  }

  struct Run {
    std::string report;
    guardian::HostCounters counters;
  };
  Run run(const std::string& image, bool dlls) {
    set_dll_resolution(dlls);
    Run result;
    result.report = testing::run_corveld(dir_.path() / image, {"$data.*.*"}, dir_.path() / "out");
    result.counters = guardian::host_counters();
    set_dll_resolution(false);
    return result;
  }

  testing::TempDir dir_;
};

bool operator==(const guardian::HostCounters& a, const guardian::HostCounters& b) {
  return a.directoryListings == b.directoryListings && a.hostOpens == b.hostOpens &&
         a.hostCloses == b.hostCloses && a.hostReads == b.hostReads && a.fileOpens == b.fileOpens &&
         a.fileCloses == b.fileCloses && a.searchStarts == b.searchStarts &&
         a.openFiles == b.openFiles;
}

// Without the option the DLLs are not even looked at: the same report and
// the same calls as over an image without them. With it, the report is the
// same up to the statistics and the block follows.
TEST_F(DllScanTest, WithoutTheOptionNothingIsReadOrWritten) {
  const Run plain = run("with", false);
  const Run noDlls = run("without", false);
  EXPECT_EQ(plain.report, noDlls.report);
  EXPECT_TRUE(plain.counters == noDlls.counters);

  const Run resolved = run("with", true);
  ASSERT_TRUE(resolved.report.starts_with(plain.report));
  EXPECT_GT(resolved.counters.fileOpens, plain.counters.fileOpens);
  EXPECT_EQ(resolved.counters.openFiles, 0);
  EXPECT_EQ(resolved.report.substr(plain.report.size()),
            "\n"
            "Native programs with DLLs resolved: 3\n"
            "Programs with every DLL found:      0\n"
            "DLL files read:                     4\n"
            "\n"
            "libgone\n"
            "  * WARNING   DLL not found, needed by 2 programs\n"
            "    $DATA.PROGS.MAIN\n"
            "    $DATA.PROGS.THIRD\n"
            "\n"
            "$SYSTEM.ZDLL.LIBNODLL\n"
            "  * WARNING   File is not a DLL, needed by 2 programs\n"
            "    $DATA.PROGS.MAIN\n"
            "    $DATA.PROGS.SECOND\n");
}

// Each distinct DLL file is opened once, however many programs need it,
// and no program more than once.
TEST_F(DllScanTest, EachDllFileIsOpenedOnce) {
  const Run plain = run("with", false);
  const Run resolved = run("with", true);
  // A program is opened once for its inspector and its DLLs; LIBOK,
  // LIBNODLL, LIBOWN and libc.so once each.
  EXPECT_EQ(resolved.counters.fileOpens - plain.counters.fileOpens, 4);
  EXPECT_EQ(resolved.counters.openFiles, 0);
}

// --explain says of each DLL not found where its search looked, in order,
// whether the image holds each directory, and when it holds no OSS tree.
TEST_F(DllScanTest, ExplainNamesEveryDirectorySearched) {
  const auto explained = [&](const std::string& image) {
    return testing::run_command(std::string(CORVELD_BINARY) + " --system " +
                                testing::shell_quote((dir_.path() / image).string()) +
                                " --dlls --explain '$data.*.*' 2>&1 >/dev/null")
        .out;
  };
  EXPECT_EQ(explained("with"),
            "DLL libgone not found: searched /G/apps/mydlls, /lib (absent), /usr/lib, "
            "/usr/local/lib (absent), /G/system/zdll\n"
            "DLL libgone not found: searched /lib (absent), /usr/lib, /usr/local/lib (absent), "
            "/G/system/zdll\n");
  EXPECT_NE(explained("without").find(
                "DLL libok not found: searched /G/apps/mydlls (absent), /lib (absent), "
                "/usr/lib (absent), /usr/local/lib (absent), /G/system/zdll (absent); the "
                "image holds no OSS tree (/lib, /usr/lib, /usr/local/lib)\n"),
            std::string::npos);
}

// --dlls-tree closes the report with one program's tree: each need under
// what needs it, with the file found or why not.
TEST_F(DllScanTest, TheTreeOfOneProgram) {
  set_dll_tree("$data.progs.main");
  const Run withTree = run("with", true);
  set_dll_tree(std::nullopt);
  const Run resolved = run("with", true);
  ASSERT_TRUE(withTree.report.starts_with(resolved.report));
  EXPECT_EQ(withTree.report.substr(resolved.report.size()),
            "\n"
            "DLL tree of $DATA.PROGS.MAIN\n"
            "  libok => $SYSTEM.ZDLL.LIBOK\n"
            "    libnodll => $SYSTEM.ZDLL.LIBNODLL: not a DLL\n"
            "  libown => $APPS.MYDLLS.LIBOWN\n"
            "  libgone => not found\n");
  set_dll_tree("$data.progs.old");
  EXPECT_TRUE(run("with", true)
                  .report.ends_with(
                      "\nDLL tree of $DATA.PROGS.OLD: no native program of that name was read\n"));
  set_dll_tree(std::nullopt);
}

}  // namespace
}  // namespace corveld
