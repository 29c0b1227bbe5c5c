// The system: system.conf, identity, version words, number output, and
// running a process body to its stop.
#include "guardian/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "guardian/guardian.h"
#include "tests/guardian/fixture.h"

namespace guardian::test {
namespace {

using SystemTest = ImageTest;

// Keys match in any case, values are trimmed of blanks, of '#' comments and of a trailing CR, and
// several blanks may separate a remote's name from its number. Node, os and default are
// uppercased, while the manufacturer and its contact are kept exactly as written.
TEST_F(SystemTest, ReadsTheIdentityFromSystemConf) {
  attach(
      "# the test system\n"
      "NODE = \\sys1\n"
      "number = 3   # comment after a value\n"
      "os = g06.32\n"
      "\n"
      "default = $data.work\n"
      "remote = \\prod 17\n"
      "Remote=\\dev   4\r\n"
      "manufacturer = Example Systems, Inc.\n"
      "MANUFACTURER_CONTACT = HTTPS://example.com/security?x=1\n");
  const SystemIdentity& id = system_identity();
  EXPECT_EQ(id.node, "\\SYS1");
  EXPECT_EQ(id.number, 3);
  EXPECT_EQ(id.os, "G06.32");
  EXPECT_EQ(id.defaultVolume, "$DATA.WORK");
  ASSERT_EQ(id.remotes.size(), 2u);
  // Remotes keep their file order, so \DEV, given second, is at index 1.
  EXPECT_EQ(id.remotes[1], (std::pair<std::string, int>("\\DEV", 4)));
  EXPECT_EQ(id.manufacturer, "Example Systems, Inc.");
  EXPECT_EQ(id.manufacturerContact, "HTTPS://example.com/security?x=1");
}

// With no system.conf, attaching still succeeds and every field takes a fixed default.
TEST_F(SystemTest, MissingSystemConfGivesTheDefaults) {
  ASSERT_TRUE(attach_system(root()).ok);
  const SystemIdentity& id = system_identity();
  EXPECT_EQ(id.node, "\\LOCAL");
  EXPECT_EQ(id.number, 0);
  EXPECT_EQ(id.os, "H06.25");
  EXPECT_EQ(id.defaultVolume, "$SYSTEM.SYSTEM");
  EXPECT_TRUE(id.remotes.empty());
  EXPECT_EQ(id.manufacturer, "");
  EXPECT_EQ(id.manufacturerContact, "");
}

// Each message has the form "<conf path>:<line>: <reason>: <line as written>". Blank lines count
// toward the line number, so number = 255 after two blank lines is reported at :3. Numbers must
// lie in 0-254 without leading zeros. A number clash or a remote named like the local node is
// found even when the conflicting line comes later, and it is reported at the remote's line with
// its comment kept. Bytes outside printable ASCII, including an embedded NUL, are shown as \xHH.
TEST_F(SystemTest, BadLinesAreRefusedWithFileLineAndText) {
  const std::string conf = root() + "/system.conf";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"node = \\SYS1\ncolour = blue\n", conf + ":2: unknown key: colour = blue"},
      {"node \\SYS1\n", conf + ":1: expected key = value: node \\SYS1"},
      {"node = SYS1\n",
       conf +
           ":1: invalid node name (a backslash, a letter, up to 6 letters or digits): node = SYS1"},
      {"\n\nnumber = 255\n", conf + ":3: invalid node number (0-254): number = 255"},
      {"number = -1\n", conf + ":1: invalid node number (0-254): number = -1"},
      {"number =\n", conf + ":1: invalid node number (0-254): number ="},
      {"number = 0007\n", conf + ":1: invalid node number (0-254): number = 0007"},
      {"os = H6.25\n",
       conf + ":1: invalid os version (a letter and NN.NN, such as H06.25): os = H6.25"},
      {"default = $SYSTEM\n",
       conf + ":1: invalid default volume and subvolume ($VOL.SUBVOL): default = $SYSTEM"},
      {"remote = \\PROD\n",
       conf + ":1: invalid remote node (a node name and its number 0-254, such as \\PROD 17): "
              "remote = \\PROD"},
      {"remote = \\A 5\nremote = \\B 5\n", conf + ":2: node number already in use: remote = \\B 5"},
      {"remote = \\A 5\nremote = \\a 6\n", conf + ":2: remote node given twice: remote = \\a 6"},
      {"remote = \\A   5 # test\nnumber = 5\n",
       conf + ":1: node number already in use: remote = \\A   5 # test"},
      {"remote = \\SYS1 5\nnode = \\sys1\n",
       conf + ":1: remote node has the local node's name: remote = \\SYS1 5"},
      {"node = \\A\nnode = \\B\n", conf + ":2: key given twice: node = \\B"},
      {"manufacturer =\n",
       conf + ":1: invalid manufacturer (a name of printable ASCII characters): manufacturer ="},
      {"manufacturer = Caf\xc3\xa9\n",
       conf + ":1: invalid manufacturer (a name of printable ASCII characters): "
              "manufacturer = Caf\\xC3\\xA9"},
      {"manufacturer = A\nmanufacturer = B\n", conf + ":2: key given twice: manufacturer = B"},
      {std::string("node = \\SY\0S\n", 13),
       conf + ":1: invalid node name (a backslash, a letter, up to 6 letters or digits): "
              "node = \\SY\\x00S"},
  };
  // The fixed table is copied into a vector so that the contact cases can be added to it.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // A contact is an e-mail address or an http(s) URL, nothing else.
  for (const std::string contact : {"", "psirt", "@example.com", "psirt@", "a@b@c", "a b@c.com",
                                    "ftp://example.com", "https://", "mailto:psirt@example.com"}) {
    all.push_back({"manufacturer_contact = " + contact + "\n",
                   conf +
                       ":1: invalid manufacturer contact (an e-mail address or an http or https "
                       "URL, such as psirt@example.com): manufacturer_contact = " +
                       contact});
  }
  // image.conf replaces system.conf before each attach, so each case sees only its own text.
  for (const Case& c : all) {
    image.conf(c.text);
    AttachResult result = attach_system(root());
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.message, c.message);
  }
}

// A path that cannot be opened reports the host's reason. A directory without G is not an image. A
// volume argument needs a subvolume. A trailing slash on the image path is accepted, and a valid
// volume argument, uppercased, replaces the default.
TEST_F(SystemTest, ABadImageOrVolumeIsOneClearMessage) {
  std::string missing = (tmp.path() / "nothing").string();
  EXPECT_EQ(attach_system(missing).message,
            missing + ": cannot open the system image: No such file or directory");
  std::filesystem::create_directories(tmp.path() / "plain");
  std::string plain = (tmp.path() / "plain").string();
  EXPECT_EQ(attach_system(plain).message, plain + ": not a system image (it has no G directory)");
  EXPECT_EQ(attach_system(root(), "$data").message,
            "invalid volume \"$data\" (a volume and subvolume, such as $DATA.WORK)");
  AttachResult good = attach_system(root() + "/", "$data.work");
  EXPECT_TRUE(good.ok) << good.message;
  EXPECT_EQ(system_identity().defaultVolume, "$DATA.WORK");
}

// A relative image path as short as a name and a slash ("i/", "./") is
// named without its slash, as a longer one is.
TEST_F(SystemTest, AShortImagePathIsNamedWithoutItsTrailingSlash) {
  image.conf("colour = blue\n");
  std::filesystem::create_directory_symlink("image", tmp.path() / "i");
  const std::filesystem::path before = std::filesystem::current_path();
  struct Case {
    std::filesystem::path in;
    std::string imagePath;
  };
  for (const Case& c : {Case{tmp.path(), "i/"}, Case{tmp.path(), "i//"}, Case{image.root(), "./"},
                        Case{tmp.path(), "image/"}}) {
    std::filesystem::current_path(c.in);
    // The expected name is the image path up to its first slash, so both i/ and i// are reported
    // as i.
    const std::string named = c.imagePath.substr(0, c.imagePath.find('/'));
    EXPECT_EQ(attach_system(c.imagePath).message,
              named + "/system.conf:1: unknown key: colour = blue")
        << c.imagePath;
  }
  // The working directory is restored, because changing it affects every test run after this one.
  std::filesystem::current_path(before);
}

TEST_F(SystemTest, VersionWordsFollowTheOsSeries) {
  struct Case {
    std::string_view os;
    INT attribute3;
    INT attribute60;
  };
  // Each OS series gets its own high byte in attribute 3. The low byte is the 06 of the version,
  // and attribute 60 is the number after the dot: 25 for H06.25.
  const Case cases[] = {{"H06.25", 0x5206, 25}, {"G06.32", 0x5106, 32}, {"J06.22", 0x5406, 22}};
  for (const Case& c : cases) {
    attach("os = " + std::string(c.os) + "\n");
    const INT attributes[] = {3, 60};
    INT values[2] = {0, 0};
    INT count = 0;
    ASSERT_EQ(PROCESSOR_GETINFOLIST_(attributes, values, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[0], c.attribute3) << c.os;
    EXPECT_EQ(values[1], c.attribute60) << c.os;
    // The high byte of TOSVERSION must match the high byte of attribute 3 for each series.
    EXPECT_EQ(TOSVERSION() >> 8, c.attribute3 >> 8) << c.os;
  }
  // G is a TNS/R system (letter below R), H and J are TNS/E.
  attach("os = G06.32\n");
  EXPECT_LT(TOSVERSION() >> 8, 'R');
  attach("os = H06.25\n");
  EXPECT_GE(TOSVERSION() >> 8, 'R');

  const INT attributes[] = {3, 60};
  INT one[1] = {0};
  INT count = 0;
  // With room for one value and two attributes asked for, the call is refused, and count reports
  // the one value there was room for.
  EXPECT_EQ(PROCESSOR_GETINFOLIST_(attributes, one, &count), err::kBufferTooSmall);
  EXPECT_EQ(count, 1);
}

TEST(DnumoutTest, DigitsWidthAndBounds) {
  struct Case {
    INT32 number;
    INT base;
    std::optional<INT> width;
    std::size_t room;
    std::string_view expected;
  };
  // The sign is dropped, and INT32's minimum still gives 2147483648. A width pads with zeros or
  // keeps only the lowest digits (123 at width 2 gives 23), and base 16 digits are uppercase. When
  // the buffer is shorter than the result, its leading digits are written: 123456 in 3 bytes gives
  // 123, and 00012 gives 000. Base 1 and width 0 write nothing.
  const Case cases[] = {
      {0, 10, std::nullopt, 12, "0"},
      {1234, 10, std::nullopt, 12, "1234"},
      {-1234, 10, std::nullopt, 12, "1234"},
      {-2147483647 - 1, 10, std::nullopt, 12, "2147483648"},
      {6, 10, 2, 12, "06"},
      {0, 10, 2, 12, "00"},
      {123, 10, 2, 12, "23"},
      {255, 16, std::nullopt, 12, "FF"},
      {5, 2, 4, 12, "0101"},
      {123456, 10, std::nullopt, 3, "123"},
      {12, 10, 5, 3, "000"},
      {12, 1, std::nullopt, 12, ""},
      {12, 10, 0, 12, ""},
  };
  for (const Case& c : cases) {
    std::string buffer(c.room + 4, '#');
    INT count = DNUMOUT(std::span<char>(buffer.data(), c.room), c.number, c.base, c.width);
    EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(count)), c.expected) << c.number;
    EXPECT_EQ(buffer.substr(c.room), "####") << "wrote beyond the buffer for " << c.number;
  }
}

std::string received;
// The startup callback receives null pointers for every argument except the message, and it keeps
// the message with its length, so embedded bytes survive.
void take_startup(const INT* rucb, const void* passthru, const char* message, INT length,
                  const INT* match) {
  EXPECT_EQ(rucb, nullptr);
  EXPECT_EQ(passthru, nullptr);
  EXPECT_EQ(match, nullptr);
  received.assign(message, static_cast<std::size_t>(length));
}

// bodyRuns ends at 5: the nested just_return is refused before its body runs, so it adds nothing.
int bodyRuns = 0;
void stop_abnormally() {
  ++bodyRuns;
  PROCESS_STOP_(1, "Can't open OUT file");
}
void stop_normally() {
  ++bodyRuns;
  INITIALIZER(take_startup);
  PROCESS_STOP_();
}
void just_return() {
  ++bodyRuns;
}
void call_stop() {
  ++bodyRuns;
  STOP();
}
ProcessEnd nested;
void run_another() {
  ++bodyRuns;
  nested = run_process(just_return);
}

TEST_F(SystemTest, RunProcessEndsAtTheStopAndCanRunAgain) {
  attach();
  // The startup message's two leading non-text bytes must reach the callback unchanged.
  set_startup_message(std::string("\xff\xff", 2) + "startup text");
  ProcessEnd end = run_process(stop_normally);
  EXPECT_FALSE(end.abnormal);
  EXPECT_EQ(received, std::string("\xff\xff", 2) + "startup text");

  end = run_process(stop_abnormally);
  EXPECT_TRUE(end.abnormal);
  EXPECT_EQ(end.terminationText, "Can't open OUT file");

  EXPECT_FALSE(run_process(just_return).abnormal);
  EXPECT_FALSE(run_process(call_stop).abnormal);
  // One process at a time: one started inside another ends at once, abnormally.
  EXPECT_FALSE(run_process(run_another).abnormal);
  EXPECT_TRUE(nested.abnormal);
  EXPECT_EQ(nested.terminationText, "a process is already running");
  EXPECT_EQ(bodyRuns, 5);
}

}  // namespace
}  // namespace guardian::test
