#pragma once
// Following one asynchronous task of the service until it ends or the caller's time budget is
// spent. The clock and the pause come from the context given (now, sleep), so tests run without
// waiting. All printing goes through the run's output (lines in pretty mode only).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/client.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"

namespace vidrune::poll {

// Used when the caller passes an interval of 0 or less, and by every caller but `image`.
constexpr int64_t kDefaultIntervalSeconds = 15;
// Intervals and budgets are cut to this: far beyond any real wait, yet small enough that the
// deadline and the pause can't overflow the clock's arithmetic.
constexpr int64_t kMaxSeconds = int64_t{100} * 366 * 24 * 3600;
// What a request of a wait gets beyond the budget's time left, for its answer to arrive.
constexpr std::chrono::seconds kRequestGrace{5};

// A status after which the task never changes: "completed", "failed" or "cancelled".
bool Finished(std::string_view status);

// The time-out of one request of a wait that ends at `deadline`: the time left plus
// kRequestGrace, never more than the client's own time-out.
std::chrono::milliseconds RequestTimeout(const client::Client& client, TimePoint now, TimePoint deadline);

// Follows the task: pauses `intervalSeconds` (<= 0: 15) before every request, so the first
// request comes one interval after the start; asks "/api/quarvine/image?id=" for task type
// "image" and "/api/quarvine/task?taskId=&type=" for the others; prints a progress line per
// answer and records each status with taskstore::UpdateStatus. Stops when the task is
// "completed" or "failed" (JSON mode: the whole answer as JSON; pretty mode:
// printTaskResult), or, when `timeoutSeconds` > 0, at the first check after that many seconds
// (JSON mode: a {resumeCommand, status, taskId, timedOut, type} object; pretty: a resume
// hint); with a budget, no request outlasts it by more than kRequestGrace. Failed requests and undecodable answers are
// reported as "(will retry)" lines. Never throws: a time-out, a failed task and every request error count as success,
// so the caller simply returns after it.
void Poll(const Context& ctx, output::Output& out, const client::Client& client, int64_t taskId,
          const std::string& taskType, int64_t intervalSeconds, int64_t timeoutSeconds);

// The progress line of one answer ("[hh:mm:ss] Task N: status"), and the answer read as an
// object; when it can't be read, a "Parse error: ... (will retry)" line and nullopt.
std::optional<nlohmann::json> reportProgress(output::Output& out, TimePoint now, int64_t taskId,
                                             std::string_view payload);

// Pretty-mode display of a finished task's answer: the "Task N finished with status: S" line,
// then what the task type delivers (image / download link or error, breakdown result,
// project link and video links).
void printTaskResult(output::Output& out, const nlohmann::json& data, const std::string& taskType);

// Shared with the renderers of `query_task`.

// The link of a finished image or download task ("<label>: <link>"), or else its error
// message ("Error: <message>"), or nothing.
void printLinkOrError(output::Output& out, const nlohmann::json& obj, const char* key, const char* label);

// A breakdown `result` as the "Result:" block shows it: indented JSON whose lines after the
// first start with two more spaces (so "Result:\n  " + this indents the whole block).
std::string indentedResult(const nlohmann::json& result);

}  // namespace vidrune::poll
