// The CycloneDX document of a result made by hand: names no Guardian name
// could hold still give printable, distinct bom-refs and read back as the
// same bytes; an explained library gets its reason and its annotation.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "formats/json_reader.h"
#include "formats/scan_result.h"

namespace corveld {
namespace {

class TextSink final : public LineSink {
 public:
  void write_line(std::string_view line) override { (text_ += line) += '\n'; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

json::Value document_of(const ScanResult& result) {
  TextSink sink;
  const FormatSpec* format = find_format("cyclonedx");
  EXPECT_NE(format, nullptr);
  const std::unique_ptr<ReportWriter> writer = format->make(sink, {format->versions.front()});
  EXPECT_TRUE(writer->needs_programs());
  writer->end(result);
  EXPECT_TRUE(sink.text().ends_with("}\n"));
  std::optional<json::Value> document = json::parse(sink.text());
  EXPECT_TRUE(document) << sink.text();
  return document ? *document : json::Value{};
}

LibraryEntry library(std::string name, ProgramStatus status,
                     std::optional<LibraryExplanation> explanation = std::nullopt) {
  LibraryEntry entry;
  entry.name = std::move(name);
  entry.status = status;
  entry.explanation = std::move(explanation);
  return entry;
}

void keep_program(ScanResult& result, std::string_view name, std::int32_t library) {
  ProgramView program;
  program.name = name;
  program.shownName = name;
  program.code = 100;
  program.executable = true;
  program.status = library < 0 ? ProgramStatus::kNoLibrary
                               : result.libraries[static_cast<std::size_t>(library)].status;
  result.kept.add(program, library);
  ++result.programs;
}

std::string property(const json::Value& component, std::string_view name) {
  for (const json::Value& item : component.find("properties")->items) {
    if (item.find("name")->text == name) return item.find("value")->text;
  }
  return "(none)";
}

TEST(CycloneDx, HostileNamesGiveDistinctPrintableRefs) {
  // Each pair differs only where an escape could make them meet.
  const std::vector<std::string> names = {
      "\\DEMO.$DATA.APPS.A B",
      "\\DEMO.$DATA.APPS.A%20B",
      "\\DEMO.$DATA.APPS.A\x80",
      "\\DEMO.$DATA.APPS.A%80",
      std::string("\\DEMO.$DATA.APPS.A\0", 19),
      "\\DEMO.$DATA.APPS.A\"\\\n",
      "\\DEMO.$DATA.APPS.A%25",
  };
  ScanResult result;
  result.libraries.push_back(library("\\DEMO.$LIB.\xff.X", ProgramStatus::kMissing));
  for (const std::string& name : names) keep_program(result, name, 0);

  const json::Value document = document_of(result);
  std::set<std::string> refs;
  std::set<std::string> fullNames;
  for (const json::Value& component : document.find("components")->items) {
    const std::string& ref = component.find("bom-ref")->text;
    for (const char c : ref) EXPECT_TRUE(c > ' ' && c < 0x7F) << ref;
    refs.insert(ref);
    fullNames.insert(property(component, "corveld:name"));
  }
  EXPECT_EQ(refs.size(), names.size() + 1);
  std::set<std::string> expected(names.begin(), names.end());
  expected.insert(result.libraries[0].name);
  EXPECT_EQ(fullNames, expected);
  // Every program depends on the one library, by its reference.
  const json::Value& dependencies = *document.find("dependencies");
  ASSERT_EQ(dependencies.items.size(), names.size() + 2);
  EXPECT_EQ(dependencies.items[0].find("dependsOn")->items.size(), names.size());
  for (const json::Value& entry : dependencies.items) {
    for (const json::Value& target : entry.find("dependsOn")->items) {
      EXPECT_TRUE(refs.contains(target.text)) << target.text;
    }
  }
}

TEST(CycloneDx, ExplainedLibraryGetsReasonAndAnnotation) {
  ScanResult result;
  result.run.documentTime = 86400 * 366;  // 1971-01-02
  LibraryExplanation explanation;
  explanation.reason = "subvolume_absent";
  explanation.text = "Subvolume $ZRN1.OLD does not exist on \\DEMO.";
  result.libraries.push_back(library("\\DEMO.$ZRN1.OLD.LIB", ProgramStatus::kMissing, explanation));
  result.libraries.push_back(library("\\DEMO.$ZRN1.LIB.OK", ProgramStatus::kBound));
  keep_program(result, "\\DEMO.$DATA.APPS.ONE", 0);
  keep_program(result, "\\DEMO.$DATA.APPS.TWO", 1);

  const json::Value document = document_of(result);
  EXPECT_EQ(document.find("metadata")->find("timestamp")->text, "1971-01-02T00:00:00Z");
  const std::vector<json::Value>& components = document.find("components")->items;
  ASSERT_EQ(components.size(), 4U);  // sorted: the two programs, then the libraries
  EXPECT_EQ(components[2].find("group")->text, "$ZRN1.LIB");
  EXPECT_EQ(property(components[2], "corveld:library_status"), "present");
  EXPECT_EQ(property(components[2], "corveld:reason"), "(none)");
  EXPECT_EQ(property(components[3], "corveld:library_status"), "missing");
  EXPECT_EQ(property(components[3], "corveld:reason"), "subvolume_absent");
  const json::Value* annotations = document.find("annotations");
  ASSERT_NE(annotations, nullptr);
  ASSERT_EQ(annotations->items.size(), 1U);
  const json::Value& annotation = annotations->items[0];
  EXPECT_EQ(annotation.find("text")->text, explanation.text);
  EXPECT_EQ(annotation.find("subjects")->items[0].text, components[3].find("bom-ref")->text);
  EXPECT_EQ(annotation.find("timestamp")->text, "1971-01-02T00:00:00Z");
}

}  // namespace
}  // namespace corveld
