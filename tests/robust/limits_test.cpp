// Runs under limits that leave the read-ahead no room: too little address
// space or too few tasks for a worker's thread, too few descriptors for a
// worker. A run that asks for workers then gives the report a run without
// them gives, with the same status.
#include <gtest/gtest.h>

#include <string>

#include "tests/robust/robust_support.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld::testing {
namespace {

// A few subvolumes of programs, so that a search walks from one into the
// next while workers would be reading ahead.
void write_image(const tools::ImageWriter& image) {
  image.conf("node = \\SYS1\nnumber = 1\n");
  image.file("$ZRN1.LIB.GOOD", 100, tools::make_file100({}));
  for (int sub = 0; sub < 4; ++sub) {
    for (int i = 0; i < 6; ++i) {
      image.file("$SYSTEM.SUB" + std::to_string(sub) + ".P" + std::to_string(i), 100,
                 tools::make_file100({.libName = tools::internal_local_name("$ZRN1.LIB.GOOD")}));
    }
  }
}

CommandResult run_limited(const std::string& limit, const tools::ImageWriter& image,
                          const std::string& jobs) {
  const std::string run = limit + "; exec " + shell_quote(CORVELD_BINARY) + " --system " +
                          shell_quote(image.root().string()) + " --jobs " + jobs + " '$*.*.*'";
  return run_command("sh -c " + shell_quote(run));
}

struct Limit {
  const char* name;
  const char* shell;  // sets the limit
  const char* jobs;   // asked for
  int status;         // of the run of one job
};

TEST(ReadAheadLimitsTest, NoRoomForWorkersGivesTheReportOfOneJob) {
  if (kUnderSanitizer) {
    // The sanitizers reserve more address space and descriptors than these
    // limits leave.
    GTEST_SKIP() << "the sanitizer runtime cannot work under these limits";
  }
  TempDir dir;
  const tools::ImageWriter image(dir.path() / "image");
  write_image(image);
  const Limit limits[] = {
      // No thread's stack fits (or only a few do): std::thread throws.
      {"address space", "ulimit -v 24000", "8", 0},
      // Too few descriptors for a worker: none starts (and the run itself
      // cannot list every directory).
      {"descriptors", "ulimit -n 7", "2", 4},
  };
  for (const Limit& limit : limits) {
    const CommandResult alone = run_limited(limit.shell, image, "1");
    const CommandResult workers = run_limited(limit.shell, image, limit.jobs);
    EXPECT_EQ(alone.status, limit.status) << limit.name << alone.err;
    EXPECT_EQ(workers.status, alone.status) << limit.name << workers.err;
    EXPECT_EQ(workers.out, alone.out) << limit.name;
    EXPECT_EQ(workers.err, alone.err) << limit.name;
  }
}

}  // namespace
}  // namespace corveld::testing
