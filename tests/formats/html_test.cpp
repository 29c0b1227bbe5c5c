// The audit page, written from a scan result made here: names that hold
// markup, quotes, backslashes and bytes outside ASCII stay text inside the
// page's data and come back whole.
#include "formats/html.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/formats/scan_fixture.h"
#include "tests/support/json_bytes.h"

namespace corveld {
namespace {

using test::kHostileLibrary;
using test::kHostileProgram;
using test::occurrences;
using test::Scan;
using testing::json_bytes;

using Json = nlohmann::json;

Json parse(const std::string& text) {
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// The JSON between the data element's tags.
std::string page_data(const std::string& page) {
  const std::string open = R"(<script type="application/json" id="data">)";
  const std::size_t from = page.find(open) + open.size();
  return page.substr(from, page.find("</script>", from) - from);
}

TEST(HtmlPage, NamesStayTextInsideTheDataAndComeBackWhole) {
  const std::string page = Scan::of_every_status().written_as("html");
  // The page's own two script elements close; nothing in a name does.
  EXPECT_EQ(occurrences(page, "</script>"), 2U);
  EXPECT_EQ(occurrences(page, "<script"), 2U);
  const std::string data = page_data(page);
  EXPECT_EQ(data.find_first_of("<>&"), std::string::npos) << data;
  for (const char c : data) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << data;

  const Json value = parse(data);
  ASSERT_FALSE(value.is_discarded()) << data;
  const Json& libraries = value.at("libraries");
  ASSERT_EQ(libraries.size(), 3U);
  EXPECT_EQ(json_bytes(libraries[1].at("name")), kHostileLibrary);
  EXPECT_EQ(json_bytes(libraries[1].at("status")), "missing");
  const Json& subvolumes = value.at("subvolumes");
  const Json& programs = value.at("programs");
  // Only the programs that bind a library; the one that breaks markup
  // comes back as its subvolume and file.
  ASSERT_EQ(programs.size(), 5U);
  const Json& hostile = programs[3];
  const auto subvolume = hostile[1].get<std::size_t>();
  EXPECT_EQ(json_bytes(subvolumes[subvolume]) + "." + json_bytes(hostile[0]), kHostileProgram);
  EXPECT_EQ(hostile[2].get<int>(), 1);
  // $D.A holds programs of two libraries and is listed once.
  EXPECT_EQ(programs[0][1], programs[4][1]);

  const Json& unreadable = value.at("unreadable");
  ASSERT_EQ(unreadable.size(), 2U);
  EXPECT_EQ(json_bytes(unreadable[0][0]), "\\N.$D.A.BAD");
  EXPECT_EQ(json_bytes(unreadable[0][2]), "error");
  EXPECT_EQ(unreadable[0][3].get<int>(), 11);
  EXPECT_EQ(json_bytes(unreadable[1][2]), "wrong_code");
}

TEST(HtmlPage, ExplanationGoesWithItsLibrary) {
  Scan scan = Scan::of_every_status();
  LibraryExplanation explanation;
  explanation.reason = "file_absent";
  explanation.text = "No file <L> & \"R\" on $Z";
  explanation.steps.push_back({"volume", "$Z", "present"});
  explanation.hints.emplace_back("$Y.L.R");
  scan.result.libraries[2].explanation = explanation;
  const Json value = parse(page_data(scan.written_as("html")));
  ASSERT_FALSE(value.is_discarded());
  const Json& libraries = value.at("libraries");
  EXPECT_FALSE(libraries[0].contains("explanation"));
  ASSERT_TRUE(libraries[2].contains("explanation"));
  const Json& shown = libraries[2].at("explanation");
  EXPECT_EQ(json_bytes(shown.at("text")), explanation.text);
  EXPECT_EQ(json_bytes(shown.at("steps")[0].at("result")), "present");
  EXPECT_EQ(json_bytes(shown.at("hints")[0]), "$Y.L.R");
}

TEST(HtmlPage, ScriptEscapesMeanTheSameJson) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {R"({"a":"</script>"})", R"({"a":"\u003c/script\u003e"})"},
      {R"({"a":"x&y"})", R"({"a":"x\u0026y"})"},
      {R"({"a":"plain"})", R"({"a":"plain"})"},
  };
  for (const Case& c : cases) {
    std::string text = "kept<" + c.before;
    escape_for_script_element(text, 5);
    EXPECT_EQ(text, "kept<" + c.after);
    EXPECT_EQ(parse(c.before).at("a"), parse(c.after).at("a"));
  }
}

TEST(HtmlPage, PolicyForbidsTheNetworkAndNamesThePagesCode) {
  const std::string page = Scan::of_every_status().written_as("html");
  EXPECT_NE(page.find("default-src 'none'; style-src 'sha256-"), std::string::npos);
  EXPECT_NE(page.find("script-src 'sha256-"), std::string::npos);
  for (const std::string_view outside : {"http:", "https:", "src=", "href=", "@import", "url("}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

}  // namespace
}  // namespace corveld
