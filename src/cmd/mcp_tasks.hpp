#pragma once
// What the task tools do over MCP beyond their command lines, since the server has the task
// cache at hand: query_task finds a cached task's type, and list_tasks without a type lists every
// type at once, images included.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/server.hpp"
#include "mcp/tools.hpp"
#include "platform/context.hpp"

namespace vidrune::cmd::mcptasks {

// The arguments of a query_task call with its `type` filled in from the task cache, when the
// call names a task id without a type and the cache holds that id. Any other call's, as given.
nlohmann::json WithCachedType(const Context& ctx, const mcp::Tool& tool, const nlohmann::json& arguments);

// A list_tasks call without a type that is not a listing of the cache.
bool ListsEveryType(const mcp::Tool& tool, const nlohmann::json& arguments);

// Runs one command line as a call of its own (several may run at once).
using Runner = std::function<mcp::CallResult(const std::vector<std::string>& line)>;

// Every type's list at once (the service's lists, and the images'), merged newest first, each
// row with its `type`; `status` and `active` filter them. A list that fails is the answer.
mcp::CallResult ListEveryType(const nlohmann::json& arguments, const Runner& run);

}  // namespace vidrune::cmd::mcptasks
