// A name as reports show it: the local node's part taken off, nothing else.
#include "util/node_name.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(NodeName, OnlyTheLocalNodesPartIsTakenOff) {
  struct Case {
    std::string_view name;
    std::string_view localNode;
    std::string_view shown;
  };
  for (const Case& c : {
           Case{"\\N.$SYSTEM.SYS.LIB", "\\N", "$SYSTEM.SYS.LIB"},
           Case{"\\FAR.$Z.L.R", "\\N", "\\FAR.$Z.L.R"},         // another node
           Case{"\\NODE2.$A.B.C", "\\NODE", "\\NODE2.$A.B.C"},  // a node whose name goes on
           Case{"\\NODE", "\\NODE", "\\NODE"},                  // the node alone
           Case{"$A.B.C", "\\N", "$A.B.C"},                     // no node at all
           Case{"\\N.$A.B.C", "", "\\N.$A.B.C"},                // no local node known
       }) {
    EXPECT_EQ(node_name::without_local_node(c.name, c.localNode), c.shown) << c.name;
  }
}

}  // namespace
