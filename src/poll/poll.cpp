/*
 * Follows a task and reports on it as lines for a person or as JSON. The Poll that takes a type
 * name looks it up and hands on to the other one, which runs task::Follow. While that loops, it
 * calls back into the observer built here, which prints each answer or error and records each
 * status. The outcome it returns then selects the last output: the result, a resume hint or
 * nothing.
 */
#include "poll/poll.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "output/output.hpp"
#include "output/progress.hpp"
#include "platform/context.hpp"
#include "task/result.hpp"
#include "task/types.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::poll {
namespace {

std::string clockTime(TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // localtime_r gives null for a time whose year does not fit tm; the line is still printed, with
  // a placeholder.
  if (!localtime_r(&secs, &tm)) return "00:00:00";
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void reportTimeout(output::Output& out, int64_t taskId, const std::string& taskType) {
  if (out.IsJSON()) {
    out.JSON(nlohmann::json{{"taskId", taskId},
                            {"type", taskType},
                            {"status", "processing"},
                            {"timedOut", true},
                            {"resumeCommand", task::ResumeCommand(taskId, taskType)}});
    return;
  }
  out.Line("");
  out.Line(fmt::format("Task {} still processing. Resume with:", taskId));
  out.Line("  " + task::ResumeCommand(taskId, taskType));
}

// What a person reads while the task is followed.
task::Observer observer(const Context& ctx, output::Output& out, int64_t taskId) {
  // The callbacks hold ctx and out by reference, so the observer must not outlive them; Poll uses
  // it only within its call to Follow.
  task::Observer o;
  o.answered = [&ctx, &out, taskId](const nlohmann::json& answer, const std::string& status, bool ends) {
    printProgress(out, ctx.now(), taskId, status);
    taskstore::TryUpdateStatus(ctx, taskId, status);
    // The answer that ends the task gets no progress line, since Poll prints the result itself
    // once Follow returns.
    if (!ends) out.Progress(output::TaskLine(taskId, answer), ctx.now());
  };
  o.unreadable = [&out](std::string_view why) { out.Line(fmt::format("Parse error: {} (will retry)", why)); };
  o.retrying = [&out](const std::exception& e) { out.Line(fmt::format("Poll error: {} (will retry)", ErrorText(e))); };
  return o;
}

}  // namespace

void printProgress(output::Output& out, TimePoint now, int64_t taskId, const std::string& status) {
  out.Line(fmt::format("[{}] Task {}: {}", clockTime(now), taskId, status));
}

void printTaskResult(output::Output& out, const nlohmann::json& data, const std::string& taskType) {
  task::PrintFinished(out, data, task::Find(taskType));
}

void Poll(const Context& ctx, output::Output& out, const client::Client& client, int64_t taskId,
          const std::string& taskType, int64_t intervalSeconds, int64_t timeoutSeconds) {
  const task::Type* type = task::Find(taskType);
  // The only check of the type name, made before anything is printed or requested.
  if (!type) throw LocalError("cannot follow a task of type " + taskType);
  Poll(ctx, out, client, taskId, *type, intervalSeconds, timeoutSeconds);
}

void Poll(const Context& ctx, output::Output& out, const client::Client& client, int64_t taskId, const task::Type& type,
          int64_t intervalSeconds, int64_t timeoutSeconds) {
  const std::string taskType(type.name);
  const task::Policy policy = task::PollPolicy(intervalSeconds, timeoutSeconds);
  // The interval comes from the policy, not from the argument, so the line shows the one Follow is
  // given.
  out.Line(fmt::format("Polling task {} (type={}) every {}s...", taskId, taskType,
                       std::chrono::duration_cast<std::chrono::seconds>(policy.interval).count()));

  const task::Outcome outcome = task::Follow(ctx, client, type, taskId, policy, observer(ctx, out, taskId), ctx.cancel);
  switch (outcome.end) {
    case task::End::Finished:
      // Only this case reads outcome.answer; the others have no final answer to show.
      if (out.IsJSON()) {
        out.JSON(*outcome.answer);
      } else {
        task::PrintFinished(out, *outcome.answer, &type);
      }
      break;
    case task::End::TimedOut: reportTimeout(out, taskId, taskType); break;
    // A cancelled run returns normally and prints no closing line here.
    case task::End::Cancelled: break;
  }
}

}  // namespace vidrune::poll
