// JSON strings of any bytes stay valid UTF-8 and read back as the same bytes;
// the reader refuses what is not one JSON value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/json_reader.h"
#include "formats/json_writer.h"

namespace corveld::json {
namespace {

// Checks the JSON writer's strings and the reader. Every byte string the writer quotes must be
// well-formed UTF-8 and parse back to the same bytes, and the reader must refuse anything that is
// not exactly one value. valid_utf8 walks the output one sequence at a time, taking each length
// from the lead byte.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A lead below 0x80 is one byte, 110xxxxx two and 1110xxxx three; any other lead, four-byte
    // forms included, gives 0 and fails.
    const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(JsonString, AnyBytesGiveValidUtf8AndComeBack) {
  // The NUL is appended as a char because a literal would end the string there. The high bytes are
  // not UTF-8 on their own, so the writer must escape them.
  const std::string cases[] = {
      "\\DEMO.$DATA.APPS.MAIN",
      std::string("quote \" backslash \\ tab \t nul ") + '\0' + " end",
      "\x80\xff\xc3\xa9 high bytes",
  };
  for (const std::string& bytes : cases) {
    std::string out;
    append_string(out, bytes);
    EXPECT_TRUE(valid_utf8(out)) << out;
    const std::optional<Value> back = parse(out);
    ASSERT_TRUE(back) << out;
    EXPECT_EQ(back->text, bytes);
  }
  std::string plain;
  append_string(plain, "$ZRN1.LIB");
  EXPECT_EQ(plain, "\"$ZRN1.LIB\"");
}

TEST(JsonParse, ObjectsOfTheReports) {
  const auto record = parse(
      R"( {"type":"program","code":800,"library":null,"listed":true,"n":[1,-2.5e1],"s":"\u00e9\ud83d\ude00"} )");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->find("type")->text, "program");
  EXPECT_EQ(record->find("code")->number, 800);
  EXPECT_TRUE(record->find("library")->is(Value::Kind::kNull));
  EXPECT_TRUE(record->find("listed")->boolean);
  EXPECT_EQ(record->find("n")->items[1].number, -25);
  EXPECT_EQ(record->find("s")->text, "\xe9\xf0\x9f\x98\x80");
  EXPECT_EQ(record->find("absent"), nullptr);
}

TEST(JsonParse, RefusesWhatIsNotOneValue) {
  // Empty text, prose, an unclosed object, trailing text, an unquoted key, a trailing comma, bad
  // or lone escapes, a truncated literal and 100-deep nesting must all be refused.
  for (const std::string& text : std::vector<std::string>{
           "", "Used Program file template:", "{\"a\":1", "{\"a\":1} x", "{a:1}", "[1,]",
           "\"unterminated", "\"bad \\x escape\"", "\"\\ud83d alone\"", "01x", "tru",
           std::string(100, '[') + std::string(100, ']')}) {
    EXPECT_FALSE(parse(text)) << text;
  }
}

TEST(JsonWriter, PlacesCommasAndClosesWhatItOpened) {
  std::string compact;
  Writer(compact)
      .begin_object()
      .member("a", 1)
      .key("b")
      .begin_array()
      .value(true)
      .null()
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .end_array()
      .member("c", "x\"y")
      .key("d")
      .string_or_null("")
      .end_object();
  EXPECT_EQ(compact, R"({"a":1,"b":[true,null,{},[]],"c":"x\"y","d":null})");
  EXPECT_TRUE(parse(compact));

  std::string indented;
  Writer out(indented, 2);
  out.begin_object().key("list").begin_array().value(-7L).value("z").end_array();
  out.key("empty").begin_object().end_object().end_object();
  EXPECT_TRUE(out.closed());
  EXPECT_EQ(indented, "{\n  \"list\": [\n    -7,\n    \"z\"\n  ],\n  \"empty\": {}\n}");
  EXPECT_TRUE(parse(indented));
}

}  // namespace
}  // namespace corveld::json
