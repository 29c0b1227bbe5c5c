// A system image in a temporary directory, attached as the system under test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "guardian/guardian.h"
#include "guardian/system.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace guardian::test {

class ImageTest : public ::testing::Test {
 protected:
  corveld::testing::TempDir tmp;
  corveld::tools::ImageWriter image{tmp.path() / "image"};

  std::string root() const { return image.root().string(); }

  void attach(std::string_view conf = "node = \\SYS1\nnumber = 1\nremote = \\PROD 17\n") {
    image.conf(conf);
    AttachResult result = attach_system(root());
    ASSERT_TRUE(result.ok) << result.message;
  }

  void TearDown() override { attach_system(root()); }  // closes what a test left open
};

// The text of a name buffer of the usual 36 bytes.
struct NameBuffer {
  std::array<char, kMaxNameSize> bytes{};
  INT length = 0;
  std::string text() const { return std::string(bytes.data(), static_cast<std::size_t>(length)); }
};

}  // namespace guardian::test
