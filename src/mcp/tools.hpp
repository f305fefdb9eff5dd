#pragma once
// The MCP tools: one per command that declares a toolset (cli::Command::tool), each described
// from the command's own flags and the root's that every tool takes, and the command line that a
// call's arguments stand for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The groups a command's tool belongs to, in the order tools/list shows them.
inline const std::vector<std::string> kToolsets = {"video", "tasks", "research"};
// What `--toolsets` chooses from: the groups, "core" (the research tools marked core, a list
// that fits a host's context before the first question) and "all".
inline const std::vector<std::string> kToolsetNames = {"video", "tasks", "core", "research", "all"};
// Served when none is chosen.
inline const std::vector<std::string> kDefaultToolsets = {"video", "tasks", "core"};

// The tools of the given toolsets (kDefaultToolsets when empty), each once, in the order
// tools/list shows them. The tree must outlive them. Throws Error (kind usage) for an unknown
// toolset name, LocalError for a command declaring one.
std::vector<Tool> MakeTools(cli::Command& root, const std::vector<std::string>& toolsets);

// How many research tools of the tree are not among `tools`.
std::size_t ResearchNotServed(cli::Command& root, const std::vector<Tool>& tools);

// The value of an integer argument, given as a JSON integer or as its digits in a string
// ("880001", "-5"); nullopt for anything else, or past 64 bits.
std::optional<int64_t> IntegerArgument(const nlohmann::json& v);
// The value of a text argument: a text, a number's digits as sent, or a boolean as "true" /
// "false"; nullopt for anything else.
std::optional<std::string> TextArgument(const nlohmann::json& v);
// The value of a boolean argument: true / false, or their texts; nullopt for anything else.
std::optional<bool> BooleanArgument(const nlohmann::json& v);

// The same, of the argument `name` of a call's arguments: nullopt (integer), "" (text) or false
// (boolean) when the arguments hold no such argument or it is not of that kind.
std::optional<int64_t> IntegerArgument(const nlohmann::json& arguments, std::string_view name);
std::string TextArgument(const nlohmann::json& arguments, std::string_view name);
bool BooleanArgument(const nlohmann::json& arguments, std::string_view name);

// The command line (without the program name) that runs the tool with these arguments, printing
// its data as one line of JSON. Arguments are read generously: a number or boolean for a text,
// an integer's digits in a string, "true"/"false" for a boolean, one text for a list, numbers in
// a list. A missing required, unknown or mistyped argument, or a relative local path, throws
// Error (kind usage) naming the argument.
// With `approved`, the user has approved the call and the tool's approval argument is not needed.
std::vector<std::string> CommandLine(const Tool& tool, const nlohmann::json& arguments, bool approved = false);

}  // namespace vidrune::mcp
