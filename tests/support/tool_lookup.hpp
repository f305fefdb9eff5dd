#pragma once
// The MCP tool of a name among those made from a tree.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "mcp/tools.hpp"

namespace vidrune::testing {

// Throws when there is none, so a missing tool fails the test instead of reading past the end.
inline const mcp::Tool& FindTool(const std::vector<mcp::Tool>& tools, const std::string& name) {
  auto it = std::find_if(tools.begin(), tools.end(), [&](const mcp::Tool& t) { return t.name == name; });
  if (it == tools.end()) throw std::runtime_error("no tool " + name);
  return *it;
}

}  // namespace vidrune::testing
