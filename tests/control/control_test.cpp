// Run control: the startup message, the line writer, the banner, the usage
// text and the version text, driven in-process over small images.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "control/banner.h"
#include "control/corveld.h"
#include "guardian/system.h"
#include "guardian/testing/testing_host.h"
#include "outfile/outfile.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace corveld {
namespace {

using testing::TempDir;

// Captures what the process writes to its home terminal in a host file.
class ControlTest : public ::testing::Test {
 protected:
  // Writes system.conf, attaches the image and sends the home terminal to the capture file. Each
  // test calls this before opening $ZHOME, and VersionTextHasTwoDigitFields calls it again for
  // every case.
  void attach(std::string_view conf) {
    image_.conf(conf);
    const guardian::AttachResult attached = guardian::attach_system(image_.root().string());
    ASSERT_TRUE(attached.ok) << attached.message;
    guardian::set_home_terminal_fd(fd_);
  }
  std::string output() const { return testing::read_file(capture_); }
  // Points the home terminal back at standard output before the capture descriptor closes, so
  // later writes do not go to a closed descriptor.
  void TearDown() override {
    guardian::set_home_terminal_fd(1);
    close(fd_);
  }

  TempDir dir_;
  tools::ImageWriter image_{dir_.path() / "image"};
  std::filesystem::path capture_ = dir_.path() / "stdout";
  // Members initialise in declaration order, and capture_ is declared above this one, so the path
  // is already set when open runs at construction.
  int fd_ = ::open(capture_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
};

TEST_F(ControlTest, VersionTextHasTwoDigitFields) {
  struct Case {
    const char* os;
    const char* text;
  };
  // Each OS version in system.conf must come back unchanged as exactly six bytes.
  for (const Case& c :
       {Case{"H06.25", "H06.25"}, Case{"G06.00", "G06.00"}, Case{"J06.05", "J06.05"}}) {
    attach(std::string("os = ") + c.os + "\n");
    std::array<char, 6> text{};
    ASSERT_EQ(ZRN_OSVERSION_(text), 6) << c.os;
    EXPECT_EQ(std::string_view(text.data(), 6), c.text);
  }
}

TEST_F(ControlTest, VersionTextStaysInItsBuffer) {
  attach("os = H06.25\n");
  // Buffers smaller than the six-byte text: the call may write at most size bytes, and every '#'
  // past size must survive.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    std::array<char, 8> text{};
    text.fill('#');
    EXPECT_LE(ZRN_OSVERSION_(std::span(text).first(size)), static_cast<INT>(size)) << size;
    EXPECT_EQ(std::string_view(text.data() + size, 8 - size), std::string(8 - size, '#')) << size;
  }
}

TEST_F(ControlTest, UsageTextIsThirteenExactLines) {
  attach("");
  OUTFNUM = -1;
  ASSERT_EQ(OPENOUTFILE("$ZHOME", OUTFNUM), 0);
  PRINTHELP();
  EXPECT_EQ(output(),
            "Command syntax is:\n"
            "  CORVELD [/OUT <file>/] <f-template> [,LIB <l-template>]\n"
            "                                   .. [,SHOWMISSING]\n"
            "where\n"
            "  <f-template>   is a file name template.\n"
            "  <l-template>   is a library file name template.\n"
            "  SHOWMISSING    keyword; when present causes CORVELD to\n"
            "                 display files with missing library only.\n"
            "e.g.\n"
            "  CORVELD *\n"
            "  CORVELD $*.*.*,showmissing\n"
            "  CORVELD $system.sys*.*,LIB $zrn1.*.*\n"
            "  CORVELD $system.sys*.*,LIB \\*.$*.*.*\n");
}

TEST_F(ControlTest, BannerIsTwoLinesWithNodeAndVersion) {
  attach("node = \\SYS1\nos = H06.25\n");
  ASSERT_EQ(OPENOUTFILE("$ZHOME", OUTFNUM), 0);
  PRINTBANNER();
  const std::string text = output();
  const std::string first = text.substr(0, text.find('\n'));
  // The whole first banner line is fixed text: the local node and OS version from system.conf are
  // spliced in. The banner ends after its second newline.
  EXPECT_EQ(first, "CORVELD (403) - K5830M11 - (21Sep2010)   System \\SYS1, running NSK H06.25");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(ControlTest, WriterWithoutOutFileWritesNothing) {
  attach("");
  // File number -1 stands for no OUT file: the write returns 0 and nothing reaches the capture.
  EXPECT_EQ(TWRITE(-1, "lost"), 0);
  EXPECT_EQ(output(), "");
}

// A line the OUT file refuses gives the file's error, whether the file is
// an EDIT file or another disk file.
TEST_F(ControlTest, WriterReturnsTheWritesError) {
  attach("");
  // PLAIN exists beforehand with file code 0. LOG is not created here, and is read back below
  // under code 101.
  image_.file("$DATA.RPT.PLAIN", 0, std::string_view());
  guardian::testhost::RecordingHost host;
  guardian::testhost::ScopedHost use(host);
  for (std::string_view name : {"$DATA.RPT.LOG", "$DATA.RPT.PLAIN"}) {
    SCOPED_TRACE(name);
    INT fnum = -1;
    ASSERT_EQ(OPENOUTFILE(name, fnum), 0);
    EXPECT_EQ(TWRITE(fnum, "taken"), 0);
    // Only writes fail, with EIO, which TWRITE reports as the Guardian I/O error. clear_failures
    // lets the next name's writes succeed again.
    host.fail(guardian::testhost::HostOp::kWrite, "", EIO);
    EXPECT_EQ(TWRITE(fnum, "refused"), guardian::err::kIoError);
    host.clear_failures();
    guardian::FILE_CLOSE_(fnum);
  }
  // The refused line left no trace: each file holds only the line written before the failure.
  EXPECT_EQ(testing::read_file(image_.host_path("$DATA.RPT.LOG", "101")), "taken\n");
  EXPECT_EQ(testing::read_file(image_.host_path("$DATA.RPT.PLAIN", "")), "taken\n");
}

TEST_F(ControlTest, EmptyLineIsWritten) {
  attach("");
  ASSERT_EQ(OPENOUTFILE("$ZHOME", OUTFNUM), 0);
  // A blank line comes out as a lone newline, ahead of the "x" line.
  write_blank_line();
  outline_put(0, "x");
  write_outline();
  EXPECT_EQ(output(), "\nx\n");
}

// The startup message is copied whole, rounded to a word, never beyond the
// 596-byte buffer.
TEST(Startup, CopiesAtMostTheBuffer) {
  // 700 bytes exceed the 596-byte buffer. STARTUPLEN still records 700, while the copy fills the
  // buffer to its last byte.
  std::string message(700, 'm');
  GETSTARTUP(nullptr, nullptr, message.data(), static_cast<INT>(message.size()), nullptr);
  EXPECT_EQ(STARTUPLEN, 700);
  EXPECT_EQ(STARTUPMSG.back(), 'm');

  STARTUPMSG.fill(0);
  // The buffer is zeroed first, so byte 67 reads 0 whether the word rounding copies the string's
  // terminating null there or copies nothing.
  std::string odd(67, 'o');
  GETSTARTUP(nullptr, nullptr, odd.data(), 67, nullptr);
  EXPECT_EQ(STARTUPMSG[66], 'o');
  EXPECT_EQ(STARTUPMSG[67], 0);
}

TEST(Startup, NoMessageOrANegativeLengthCopiesNothing) {
  const std::string message(700, 'm');
  struct Case {
    const char* what;
    const char* message;
    INT length;
  };
  // Every case must leave the '#'-filled buffer untouched: a null message, lengths -2 and -32768
  // (the lowest INT), and zero.
  for (const Case& c :
       {Case{"no message", nullptr, 40}, Case{"negative length", message.data(), -2},
        Case{"lowest length", message.data(), INT{-32768}}, Case{"empty", message.data(), 0}}) {
    SCOPED_TRACE(c.what);
    STARTUPMSG.fill('#');
    GETSTARTUP(nullptr, nullptr, c.message, c.length, nullptr);
    EXPECT_TRUE(std::all_of(STARTUPMSG.begin(), STARTUPMSG.end(), [](char b) { return b == '#'; }));
  }
}

}  // namespace
}  // namespace corveld
