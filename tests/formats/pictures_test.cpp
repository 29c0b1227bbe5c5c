// The audit page and the graph, written from a scan result made here: names
// that hold markup, quotes, backslashes and bytes outside ASCII stay text,
// and the libraries come problems first.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "formats/html.h"
#include "formats/report_writer.h"

namespace corveld {
namespace {

class Lines final : public LineSink {
 public:
  void write_line(std::string_view line) override {
    text.append(line);
    text += '\n';
  }
  std::string text;
};

const std::string kHostileLibrary = "\\N.$Z.L.</script><script>alert(1)</script>";
const std::string kHostileProgram = std::string("\\N.$D.\"<&>\\N.P\x80\xff");

struct Scan {
  ScanResult result;

  std::int32_t library(const std::string& name, ProgramStatus status) {
    LibraryEntry entry;
    entry.name = name;
    entry.stored = name;
    entry.status = status;
    result.libraries.push_back(entry);
    return static_cast<std::int32_t>(result.libraries.size() - 1);
  }

  void program(const std::string& name, std::int32_t library, ProgramStatus status, INT error = 0) {
    ProgramView view;
    view.name = name;
    view.shownName = name;
    view.code = 100;
    view.status = status;
    view.error = error;
    if (library >= 0) {
      view.library = result.libraries[static_cast<std::size_t>(library)].name;
      ++result.libraries[static_cast<std::size_t>(library)].programs;
    }
    result.kept.add(view, library);
    ++result.programs;
  }

  // A scan of every kind: a present, a missing and a remote library, one
  // of them with names made to break markup, and two unreadable files.
  static Scan of_every_status() {
    Scan scan;
    const auto present = scan.library("\\N.$SYSTEM.SYS.LIB", ProgramStatus::kBound);
    const auto missing = scan.library(kHostileLibrary, ProgramStatus::kMissing);
    const auto remote = scan.library("\\FAR.$Z.L.R", ProgramStatus::kRemote);
    scan.program("\\N.$D.A.ONE", present, ProgramStatus::kBound);
    scan.program("\\N.$D.A.TWO", present, ProgramStatus::kBound);
    scan.program("\\N.$D.B.ONE", present, ProgramStatus::kBound);
    scan.program(kHostileProgram, missing, ProgramStatus::kMissing);
    scan.program("\\N.$D.A.THREE", remote, ProgramStatus::kRemote);
    scan.program("\\N.$D.A.NOLIB", -1, ProgramStatus::kNoLibrary);
    scan.program("\\N.$D.A.BAD", -1, ProgramStatus::kError, 11);
    scan.program("\\N.$D.A.WRONG", -1, ProgramStatus::kWrongCode);
    scan.result.started = scan.result.ended = true;
    return scan;
  }

  std::string written_as(std::string_view format) const {
    Lines lines;
    const std::unique_ptr<ReportWriter> writer = find_format(format)->make(lines, {});
    EXPECT_TRUE(writer->needs_programs());
    writer->begin(result);
    writer->end(result);
    return lines.text;
  }
};

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

using Json = nlohmann::json;

Json parse(const std::string& text) {
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// A string of the page's data as the bytes it was written from: the writer
// gives each byte from 0x80 as one escape, which the parser reads as UTF-8.
std::string text(const Json& value) {
  const std::string utf8 = value.get<std::string>();
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
      bytes += static_cast<char>(((lead & 0x03U) << 6) |
                                 (static_cast<unsigned char>(utf8[++i]) & 0x3FU));
    } else {
      bytes += static_cast<char>(lead);
    }
  }
  return bytes;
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
  EXPECT_EQ(text(libraries[1].at("name")), kHostileLibrary);
  EXPECT_EQ(text(libraries[1].at("status")), "missing");
  const Json& subvolumes = value.at("subvolumes");
  const Json& programs = value.at("programs");
  // Only the programs that bind a library; the one that breaks markup
  // comes back as its subvolume and file.
  ASSERT_EQ(programs.size(), 5U);
  const Json& hostile = programs[3];
  const auto subvolume = hostile[1].get<std::size_t>();
  EXPECT_EQ(text(subvolumes[subvolume]) + "." + text(hostile[0]), kHostileProgram);
  EXPECT_EQ(hostile[2].get<int>(), 1);
  // $D.A holds programs of two libraries and is listed once.
  EXPECT_EQ(programs[0][1], programs[4][1]);

  const Json& unreadable = value.at("unreadable");
  ASSERT_EQ(unreadable.size(), 2U);
  EXPECT_EQ(text(unreadable[0][0]), "\\N.$D.A.BAD");
  EXPECT_EQ(text(unreadable[0][2]), "error");
  EXPECT_EQ(unreadable[0][3].get<int>(), 11);
  EXPECT_EQ(text(unreadable[1][2]), "wrong_code");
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
  EXPECT_EQ(text(shown.at("text")), explanation.text);
  EXPECT_EQ(text(shown.at("steps")[0].at("result")), "present");
  EXPECT_EQ(text(shown.at("hints")[0]), "$Y.L.R");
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

TEST(DotGraph, OneClusterPerLibraryProblemsFirst) {
  const std::string graph = Scan::of_every_status().written_as("dot");
  EXPECT_EQ(occurrences(graph, "subgraph cluster_"), 3U);
  const std::size_t missing = graph.find("subgraph cluster_l1 ");
  const std::size_t remote = graph.find("subgraph cluster_l2 ");
  const std::size_t present = graph.find("subgraph cluster_l0 ");
  EXPECT_LT(missing, remote);
  EXPECT_LT(remote, present);
  // The present library's programs, by subvolume.
  EXPECT_NE(graph.find(R"(label="\\N.$D.A\n2 programs")"), std::string::npos) << graph;
  EXPECT_NE(graph.find(R"(label="\\N.$D.B\n1 program")"), std::string::npos) << graph;
  EXPECT_NE(graph.find(R"(class="library missing")"), std::string::npos);
}

TEST(DotGraph, LabelsHoldNamesAsText) {
  const std::string graph = Scan::of_every_status().written_as("dot");
  // Every backslash doubled (\N is no node name), quotes escaped, & an
  // entity, the bytes 0x80 and 0xff as U+0080 and U+00FF.
  EXPECT_NE(graph.find(R"(label="\\N.$D.\"<&amp;>\\N\n1 program")"), std::string::npos) << graph;
  EXPECT_NE(graph.find(R"(label="\\N.$Z.L.</script><script>alert(1)</script>\n1 program")"),
            std::string::npos)
      << graph;
  Scan scan;
  scan.program(std::string("\\N.$D.S\x80\xff.P"), scan.library("\\N.$L.L.L", ProgramStatus::kBound),
               ProgramStatus::kBound);
  EXPECT_NE(scan.written_as("dot").find("label=\"\\\\N.$D.S\xc2\x80\xc3\xbf\\n"),
            std::string::npos);
}

}  // namespace
}  // namespace corveld
