// Recognising extended templates, and their translation for a name search.
#include "match/extwildcard.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "guardian/system.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace corveld {
namespace {

INT is_extended(std::string_view pattern) {
  return ISEXTWILDCARD(pattern.data(), static_cast<INT>(pattern.size()));
}

TEST(IsExtWildcard, OnlyAnOpeningBraceMakesATemplateExtended) {
  EXPECT_EQ(is_extended("$SYSTEM.SYS{nn}.*"), -1);
  EXPECT_EQ(is_extended("$SYSTEM.SYS*.{"), -1);
  EXPECT_EQ(is_extended("$SYSTEM.SYS*.*"), 0);
  EXPECT_EQ(is_extended("ABC}"), 0);
  EXPECT_EQ(is_extended("A-B+'~"), 0);
  EXPECT_EQ(is_extended(""), 0);
  EXPECT_EQ(ISEXTWILDCARD("{", 0), 0);
  EXPECT_EQ(ISEXTWILDCARD("{", -1), 0);
  EXPECT_EQ(ISEXTWILDCARD(nullptr, 5), 0);
  // Only the stated bytes are looked at.
  EXPECT_EQ(ISEXTWILDCARD("AB{", 2), 0);
}

// The name search's translation, resolved on a system whose defaults are
// \LOCAL.$SYSTEM.SYSTEM.
class TranslateExtWildcards : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::ImageWriter image(dir_.path() / "image");
    image.conf("node = \\LOCAL\ndefault = $SYSTEM.SYSTEM\n");
    const auto attached = guardian::attach_system(image.root().string());
    ASSERT_TRUE(attached.ok) << attached.message;
  }

  // The result, and the name when it is 0.
  std::pair<INT, std::string> translate(std::string_view pattern) {
    buffer_.fill('#');
    length_ = -99;
    const INT result = TRANSLATEEXTWILDCARDS(pattern, buffer_, length_);
    if (result != 0) return {result, {}};
    return {result, std::string(buffer_.data(), static_cast<std::size_t>(length_))};
  }

  void expect_untouched() const {
    EXPECT_EQ(std::string(buffer_.data(), buffer_.size()), std::string(36, '#'));
    EXPECT_EQ(length_, -99);
  }

  testing::TempDir dir_;
  std::array<char, 36> buffer_{};
  INT length_ = 0;
};

TEST_F(TranslateExtWildcards, ClassesReachTheResolvedName) {
  using Result = std::pair<INT, std::string>;
  EXPECT_EQ(translate("$SYSTEM.SYS{nn}.*"), Result(0, "\\LOCAL.$SYSTEM.SYS~~.*"));
  EXPECT_EQ(translate("$SYSTEM.{a..a}.{..*}"), Result(0, "\\LOCAL.$SYSTEM.'-.*"));
  EXPECT_EQ(translate("\\LOCAL.$D{..n}.S.{..a}-"), Result(0, "\\LOCAL.$D+.S.-"));
  EXPECT_EQ(translate("SUB.A**{n}"), Result(0, "\\LOCAL.$SYSTEM.SUB.A*~"));
  EXPECT_EQ(translate("{?aAnN}"), Result(0, "\\LOCAL.$SYSTEM.SYSTEM.?''~~"));
}

TEST_F(TranslateExtWildcards, TemplateErrorsLeaveTheNameAlone) {
  for (const auto& [pattern, error] : std::initializer_list<std::pair<std::string_view, INT>>{
           {"{x}", -7}, {"{..", -7}, {"{", -5}, {"}", -5}, {"{{}", -5}, {"{}}", -5}}) {
    EXPECT_EQ(translate(pattern).first, error) << pattern;
    expect_untouched();
  }
}

TEST_F(TranslateExtWildcards, WorkAreaHoldsThirtySixBytes) {
  // 36 translated bytes go to the platform, whose completed name no longer
  // fits the 36-byte result (563); a 37th is refused before it is asked (-6).
  const std::string thirty(30, 'A');
  EXPECT_EQ(translate(thirty + "{nnnnnn}").first, guardian::err::kBufferTooSmall);
  EXPECT_EQ(translate(thirty + "{nnnnnnn}").first, -6);
  expect_untouched();
  EXPECT_EQ(translate("{" + std::string(36, 'a') + "}").first, guardian::err::kBufferTooSmall);
  EXPECT_EQ(translate("{" + std::string(37, 'a') + "}").first, -6);
  // Braces and collapsed runs take no room.
  EXPECT_EQ(translate("$S.{a}.**{*}" + std::string(20, '*') + "{..*}"),
            std::make_pair(INT{0}, std::string("\\LOCAL.$S.'.*")));
}

TEST_F(TranslateExtWildcards, PlatformErrorIsReturned) {
  EXPECT_EQ(translate("$A.B.C.D.{n}").first, 13);
}

}  // namespace
}  // namespace corveld
