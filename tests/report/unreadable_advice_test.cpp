// What an unreadable program file means and what to do next.
#include "report/unreadable_advice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corveld {
namespace {

namespace err = guardian::err;

TEST(UnreadableAdvice, EachErrorAnInspectorGivesHasItsOwnAdvice) {
  // Error 9999 has no advice of its own, yet it still gets a meaning and a next step. That meaning
  // seeds the set.
  const UnreadableAdvice other = unreadable_advice(ProgramStatus::kError, 9999, false);
  EXPECT_FALSE(other.meaning.empty());
  EXPECT_FALSE(other.next.empty());
  std::set<std::string_view> meanings{other.meaning};
  for (const guardian::INT error :
       {err::kIsDirectory, err::kNoSuchFile, err::kInvalidName, err::kNoSuchVolume,
        err::kTooManyOpen, err::kSecurity, err::kIoError}) {
    const UnreadableAdvice advice = unreadable_advice(ProgramStatus::kError, error, false);
    // insert().second is false on a repeat, so each error's meaning must differ from every other
    // one and from the general meaning.
    EXPECT_TRUE(meanings.insert(advice.meaning).second) << error;
    EXPECT_FALSE(advice.next.empty()) << error;
  }
}

TEST(UnreadableAdvice, ThePakLineAndTheWrongFileCodeHaveTheirOwn) {
  const UnreadableAdvice invalid =
      unreadable_advice(ProgramStatus::kError, err::kInvalidName, false);
  // The PAK flag alone changes the meaning of error 13.
  const UnreadableAdvice pak = unreadable_advice(ProgramStatus::kError, err::kInvalidName, true);
  EXPECT_NE(pak.meaning, invalid.meaning);
  EXPECT_NE(pak.meaning.find("PAK"), std::string_view::npos);
  // A wrong file code has no error number; whatever the record holds.
  const UnreadableAdvice wrong = unreadable_advice(ProgramStatus::kWrongCode, 0, false);
  EXPECT_EQ(unreadable_advice(ProgramStatus::kWrongCode, err::kSecurity, false).meaning,
            wrong.meaning);
  EXPECT_NE(wrong.meaning, invalid.meaning);

  struct Case {
    ProgramStatus status;
    guardian::INT error;
    bool pakHint;
    std::string label;
  };
  for (const Case& c : {
           Case{ProgramStatus::kWrongCode, 0, false, "wrong file code"},
           Case{ProgramStatus::kError, err::kSecurity, false, "error 48"},
           Case{ProgramStatus::kError, err::kInvalidName, true,
                "error 13, possibly a self-extracting PAK file"},
       }) {
    // Each label shows the status, the error and the PAK hint as one short phrase.
    EXPECT_EQ(unreadable_label(c.status, c.error, c.pakHint), c.label);
  }
}

}  // namespace
}  // namespace corveld
