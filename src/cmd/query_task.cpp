#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "cmd/error_report.hpp"
#include "cmd/helpers.hpp"
#include "cmd/renderers.hpp"
#include "output/output.hpp"
#include "output/progress.hpp"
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

constexpr std::array<std::string_view, 5> kTypes = {"replicate", "product", "breakdown", "download", "image"};
constexpr const char* kTypeRequired = "--type is required (replicate | product | breakdown | download | image)";

std::string typeInvalid(const std::string& type) {
  return "--type invalid: " + type + ". Allowed: replicate | product | breakdown | download | image";
}

// Come before every other check.
void checkWait(const QueryTaskOptions& o) {
  if (!o.waitGiven) return;
  if (o.wait < 0) throw UsageError("--wait must be 0 or more seconds");
  if (o.interval < 1) throw UsageError("--interval must be at least 1 second");
  if (o.poll > 0) throw UsageError("--wait and --poll cannot be used together");
}

const nlohmann::json kNull;

// The member, or null when absent (answers are read like a map: exact keys).
const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

}  // namespace

void renderQuery(output::Output& out, std::string_view payload, int64_t id, const std::string& type) {
  std::optional<nlohmann::json> answer = output::DecodeObject(payload);
  if (!answer) {
    out.Line(payload);
    return;
  }
  const nlohmann::json& obj = *answer;
  out.Line(fmt::format("Task {}  type={}  status={}", id, type, toString(member(obj, "status"))));

  if (type == "image") {
    poll::printLinkOrError(out, obj, "imageUrl", "Image URL");
  } else if (type == "download") {
    poll::printLinkOrError(out, obj, "download", "Download URL");
  } else if (type == "breakdown") {
    const nlohmann::json& result = member(obj, "result");
    if (!result.is_null()) out.Line("Result:\n  " + poll::indentedResult(result));
  } else if (type == "replicate" || type == "product") {
    const nlohmann::json& project = member(obj, "projectUrl");
    if (project.is_string()) out.Line("Project URL: " + project.get<std::string>());
    const nlohmann::json& videos = member(obj, "videos");
    if (videos.is_array() && !videos.empty()) {
      out.Line("Videos:");
      size_t i = 0;
      for (const auto& v : videos) {
        if (v.is_object()) {
          std::string line = fmt::format("  [{}] {}", i, toString(member(v, "videoUrl")));
          const std::string status = toString(member(v, "status"));
          if (!status.empty()) line += "  status=" + status;
          const std::string enhance = toString(member(v, "enhanceStatus"));
          if (!enhance.empty()) line += "  enhance=" + enhance;
          out.Line(line);
        }
        ++i;
      }
    }
  }
}

namespace {

client::APIResponse askTask(const client::Client& client, int64_t id, const std::string& type,
                            std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  return type == "image" ? client.Get("/api/quarvine/image", {{"id", std::to_string(id)}}, timeout)
                         : client.Get("/api/quarvine/task", {{"taskId", std::to_string(id)}, {"type", type}}, timeout);
}

// Whether asking again may get another answer (a dropped connection, a busy or failing
// service): what the error report calls retryable.
bool retryable(const Error& e) { return ReportOf(e.Kind()).retryable; }

// The status of an answer (recorded in the cache), or "" when it has none.
std::string recordStatus(Deps& d, int64_t id, const std::optional<nlohmann::json>& answer) {
  if (!answer) return "";
  const nlohmann::json& status = member(*answer, "status");
  if (!status.is_string()) return "";
  try {
    taskstore::UpdateStatus(d.ctx, id, status.get<std::string>());
  } catch (const std::exception&) {
    // The cache is best effort; the answer is what counts.
  }
  return status.get<std::string>();
}

// --wait: checks at once, then every interval until the task ends or the time is spent, and
// prints only the last answer. A caller reads the outcome from the exit status.
void waitForTask(const QueryTaskOptions& o, Deps& d, int64_t id, const std::string& type) {
  const client::Client& client = d.client();
  const TimePoint deadline = d.ctx.now() + std::chrono::seconds(std::min(o.wait, poll::kMaxSeconds));
  const std::chrono::seconds interval(std::min(o.interval, poll::kMaxSeconds));
  std::optional<client::APIResponse> last;
  std::optional<Error> lastError;
  std::string status;
  while (true) {
    std::chrono::milliseconds pause = interval;
    try {
      last = askTask(client, id, type, poll::RequestTimeout(client, d.ctx.now(), deadline));
      const std::optional<nlohmann::json> answer = output::DecodeObject(last->Data);
      status = recordStatus(d, id, answer);
      if (answer && !poll::Finished(status)) d.out.Progress(output::TaskLine(id, *answer), d.ctx.now());
    } catch (const Error& e) {
      if (!retryable(e)) throw;  // the service refused the question: asking again will not help
      lastError = e;
      d.out.Notice(fmt::format("query failed (will retry): {}", ErrorText(e)), {{"taskId", id}, {"retryable", true}});
      // The service said when to ask again: asking sooner only adds to its load.
      if (e.info.retryAfter) pause = std::max<std::chrono::milliseconds>(pause, *e.info.retryAfter);
    }
    if (poll::Finished(status)) break;
    const TimePoint now = d.ctx.now();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (now >= deadline || pause > std::max(left, std::chrono::milliseconds(interval))) break;
    d.ctx.sleep(std::min(pause, left));
  }

  if (!last) throw *lastError;  // no answer at all: the last failure is the error
  const bool ended = poll::Finished(status);
  d.out.PrintData(last->Data, [ended, id, type](output::Output& out, std::string_view payload) {
    std::optional<nlohmann::json> answer = output::DecodeObject(payload);
    if (ended && answer) {
      poll::printTaskResult(out, *answer, type);
    } else {
      renderQuery(out, payload, id, type);
    }
  });
  if (status == "completed") return;
  if (ended) throw ExitStatus(kExitTaskFailed);
  const std::string resume = fmt::format("vidrune query_task --task-id {} --type {} --wait {}", id, type, o.wait);
  const std::string shown = status.empty() ? "unknown" : status;
  d.out.Notice(fmt::format("Task {} still {} after {}s. Resume with: {}", id, shown, o.wait, resume),
               {{"taskId", id}, {"status", shown}, {"command", resume}});
  throw ExitStatus(kExitWaitTimedOut);
}

}  // namespace

void queryTaskRun(const QueryTaskOptions& o, Deps& d) {
  int64_t id = o.taskID;
  std::string type = o.type;

  if (id == 0) {
    std::optional<taskstore::Task> latest;
    try {
      latest = taskstore::GetLatest(d.ctx);
    } catch (const std::exception& e) {
      throw LocalError("failed to read local task store", e.what());
    }
    if (!latest) throw UsageError("no local task found. Specify --task-id and --type");
    if (type.empty()) type = latest->Type;
    id = latest->TaskID;
    if (!o.waitGiven)
      d.out.Line(fmt::format("Resuming latest task: id={} type={} status={}", id, type, latest->Status));
    // The type the cache gave, or the flag's, checked as the flag is with --task-id.
    if (type.empty()) throw UsageError(kTypeRequired);
    if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end()) throw UsageError(typeInvalid(type));
  }

  if (o.waitGiven) {
    waitForTask(o, d, id, type);
    return;
  }

  const client::Client& client = d.client();
  const client::APIResponse resp = askTask(client, id, type);
  recordStatus(d, id, output::DecodeObject(resp.Data));

  if (o.poll > 0) {
    poll::Poll(d.ctx, d.out, client, id, type, poll::kDefaultIntervalSeconds, o.poll);
    return;
  }
  d.out.PrintData(resp.Data,
                  [id, type](output::Output& out, std::string_view payload) { renderQuery(out, payload, id, type); });
}

void registerQueryTask(cli::Command& root, Deps& d) {
  cli::Command& self = root.AddLazyCommand("query_task", "Query async task status", [&d](cli::Command& cmd) {
    auto opts = std::make_shared<QueryTaskOptions>();
    cmd.longHelp = kLongHelp;
    cmd.preRun = [opts](cli::Command&, const std::vector<std::string>&) { checkWait(*opts); };
    auto& f = cmd.Flags();
    f.Int64("task-id", &opts->taskID, 0, "Task ID (omit to use latest local task)");
    // Without a task id the latest cached task is followed: its failures come first (queryTaskRun).
    f.String("type", &opts->type, "", "Task type: replicate | product | breakdown | download | image")
        .Required(kTypeRequired)
        .Choices({kTypes.begin(), kTypes.end()}, typeInvalid)
        .When([opts] { return opts->taskID != 0; });
    f.Int64("poll", &opts->poll, 0, "Poll for result (seconds timeout, 0=single query)");
    f.MarkHidden("poll");
    f.Int64("wait", &opts->wait, 0,
            "Wait up to N seconds for the task to end; exit 0 completed, 3 failed, 4 still running")
        .Given(&opts->waitGiven);
    f.MarkAssistant("wait");
    f.Int64("interval", &opts->interval, 5, "Seconds between checks while waiting (with --wait)");
    f.MarkAssistant("interval");
    cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { queryTaskRun(*opts, d); };
  });
  self.tool = {.toolset = "tasks",
               .note =
                   "wait (seconds) checks every interval until the task ends, with progress notifications when "
                   "the request has a progressToken.",
               .order = 1};
}

}  // namespace vidrune::cmd
