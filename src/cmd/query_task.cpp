#include <optional>
#include <string>

#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"
#include "poll/poll.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd {
namespace {

constexpr const char* kLongHelp =
    "Query the status of a task by ID.\n"
    "\n"
    "Supported task types (--type):\n"
    "  replicate  - Replicate video task\n"
    "  product    - Product video task\n"
    "  breakdown  - Video breakdown / analysis task\n"
    "  download   - TikTok/Douyin video download task\n"
    "  image      - Image generation task\n"
    "\n"
    "If --task-id is omitted, the most recently submitted task is used automatically.\n"
    "\n"
    "Each call returns the current status immediately. For long-running tasks, the\n"
    "agent should re-invoke this command across turns (e.g. every ~30s for image,\n"
    "every ~1-2 min for video) until status is \"completed\" or \"failed\".\n"
    "\n"
    "Super-resolution (replicate/product with --enhance): each videos[] item carries\n"
    "its own status and enhanceStatus. Once the base video is ready it appears with\n"
    "status=enhancing and a usable videoUrl (the original) — but the task only reaches\n"
    "its final completed state after enhance finishes (a standard 1-min video takes\n"
    "~6-10 min extra). enhanceStatus=failed means the task still completes and delivers\n"
    "the original video (the enhance fee was refunded).\n"
    "\n"
    "Examples:\n"
    "  vidrune query_task                                       # query latest local task once\n"
    "  vidrune query_task --task-id 456 --type replicate\n"
    "  vidrune query_task --task-id 456 --type product\n"
    "  vidrune query_task --task-id 789 --type breakdown\n"
    "  vidrune query_task --task-id 321 --type download\n"
    "  vidrune query_task --task-id 123 --type image";

bool knownType(const std::string& t) {
  return t == "replicate" || t == "product" || t == "breakdown" || t == "download" || t == "image";
}

const nlohmann::json kNull;

// The member, or null when absent (answers are read like a map: exact keys).
const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

bool nonEmptyString(const nlohmann::json& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

void linkOrError(const nlohmann::json& obj, const char* key, const char* label) {
  const nlohmann::json& link = member(obj, key);
  if (nonEmptyString(link)) {
    output::Line(fmt::format("{}: {}", label, link.get_ref<const std::string&>()));
    return;
  }
  const nlohmann::json& msg = member(obj, "errorMessage");
  if (nonEmptyString(msg)) output::Line("Error: " + msg.get_ref<const std::string&>());
}

void renderQuery(std::string_view payload, int64_t id, const std::string& type) {
  std::optional<nlohmann::json> answer = poll::decodeObject(payload);
  if (!answer) {
    output::Line(payload);
    return;
  }
  const nlohmann::json& obj = *answer;
  output::Line(fmt::format("Task {}  type={}  status={}", id, type, toString(member(obj, "status"))));

  if (type == "image") {
    linkOrError(obj, "imageUrl", "Image URL");
  } else if (type == "download") {
    linkOrError(obj, "download", "Download URL");
  } else if (type == "breakdown") {
    const nlohmann::json& result = member(obj, "result");
    if (!result.is_null()) output::Line("Result:\n  " + poll::indentedResult(result));
  } else if (type == "replicate" || type == "product") {
    const nlohmann::json& project = member(obj, "projectUrl");
    if (project.is_string()) output::Line("Project URL: " + project.get<std::string>());
    const nlohmann::json& videos = member(obj, "videos");
    if (videos.is_array() && !videos.empty()) {
      output::Line("Videos:");
      size_t i = 0;
      for (const auto& v : videos) {
        if (v.is_object()) {
          std::string line = fmt::format("  [{}] {}", i, toString(member(v, "videoUrl")));
          const std::string status = toString(member(v, "status"));
          if (!status.empty()) line += "  status=" + status;
          const std::string enhance = toString(member(v, "enhanceStatus"));
          if (!enhance.empty()) line += "  enhance=" + enhance;
          output::Line(line);
        }
        ++i;
      }
    }
  }
}

void runQueryTask(cli::Command& cmd, const std::vector<std::string>&) {
  int64_t id = cmd.GetInt64("task-id");
  std::string type = cmd.GetString("type");
  const int64_t pollSeconds = cmd.GetInt64("poll");

  if (id == 0) {
    std::optional<taskstore::Task> latest;
    try {
      latest = taskstore::GetLatest();
    } catch (const std::exception& e) {
      throw Error::Wrap("failed to read local task store", e.what());
    }
    if (!latest) throw Error("no local task found. Specify --task-id and --type");
    if (type.empty()) type = latest->Type;
    id = latest->TaskID;
    output::Line(fmt::format("Resuming latest task: id={} type={} status={}", id, type, latest->Status));
  }

  if (type.empty()) throw Error("--type is required (replicate | product | breakdown | download | image)");
  if (!knownType(type)) {
    throw Error("--type invalid: " + type + ". Allowed: replicate | product | breakdown | download | image");
  }

  const client::Client& client = SharedClient();
  const client::APIResponse resp =
      type == "image"
          ? client.Get("/api/quarvine/image", {{"id", std::to_string(id)}})
          : client.Get("/api/quarvine/task", {{"taskId", std::to_string(id)}, {"type", type}});

  if (std::optional<nlohmann::json> answer = poll::decodeObject(resp.Data)) {
    const nlohmann::json& status = member(*answer, "status");
    if (status.is_string()) {
      try {
        taskstore::UpdateStatus(id, status.get<std::string>());
      } catch (const std::exception&) {
        // The cache is best effort; the answer is what counts.
      }
    }
  }

  if (pollSeconds > 0) {
    poll::Poll(client, id, type, poll::kDefaultIntervalSeconds, pollSeconds);
    return;
  }
  output::PrintData(resp.Data, [id, type](std::string_view payload) { renderQuery(payload, id, type); });
}

}  // namespace

void registerQueryTask(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>("query_task", "Query async task status", kLongHelp);
  auto& f = cmd->Flags();
  f.Int64("task-id", 0, "Task ID (omit to use latest local task)");
  f.String("type", "", "Task type: replicate | product | breakdown | download | image");
  f.Int64("poll", 0, "Poll for result (seconds timeout, 0=single query)");
  f.MarkHidden("poll");
  cmd->run = runQueryTask;
  root.AddCommand(std::move(cmd));
}

}  // namespace vidrune::cmd
