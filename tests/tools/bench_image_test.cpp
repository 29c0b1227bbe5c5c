// The benchmark image generator: the same shape writes the same tree whatever
// the number of threads, the summary counts what was written, and a shape it
// cannot write is refused with a reason.
#include "tools/lib/bench_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "guardian/system.h"
#include "objinfo/dynamic.h"
#include "tests/support/test_support.h"

namespace corveld::tools {
namespace {

namespace fs = std::filesystem;

// Every file of a tree by its path below root, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = testing::read_file(entry.path());
    }
  }
  return files;
}

BenchShape small_shape() {
  BenchShape shape;
  shape.volumes = 3;
  shape.subvolumes = 4;
  shape.files = 25;
  shape.zyqSubvolumes = 2;
  shape.libraries = 30;
  shape.librarySubvolumes = 7;
  shape.seed = 42;
  return shape;
}

TEST(BenchImageTest, SameShapeSameTreeWhateverTheThreads) {
  testing::TempDir dir;
  const BenchShape shape = small_shape();
  const BenchSummary one = write_bench_image(dir.path() / "one", shape, 1);
  const BenchSummary three = write_bench_image(dir.path() / "three", shape, 3);
  const auto files = tree(dir.path() / "one");
  EXPECT_EQ(files, tree(dir.path() / "three"));

  BenchShape other = shape;
  other.seed = 43;
  write_bench_image(dir.path() / "other", other, 1);
  EXPECT_NE(files, tree(dir.path() / "other"));

  // The summary counts what is on disk: the searched files (data volumes and
  // libraries), the programs among them by code, and the ZYQ files apart.
  long searched = 0, zyq = 0, byCode[3] = {0, 0, 0};
  for (const auto& [path, bytes] : files) {
    if (path.rfind("G/", 0) != 0) continue;  // system.conf, the other node
    (path.find("/zyq") != std::string::npos ? zyq : searched) += 1;
    if (path.find("/zyq") != std::string::npos) continue;
    for (int c = 0; c < 3; ++c) {
      const std::string label = std::string(",") + (c == 0 ? "100" : c == 1 ? "700" : "800");
      if (path.size() > label.size() &&
          path.compare(path.size() - label.size(), label.size(), label) == 0) {
        ++byCode[c];
      }
    }
  }
  EXPECT_EQ(one.files, searched);
  EXPECT_EQ(one.zyqFiles, zyq);
  EXPECT_EQ(one.programs100, byCode[0]);
  EXPECT_EQ(one.programs700, byCode[1]);
  EXPECT_EQ(one.programs800, byCode[2]);
  EXPECT_EQ(one.libraries, shape.libraries);
  EXPECT_EQ(one.files, three.files);
  EXPECT_EQ(searched, shape.volumes * shape.subvolumes * shape.files + shape.libraries);
}

TEST(BenchImageTest, ShapesItCannotWriteAreRefused) {
  struct Case {
    const char* label;
    void (*change)(BenchShape&);
  };
  const Case cases[] = {
      {"no volume", [](BenchShape& s) { s.volumes = 0; }},
      {"programs over 100 percent", [](BenchShape& s) { s.percent800 = 90; }},
      {"library shares over 100 percent", [](BenchShape& s) { s.percentMissing = 95; }},
      {"a negative share", [](BenchShape& s) { s.percentRemote = -1; }},
      {"no library", [](BenchShape& s) { s.libraries = 0; }},
      {"an os that is no version", [](BenchShape& s) { s.os = "linux"; }},
  };
  EXPECT_EQ(check_bench_shape(BenchShape{}), "");
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BenchShape shape;
    c.change(shape);
    EXPECT_NE(check_bench_shape(shape), "");
    EXPECT_THROW(write_bench_image(dir.path() / "image", shape), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.path() / "image"));
  }
}

// With DLLs, each code 800 program needs 5 to 20 of them (one variant in 32
// also one that does not exist), and each DLL only DLLs before it.
TEST(BenchImageTest, DllsFormAGraphWithoutCycles) {
  testing::TempDir dir;
  BenchShape shape = small_shape();
  shape.dlls = 40;
  const BenchSummary summary = write_bench_image(dir.path() / "image", shape, 2);
  EXPECT_EQ(summary.dlls, 40);
  ASSERT_TRUE(guardian::attach_system((dir.path() / "image").string()).ok);
  for (int i = 0; i < shape.dlls; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "$SYSTEM.ZDLL.DLL%05d", i);
    const objinfo::DynamicList list = objinfo::read_dynamic_list(name);
    ASSERT_EQ(list.status, objinfo::DynamicStatus::kRead) << name;
    for (const std::string& need : list.needs) EXPECT_LT(std::stoi(need.substr(3)), i) << name;
  }
  long programs = 0;
  for (const auto& [path, bytes] : tree(dir.path() / "image")) {
    if (!path.ends_with(",800") || !path.starts_with("G/data")) continue;
    const std::string guardianName =
        "$DATA0" + path.substr(7, 1) + "." + path.substr(9, 5) + "." + path.substr(15, 8);
    const objinfo::DynamicList list = objinfo::read_dynamic_list(guardianName);
    if (list.status != objinfo::DynamicStatus::kRead || list.elfType == objinfo::kElfTypeShared) {
      continue;
    }
    ++programs;
    const auto real = std::count_if(list.needs.begin(), list.needs.end(),
                                    [](const std::string& n) { return n != "DLLGONE"; });
    EXPECT_GE(real, 5) << guardianName;
    EXPECT_LE(real, 20) << guardianName;
  }
  EXPECT_GT(programs, 0);
}

}  // namespace
}  // namespace corveld::tools
