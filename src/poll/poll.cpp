/*
 * Asks the service for a task's state at a fixed interval until it is completed or failed, or
 * until an optional deadline passes. Each round sleeps, sends one request, decodes and reports the
 * answer, and passes the status to the task store. Failed requests and unreadable answers are
 * reported and retried, while a final answer is printed either as JSON or as text laid out by task
 * type.
 */
#include "poll/poll.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "output/output.hpp"
#include "output/progress.hpp"
#include "platform/context.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::poll {
namespace {

std::string clockTime(TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // A time that cannot be converted still gives a well-formed progress line.
  if (!localtime_r(&secs, &tm)) return "00:00:00";
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string resumeCommand(int64_t taskId, const std::string& taskType) {
  return fmt::format("vidrune query_task --task-id {} --type {}", taskId, taskType);
}

// Running out of time is an outcome, not an error: Poll returns normally after this, and the
// printed command lets the user pick the same task up again.
void reportTimeout(output::Output& out, int64_t taskId, const std::string& taskType) {
  if (out.IsJSON()) {
    out.JSON(nlohmann::json{{"taskId", taskId},
                            {"type", taskType},
                            {"status", "processing"},
                            {"timedOut", true},
                            {"resumeCommand", resumeCommand(taskId, taskType)}});
    return;
  }
  out.Line("");
  out.Line(fmt::format("Task {} still processing. Resume with:", taskId));
  out.Line("  " + resumeCommand(taskId, taskType));
}

// A member that exists and is a JSON string.
const std::string* stringMember(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  // The pointer leads into obj itself, so it must not be used after obj is changed or destroyed.
  return it->get_ptr<const std::string*>();
}

// The task number as "%.0f" shows it; integers keep all their digits.
std::string numberText(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return "0";
  // Going through double would round integers above 2^53, such as 9007199254740993, so only real
  // floating-point values take the line below.
  if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
  return fmt::format("{:.0f}", it->get<double>());
}

}  // namespace

bool Finished(std::string_view status) { return status == "completed" || status == "failed" || status == "cancelled"; }

// Gives one request the time left plus kRequestGrace, but no more than the client's own timeout.
// Poll sleeps before it asks, so the deadline may already have passed; the negative difference is
// then raised to zero and only the grace remains. Rounding up keeps a remainder such as 0.4 ms
// from becoming 0.
std::chrono::milliseconds RequestTimeout(const client::Client& client, TimePoint now, TimePoint deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, TimePoint::duration::zero()));
  return std::min<std::chrono::milliseconds>(left + kRequestGrace, client.timeout);
}

std::string indentedResult(const nlohmann::json& result) {
  std::string text;
  try {
    text = output::Encode(result, /*escapeHTML=*/true);
  } catch (const std::exception&) {
    // A result that cannot be encoded costs only its own text; the task is still reported as
    // finished.
    return "";
  }
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    // Spaces follow each newline, so the first line gets none here; the caller writes them after
    // "Result:".
    if (c == '\n') out += "  ";
  }
  return out;
}

void printLinkOrError(output::Output& out, const nlohmann::json& obj, const char* key, const char* label) {
  const std::string* link = stringMember(obj, key);
  if (link && !link->empty()) {
    out.Line(fmt::format("{}: {}", label, *link));
    return;
  }
  // Reached only when the link is missing or empty. With no message either, nothing is printed.
  const std::string* msg = stringMember(obj, "errorMessage");
  if (msg && !msg->empty()) out.Line("Error: " + *msg);
}

void printTaskResult(output::Output& out, const nlohmann::json& data, const std::string& taskType) {
  // A reference, not a copy: copying a deeply nested reply recurses once per level.
  const nlohmann::json none = nlohmann::json::object();
  // Both choices are const lvalues of one type, so the reference binds without a copy. `none` has
  // to be a named local that lives as long as obj.
  const nlohmann::json& obj = data.is_object() ? data : none;
  const std::string* status = stringMember(obj, "status");
  const std::string number = numberText(obj, taskType == "image" ? "id" : "taskId");
  out.Line(fmt::format("\nTask {} finished with status: {}", number, status ? *status : ""));

  if (taskType == "image") {
    printLinkOrError(out, obj, "imageUrl", "Image URL");
  } else if (taskType == "download") {
    printLinkOrError(out, obj, "download", "Download URL");
  } else if (taskType == "breakdown") {
    auto it = obj.find("result");
    if (it != obj.end() && !it->is_null()) out.Line("Result:\n  " + indentedResult(*it));
  } else if (taskType == "replicate" || taskType == "product") {
    if (const std::string* project = stringMember(obj, "projectUrl")) {
      out.Line("Project URL: " + *project);
    }
    auto videos = obj.find("videos");
    if (videos != obj.end() && videos->is_array() && !videos->empty()) {
      out.Line("Videos:");
      size_t i = 0;
      for (const auto& v : *videos) {
        if (const std::string* url = stringMember(v, "videoUrl")) {
          out.Line(fmt::format("  [{}] {}", i, *url));
        }
        // Counts entries without a URL too, so the number shown is the position in the array: if
        // the second of three has none, [0] and [2] are printed.
        ++i;
      }
    }
  }
}

// Returns nullopt when the payload does not decode to an object, which sends Poll into another
// round. An object without a string status is still an answer and shows an empty status.
std::optional<nlohmann::json> reportProgress(output::Output& out, TimePoint now, int64_t taskId,
                                             std::string_view payload) {
  std::string why;
  std::optional<nlohmann::json> answer = output::DecodeObject(payload, &why);
  if (!answer) {
    out.Line(fmt::format("Parse error: {} (will retry)", why));
    return std::nullopt;
  }
  const std::string* s = stringMember(*answer, "status");
  out.Line(fmt::format("[{}] Task {}: {}", clockTime(now), taskId, s ? *s : ""));
  return answer;
}

// With an interval of 4, a timeout of 10 and instant replies, requests go out at 4, 8 and 12
// seconds: the check at 8 still passes, the sleep overshoots the deadline, and the check at 12
// reports the timeout. A timeout of zero or less sets no deadline, and then the loop itself
// returns only on a final status.
void Poll(const Context& ctx, output::Output& out, const client::Client& client, int64_t taskId,
          const std::string& taskType, int64_t intervalSeconds, int64_t timeoutSeconds) {
  const int64_t interval = intervalSeconds <= 0 ? kDefaultIntervalSeconds : std::min(intervalSeconds, kMaxSeconds);
  std::optional<TimePoint> deadline;
  if (timeoutSeconds > 0) {
    deadline = ctx.now() + std::chrono::seconds(std::min(timeoutSeconds, kMaxSeconds));
  }

  out.Line(fmt::format("Polling task {} (type={}) every {}s...", taskId, taskType, interval));

  const bool image = taskType == "image";
  const std::string path = image ? "/api/quarvine/image" : "/api/quarvine/task";
  client::Params params;
  if (image) {
    params["id"] = std::to_string(taskId);
  } else {
    params["taskId"] = std::to_string(taskId);
    params["type"] = taskType;
  }

  for (;;) {
    // Reached exactly counts as spent: the budget is whole seconds, and a check that lands on
    // the deadline must not buy one more full interval.
    if (deadline && ctx.now() >= *deadline) {
      reportTimeout(out, taskId, taskType);
      return;
    }
    // The sleep comes before the first request as well, and both `continue` paths below lead back
    // through it, so retries after an error are paced like ordinary rounds.
    ctx.sleep(std::chrono::seconds(interval));

    client::APIResponse resp;
    try {
      resp = client.Get(path, params,
                        deadline ? std::optional(RequestTimeout(client, ctx.now(), *deadline)) : std::nullopt);
    } catch (const std::exception& e) {
      out.Line(fmt::format("Poll error: {} (will retry)", ErrorText(e)));
      continue;
    }

    std::optional<nlohmann::json> answer = reportProgress(out, ctx.now(), taskId, resp.Data);
    if (!answer) continue;
    const std::string* s = stringMember(*answer, "status");
    const std::string status = s ? *s : "";

    try {
      taskstore::UpdateStatus(ctx, taskId, status);
    } catch (const std::exception&) {
      // The cache is best effort; the service holds the truth.
    }

    // A poll ends only on the two statuses the service calls final; `--wait` also ends on
    // "cancelled" (Finished).
    if (status == "completed" || status == "failed") {
      if (out.IsJSON()) {
        out.JSON(*answer);
      } else {
        printTaskResult(out, *answer, taskType);
      }
      // A failed task returns just as a completed one does; the caller can tell them apart only by
      // the output.
      return;
    }
    // Any other status, even an empty one, means another round.
    out.Progress(output::TaskLine(taskId, *answer), ctx.now());
  }
}

}  // namespace vidrune::poll
