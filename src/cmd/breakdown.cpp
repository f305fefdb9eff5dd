/*
 * Sends one video URL to the breakdown endpoint and reports what came back. breakdownRun decodes
 * the reply and then takes one of three ways: a reply it cannot decode goes to keepUnknownReply, a
 * completed reply that carries its result is printed at once, and anything else is recorded as a
 * task before it is printed or polled. registerBreakdown binds the flags to a shared options
 * object that the run closure reads.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/bodies.hpp"
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/reply_fields.hpp"
#include "output/output.hpp"
#include "poll/poll.hpp"
#include "task/types.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd {

namespace {

struct Submission {
  int64_t taskId = 0;
  std::string status;
  bool hasResult = false;  // `result` present and not null
};

// Gives nullopt both for a payload that is not an object and for a member its reader rejects, so
// the caller has a single "not understood" case.
std::optional<Submission> decodeSubmission(std::string_view payload) {
  auto obj = reply::object(payload);
  if (!obj) return std::nullopt;
  Submission s;
  if (!reply::readInt(*obj, "taskId", s.taskId) || !reply::readString(*obj, "status", s.status)) return std::nullopt;
  s.hasResult = reply::member(*obj, "result") != nullptr;
  return s;
}

// A finished analysis the service already held: the task line, then the analysis itself.
void renderCached(output::Output& out, std::string_view payload, int64_t taskId) {
  out.Line(fmt::format("Task {}: completed (cached)", taskId));
  auto obj = reply::object(payload);
  // The task line is already out by now, so the user has the ID even when the rest cannot be
  // shown.
  if (!obj) return;
  auto it = obj->find("result");
  if (it == obj->end() || it->is_null()) return;
  try {
    out.Line(output::Encode(*it, /*escapeHTML=*/true));
  } catch (const std::exception&) {
    // Nothing decoded from JSON text fails to encode again; keep the line out if it ever does.
  }
}

}  // namespace

void breakdownRun(const BreakdownOptions& o, Deps& d) {
  const std::string& url = o.url;
  const int64_t pollSeconds = o.poll;

  const client::Client& c = d.client();
  const client::APIResponse resp = c.PostJSON("/api/quarvine/breakdown", bodies::Plain({{"video_url", url}}));

  const auto sub = decodeSubmission(resp.Data);
  if (!sub) {
    keepUnknownReply(d, resp.Data, *task::Find("breakdown"), {{"url", url}});
    return;
  }
  // Both conditions count: "completed" without a result falls through and is recorded like a new
  // task, so that it can still be queried by its ID.
  if (sub->status == "completed" && sub->hasResult) {
    // Nothing new was started, so there is nothing to record or follow.
    const int64_t taskId = sub->taskId;
    printAccepted(
        d, resp.Data, [taskId](output::Output& out, std::string_view raw) { renderCached(out, raw, taskId); }, taskId);
    return;
  }

  // Comes before any output or polling, so an exception from either cannot keep the task from
  // being recorded.
  recordTask(d, sub->taskId, "breakdown", "breakdown", sub->status, {{"url", url}});

  // JSON mode ends here only without polling; with --poll 60 it goes on to Poll, as pretty mode
  // does.
  if (d.out.IsJSON() && pollSeconds <= 0) {
    printAccepted(d, resp.Data, nullptr, sub->taskId);
    return;
  }
  d.out.Line(fmt::format("Task submitted: id={} status={}", sub->taskId, sub->status));
  if (pollSeconds > 0) {
    poll::Poll(d.ctx, d.out, c, sub->taskId, "breakdown", poll::kDefaultIntervalSeconds, pollSeconds);
    return;
  }
  d.out.Line("Resume: " + task::ResumeCommand(sub->taskId, "breakdown"));
}

void registerBreakdown(cli::Command& root, Deps& d) {
  cli::Command& self =
      root.AddLazyCommand("breakdown", "Analyze a video (script, scenes, music)", [&d](cli::Command& cmd) {
        // Captured by value in cmd.run, so the fields the flags write to live as long as the
        // command can run.
        auto opts = std::make_shared<BreakdownOptions>();
        cmd.longHelp =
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
            "  vidrune query_task --task-id <id> --type breakdown";
        cmd.Flags().String("url", &opts->url, "", "TikTok/Douyin link or direct video URL (required)").Required();
        cmd.Flags().Int64("poll", &opts->poll, 0, "Poll for result (seconds timeout, 0=no polling)");
        cmd.Flags().MarkHidden("poll");
        cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { breakdownRun(*opts, d); };
      });
  // Set on the command itself, outside the lazy builder, so it is there whether or not the builder
  // has run.
  self.tool = {.toolset = "video",
               .spends = true,
               .note = "Paid, asynchronous. Then query_task (type breakdown) with wait.",
               .order = 6,
               .asTask = true};
}

}  // namespace vidrune::cmd
