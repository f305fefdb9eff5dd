#pragma once
// The protocol's own words for texts that the command line words for a shell: an MCP host's
// model sees arguments and tools, never flags, command lines, --help or exit statuses.
#include <string>
#include <string_view>

namespace vidrune::mcp {

// The text with every command line ("vidrune query_task --task-id 5 --type image") told as a
// tool and its arguments ("query_task with task_id 5, type image"), every other flag as its
// argument ("--expected-credits 337" -> "expected_credits 337"), and the usage that a flag error
// carries after an empty line left out.
std::string ProtocolWords(std::string_view text);

// The hint of an error kind as a tool's caller acts on it; "" for a kind without one of its own.
std::string ToolHint(std::string_view kind);

}  // namespace vidrune::mcp
