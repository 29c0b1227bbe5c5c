// The graph, written from a scan result made here: the groups the report
// lists with problems on top, LIB and SHOWMISSING applied, a title that says
// where and when, a summary when the detail would be unreadable, and names
// that stay text inside the labels.
#include <gtest/gtest.h>

#include <string>

#include "tests/formats/scan_fixture.h"

namespace corveld {
namespace {

using test::occurrences;
using test::Scan;

// Where a cluster labelled so begins in the graph's text; npos without one.
std::size_t cluster_labelled(const std::string& graph, std::string_view label) {
  return graph.find("label=\"" + std::string(label) + "\"];");
}

TEST(DotGraph, GroupsOfTheReportWithProblemsOnTop) {
  const std::string graph = Scan::of_every_status().written_as("dot");
  // A cluster per library, one for the programs that could not be read and
  // one for those without a library.
  EXPECT_EQ(occurrences(graph, "subgraph cluster_"), 5U);
  // dot stacks clusters from the bottom up in the order given: the top
  // comes last.
  const std::size_t present = cluster_labelled(graph, "✓ present");
  const std::size_t noLibrary = cluster_labelled(graph, "– no library");
  const std::size_t unreadable = cluster_labelled(graph, "! unreadable");
  const std::size_t remote = cluster_labelled(graph, "⇄ remote");
  const std::size_t missing = cluster_labelled(graph, "✗ missing");
  ASSERT_NE(missing, std::string::npos) << graph;
  EXPECT_LT(present, noLibrary);
  EXPECT_LT(noLibrary, unreadable);
  EXPECT_LT(unreadable, remote);
  EXPECT_LT(remote, missing);
  // The present library's programs, by subvolume; the unreadable ones too.
  EXPECT_NE(graph.find(R"(label="\\N.$D.A\n2 programs")"), std::string::npos) << graph;
  EXPECT_NE(graph.find(R"(label="\\N.$D.B\n1 program")"), std::string::npos) << graph;
  EXPECT_NE(graph.find(R"(label="could not be read\n2 programs")"), std::string::npos) << graph;
  EXPECT_NE(
      graph.find(R"(class="library missing", color="#b00020", penwidth=2, fillcolor="#fde7ea")"),
      std::string::npos)
      << graph;
}

TEST(DotGraph, OnlyWhatTheReportLists) {
  Scan scan = Scan::of_every_status();
  // LIB left the present library's programs out of the report.
  scan.result.run.libTemplate = "$Z.*.*";
  Scan filtered;
  const auto present = filtered.library("\\N.$SYSTEM.SYS.LIB", ProgramStatus::kBound);
  const auto missing = filtered.library("\\N.$Z.L.GONE", ProgramStatus::kMissing);
  filtered.program("\\N.$D.A.ONE", present, ProgramStatus::kBound, 0, false);
  filtered.program("\\N.$D.A.TWO", missing, ProgramStatus::kMissing);
  filtered.program("\\N.$D.A.NOLIB", -1, ProgramStatus::kNoLibrary);
  for (const bool showMissing : {false, true}) {
    filtered.result.run.libTemplate = showMissing ? "" : "$Z.*.*";
    filtered.result.run.showMissing = showMissing;
    const std::string graph = filtered.written_as("dot");
    EXPECT_EQ(graph.find("SYS.LIB"), std::string::npos) << graph;
    EXPECT_NE(graph.find("GONE"), std::string::npos) << graph;
    // Programs without a library are no line of a filtered report.
    EXPECT_EQ(cluster_labelled(graph, "– no library"), std::string::npos) << graph;
  }
}

TEST(DotGraph, TitleSaysWhereWhatAndWhen) {
  Scan scan = Scan::of_every_status();
  scan.result.system.node = "\\N";
  scan.result.run.fileTemplate = "\\N.$D.*.*";
  scan.result.run.libTemplate = "$Z.*.*";
  scan.result.run.showMissing = true;
  scan.result.run.documentTime = 1769860800;
  EXPECT_NE(scan.written_as("dot").find(
                R"(label="\\N: \\N.$D.*.*, LIB $Z.*.*, SHOWMISSING\n2026-01-31T12:00:00Z"];)"),
            std::string::npos)
      << scan.written_as("dot");
}

TEST(DotGraph, TooManyNodesMakeASummary) {
  Scan scan;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    scan.program("\\N.$V" + std::to_string(i % 3) + ".S" + n + ".P",
                 scan.library("\\N.$L.L.PRESENT" + n, ProgramStatus::kBound),
                 ProgramStatus::kBound);
  }
  for (int i = 0; i < 30; ++i) {
    const auto missing = scan.library("\\N.$L.L.GONE" + std::to_string(i), ProgramStatus::kMissing);
    scan.program("\\N.$V0.S" + std::to_string(i) + ".Q", missing, ProgramStatus::kMissing);
    scan.program("\\N.$V1.S" + std::to_string(i) + ".Q", missing, ProgramStatus::kMissing);
  }
  const std::string graph = scan.written_as("dot");
  // A node per volume, the present libraries one node, each missing one its
  // own, in columns; an edge per volume and kind, to the kind's cluster.
  EXPECT_EQ(occurrences(graph, "[class=\"volume all\""), 3U) << graph;
  EXPECT_NE(graph.find(R"(label="300 libraries present\n300 programs")"), std::string::npos);
  EXPECT_NE(graph.find(R"(label="\\N.$L.L.GONE7\n2 programs in 2 subvolumes")"), std::string::npos);
  EXPECT_EQ(occurrences(graph, "[class=\"subvolume "), 0U);
  EXPECT_EQ(occurrences(graph, "lhead=cluster_k0"), 2U);
  EXPECT_EQ(occurrences(graph, "style=invis"), 30U - 12U);
  EXPECT_LT(cluster_labelled(graph, "✓ present"), cluster_labelled(graph, "✗ missing"));
}

// Up to 400 nodes the graph shows every subvolume; one more makes it a
// summary.
TEST(DotGraph, FourHundredNodesInDetailOneMoreASummary) {
  for (const int presentSubvolumes : {1, 2}) {
    Scan scan;
    const auto present = scan.library("\\N.$L.L.PRESENT", ProgramStatus::kBound);
    for (int i = 0; i < presentSubvolumes; ++i) {
      scan.program("\\N.$V.P" + std::to_string(i) + ".P", present, ProgramStatus::kBound);
    }
    for (int i = 0; i < 199; ++i) {  // two nodes each: the library and its subvolume
      scan.program("\\N.$V.S" + std::to_string(i) + ".Q",
                   scan.library("\\N.$L.L.GONE" + std::to_string(i), ProgramStatus::kMissing),
                   ProgramStatus::kMissing);
    }
    const std::string graph = scan.written_as("dot");
    const bool detailed = presentSubvolumes == 1;  // 400 nodes, else 401
    EXPECT_EQ(occurrences(graph, "[class=\"subvolume ") > 0, detailed) << presentSubvolumes;
  }
}

// The summary counts in words that agree with the number: one library
// present, one program, one subvolume.
TEST(DotGraph, TheSummarySaysOneOrMany) {
  for (const int present : {1, 2}) {
    Scan scan;
    for (int i = 0; i < present; ++i) {
      scan.program("\\N.$V.S.P" + std::to_string(i),
                   scan.library("\\N.$L.L.PRESENT" + std::to_string(i), ProgramStatus::kBound),
                   ProgramStatus::kBound);
    }
    for (int i = 0; i < 201; ++i) {  // 402 nodes in detail: a summary
      scan.program("\\N.$V.S" + std::to_string(i) + ".Q",
                   scan.library("\\N.$L.L.GONE" + std::to_string(i), ProgramStatus::kMissing),
                   ProgramStatus::kMissing);
    }
    const std::string graph = scan.written_as("dot");
    SCOPED_TRACE(present);
    EXPECT_NE(graph.find(present == 1 ? R"(label="1 library present\n1 program")"
                                      : R"(label="2 libraries present\n2 programs")"),
              std::string::npos)
        << graph;
    EXPECT_NE(graph.find(R"(label="\\N.$L.L.GONE7\n1 program in 1 subvolume")"), std::string::npos)
        << graph;
  }
}

// Each group has its colours: the cluster's border, its head node filled
// with the group's own fill, its subvolumes white, the edges in the border's
// colour. A group is also a symbol and a word, for who cannot tell colours
// apart.
TEST(DotGraph, EachGroupHasItsColoursAndSymbol) {
  const std::string graph = Scan::of_every_status().written_as("dot");
  struct Look {
    std::string kind, word, symbol, colour, fill;
  };
  const Look looks[] = {
      {"library", "present", "✓", "#1b6e20", "#e6f4e6"},
      {"library", "missing", "✗", "#b00020", "#fde7ea"},
      {"library", "remote", "⇄", "#8a5a00", "#fdf1dc"},
      {"programs", "unreadable", "!", "#6a1b9a", "#f3e5f5"},
      {"programs", "no library", "–", "#546e7a", "#eceff1"},
  };
  for (const Look& l : looks) {
    SCOPED_TRACE(l.word);
    const std::string look = "class=\"" + l.kind + " " + l.word + "\", color=\"" + l.colour + "\"";
    EXPECT_NE(graph.find("    graph [" + look + ", label=\"" + l.symbol + " " + l.word + "\"];\n"),
              std::string::npos)
        << graph;
    EXPECT_NE(graph.find(" [" + look + ", penwidth=2, fillcolor=\"" + l.fill + "\", label="),
              std::string::npos)
        << graph;
    EXPECT_NE(graph.find(" [class=\"subvolume " + l.word + "\", color=\"" + l.colour +
                         "\", fillcolor=\"white\", label="),
              std::string::npos)
        << graph;
    EXPECT_NE(graph.find(" [color=\"" + l.colour + "\"];\n"), std::string::npos) << graph;
  }
}

// --graph-detail chooses either drawing whatever the size.
TEST(DotGraph, TheDetailAskedForIsDrawn) {
  Scan scan = Scan::of_every_status();
  const auto summarised = [&](GraphDetail detail) {
    scan.result.run.options.graphDetail = detail;
    return scan.written_as("dot").find("[class=\"volume all\"") != std::string::npos;
  };
  EXPECT_FALSE(summarised(GraphDetail::kAuto));
  EXPECT_TRUE(summarised(GraphDetail::kSummary));
  EXPECT_FALSE(summarised(GraphDetail::kFull));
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
