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
  std::string problem;                        // the message after the file's path
};

TEST(SystemConfFileTest, RefusedWithOneMessageNeverWaitingNorReadingWithoutEnd) {
  const ConfCase cases[] = {
      {"directory", [](const fs::path& conf) { fs::create_directory(conf); }, "not a regular file"},
      {"dangling_link", [](const fs::path& conf) { fs::create_symlink("missing.conf", conf); },
       "a symbolic link to nothing (its target does not exist)"},
      {"oversized",
       [](const fs::path& conf) { tools::write_host_file(conf, std::string(100000, '#')); },
       "cannot read: File too large"},
      {"fifo", [](const fs::path& conf) { ASSERT_EQ(mkfifo(conf.c_str(), 0600), 0); },
       "not a regular file"},
      {"device", [](const fs::path& conf) { fs::create_symlink("/dev/zero", conf); },
       "not a regular file"},
  };
  for (const ConfCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    tools::ImageWriter image(dir.path() / "image");
    const fs::path conf = image.root() / "system.conf";
    c.make(conf);
    const ChildRun run = run_corveld_child(image.root(), {"x"}, std::chrono::seconds(20));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "corveld: " + conf.string() + ": " + c.problem + "\n");
  }
}

}  // namespace
}  // namespace corveld::testing
