// Runs under limits that leave the read-ahead no room: too little address
// space or too few tasks for a worker's thread, too few descriptors for a
// worker. A run that asks for workers then gives the report a run without
// them gives, with the same status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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

// Many programs bound to one library (hard links to one file, so that the
// image is quick to write): the documents take far more memory than the
// scan and its text report.
void write_many_programs(const tools::ImageWriter& image, int count) {
  image.conf("node = \\SYS1\nnumber = 1\n");
  image.file("$ZRN1.LIB.GOOD", 100, tools::make_file100({}));
  const std::filesystem::path first =
      image.file("$SYSTEM.MANY.P0", 100,
                 tools::make_file100({.libName = tools::internal_local_name("$ZRN1.LIB.GOOD")}));
  for (int i = 1; i < count; ++i) {
    const std::filesystem::path name = first.parent_path() / ("p" + std::to_string(i) + ",100");
    ASSERT_EQ(::link(first.c_str(), name.c_str()), 0) << name;
  }
}

// The smallest address space, in KiB, in which the run gives the text report
// it gives without a limit (found by halving; one run's need is nearly the
// next one's).
long smallest_limit_for(const tools::ImageWriter& image, const std::string& expected) {
  long fails = 4096;
  long works = 256 * 1024;
  while (works - fails > 512) {
    const long middle = (fails + works) / 2;
    const CommandResult run = run_limited("ulimit -v " + std::to_string(middle), image, "1");
    (run.status == 0 && run.out == expected ? works : fails) = middle;
  }
  return works;
}

// A writer that cannot allocate: its document is not put in place (the
// earlier one kept, no temporary left), one line names it, the text report
// is whole and the run ends as incomplete. Below what the scan itself
// needs, the run stops with one message, never an abort.
TEST(WriterLimitsTest, DocumentWithoutMemoryIsLeftOutAndTheRunGoesOn) {
  if (kUnderSanitizer) {
    GTEST_SKIP() << "the sanitizer runtime cannot work under these limits";
  }
  TempDir dir;
  const tools::ImageWriter image(dir.path() / "image");
  write_many_programs(image, 20000);
  const CommandResult free = run_limited("true", image, "1");
  ASSERT_EQ(free.status, 0) << free.err;
  const long scan = smallest_limit_for(image, free.out);
  const std::filesystem::path earlier = dir.path() / "report";
  struct Case {
    std::string format;
    bool toFile;  // else where the report goes, in place of the text
    long limit;
    int status;
    std::string err;  // @ stands for the document's path
  };
  const std::string lost =
      "corveld: @ was not written: Cannot allocate memory; an earlier file of that name is left "
      "as it was\n";
  const Case cases[] = {
      {"html", true, scan + 1000, 4, lost},
      {"cyclonedx", true, scan + 1000, 4, lost},
      {"dot", true, scan + 1000, 4, lost},
      // In place of the text report: what went out stays, and is told.
      {"cyclonedx", false, scan + 1000, 4,
       "corveld: standard output did not take the whole report: out of memory\n"},
      {"html", true, scan - 1000, 1, "corveld: out of memory; the run stopped before its end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " in " + std::to_string(c.limit) + " KiB");
    tools::write_host_file(earlier, "earlier\n");
    const std::string run = "ulimit -v " + std::to_string(c.limit) + "; exec " +
                            shell_quote(CORVELD_BINARY) + " --system " +
                            shell_quote(image.root().string()) + " --jobs 1 --format " + c.format +
                            (c.toFile ? "=" + shell_quote(earlier.string()) : "") + " '$*.*.*'";
    const CommandResult result = run_command("sh -c " + shell_quote(run));
    std::string err = c.err;
    if (const auto at = err.find('@'); at != std::string::npos) {
      err.replace(at, 1, earlier.string());
    }
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.err, err);
    if (c.status == 4 && c.toFile) {
      EXPECT_TRUE(result.out == free.out) << "the text report is not whole";
    }
    EXPECT_EQ(read_file(earlier), "earlier\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2)
        << "a temporary was left";
  }
}

}  // namespace
}  // namespace corveld::testing
