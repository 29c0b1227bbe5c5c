// Codes for files without a label, from their first bytes: what is read, what
// a read that fails leaves, and that nothing of the image changes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "guardian/guardian.h"
#include "guardian/system.h"
#include "guardian/testing/testing_host.h"
#include "tests/guardian/fixture.h"
#include "tools/lib/objwriter.h"

namespace guardian::test {
namespace {

// The codes of the native programs: TNS/R (32-bit ELF) and TNS/E (64-bit).
constexpr ElfProgramCodes kElfCodes{700, 800};

class InferCodesTest : public ImageTest {
 protected:
  // Inference is switched off again before the base TearDown reattaches, so a test that enabled it
  // leaves no codes behind for the next one.
  void TearDown() override {
    infer_codes_of_unlabelled_files(std::nullopt);
    ImageTest::TearDown();
  }

  // The file codes that a search of $DATA.APPS.* delivers, by file ID.
  std::map<std::string, INT> codes() {
    std::map<std::string, INT> found;
    INT id = 0;
    EXPECT_EQ(FILENAME_FINDSTART_(id, "\\SYS1.$DATA.APPS.*"), err::kOk);
    NameBuffer name;
    TypeInfo info{};
    while (FILENAME_FINDNEXT_(id, name.bytes, name.length, &info) == err::kOk) {
      // The key is the text after the last dot of the found name, so "\SYS1.$DATA.APPS.NATIVE8" is
      // stored as "NATIVE8"; info[4] is the code compared with the expectations below.
      found[name.text().substr(name.text().rfind('.') + 1)] = info[4];
    }
    FILENAME_FINDFINISH_(id);
    return found;
  }

  void write_files() {
    image.file("$DATA.APPS.NATIVE7", 0, corveld::tools::make_file700({}));
    image.file("$DATA.APPS.NATIVE8", 0, corveld::tools::make_file800({}));
    // Written with code 101, so inference has to leave its code as it is.
    image.file("$DATA.APPS.LABELLED", 101, corveld::tools::make_file800({}));  // keeps 101
    image.file("$DATA.APPS.TNS", 0, corveld::tools::make_file100({}));         // no magic
    image.file("$DATA.APPS.LITTLE", 0,
               std::string_view("\x7f"
                                "ELF\x02\x01 little-endian"));
    image.file("$DATA.APPS.CLASS3", 0,
               std::string_view("\x7f"
                                "ELF\x03\x02"));
    // Three bytes, too short to hold the whole ELF magic.
    image.file("$DATA.APPS.SHORT", 0,
               std::string_view("\x7f"
                                "EL"));
    // An empty file, so a read of its head gets nothing.
    image.file("$DATA.APPS.EMPTY", 0, std::string_view());
  }
};

// Once inference is on, only NATIVE7 and NATIVE8 gain their ELF codes and LABELLED keeps 101;
// every other file stays at 0.
const std::map<std::string, INT> kInferred = {{"CLASS3", 0}, {"EMPTY", 0},     {"LABELLED", 101},
                                              {"LITTLE", 0}, {"NATIVE7", 700}, {"NATIVE8", 800},
                                              {"SHORT", 0},  {"TNS", 0}};

TEST_F(InferCodesTest, OneReadOfEachUnlabelledFileOnlyWhenAsked) {
  write_files();
  attach();
  testhost::RecordingHost host;
  testhost::ScopedHost use(host);

  // Without inference, every unlabelled file is expected at 0 and the search opens no file on the
  // host.
  std::map<std::string, INT> plain = kInferred;
  for (auto& [name, code] : plain) code = name == "LABELLED" ? 101 : 0;
  EXPECT_EQ(codes(), plain);
  EXPECT_EQ(host.count(testhost::HostOp::kOpen), 0);

  infer_codes_of_unlabelled_files(kElfCodes);
  // The calls are cleared after inference is switched on, so the counts below cover only the next
  // search.
  host.clear_calls();
  EXPECT_EQ(codes(), kInferred);
  // There are seven unlabelled files, and each is opened, read once and closed.
  EXPECT_EQ(host.count(testhost::HostOp::kOpen), 7);  // every file but the labelled one
  EXPECT_EQ(host.count(testhost::HostOp::kRead), 7);
  EXPECT_EQ(host.count(testhost::HostOp::kClose), 7);
  EXPECT_EQ(host.count(testhost::HostOp::kOpen, "/labelled,101"), 0);
  // Inference only reads files and never writes to them.
  EXPECT_EQ(host.count(testhost::HostOp::kWrite), 0);

  // The listing keeps what it learnt: a look-up by name reads nothing again.
  host.clear_calls();
  TypeInfo info{};
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.APPS.NATIVE8", &info), err::kOk);
  EXPECT_EQ(info[4], 800);
  EXPECT_EQ(host.count(testhost::HostOp::kOpen), 0);
}

TEST_F(InferCodesTest, AFileThatCannotBeReadStaysCodeZeroAndTheRestGoOn) {
  write_files();
  attach();
  testhost::RecordingHost host;
  testhost::ScopedHost use(host);
  // The open of NATIVE7 fails and the read of NATIVE8 fails, so both stay at 0 while the other
  // files still get their codes.
  host.fail(testhost::HostOp::kOpen, "/native7", EACCES);
  host.fail(testhost::HostOp::kRead, "/native8", EIO);
  infer_codes_of_unlabelled_files(kElfCodes);
  std::map<std::string, INT> expected = kInferred;
  expected["NATIVE7"] = 0;
  expected["NATIVE8"] = 0;
  EXPECT_EQ(codes(), expected);
}

TEST_F(InferCodesTest, TheImageIsLeftAsItWas) {
  write_files();
  attach();
  auto snapshot = [this] {
    // Each regular file under the image is mapped to its content and last write time, so any
    // change to either shows up in the comparison.
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(image.root())) {
      if (!entry.is_regular_file()) continue;
      files[entry.path().string()] = {corveld::testing::read_file(entry.path()),
                                      entry.last_write_time()};
    }
    return files;
  };
  const auto before = snapshot();
  infer_codes_of_unlabelled_files(kElfCodes);
  EXPECT_EQ(codes(), kInferred);
  // Inference and the search that follows leave every file's bytes and time as they were.
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace guardian::test
