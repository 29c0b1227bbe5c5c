// The graph, written from a scan result made here: one cluster per library,
// problems first, and names that stay text inside the labels.
#include <gtest/gtest.h>

#include <string>

#include "tests/formats/scan_fixture.h"

namespace corveld {
namespace {

using test::occurrences;
using test::Scan;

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
