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

// Every type's list at once (the service's lists, and the images'), merged newest first, each
// row with its `type`; `status` and `active` filter them and `query` shapes the result, as for
// one type. A list that fails is the answer; arguments the tool refuses throw (UsageError).
mcp::CallResult ListEveryType(const mcp::Tool& tool, const nlohmann::json& arguments, const mcp::LineRunner& run);

}  // namespace vidrune::cmd::mcptasks
