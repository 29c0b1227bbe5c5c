// A system.conf that is no ordinary small text file: the launcher never waits
// on it, never reads without end, and refuses what it cannot use with one
// message and status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/robust/robust_support.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace corveld::testing {
namespace {

namespace fs = std::filesystem;

struct ConfCase {
  std::string name;
  std::function<void(const fs::path&)> make;  // makes IMAGE/system.conf
  bool refusedNow;  // refused with a message; for the others see the last test
};

const ConfCase kConfCases[] = {
    {"directory", [](const fs::path& conf) { fs::create_directory(conf); }, true},
    {"dangling_link", [](const fs::path& conf) { fs::create_symlink("missing.conf", conf); }, true},
    {"oversized",
     [](const fs::path& conf) { tools::write_host_file(conf, std::string(100000, '#')); }, true},
    {"fifo", [](const fs::path& conf) { ASSERT_EQ(mkfifo(conf.c_str(), 0600), 0); }, false},
    {"device", [](const fs::path& conf) { fs::create_symlink("/dev/zero", conf); }, false},
};

ChildRun run_with_conf(const ConfCase& c) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  c.make(image.root() / "system.conf");
  return run_corveld_child(image.root(), {"x"}, std::chrono::seconds(20));
}

TEST(SystemConfFileTest, NeverWaitsAndNeverReadsWithoutEnd) {
  for (const ConfCase& c : kConfCases) {
    const ChildRun run = run_with_conf(c);
    EXPECT_FALSE(run.timedOut) << c.name;
    if (!c.refusedNow) continue;
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_TRUE(run.err.starts_with("corveld: ") &&
                run.err.find("system.conf") != std::string::npos)
        << c.name << ": " << run.err;
  }
}

TEST(SystemConfFileTest, SpecialFileIsRefusedNotTakenAsMissing) {
  for (const ConfCase& c : kConfCases) {
    if (c.refusedNow) continue;
    const ChildRun run = run_with_conf(c);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.err.find("system.conf"), std::string::npos) << c.name << ": " << run.err;
  }
}

}  // namespace
}  // namespace corveld::testing
