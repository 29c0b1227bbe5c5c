// Files: open by name, positioned reads, file information, host errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "guardian/guardian.h"
#include "guardian/host.h"
#include "guardian/hostio.h"
#include "guardian/system.h"
#include "guardian/testing/testing_host.h"
#include "tests/guardian/fixture.h"

namespace guardian::test {
namespace {

using testhost::HostOp;

// Each test starts from four files: TACL, 603 bytes (600 x then "end") with code 100; an empty
// file with code 0; the temporary file #1234 with code 101; and a file on node \PROD. attach()
// comes last, so the image holds all four when it is attached.
class FilesTest : public ImageTest {
 protected:
  void SetUp() override {
    image.file("$SYSTEM.SYSTEM.TACL", 100, std::string(600, 'x') + "end");
    image.file("$DATA.SUB.EMPTY", 0);
    image.file("$DATA.#1234", 101, "temp\n");
    image.file("\\PROD.$ZRN1.LIBS.MYLIB", 100, "lib");
    attach();
  }
};

// The short name "tacl" reaches SetUp's TACL file, as its bytes show. Of its 603 bytes, the first
// read gives 512 and the second 91, with "end" at offset 88 of the block. The third read reports
// end of file with count 0, and the file's last error keeps that end of file.
TEST_F(FilesTest, ReadsContinueWhereTheLastEndedUntilEndOfFile) {
  INT fnum = -1;
  ASSERT_EQ(FILE_OPEN_("tacl", fnum, kAccessReadOnly), 0);
  EXPECT_GE(fnum, 0);
  std::array<char, 512> block{};
  INT count = -1;
  EXPECT_EQ(READX(fnum, block, &count), 0);
  EXPECT_EQ(count, 512);
  EXPECT_EQ(READX(fnum, block, &count), 0);
  EXPECT_EQ(count, 91);
  EXPECT_EQ(std::string(block.data() + 88, 3), "end");
  EXPECT_EQ(READX(fnum, block, &count), err::kEndOfFile);
  EXPECT_EQ(count, 0);
  INT lastError = -1;
  TypeInfo info{};
  ASSERT_EQ(FILE_GETINFO_(fnum, &lastError, &info), 0);
  EXPECT_EQ(lastError, err::kEndOfFile);
  // The last field of TypeInfo is the file code, 100 as written in SetUp.
  EXPECT_EQ(info, (TypeInfo{3, 0, 0, 0, 100}));

  // Positioning to 598 leaves five bytes, "xxend". A negative position is refused, while one past
  // the end is accepted and the next read meets end of file.
  EXPECT_EQ(FILE_SETPOSITION_(fnum, 598), 0);
  EXPECT_EQ(READX(fnum, block, &count), 0);
  EXPECT_EQ(std::string(block.data(), static_cast<std::size_t>(count)), "xxend");
  EXPECT_EQ(FILE_SETPOSITION_(fnum, -1), err::kBadParameter);
  EXPECT_EQ(FILE_SETPOSITION_(fnum, 5000), 0);
  EXPECT_EQ(READX(fnum, block, &count), err::kEndOfFile);

  // A closed number is invalid for close, read and info alike. The counters then show no file
  // open, with each host open matched by a close.
  EXPECT_EQ(FILE_CLOSE_(fnum), 0);
  EXPECT_EQ(FILE_CLOSE_(fnum), err::kInvalidFileNumber);
  EXPECT_EQ(READX(fnum, block, &count), err::kInvalidFileNumber);
  EXPECT_EQ(FILE_GETINFO_(fnum, &lastError), err::kInvalidFileNumber);
  EXPECT_EQ(host_counters().openFiles, 0);
  EXPECT_EQ(host_counters().hostOpens, host_counters().hostCloses);
}

// Each name is tried both by FILE_GETINFOBYNAME_ and by FILE_OPEN_, and the two must agree on the
// error and, on success, on the type information. Names match without regard to case. A wildcard
// or a trailing space makes an invalid name, a missing subvolume reports a missing file, and an
// unknown volume or node reports a missing volume.
TEST_F(FilesTest, OpenAndInfoByName) {
  struct Case {
    std::string_view name;
    INT error;
    TypeInfo info;
  };
  const Case cases[] = {
      {"\\SYS1.$SYSTEM.SYSTEM.TACL", 0, {3, 0, 0, 0, 100}},
      {"$system.system.tacl", 0, {3, 0, 0, 0, 100}},
      {"$DATA.SUB.EMPTY", 0, {3, 0, 0, 0, 0}},
      {"$DATA.#1234", 0, {3, 0, 0, 0, 101}},
      {"\\PROD.$ZRN1.LIBS.MYLIB", 0, {3, 0, 0, 0, 100}},
      {"$SYSTEM.SYSTEM.NOFILE", err::kNoSuchFile, {}},
      {"$SYSTEM.NOSUB.TACL", err::kNoSuchFile, {}},
      {"$DATA.#9999", err::kNoSuchFile, {}},
      {"$NOVOL.SYSTEM.TACL", err::kNoSuchVolume, {}},
      {"\\NOWHERE.$SYSTEM.SYSTEM.TACL", err::kNoSuchVolume, {}},
      {"\\PROD.$ZRN1.LIBS.NOLIB", err::kNoSuchFile, {}},
      {"$DATA.SUB", err::kIsDirectory, {}},
      {"$SYSTEM.SYSTEM.T*", err::kInvalidName, {}},
      {"$SYSTEM.SYSTEM.TACL ", err::kInvalidName, {}},
      // A node or a volume alone: no file, and no subvolume to look in.
      {"\\SYS1", err::kNoSuchVolume, {}},
      {"\\PROD", err::kNoSuchVolume, {}},
      {"\\SYS1.$DATA", err::kIsDirectory, {}},
      {"$DATA", err::kIsDirectory, {}},
      {"\\PROD.$ZRN1", err::kIsDirectory, {}},
      {"$NOVOL", err::kNoSuchVolume, {}},
  };
  for (const Case& c : cases) {
    TypeInfo info{};
    EXPECT_EQ(FILE_GETINFOBYNAME_(c.name, &info), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(info, c.info) << c.name;
    }
    INT fnum = -1;
    EXPECT_EQ(FILE_OPEN_(c.name, fnum, kAccessReadOnly), c.error) << c.name;
    if (c.error == 0) {
      ASSERT_EQ(FILE_GETINFO_(fnum, nullptr, &info), 0);
      EXPECT_EQ(info, c.info) << c.name;
      EXPECT_EQ(FILE_CLOSE_(fnum), 0);
    } else {
      // A failed open leaves fnum at -1.
      EXPECT_EQ(fnum, -1) << c.name;
    }
  }
  // An access other than read-write, read-only or write-only is refused.
  for (const INT access : {INT{-1}, INT{3}}) {
    // fnum starts at 7, so the check shows that a refused open sets it to -1 rather than leaving
    // it as it was.
    INT fnum = 7;
    EXPECT_EQ(FILE_OPEN_("$system.system.tacl", fnum, access), err::kBadParameter) << access;
    EXPECT_EQ(fnum, -1) << access;
  }
  EXPECT_EQ(host_counters().openFiles, 0);
}

// The table is checked twice: first directly against error_from_errno, then by making the
// recording host fail an open of the TACL file's host path with each errno, which must reach
// FILE_OPEN_'s result as the same Guardian error. The zero entry is skipped in the second pass
// because it is no failure.
TEST_F(FilesTest, HostErrorsBecomeGuardianErrors) {
  const std::pair<int, INT> cases[] = {
      {EACCES, 48}, {EPERM, 48},   {ENOENT, 11}, {ENOTDIR, 11}, {EISDIR, 2},  {ENAMETOOLONG, 13},
      {ELOOP, 13},  {EMFILE, 34},  {ENFILE, 34}, {ENOSPC, 43},  {EDQUOT, 43}, {EFBIG, 45},
      {EIO, 66},    {EINVAL, 590}, {EBUSY, 66},  {0, 0},
  };
  for (const auto& [error, expected] : cases) {
    EXPECT_EQ(detail::error_from_errno(error), expected) << "errno " << error;
  }
  // And through the seam, on each kind of call.
  for (const auto& [error, expected] : cases) {
    if (error == 0) continue;
    // The host and the ScopedHost live inside the loop body, so each errno gets a fresh host and
    // the failure set for one errno does not carry over to the next.
    testhost::RecordingHost host;
    testhost::ScopedHost use(host);
    host.fail(HostOp::kOpen, "/tacl,100", error);
    INT fnum = -1;
    EXPECT_EQ(FILE_OPEN_("tacl", fnum, kAccessReadOnly), expected) << "errno " << error;
  }
  testhost::RecordingHost host;
  testhost::ScopedHost use(host);
  // A read failure leaves count at 0 and is kept as the file's last error.
  host.fail(HostOp::kRead, "/tacl,100", EIO);
  INT fnum = -1;
  ASSERT_EQ(FILE_OPEN_("tacl", fnum, kAccessReadOnly), 0);
  std::array<char, 16> buffer{};
  INT count = -1;
  EXPECT_EQ(READX(fnum, buffer, &count), err::kIoError);
  EXPECT_EQ(count, 0);
  INT lastError = 0;
  FILE_GETINFO_(fnum, &lastError);
  EXPECT_EQ(lastError, err::kIoError);
  FILE_CLOSE_(fnum);

  // Failing the listing of the subvolume's host directory makes both the open and the info lookup
  // of a file in it fail with kSecurity, so finding a file by name goes through that listing.
  host.fail(HostOp::kList, "/G/data/sub", EACCES);
  EXPECT_EQ(FILE_OPEN_("$DATA.SUB.EMPTY", fnum, kAccessReadOnly), err::kSecurity);
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.SUB.EMPTY"), err::kSecurity);
}

// A write on a file opened read-only is refused with kIsDirectory and never reaches the host. A
// read on a write-only file is refused the same way, and the file's host bytes stay as written.
TEST_F(FilesTest, InspectedFilesAreOpenedReadOnlyAndLeftAlone) {
  testhost::RecordingHost host;
  testhost::ScopedHost use(host);
  INT fnum = -1;
  ASSERT_EQ(FILE_OPEN_("tacl", fnum, kAccessReadOnly), 0);
  EXPECT_EQ(WRITEX(fnum, "never"), err::kIsDirectory);
  EXPECT_EQ(host.count(HostOp::kWrite), 0);
  FILE_CLOSE_(fnum);
  // Nor is a file opened for writing read.
  ASSERT_EQ(FILE_OPEN_("tacl", fnum, kAccessWriteOnly), 0);
  std::array<char, 16> head{};
  EXPECT_EQ(READX(fnum, head), err::kIsDirectory);
  EXPECT_EQ(host.count(HostOp::kRead), 0);
  FILE_CLOSE_(fnum);
  EXPECT_EQ(corveld::testing::read_file(image.host_path("$SYSTEM.SYSTEM.TACL", "100")),
            std::string(600, 'x') + "end");
}

// Opens two files, reusing fnum, and starts a search, then stops the process without closing any
// of them. The test of a process's end counts what this leaves behind.
void leave_files_open() {
  INT fnum = -1;
  FILE_OPEN_("tacl", fnum, kAccessReadOnly);
  FILE_OPEN_("$DATA.#1234", fnum, kAccessReadOnly);
  INT id = 0;
  FILENAME_FINDSTART_(id, "$*.*.*");
  PROCESS_STOP_();
}

// One READX transfers at most 32,767 bytes, however large its buffer.
TEST_F(FilesTest, AReadTransfersAtMost32767Bytes) {
  // The 40,000 bytes take two reads: 32,767, then 7,233.
  image.file("$DATA.SUB.LARGE", 100, std::string(40000, 'l'));
  attach();
  INT fnum = -1;
  ASSERT_EQ(FILE_OPEN_("$DATA.SUB.LARGE", fnum, kAccessReadOnly), 0);
  std::vector<char> buffer(40000);
  for (const INT expected : {INT{32767}, INT{40000 - 32767}}) {
    INT count = -1;
    EXPECT_EQ(READX(fnum, buffer, &count), 0);
    EXPECT_EQ(count, expected);
  }
  EXPECT_EQ(FILE_CLOSE_(fnum), 0);
}

// The OSS file is written before attach, so the by-path open below could find it; its refusal
// comes from the full table. Numbers run from 1 to 256, with the lowest free number given first:
// after closing 7 and 3, the next opens get 3, then 7. 0, -1 and 257 are not file numbers, and
// number 256 still reads.
TEST_F(FilesTest, AFileGetsTheLowestFreeNumberAndThe257thNone) {
  corveld::tools::write_host_file(image.root() / "usr/lib/libx.so", "oss bytes");
  attach();
  auto open = [](INT& fnum) {
    return FILE_OPEN_("\\SYS1.$SYSTEM.SYSTEM.TACL", fnum, kAccessReadOnly);
  };
  for (INT expected = 1; expected <= 256; ++expected) {
    INT fnum = -1;
    ASSERT_EQ(open(fnum), 0) << expected;
    ASSERT_EQ(fnum, expected);
  }
  INT fnum = -1;
  EXPECT_EQ(open(fnum), err::kTooManyOpen);
  EXPECT_EQ(fnum, -1);
  // A file of the OSS tree, by its path, neither.
  EXPECT_EQ(FILE_OPEN_("/usr/lib/libx.so", fnum, kAccessReadOnly, kOpenByPath), err::kTooManyOpen);
  EXPECT_EQ(fnum, -1);
  EXPECT_EQ(host_counters().openFiles, 256);

  ASSERT_EQ(FILE_CLOSE_(7), 0);
  ASSERT_EQ(FILE_CLOSE_(3), 0);
  EXPECT_EQ(FILE_CLOSE_(3), err::kInvalidFileNumber);
  for (INT expected : {INT{3}, INT{7}}) {
    ASSERT_EQ(open(fnum), 0);
    EXPECT_EQ(fnum, expected);
  }
  for (INT number : {INT{0}, INT{-1}, INT{257}}) {
    EXPECT_EQ(FILE_GETINFO_(number), err::kInvalidFileNumber) << number;
  }
  std::array<char, 3> head{};
  ASSERT_EQ(READX(256, head), 0);
  EXPECT_EQ(std::string_view(head.data(), head.size()), "xxx");
  for (INT number = 1; number <= 256; ++number) ASSERT_EQ(FILE_CLOSE_(number), 0) << number;
  EXPECT_EQ(host_counters().openFiles, 0);
  EXPECT_EQ(host_counters().hostOpens, host_counters().hostCloses);
}

TEST_F(FilesTest, TheEndOfAProcessClosesWhatItLeftOpen) {
  // run_process runs leave_files_open. When it ends normally, every file it opened is closed, host
  // opens again match closes, and its search is released.
  ProcessEnd end = run_process(leave_files_open);
  EXPECT_FALSE(end.abnormal);
  EXPECT_EQ(host_counters().openFiles, 0);
  EXPECT_EQ(host_counters().hostOpens, host_counters().hostCloses);
  EXPECT_EQ(host_counters().fileOpens, 2);
  EXPECT_EQ(host_counters().searchStarts, 1);
  // All 16 searches are free again.
  for (int i = 0; i < 16; ++i) {
    INT id = 0;
    ASSERT_EQ(FILENAME_FINDSTART_(id, "$*.*.*"), 0);
  }
}

// Paths of the Unix view: Guardian files under /G and /E/node/G, OSS files
// at their place under the image, never anything outside it, never waiting.
TEST_F(FilesTest, OpenByPathReadsTheUnixViewOfTheImageOnly) {
  // Sets up three things an open must not follow: a file outside the image, a symbolic link in the
  // image that points to it, and a FIFO, which a read-only open could block on.
  corveld::tools::write_host_file(image.root() / "usr/lib/libx.so", "oss bytes");
  corveld::tools::write_host_file(tmp.path() / "outside/secret", "host bytes");
  std::filesystem::create_symlink(tmp.path() / "outside/secret", image.root() / "usr/lib/out.so");
  ASSERT_EQ(::mkfifo((image.root() / "usr/lib/fifo").c_str(), 0600), 0);
  attach();
  struct Case {
    const char* path;
    INT error;
    const char* firstBytes;  // of a file that opens
  };
  // Under /G, names match without regard to case, and ".", "//" and ".." are resolved; ".." above
  // the root stays at the root, and a relative path starts there. OSS paths keep their case, so
  // LIBX.SO is missing. The outward link and the FIFO both open as missing files, and the outside
  // file cannot be reached by climbing.
  const std::vector<Case> cases = {
      {"/G/system/system/tacl", err::kOk, "xxx"},
      {"/G/SYSTEM/./system//TACL", err::kOk, "xxx"},
      {"/E/prod/G/zrn1/libs/mylib", err::kOk, "lib"},
      {"/E/sys1/G/system/system/tacl", err::kOk, "xxx"},
      {"/usr/lib/libx.so", err::kOk, "oss"},
      {"/../../../usr/lib/libx.so", err::kOk, "oss"},
      {"usr/lib/../lib/libx.so", err::kOk, "oss"},
      {"/usr/lib/LIBX.SO", err::kNoSuchFile, ""},
      {"/usr/lib", err::kIsDirectory, ""},
      {"/G", err::kIsDirectory, ""},
      {"/G/system/system", err::kIsDirectory, ""},
      {"/G/system/system/tacl.so", err::kNoSuchFile, ""},
      {"/G/system/system/tacl/x", err::kNoSuchFile, ""},
      {"/G/nosuch/system/tacl", err::kNoSuchVolume, ""},
      {"/usr/lib/out.so", err::kNoSuchFile, ""},
      {"/usr/lib/fifo", err::kNoSuchFile, ""},
      {"/../outside/secret", err::kNoSuchFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    INT fnum = -1;
    EXPECT_EQ(FILE_OPEN_(c.path, fnum, kAccessReadOnly, kOpenByPath), c.error);
    if (c.error != err::kOk) {
      EXPECT_EQ(fnum, -1);
      continue;
    }
    std::array<char, 3> head{};
    INT count = 0;
    EXPECT_EQ(READX(fnum, head, &count), err::kOk);
    EXPECT_EQ(std::string(head.data(), static_cast<std::size_t>(count)), c.firstBytes);
    EXPECT_EQ(FILE_CLOSE_(fnum), err::kOk);
  }
  // Only the link out.so counts as a link outside; the path ../outside/secret stays within the
  // image and touches no link.
  EXPECT_EQ(run_record().linksOutsideCount, 1U);
  // A file of the OSS tree is a disk file without a file code.
  INT oss = -1;
  ASSERT_EQ(FILE_OPEN_("/usr/lib/libx.so", oss, kAccessReadOnly, kOpenByPath), err::kOk);
  TypeInfo info{};
  EXPECT_EQ(FILE_GETINFO_(oss, nullptr, &info), err::kOk);
  EXPECT_EQ(info, (TypeInfo{kDeviceDisk, 0, 0, 0, 0}));
  EXPECT_EQ(FILE_CLOSE_(oss), err::kOk);
  // By path, only reading is allowed: read-write is a bad parameter, and the OSS file's bytes stay
  // unchanged.
  INT fnum = -1;
  EXPECT_EQ(FILE_OPEN_("/usr/lib/libx.so", fnum, kAccessReadWrite, kOpenByPath),
            err::kBadParameter);
  EXPECT_EQ(corveld::testing::read_file(image.root() / "usr/lib/libx.so"), "oss bytes");
  EXPECT_EQ(host_counters().openFiles, 0);
}

// Paths under /G become upper-case names on node \SYS1, and a path under /E/prod/G becomes a name
// on \PROD, with ".." and a trailing slash resolved. /G alone, an OSS path, a part with a dot, a
// wildcard, or a level below a file each give an invalid name, and the name buffer then holds no
// text.
TEST_F(FilesTest, PathnameToFilename) {
  struct Case {
    const char* path;
    INT error;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"/G/data/sub/file", err::kOk, "\\SYS1.$DATA.SUB.FILE"},
      {"/G/data/sub", err::kOk, "\\SYS1.$DATA.SUB"},
      {"/G/data/sub/../other/", err::kOk, "\\SYS1.$DATA.OTHER"},
      {"/E/prod/G/zrn1", err::kOk, "\\PROD.$ZRN1"},
      {"/G", err::kInvalidName, ""},
      {"/usr/lib/libx.so", err::kInvalidName, ""},
      {"/G/data/sub/libx.so", err::kInvalidName, ""},
      {"/G/da*/sub/file", err::kInvalidName, ""},
      {"/G/data/sub/file/more", err::kInvalidName, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NameBuffer name;
    EXPECT_EQ(PATHNAME_TO_FILENAME_(c.path, name.bytes, name.length), c.error);
    EXPECT_EQ(name.text(), c.name);
  }
}

}  // namespace
}  // namespace guardian::test
