// The benchmark image generator: the same spec writes the same tree whatever
// the number of threads, the summary counts what was written, and a spec it
// cannot write is refused with a reason.
#include "tools/lib/bench_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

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

BenchSpec small_spec() {
  BenchSpec spec;
  spec.volumes = 3;
  spec.subvolumes = 4;
  spec.files = 25;
  spec.zyqSubvolumes = 2;
  spec.libraries = 30;
  spec.librarySubvolumes = 7;
  spec.seed = 42;
  return spec;
}

TEST(BenchImageTest, SameSpecSameTreeWhateverTheThreads) {
  testing::TempDir dir;
  const BenchSpec spec = small_spec();
  const BenchSummary one = write_bench_image(dir.path() / "one", spec, 1);
  const BenchSummary three = write_bench_image(dir.path() / "three", spec, 3);
  const auto files = tree(dir.path() / "one");
  EXPECT_EQ(files, tree(dir.path() / "three"));

  BenchSpec other = spec;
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
  EXPECT_EQ(one.libraries, spec.libraries);
  EXPECT_EQ(one.files, three.files);
  EXPECT_EQ(searched, spec.volumes * spec.subvolumes * spec.files + spec.libraries);
}

TEST(BenchImageTest, SpecsItCannotWriteAreRefused) {
  struct Case {
    const char* label;
    void (*change)(BenchSpec&);
  };
  const Case cases[] = {
      {"no volume", [](BenchSpec& s) { s.volumes = 0; }},
      {"programs over 100 percent", [](BenchSpec& s) { s.percent800 = 90; }},
      {"library shares over 100 percent", [](BenchSpec& s) { s.percentMissing = 95; }},
      {"a negative share", [](BenchSpec& s) { s.percentRemote = -1; }},
      {"no library", [](BenchSpec& s) { s.libraries = 0; }},
      {"an os that is no version", [](BenchSpec& s) { s.os = "linux"; }},
  };
  EXPECT_EQ(check_bench_spec(BenchSpec{}), "");
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BenchSpec spec;
    c.change(spec);
    EXPECT_NE(check_bench_spec(spec), "");
    EXPECT_THROW(write_bench_image(dir.path() / "image", spec), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.path() / "image"));
  }
}

}  // namespace
}  // namespace corveld::tools
