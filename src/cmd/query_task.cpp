#include <algorithm>
#include <chrono>
#include <exception>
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
#include "task/follow.hpp"
#include "task/result.hpp"
#include "task/types.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd {
namespace {

std::string longHelp() {
  return "Query the status of a task by ID.\n"
         "\n"
         "Supported task types (--type):\n" +
         task::HelpLines(task::Among::All) +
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
}

// Come before every other check.
void checkWait(const QueryTaskOptions& o) {
  if (!o.waitGiven) return;
  if (o.wait < 0) throw UsageError("--wait must be 0 or more seconds");
  if (o.interval < 1) throw UsageError("--interval must be at least 1 second");
  if (o.poll > 0) throw UsageError("--wait and --poll cannot be used together");
}

// Lives as long as the program, so member can return a reference to it.
const nlohmann::json kNull;

// The member, or null when absent (answers are read like a map: exact keys).
const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
  // Uses find because operator[] on a const object has no defined result for an absent key. The
  // reference returned points into obj, which must outlive it.
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// A video as the task stands: every element that is an object, with its own state.
std::optional<std::string> currentVideoLine(size_t i, const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  std::string line = fmt::format("  [{}] {}", i, toString(member(v, "videoUrl")));
  const std::string status = toString(member(v, "status"));
  if (!status.empty()) line += "  status=" + status;
  const std::string enhance = toString(member(v, "enhanceStatus"));
  if (!enhance.empty()) line += "  enhance=" + enhance;
  return line;
}

}  // namespace

void renderQuery(output::Output& out, std::string_view payload, int64_t id, const std::string& type) {
  std::optional<nlohmann::json> answer = output::DecodeObject(payload);
  if (!answer) {
    out.Line(payload);
    return;
  }
  out.Line(fmt::format("Task {}  type={}  status={}", id, type, toString(member(*answer, "status"))));
  if (const task::Type* t = task::Find(type)) task::PrintDelivered(out, *answer, *t, currentVideoLine);
}

namespace {

// The status of an answer recorded in the cache, when it has one.
// A pointer, not an optional: the wait loop hands over a reference it has, and an optional would
// copy the whole answer on every check.
void recordStatus(Deps& d, int64_t id, const nlohmann::json* answer) {
  if (!answer) return;
  const nlohmann::json& status = member(*answer, "status");
  if (!status.is_string()) return;
  taskstore::TryUpdateStatus(d.ctx, id, status.get_ref<const std::string&>());
}

// What --wait shows while it waits: the task on the progress line, and each retry as a notice.
task::Observer waitObserver(Deps& d, int64_t id) {
  task::Observer o;
  o.answered = [&d, id](const nlohmann::json& answer, const std::string& status, bool ends) {
    recordStatus(d, id, &answer);
    if (d.ctx.taskState) d.ctx.taskState(status, output::TaskPercent(answer));
    if (!ends) d.out.Progress(output::TaskLine(id, answer), d.ctx.now());
  };
  o.retrying = [&d, id](const std::exception& e) {
    d.out.Notice(fmt::format("query failed (will retry): {}", ErrorText(e)), {{"taskId", id}, {"retryable", true}});
  };
  return o;
}

// --wait: checks at once, then every interval until the task ends or the time is spent, and
// prints only the last answer. A caller reads the outcome from the exit status.
void waitForTask(const QueryTaskOptions& o, Deps& d, int64_t id, const task::Type& type) {
  // Asked again only when that may get another answer (a dropped connection, a busy or failing
  // service): what the error report calls retryable. The service refusing the question ends it.
  const task::Policy policy =
      task::WaitPolicy(type, o.interval, o.wait, [](const Error& e) { return ReportOf(e.Kind()).retryable; });
  const task::Outcome r = task::Follow(d.ctx, d.client(), type, id, policy, waitObserver(d, id), d.ctx.cancel);
  if (r.end == task::End::Cancelled) return;
  if (!r.last) std::rethrow_exception(r.lastFailure);  // no answer at all: the last failure is the error

  const bool ended = r.end == task::End::Finished;
  // The renderer is handed r.last's data, which Follow has already decoded as r.answer.
  d.out.PrintData(r.last->Data, [ended, id, &type, &r](output::Output& out, std::string_view payload) {
    if (ended && r.answer) {
      task::PrintFinished(out, *r.answer, &type);
    } else {
      renderQuery(out, payload, id, std::string(type.name));
    }
  });
  if (r.status == "completed") return;
  if (ended) throw ExitStatus(kExitTaskFailed);
  const std::string resume = task::ResumeCommand(id, type.name) + fmt::format(" --wait {}", o.wait);
  const std::string shown = r.status.empty() ? "unknown" : r.status;
  d.out.Notice(fmt::format("Task {} still {} after {}s. Resume with: {}", id, shown, o.wait, resume),
               {{"taskId", id}, {"status", shown}, {"command", resume}});
  throw ExitStatus(kExitWaitTimedOut);
}

}  // namespace

void queryTaskRun(const QueryTaskOptions& o, Deps& d) {
  int64_t id = o.taskID;
  std::string given = o.type;

  if (id == 0) {
    std::optional<taskstore::Task> latest;
    try {
      latest = taskstore::GetLatest(d.ctx);
    } catch (const std::exception& e) {
      throw LocalError("failed to read local task store", e.what());
    }
    if (!latest) throw UsageError("no local task found. Specify --task-id and --type");
    if (given.empty()) given = latest->Type;
    id = latest->TaskID;
    if (!o.waitGiven)
      d.out.Line(fmt::format("Resuming latest task: id={} type={} status={}", id, given, latest->Status));
  }
  const task::Type& type = taskTypeFlag(given, task::Among::All);

  if (o.waitGiven) {
    waitForTask(o, d, id, type);
    return;
  }

  const client::Client& client = d.client();
  const client::APIResponse resp = task::Ask(client, type, id);
  const std::optional<nlohmann::json> answer = output::DecodeObject(resp.Data);
  recordStatus(d, id, answer ? &*answer : nullptr);

  if (o.poll > 0) {
    poll::Poll(d.ctx, d.out, client, id, type, poll::kDefaultIntervalSeconds, o.poll);
    return;
  }
  d.out.PrintData(resp.Data,
                  [id, given](output::Output& out, std::string_view payload) { renderQuery(out, payload, id, given); });
}

void registerQueryTask(cli::Command& root, Deps& d) {
  cli::Command& self = root.AddLazyCommand("query_task", "Query async task status", [&d](cli::Command& cmd) {
    auto opts = std::make_shared<QueryTaskOptions>();
    cmd.longHelp = longHelp();
    cmd.preRun = [opts](cli::Command&, const std::vector<std::string>&) { checkWait(*opts); };
    auto& f = cmd.Flags();
    f.Int64("task-id", &opts->taskID, 0, "Task ID (omit to use latest local task)");
    // Without a task id the latest cached task is followed: its failures come first (queryTaskRun).
    f.String("type", &opts->type, "", "Task type: " + task::Alternatives(task::Among::All))
        .Required(taskTypeRequired(task::Among::All))
        .Choices(task::Names(task::Among::All),
                 [](const std::string& v) { return taskTypeInvalid(v, task::Among::All); })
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
               .note = "wait (seconds) checks every interval until the task ends; a task made here needs no type.",
               .order = 1,
               .asTask = true};
}

}  // namespace vidrune::cmd
