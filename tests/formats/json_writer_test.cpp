// The JSON writer places commas, indents as asked and closes what it opened.
#include "formats/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace corveld {
namespace {

// Drives json::Writer through one chained call per case and compares the exact text written:
// compact with no indent, a two-space indent, and a two-space indent with a line depth of 2.
TEST(JsonWriter, PlacesCommasAndClosesWhatItOpened) {
  std::string compact;
  json::Writer(compact)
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
  // An empty string_or_null writes null.
  EXPECT_EQ(compact, R"({"a":1,"b":[true,null,{},[]],"c":"x\"y","d":null})");

  std::string indented;
  json::Writer out(indented, 2);
  out.begin_object().key("list").begin_array().value(-7L).value("z").end_array();
  out.key("empty").begin_object().end_object().end_object();
  EXPECT_TRUE(out.closed());
  EXPECT_EQ(indented, "{\n  \"list\": [\n    -7,\n    \"z\"\n  ],\n  \"empty\": {}\n}");

  // Below lineDepth, a record of its own line, compact.
  std::string records;
  json::Writer(records, 2, 2)
      .begin_object()
      .key("items")
      .begin_array()
      .begin_object()
      .member("a", 1)
      .key("b")
      .begin_array()
      .value(2)
      .end_array()
      .end_object()
      .end_array()
      .end_object();
  // The levels above the line depth indent, while the object inside items sits on one line with no
  // spaces.
  EXPECT_EQ(records, "{\n  \"items\": [\n    {\"a\":1,\"b\":[2]}\n  ]\n}");
}

}  // namespace
}  // namespace corveld
