#pragma once
// The MCP tools: one per command that declares a toolset (cli::Command::tool), each described
// from the command's own flags and the root's that every tool takes, and the command line that a
// call's arguments stand for.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.hpp"

namespace vidrune::mcp {

struct Tool {
  std::string name;                   // the words joined by "_": "quote", "creator_list"
  std::vector<std::string> words;     // the words naming the command: {"creator", "list"}
  cli::Command* command = nullptr;    // in the tree the tools were made from
  nlohmann::ordered_json definition;  // what tools/list shows: name, title, description, inputSchema, annotations
  bool taskSupport = false;           // may be called as an MCP task (execution.taskSupport "optional")
  // The argument the user's own approval stands in for, when the host can ask the user
  // ("expected_credits" of a paid submission); "" for none.
  std::string approval{};
};

// The groups of tools `--toolsets` chooses from.
inline const std::vector<std::string> kToolsets = {"video", "tasks", "research"};
// Names every group, as naming none does: a host's settings can say it outright.
inline constexpr const char* kAllToolsets = "all";

// The tools of the given toolsets (all when empty or named "all"), in the order tools/list shows them. The
// tree must outlive them. Throws Error (kind usage) for an unknown toolset name, LocalError for a
// command declaring one.
std::vector<Tool> MakeTools(cli::Command& root, const std::vector<std::string>& toolsets);

// The command line (without the program name) that runs the tool with these arguments, printing
// its data as one line of JSON. A missing required, unknown or mistyped argument, or a relative
// local path, throws Error (kind usage) naming the argument.
// With `approved`, the user has approved the call and the tool's approval argument is not needed.
std::vector<std::string> CommandLine(const Tool& tool, const nlohmann::json& arguments, bool approved = false);

}  // namespace vidrune::mcp
