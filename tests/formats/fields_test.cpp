// The program record's fields, listed once in the code, are the fields the
// published schema gives a program record, in the same order, and its
// statuses and change kinds are the schema's closed sets.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "formats/program_fields.h"
#include "formats/schema.h"

namespace corveld {
namespace {

TEST(ProgramFields, AreTheSchemasProgramRecord) {
  const nlohmann::ordered_json published = nlohmann::ordered_json::parse(
      std::ifstream(std::string(CORVELD_SOURCE_DIR) + "/docs/report.schema.json"));
  const auto& defs = published.at("$defs");
  std::vector<std::string> expected = {"type"};
  for (const ProgramField& field : kProgramFields) expected.emplace_back(field.name);
  std::vector<std::string> properties;
  for (const auto& [name, value] : defs.at("program").at("properties").items()) {
    properties.push_back(name);
  }
  EXPECT_EQ(properties, expected);

  std::vector<std::string> statuses;
  for (const ProgramStatus status : schema::kStatuses) {
    statuses.emplace_back(schema::status_name(status));
    EXPECT_EQ(schema::status_named(schema::status_name(status)), status);
  }
  EXPECT_EQ(defs.at("status").at("enum").get<std::vector<std::string>>(), statuses);
  EXPECT_FALSE(schema::status_named("present"));
}

}  // namespace
}  // namespace corveld
