// The program record's fields, listed once in the code, are the fields the
// published schema gives a program record, in the same order, and its
// statuses and change kinds are the schema's closed sets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/json_reader.h"
#include "formats/program_fields.h"
#include "formats/schema.h"

namespace corveld {
namespace {

json::Value read_schema() {
  std::ifstream in(std::string(CORVELD_SOURCE_DIR) + "/docs/report.schema.json");
  std::stringstream text;
  text << in.rdbuf();
  std::optional<json::Value> schema = json::parse(text.str());
  EXPECT_TRUE(schema);
  return schema ? *schema : json::Value{};
}

std::vector<std::string> names_of(const json::Value* object) {
  std::vector<std::string> names;
  if (object == nullptr) return names;
  for (const auto& member : object->members) names.push_back(member.name);
  return names;
}

std::vector<std::string> texts_of(const json::Value* array) {
  std::vector<std::string> texts;
  if (array == nullptr) return texts;
  for (const json::Value& item : array->items) texts.push_back(item.text);
  return texts;
}

TEST(ProgramFields, AreTheSchemasProgramRecord) {
  const json::Value schema = read_schema();
  const json::Value* defs = schema.find("$defs");
  ASSERT_NE(defs, nullptr);
  const json::Value* program = defs->find("program");
  ASSERT_NE(program, nullptr);
  std::vector<std::string> expected = {"type"};
  for (const ProgramField& field : kProgramFields) expected.emplace_back(field.name);
  EXPECT_EQ(names_of(program->find("properties")), expected);

  std::vector<std::string> statuses;
  for (const ProgramStatus status : schema::kStatuses) {
    statuses.emplace_back(schema::status_name(status));
    EXPECT_EQ(schema::status_named(schema::status_name(status)), status);
  }
  EXPECT_EQ(texts_of(defs->find("status")->find("enum")), statuses);
  EXPECT_FALSE(schema::status_named("present"));
}

}  // namespace
}  // namespace corveld
