// The program record's fields, listed once in the code, are the fields the
// published schema gives a program record, in the same order, and its
// statuses and change kinds are the schema's closed sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "formats/dll_json.h"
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
  for (const std::string_view member : kProgramDllMembers) expected.emplace_back(member);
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

// A record of a program that is gone holds the fields known of it, as
// the schema's removed record lists them; a CSV row of it fills the fixed
// columns from the same view.
TEST(ProgramFields, AreTheSchemasRemovedRecord) {
  const nlohmann::ordered_json published = nlohmann::ordered_json::parse(
      std::ifstream(std::string(CORVELD_SOURCE_DIR) + "/docs/report.schema.json"));
  std::vector<std::string> expected = {"type"};
  for (const ProgramField& field : kProgramFields) {
    if (field.ofRemoved == OfRemoved::kKnown) expected.emplace_back(field.name);
  }
  std::vector<std::string> properties;
  for (const auto& [name, value] : published.at("$defs").at("removed").at("properties").items()) {
    properties.push_back(name);
  }
  EXPECT_EQ(properties, expected);

  const BaselineProgram old{
      .shownName = "$A.B.C", .code = 40000, .status = "missing", .library = "\\N.$L.L.L"};
  const ProgramView gone = removed_program("\\N.$A.B.C", old);
  struct Case {
    std::string_view field;
    std::string_view text;
    long long number;
  };
  for (const Case& c :
       {Case{"name", "\\N.$A.B.C", 0}, Case{"shown_name", "$A.B.C", 0}, Case{"code", "", 40000},
        Case{"status", "missing", 0}, Case{"library", "\\N.$L.L.L", 0},
        Case{"change", "removed", 0}, Case{"previous_status", "missing", 0},
        Case{"previous_library", "\\N.$L.L.L", 0}}) {
    const auto field = std::find_if(kProgramFields.begin(), kProgramFields.end(),
                                    [&](const ProgramField& f) { return f.name == c.field; });
    ASSERT_NE(field, kProgramFields.end()) << c.field;
    EXPECT_NE(field->ofRemoved, OfRemoved::kUnknown) << c.field;
    const FieldValue value = field->value(gone);
    EXPECT_EQ(value.text, c.text) << c.field;
    EXPECT_EQ(value.number, c.number) << c.field;
  }
}

}  // namespace
}  // namespace corveld
