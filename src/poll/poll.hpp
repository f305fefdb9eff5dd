#pragma once
// `--poll`: how the submitting commands (and query_task's hidden flag) follow their new task,
// with their own lines. The loop is task::Follow with task::PollPolicy; this adds what a person
// reads of it. All printing goes through the run's output (lines in pretty mode only).
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "client/client.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"
#include "task/follow.hpp"
#include "task/types.hpp"

namespace vidrune::poll {

using task::kDefaultIntervalSeconds;
using task::kRequestGrace;
using task::RequestTimeout;

// Follows the task: "Polling task N (type=T) every Ns...", then one request per interval (the
// first one interval after the start, see task::PollPolicy), a "[hh:mm:ss] Task N: status" line
// per answer, each status recorded with taskstore::TryUpdateStatus. Stops when the task is
// "completed" or "failed" (JSON mode: the whole answer as JSON; pretty mode: printTaskResult),
// or, when `timeoutSeconds` > 0, at the first check after that many seconds (JSON mode: a
// {resumeCommand, status, taskId, timedOut, type} object; pretty: a resume hint); with a
// budget, no request outlasts it by more than kRequestGrace. Failed requests and undecodable
// answers are reported as "(will retry)" lines. A time-out, a failed task and every request
// error count as success, so the caller simply returns after it; only a type that is not in
// task::kTypes throws.
void Poll(const Context& ctx, output::Output& out, const client::Client& client, int64_t taskId,
          const std::string& taskType, int64_t intervalSeconds, int64_t timeoutSeconds);
// The same for a type already taken from the table, which cannot fail that way.
void Poll(const Context& ctx, output::Output& out, const client::Client& client, int64_t taskId, const task::Type& type,
          int64_t intervalSeconds, int64_t timeoutSeconds);

// The "[hh:mm:ss] Task N: status" line of one answer.
void printProgress(output::Output& out, TimePoint now, int64_t taskId, const std::string& status);

// Pretty-mode display of a finished task's answer (task::PrintFinished of its type).
void printTaskResult(output::Output& out, const nlohmann::json& data, const std::string& taskType);

}  // namespace vidrune::poll
