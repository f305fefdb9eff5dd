#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/commands.hpp"
#include "cmd/reply_fields.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"
#include "poll/poll.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd {

namespace {

struct Submission {
  int64_t taskId = 0;
  std::string status;
  bool hasResult = false;  // `result` present and not null
};

std::optional<Submission> decodeSubmission(std::string_view payload) {
  auto obj = reply::object(payload);
  if (!obj) return std::nullopt;
  Submission s;
  if (!reply::readInt(*obj, "taskId", s.taskId) || !reply::readString(*obj, "status", s.status)) return std::nullopt;
  s.hasResult = reply::member(*obj, "result") != nullptr;
  return s;
}

// A finished analysis the service already held: the task line, then the analysis itself.
void renderCached(std::string_view payload, int64_t taskId) {
  output::Line(fmt::format("Task {}: completed (cached)", taskId));
  auto obj = reply::object(payload);
  if (!obj) return;
  auto it = obj->find("result");
  if (it == obj->end() || it->is_null()) return;
  try {
    output::Line(output::Encode(*it, /*escapeHTML=*/true));
  } catch (const std::exception&) {
    // Nothing decoded from JSON text fails to encode again; keep the line out if it ever does.
  }
}

void runBreakdown(cli::Command& cmd, const std::vector<std::string>&) {
  const std::string url = cmd.Flags().GetString("url");
  const int64_t pollSeconds = cmd.Flags().GetInt64("poll");
  if (url.empty()) throw Error("--url is required");

  const client::Client& c = SharedClient();
  const nlohmann::json body = {{"video_url", url}};
  const client::APIResponse resp =
      c.PostJSON("/api/quarvine/breakdown", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

  const auto sub = decodeSubmission(resp.Data);
  if (!sub) {
    output::PrintData(resp.Data, [](std::string_view raw) { output::Line(raw); });
    return;
  }
  if (sub->status == "completed" && sub->hasResult) {
    // Nothing new was started, so there is nothing to record or follow.
    const int64_t taskId = sub->taskId;
    output::PrintData(resp.Data, [taskId](std::string_view raw) { renderCached(raw, taskId); });
    return;
  }

  try {
    taskstore::Add(sub->taskId, "breakdown", "breakdown", sub->status, Ctx().now(), {{"url", url}});
  } catch (const std::exception&) {
    // The cache only helps resuming later; the task exists on the service either way.
  }

  if (output::IsJSON() && pollSeconds <= 0) {
    output::PrintData(resp.Data, nullptr);
    return;
  }
  output::Line(fmt::format("Task submitted: id={} status={}", sub->taskId, sub->status));
  if (pollSeconds > 0) {
    poll::Poll(c, sub->taskId, "breakdown", poll::kDefaultIntervalSeconds, pollSeconds);
    return;
  }
  output::Line(fmt::format("Resume: vidrune query_task --task-id {} --type breakdown", sub->taskId));
}

}  // namespace

void registerBreakdown(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>(
      "breakdown", "Analyze a video (script, scenes, music)",
      "Analyze a TikTok/Douyin video or direct video URL.\n"
      "Submits asynchronously and returns the task ID; use vidrune query_task to\n"
      "fetch the result. Returns cached result immediately if previously analyzed.\n"
      "\n"
      "Examples:\n"
      "  # Submit and get task ID\n"
      "  vidrune breakdown --url \"https://www.tiktok.com/@shop.demo/video/7351234567890123456\"\n"
      "  vidrune breakdown --url \"https://cdn.example.com/clips/demo.mp4\"\n"
      "\n"
      "  # Resume after submission (breakdown takes a few minutes;\n"
      "  # re-run query_task across turns until status=completed or failed)\n"
      "  vidrune query_task --task-id <id> --type breakdown");
  cmd->Flags().String("url", "", "TikTok/Douyin link or direct video URL (required)");
  cmd->Flags().Int64("poll", 0, "Poll for result (seconds timeout, 0=no polling)");
  cmd->Flags().MarkHidden("poll");
  cmd->run = runBreakdown;
  root.AddCommand(std::move(cmd));
}

}  // namespace vidrune::cmd
