// The CycloneDX document of a result made by hand: names no Guardian name
// could hold still give printable, distinct bom-refs and read back as the
// same bytes; an explained library gets its reason and its annotation.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/format_table.h"
#include "formats/scan_result.h"
#include "tests/support/json_bytes.h"

namespace corveld {
namespace {

// Collects every line written as one string, each line followed by a newline.
class TextSink final : public LineSink {
 public:
  void write_line(std::string_view line) override { (text_ += line) += '\n'; }
  // Does nothing, so the collected text stays as written.
  void lose_report() override {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

using Json = nlohmann::json;
using testing::json_bytes;

// Writes the raw text using the format's first listed version; the layout test shows that this
// version names the 1.6 schema.
std::string text_of(const ScanResult& result) {
  TextSink sink;
  const FormatSpec* format = find_format("cyclonedx");
  EXPECT_NE(format, nullptr);
  // The writer is a temporary that is destroyed after end returns, once the text is complete.
  format->make(sink, {format->versions.front()})->end(result);
  return sink.text();
}

// Parses with exceptions turned off, so malformed output becomes a discarded value and a test
// failure that prints the text, not an exception.
Json document_of(const ScanResult& result) {
  TextSink sink;
  const FormatSpec* format = find_format("cyclonedx");
  EXPECT_NE(format, nullptr);
  const std::unique_ptr<ReportWriter> writer = format->make(sink, {format->versions.front()});
  // The CycloneDX writer must ask for the kept programs, since its components come from them.
  EXPECT_TRUE(writer->needs_programs());
  writer->end(result);
  EXPECT_TRUE(sink.text().ends_with("}\n"));
  Json document = Json::parse(sink.text(), nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(document.is_discarded()) << sink.text();
  return document;
}

LibraryEntry library(std::string name, ProgramStatus status,
                     std::optional<LibraryExplanation> explanation = std::nullopt) {
  LibraryEntry entry;
  entry.name = std::move(name);
  entry.status = status;
  entry.explanation = std::move(explanation);
  return entry;
}

// An index of -1 means the program has no library. Any other index copies that library's status,
// so the library must already be pushed. result.programs is raised to match each kept program.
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

// Returns the first property with this name, or "(none)" if there is none; tests use "(none)" to
// assert a property is absent.
std::string property(const Json& component, std::string_view name) {
  for (const Json& item : component.at("properties")) {
    if (json_bytes(item.at("name")) == name) return json_bytes(item.at("value"));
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
  // The NUL name is built with an explicit length of 19 so that the trailing zero byte is kept.
  ScanResult result;
  // The library name carries a 0xff byte as well, so its ref is escaped too.
  result.libraries.push_back(library("\\DEMO.$LIB.\xff.X", ProgramStatus::kMissing));
  // Every program is bound to library 0, which is missing, so each program's status is missing.
  for (const std::string& name : names) keep_program(result, name, 0);

  const Json document = document_of(result);
  std::set<std::string> refs;
  std::set<std::string> fullNames;
  for (const Json& component : document.at("components")) {
    const std::string ref = json_bytes(component.at("bom-ref"));
    // Refs may hold only printable ASCII, and no space.
    for (const char c : ref) EXPECT_TRUE(c > ' ' && c < 0x7F) << ref;
    refs.insert(ref);
    fullNames.insert(property(component, "corveld:name"));
  }
  // Seven programs plus one library give eight distinct refs, so no two escaped names have met.
  EXPECT_EQ(refs.size(), names.size() + 1);
  std::set<std::string> expected(names.begin(), names.end());
  expected.insert(result.libraries[0].name);
  // corveld:name gives back the exact bytes, including the NUL and 0xff, through json_bytes.
  EXPECT_EQ(fullNames, expected);
  // Every program depends on the one library, by its reference.
  const Json& dependencies = document.at("dependencies");
  // There is one entry per component plus one more; the first entry's dependsOn lists all seven
  // programs.
  ASSERT_EQ(dependencies.size(), names.size() + 2);
  EXPECT_EQ(dependencies[0].at("dependsOn").size(), names.size());
  for (const Json& entry : dependencies) {
    for (const Json& target : entry.at("dependsOn")) {
      EXPECT_TRUE(refs.contains(json_bytes(target))) << json_bytes(target);
    }
  }
}

// The purl names the node, volume, subvolume and file, percent-encoded; a
// name of another shape is one encoded name, so it cannot take the purl of
// a name of the usual shape.
TEST(CycloneDx, PurlCarriesNodeAndNameEncoded) {
  // A name shaped as backslash, node, volume, subvolume and file becomes four path segments, each
  // percent-encoded ($ as %24, space as %20, / as %2F, % as %25, 0xff as %FF). Five parts, an
  // empty subvolume, too few parts or no leading backslash become one segment, with the backslash
  // as %5C and the dots kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\DEMO.$DATA.APPS.ORDERS", "pkg:generic/DEMO/%24DATA/APPS/ORDERS"},
      {"\\PROD.$DATA.APPS.ORDERS", "pkg:generic/PROD/%24DATA/APPS/ORDERS"},
      {"\\DEMO.$LIB.\xff.A B", "pkg:generic/DEMO/%24LIB/%FF/A%20B"},
      {"\\DEMO.$LIB.X/Y.A%", "pkg:generic/DEMO/%24LIB/X%2FY/A%25"},
      {"\\DEMO.$LIB.X.Y.Z", "pkg:generic/%5CDEMO.%24LIB.X.Y.Z"},
      {"\\DEMO.$LIB..Z", "pkg:generic/%5CDEMO.%24LIB..Z"},
      {"\\DEMO.$LIB.X", "pkg:generic/%5CDEMO.%24LIB.X"},
      {"DEMO.$LIB.X.Y", "pkg:generic/DEMO.%24LIB.X.Y"},
  };
  ScanResult result;
  // With no libraries, the only components are the programs themselves.
  for (const auto& [name, purl] : cases) keep_program(result, name, -1);
  const Json document = document_of(result);
  std::map<std::string, std::string> purls;
  for (const Json& component : document.at("components")) {
    purls[property(component, "corveld:name")] = json_bytes(component.at("purl"));
  }
  // A program with no component reads as an empty purl here and fails the check.
  for (const auto& [name, purl] : cases) EXPECT_EQ(purls[name], purl) << name;
}

// The manufacturer of system.conf is the document's manufacturer (1.5:
// manufacture) and supplier, its contact an e-mail address or a URL.
TEST(CycloneDx, ManufacturerAndSupplierWithTheirContact) {
  struct Case {
    std::string_view version;
    std::string_view contact;
    std::string_view role;
    std::string_view expected;
  };
  const Case cases[] = {
      {"1.6", "psirt@example.com", "manufacturer",
       R"({"name":"Demo Ltd","contact":[{"email":"psirt@example.com"}]})"},
      {"1.6", "https://example.com/psirt", "manufacturer",
       R"({"name":"Demo Ltd","url":["https://example.com/psirt"]})"},
      {"1.5", "psirt@example.com", "manufacture",
       R"({"name":"Demo Ltd","contact":[{"email":"psirt@example.com"}]})"},
      {"1.6", "", "manufacturer", R"({"name":"Demo Ltd"})"},
  };
  const FormatSpec* format = find_format("cyclonedx");
  ASSERT_NE(format, nullptr);
  for (const Case& c : cases) {
    ScanResult result;
    result.system.manufacturer = "Demo Ltd";
    result.system.manufacturerContact = c.contact;
    TextSink sink;
    // The version comes from the case here rather than from the format's first version.
    format->make(sink, {c.version})->end(result);
    const Json metadata = Json::parse(sink.text()).at("metadata");
    EXPECT_EQ(metadata.at(std::string(c.role)), Json::parse(c.expected)) << c.version << c.contact;
    EXPECT_EQ(metadata.at("supplier"), Json::parse(c.expected)) << c.version << c.contact;
    // Each version writes only its own key, never the other version's.
    EXPECT_EQ(metadata.contains(c.version == "1.5" ? "manufacturer" : "manufacture"), false);
  }
  // With no manufacturer set, the metadata has no supplier.
  ScanResult anonymous;
  EXPECT_FALSE(document_of(anonymous).at("metadata").contains("supplier"));
}

// Two documents diff entry by entry: the top level indented by two, each
// component and each dependency a line of its own, compact.
TEST(CycloneDx, AComponentOrDependencyALine) {
  ScanResult result;
  result.libraries.push_back(library("\\DEMO.$LIB.L.X", ProgramStatus::kBound));
  keep_program(result, "\\DEMO.$DATA.APPS.A", 0);
  keep_program(result, "\\DEMO.$DATA.APPS.B", 0);
  const std::string text = text_of(result);
  EXPECT_TRUE(
      text.starts_with("{\n  \"$schema\": \"http://cyclonedx.org/schema/bom-1.6.schema.json\",\n"
                       "  \"bomFormat\": \"CycloneDX\",\n"))
      << text;
  // Inside a component, the name's backslash is escaped in JSON, and each component sits on one
  // line with no spaces after colons.
  EXPECT_NE(text.find("\n  \"components\": [\n    {\"bom-ref\":"
                      "\"guardian:\\\\DEMO.$DATA.APPS.A\",\"type\":\"application\","),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n    {\"ref\":\"guardian:\\\\DEMO.$DATA.APPS.B\",\"dependsOn\":["),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\n}\n")) << text;
}

TEST(CycloneDx, ExplainedLibraryGetsReasonAndAnnotation) {
  ScanResult result;
  // 366 days of 86400 seconds: 1970 takes 365 of them, so the time lands at midnight at the start
  // of 1971-01-02.
  result.run.documentTime = 86400 * 366;  // 1971-01-02
  LibraryExplanation explanation;
  explanation.reason = "subvolume_absent";
  explanation.text = "Subvolume $ZRN1.OLD does not exist on \\DEMO.";
  result.libraries.push_back(library("\\DEMO.$ZRN1.OLD.LIB", ProgramStatus::kMissing, explanation));
  result.libraries.push_back(library("\\DEMO.$ZRN1.LIB.OK", ProgramStatus::kBound));
  keep_program(result, "\\DEMO.$DATA.APPS.ONE", 0);
  keep_program(result, "\\DEMO.$DATA.APPS.TWO", 1);

  const Json document = document_of(result);
  EXPECT_EQ(json_bytes(document.at("metadata").at("timestamp")), "1971-01-02T00:00:00Z");
  const Json& components = document.at("components");
  // The bound library pushed second sorts before the missing one pushed first; their names put
  // $ZRN1.LIB before $ZRN1.OLD.
  ASSERT_EQ(components.size(), 4U);  // sorted: the two programs, then the libraries
  // The group is volume and subvolume, with no node.
  EXPECT_EQ(json_bytes(components[2].at("group")), "$ZRN1.LIB");
  EXPECT_EQ(property(components[2], "corveld:library_status"), "bound");
  EXPECT_EQ(property(components[2], "corveld:reason"), "(none)");
  EXPECT_EQ(property(components[3], "corveld:library_status"), "missing");
  EXPECT_EQ(property(components[3], "corveld:reason"), "subvolume_absent");
  ASSERT_TRUE(document.contains("annotations"));
  const Json& annotations = document.at("annotations");
  // Only the explained library yields an annotation: its text, its component's ref as subject, and
  // the document time as timestamp.
  ASSERT_EQ(annotations.size(), 1U);
  const Json& annotation = annotations[0];
  EXPECT_EQ(json_bytes(annotation.at("text")), explanation.text);
  EXPECT_EQ(json_bytes(annotation.at("subjects")[0]), json_bytes(components[3].at("bom-ref")));
  EXPECT_EQ(json_bytes(annotation.at("timestamp")), "1971-01-02T00:00:00Z");
}

}  // namespace
}  // namespace corveld
