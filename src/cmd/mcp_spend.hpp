#pragma once
// What stands between an MCP call and credits spent: the session's budget, and the user's own
// approval when the host can ask (elicitation). Each paid call is quoted first, exactly as it
// would be sent (a dry run of the same command line), so the user and the budget see its cost.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/server.hpp"
#include "mcp/tools.hpp"

namespace vidrune::cmd::mcpspend {

// The credits a session may spend, and what it has spent or holds for a call under way. Calls
// run side by side, so a cost is held before its call is made.
class Budget {
 public:
  explicit Budget(std::optional<int64_t> limit) : limit_(limit) {}
  bool Limited() const { return limit_.has_value(); }
  // Holds `cost` for a call when it fits; otherwise the credits left (nothing held).
  std::optional<int64_t> Hold(int64_t cost);
  // The call ended: `spent` (when it was spent) takes the place of what was held.
  void Settle(int64_t held, std::optional<int64_t> spent);
  int64_t Limit() const { return limit_.value_or(0); }
  int64_t Spent();

 private:
  std::mutex mu_;
  std::optional<int64_t> limit_;
  int64_t spent_ = 0;
  int64_t held_ = 0;
};

// What the guard decided for one call.
struct Guarded {
  std::optional<mcp::CallResult> instead;  // the answer in place of the call (declined, over budget, refused)
  nlohmann::json arguments;                // the call's arguments (a ceiling the user approved filled in)
  bool approved = false;                   // the user said yes: the ceiling argument is not needed
  int64_t held = 0;                        // credits held in the budget for the call
  bool guarded = false;                    // the call was looked at: its answer settles what it spent
};

// Before a paid call: its quote, the budget, the user's answer. A call that spends nothing, in a
// session with neither a budget nor a host that asks, passes as it is.
Guarded Guard(const mcp::Tool& tool, const nlohmann::json& arguments, const mcp::Call& call, Budget& budget,
              const mcp::LineRunner& run);

// After the call: what it spent, from its answer, takes the place of what was held.
void Settle(const Guarded& g, const mcp::CallResult& result, Budget& budget);

}  // namespace vidrune::cmd::mcpspend
