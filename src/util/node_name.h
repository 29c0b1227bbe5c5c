// A full Guardian name as reports show it: a name on the local node loses
// "\NODE." (the node's name is given with its backslash and compared byte
// for byte, as the search and the system give both in upper case); any
// other name stays whole. Depends on nothing.
#pragma once

#include <string_view>

namespace node_name {

constexpr std::string_view without_local_node(std::string_view name, std::string_view localNode) {
  if (!localNode.empty() && name.size() > localNode.size() && name.starts_with(localNode) &&
      name[localNode.size()] == '.') {
    return name.substr(localNode.size() + 1);
  }
  return name;
}

}  // namespace node_name
