// Finding a name's file: names looked up before the layer created the file
// or its subvolume are found once it has.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "guardian/guardian.h"
#include "tests/guardian/fixture.h"

namespace guardian::test {
namespace {

class LocateTest : public ImageTest {};

TEST_F(LocateTest, AFileTheProcessCreatesIsFoundByTheNextLookUp) {
  image.file("$DATA.SUB.OLD", 0);
  attach();
  // The subvolume's listing, and the way to it, are known before the file
  // is created.
  ASSERT_EQ(FILE_GETINFOBYNAME_("$DATA.SUB.NEWLOG"), err::kNoSuchFile);
  INT fnum = -1;
  ASSERT_EQ(OPENEDIT_("$DATA.SUB.NEWLOG", fnum, kAccessReadWrite), 0);
  TypeInfo info{};
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.SUB.NEWLOG", &info), 0);
  EXPECT_EQ(info[4], kFileCodeEdit);
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.SUB.OLD"), 0);
}

class LocateRunTest : public ImageTest {
 protected:
  void SetUp() override {
    image.file("$DATA.SUB.LOG", 0, "data\n");
    attach();
  }
};

// A name asked after by its complete text is found once the run has made
// the file, in a subvolume that was there and in one it made too.
TEST_F(LocateRunTest, AFileTheRunCreatesIsFoundAfterItsNameWasAskedFor) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\\SYS1.$DATA.SUB.REPORT", "$data.sub.report"},
      {"\\SYS1.$DATA.NEWSUB.REPORT", "$data.newsub.report"},
  };
  for (const auto& [complete, given] : cases) {
    ASSERT_EQ(FILE_GETINFOBYNAME_(complete), err::kNoSuchFile) << complete;
    ASSERT_EQ(FILE_GETINFOBYNAME_(complete), err::kNoSuchFile) << complete;
    INT fnum = -1;
    ASSERT_EQ(OPENEDIT_(given, fnum, kAccessReadWrite), 0) << given;
    TypeInfo info{};
    EXPECT_EQ(FILE_GETINFOBYNAME_(complete, &info), 0) << complete;
    EXPECT_EQ(info[kInfoFileCode], kFileCodeEdit) << complete;
    EXPECT_EQ(CLOSEALLEDIT(), 0);
  }
}

}  // namespace
}  // namespace guardian::test
