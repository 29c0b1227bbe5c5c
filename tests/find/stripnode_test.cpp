// Node-name stripping on a system \SYS1 (number 5) with a neighbour \SYS2 (17).
#include "find/stripnode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guardian/system.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace corveld {
namespace {

// The fill byte of the output buffer: any byte still equal to it after a call was not written.
constexpr char kUntouched = '#';
// A failed call must leave the length at this sentinel.
constexpr INT kLengthUntouched = -99;

// A 24-byte internal network-form name: "\", the node number, six volume
// bytes, eight subvolume bytes and eight file-ID bytes.
std::string network_name(unsigned char nodeNumber) {
  // The node byte is the raw number, so 5 is \SYS1 and 17 is \SYS2 under the configuration in
  // SetUp. The length is 1 + 1 + 6 + 8 + 8 = 24.
  return std::string("\\") + static_cast<char>(nodeNumber) + "DATA  " + "SUBV    " + "FILE1   ";
}

class StripNodeTest : public ::testing::Test {
 protected:
  // Node \SYS1 is number 5 and remote \SYS2 is number 17, the two numbers that network_name is
  // called with.
  void SetUp() override {
    tools::ImageWriter image(dir_.path());
    image.conf("node = \\SYS1\nnumber = 5\nremote = \\SYS2 17\n");
    const auto attached = guardian::attach_system(dir_.path().string());
    ASSERT_TRUE(attached.ok) << attached.message;
  }

  struct Outcome {
    INT error;
    // Empty when the stored length was negative or past the buffer.
    std::string out;  // the bytes of the output buffer up to the stored length
    INT length;
    bool bufferUntouched;
    bool restUntouched;  // the bytes after the stored length
  };

  // Fills an output buffer of outMax bytes with kUntouched and sets length to its sentinel, then
  // reads back what the call wrote.
  static Outcome strip(const std::string& name, std::size_t outMax) {
    std::vector<char> out(outMax, kUntouched);
    INT length = kLengthUntouched;
    const INT error = STRIPMYNODENAME_(name, out, length);
    const bool untouched =
        std::all_of(out.begin(), out.end(), [](char c) { return c == kUntouched; });
    std::string text;
    bool restUntouched = false;
    // The sentinel -99, or a length past outMax, would index outside the buffer, so out and
    // restUntouched are only computed for a length in 0..outMax.
    if (length >= 0 && static_cast<std::size_t>(length) <= out.size()) {
      text.assign(out.data(), static_cast<std::size_t>(length));
      restUntouched =
          std::all_of(out.begin() + length, out.end(), [](char c) { return c == kUntouched; });
    }
    return {error, text, length, untouched, restUntouched};
  }

 private:
  testing::TempDir dir_;
};

struct Case {
  const char* what;
  std::string name;
  std::size_t outMax;
  INT error;
  std::string expected;  // output on success
};

TEST_F(StripNodeTest, ShortensLocalNamesAndKeepsOthers) {
  const std::string local = "\\SYS1.$DATA.SUBV.FILE1";
  const std::string remote = "\\SYS2.$DATA.SUBV.FILE1";
  // "$DATA.SUBV.FILE1" is 16 bytes, so 16 fits and 15 gives 563. The remote name is kept whole at
  // 22 bytes, so 21 is short. The node must equal SYS1 in full, with case ignored, and the rest
  // keeps its case.
  const std::vector<Case> cases = {
      {"local", local, 36, 0, "$DATA.SUBV.FILE1"},
      {"lower-case node", "\\sys1.$DATA.SUBV.FILE1", 36, 0, "$DATA.SUBV.FILE1"},
      {"lower-case rest kept", "\\Sys1.$data.subv.file1", 36, 0, "$data.subv.file1"},
      {"remote", remote, 36, 0, remote},
      {"node name extends the local one", "\\SYS12.$DATA.SUBV.FILE1", 36, 0,
       "\\SYS12.$DATA.SUBV.FILE1"},
      {"node name a prefix of the local one", "\\SYS.$DATA.SUBV.FILE1", 36, 0,
       "\\SYS.$DATA.SUBV.FILE1"},
      {"no node", "$DATA.SUBV.FILE1", 36, 0, "$DATA.SUBV.FILE1"},
      {"local, fits only shortened", local, 16, 0, "$DATA.SUBV.FILE1"},
      {"local, one byte short", local, 15, 563, ""},
      {"remote, one byte short", remote, 21, 563, ""},
      {"no node, exact fit", "$DATA.SUBV.FILE1", 16, 0, "$DATA.SUBV.FILE1"},
      {"no node, one byte short", "$DATA.SUBV.FILE1", 15, 563, ""},
      {"empty", "", 36, 13, ""},
      {"trailing blank", local + " ", 36, 13, ""},
      {"two names", "$DATA.SUBV.FILE1,$DATA.SUBV.FILE2", 36, 13, ""},
      {"volume only", "\\SYS1.$DATA", 36, 0, "$DATA"},
      {"node part alone", "\\SYS1", 36, 13, ""},
      {"a lone backslash", "\\", 36, 13, ""},
      // The longest name taken is 32767 bytes (a pattern can be that long).
      {"longest name, too long for the output", "$DATA.SUBV." + std::string(32756, '*'), 36, 563,
       ""},
      {"one byte beyond the longest", "$DATA.SUBV." + std::string(32757, '*'), 36, 13, ""},
  };
  // On success the bytes after the name stay unwritten. On any error, neither the buffer nor the
  // length is touched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome got = strip(c.name, c.outMax);
    EXPECT_EQ(got.error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(got.out, c.expected);
      EXPECT_TRUE(got.restUntouched);
    } else {
      EXPECT_TRUE(got.bufferUntouched);
      EXPECT_EQ(got.length, kLengthUntouched);
    }
  }
}

TEST_F(StripNodeTest, InternalNetworkForm) {
  // For the local node, "\\", the byte 5 and "DATA  " (8 bytes) become "$DATA   " (8 bytes), so
  // the result stays 24 bytes long. Another node's name is returned unchanged. Inputs of 10 or 25
  // bytes are refused with 13.
  const std::vector<Case> cases = {
      {"local node", network_name(5), 36, 0, std::string("$DATA   SUBV    FILE1   ")},
      {"other node", network_name(17), 36, 0, network_name(17)},
      {"local node, exact fit", network_name(5), 24, 0, std::string("$DATA   SUBV    FILE1   ")},
      {"output below 24", network_name(5), 23, 563, ""},
      {"too short", network_name(5).substr(0, 10), 36, 13, ""},
      {"too long", network_name(5) + "X", 36, 13, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome got = strip(c.name, c.outMax);
    EXPECT_EQ(got.error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(got.length, 24);
      EXPECT_EQ(got.out, c.expected);
      EXPECT_TRUE(got.restUntouched);
    } else {
      EXPECT_TRUE(got.bufferUntouched);
      EXPECT_EQ(got.length, kLengthUntouched);
    }
  }
}

TEST_F(StripNodeTest, InputIsNotChanged) {
  const std::string name = "\\sys1.$DATA.SUBV.FILE1";
  std::string copy = name;
  std::vector<char> out(36);
  INT length = 0;
  // The lower-case node in the argument must come back byte for byte as it went in.
  ASSERT_EQ(STRIPMYNODENAME_(copy, out, length), 0);
  EXPECT_EQ(copy, name);
}

}  // namespace
}  // namespace corveld
