#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "cmd/dry_run.hpp"
#include "cmd/helpers.hpp"
#include "cmd/renderers.hpp"
#include "cmd/reply_fields.hpp"
#include "output/output.hpp"
#include "task/types.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd {
namespace {

std::string longHelp() {
  return "List video-related tasks from the Vidrune server (authoritative source).\n"
         "Also syncs results into the local ~/.vidrune/tasks.json cache.\n"
         "\n"
         "Supported task types (--type is required):\n" +
         task::HelpLines(task::Among::Listed) +
         "\n"
         "For image generation tasks, use 'vidrune list_images' instead.\n"
         "\n"
         "Examples:\n"
         "  vidrune list_tasks --type replicate\n"
         "  vidrune list_tasks --type product --status completed --limit 20\n"
         "  vidrune list_tasks --type breakdown\n"
         "  vidrune list_tasks --type download";
}

using reply::Json;

// One row of the page, as far as the tables and the cache use it.
struct Row {
  int64_t taskId = 0;
  std::string status, generationMode, model, createdAt, source, originalUrl;
  int64_t duration = 0;
  std::optional<int64_t> costCredits;  // absent or null shows "-"
  size_t videos = 0;
};

struct Page {
  std::vector<Row> tasks;
  int64_t page = 0, limit = 0, total = 0;
};

bool readRow(const Json& v, Row& row) {
  if (v.is_null()) return true;  // a null element reads as an empty row
  if (!v.is_object()) return false;
  if (!reply::readInt(v, "taskId", row.taskId) || !reply::readString(v, "status", row.status) ||
      !reply::readString(v, "generationMode", row.generationMode) || !reply::readString(v, "model", row.model) ||
      !reply::readInt(v, "duration", row.duration) || !reply::readString(v, "createdAt", row.createdAt) ||
      !reply::readString(v, "source", row.source) || !reply::readString(v, "originalUrl", row.originalUrl)) {
    return false;
  }
  if (reply::member(v, "costCredits")) {
    int64_t credits = 0;
    if (!reply::readInt(v, "costCredits", credits)) return false;
    row.costCredits = credits;
  }
  if (const Json* videos = reply::member(v, "videos")) {
    if (!videos->is_array()) return false;
    row.videos = videos->size();
  }
  return true;
}

// The page as a fixed record; nullopt when the payload or a member has another shape.
std::optional<Page> decodePage(std::string_view payload) {
  std::optional<Json> obj = reply::object(payload);
  if (!obj) return std::nullopt;
  Page page;
  if (!reply::readList(*obj, "tasks", page.tasks, readRow)) return std::nullopt;
  if (const Json* p = reply::member(*obj, "pagination")) {
    if (!p->is_object()) return std::nullopt;
    if (!reply::readInt(*p, "page", page.page) || !reply::readInt(*p, "limit", page.limit) ||
        !reply::readInt(*p, "total", page.total)) {
      return std::nullopt;
    }
  }
  return page;
}

std::string credits(const Row& r) { return r.costCredits ? std::to_string(*r.costCredits) : "-"; }
std::string datePart(const std::string& s) { return s.substr(0, 10); }

void printPagination(output::Output& out, const Page& p) {
  int64_t pages = 0;
  if (p.limit >= 1) {
    // Wraps like the service's own integer arithmetic would instead of overflowing.
    pages = static_cast<int64_t>(static_cast<uint64_t>(p.total) + static_cast<uint64_t>(p.limit) - 1) / p.limit;
  }
  out.Line(fmt::format("Page {}/{}  (total {})", p.page, pages, p.total));
}

// The page to draw as a table; a reply of another shape is printed raw and an empty page says
// so, and then there is nothing to draw.
std::optional<Page> pageWithTasks(output::Output& out, std::string_view payload) {
  std::optional<Page> page = decodePage(payload);
  if (!page) {
    out.Line(payload);
    return std::nullopt;
  }
  if (page->tasks.empty()) {
    out.Line("No tasks found.");
    return std::nullopt;
  }
  return page;
}

}  // namespace

void renderProjects(output::Output& out, std::string_view payload) {
  std::optional<Page> page = pageWithTasks(out, payload);
  if (!page) return;
  output::Table t({"ID", "Status", "Mode", "Model", "Duration", "Credits", "Videos", "Created"});
  for (const Row& r : page->tasks) {
    t.AddRow({std::to_string(r.taskId), r.status, r.generationMode, r.model, fmt::format("{}s", r.duration), credits(r),
              std::to_string(r.videos), datePart(r.createdAt)});
  }
  t.Print(out);
  printPagination(out, *page);
}

// Breakdown and download tasks share one layout.
void renderSourceTasks(output::Output& out, std::string_view payload) {
  std::optional<Page> page = pageWithTasks(out, payload);
  if (!page) return;
  output::Table t({"ID", "Status", "Source", "Credits", "URL", "Created"});
  for (const Row& r : page->tasks) {
    std::string url = r.originalUrl.size() > 40 ? r.originalUrl.substr(0, 37) + "..." : r.originalUrl;
    t.AddRow({std::to_string(r.taskId), r.status, r.source, credits(r), url, datePart(r.createdAt)});
  }
  t.Print(out);
  printPagination(out, *page);
}

namespace {

// Statuses of the page for the cache; nullopt when the page can't be read as a task list.
std::optional<std::vector<taskstore::Task>> pageStatuses(std::string_view payload, const std::string& type) {
  std::optional<Json> obj = reply::object(payload);
  if (!obj) return std::nullopt;
  std::vector<taskstore::Task> out;
  if (const Json* tasks = reply::member(*obj, "tasks")) {
    if (!tasks->is_array()) return std::nullopt;
    for (const Json& v : *tasks) {
      taskstore::Task t;
      t.Type = type;
      if (!v.is_null()) {
        if (!v.is_object() || !reply::readInt(v, "taskId", t.TaskID) || !reply::readString(v, "status", t.Status)) {
          return std::nullopt;
        }
      }
      out.push_back(std::move(t));
    }
  }
  return out;
}

}  // namespace

namespace {

// "45s", "12m", "3h", "2d": how long ago, roughly, as a person reads a table.
std::string ageText(int64_t seconds) {
  if (seconds < 60) return fmt::format("{}s", seconds < 0 ? 0 : seconds);
  if (seconds < 3600) return fmt::format("{}m", seconds / 60);
  if (seconds < 86400) return fmt::format("{}h", seconds / 3600);
  return fmt::format("{}d", seconds / 86400);
}

// A cached text as one table cell: line breaks and tabs show as escapes, like the other control
// characters that the table escapes itself.
std::string oneLine(std::string text) {
  for (size_t at = text.find_first_of("\n\t"); at != std::string::npos; at = text.find_first_of("\n\t", at + 6)) {
    text.replace(at, 1, text[at] == '\n' ? "\\u000a" : "\\u0009");
  }
  return text;
}

// --active on the service's list: the page without its tasks that have ended. A reply of another
// shape is left as it came.
std::string activeOnly(const std::string& payload, const std::string& type) {
  nlohmann::json page = output::DecodePayload(payload);
  if (!page.is_object() || !page.contains("tasks") || !page["tasks"].is_array()) return payload;
  nlohmann::json& tasks = page["tasks"];
  tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                             [&type](const nlohmann::json& t) {
                               const auto status = t.is_object() ? t.find("status") : t.end();
                               return status != t.end() && status->is_string() &&
                                      task::Final(type, status->get<std::string>());
                             }),
              tasks.end());
  return output::EncodeCompact(page);
}

// --local: the task cache of this machine, newest first, without asking the service.
void listLocalTasks(const ListTasksOptions& o, Deps& d) {
  if (!o.type.empty()) taskTypeFlag(o.type, task::Among::All);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(d.ctx.now().time_since_epoch()).count();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  output::Table table({"ID", "TYPE", "STATUS", "AGE", "COMMAND"});
  // A file holds more only when made by hand; reading a huge one whole would take long.
  for (const taskstore::Task& t : taskstore::load(d.ctx, taskstore::kMaxRecords)) {
    if (!o.type.empty() && t.Type != o.type) continue;
    if (!o.status.empty() && t.Status != o.status) continue;
    if ((o.pending || o.active) && task::Final(t.Type, t.Status)) continue;
    const int64_t age = now - t.CreatedAt.Seconds;
    std::string created;
    try {
      created = t.CreatedAt.Format();
    } catch (const std::exception&) {
      // A year no clock writes: leave the time out rather than fail the listing.
    }
    const std::string resume = task::ResumeCommand(t.TaskID, dryrun::shellWord(t.Type));
    list.push_back({{"taskId", t.TaskID},
                    {"type", t.Type},
                    {"status", t.Status},
                    {"command", t.Command},
                    {"createdAt", created},
                    {"ageSeconds", age},
                    {"resume", resume}});
    table.AddRow({std::to_string(t.TaskID), oneLine(t.Type), oneLine(t.Status), ageText(age), oneLine(t.Command)});
  }
  d.out.PrintData(output::EncodeCompact(list), [&](output::Output& out, std::string_view) {
    if (list.empty()) {
      out.Line("No local tasks.");
      return;
    }
    table.Print(out);
  });
}

}  // namespace

void listTasksRun(const ListTasksOptions& o, Deps& d) {
  if (o.local) {
    listLocalTasks(o, d);
    return;
  }
  const std::string& type = o.type;
  const task::Type& listed = taskTypeFlag(type, task::Among::Listed);

  const client::APIResponse resp =
      d.client().Get("/api/quarvine/list_tasks",
                     {{"type", type}, {"status", o.status}, {"limit", o.limit}, {"page", o.page}});

  if (auto tasks = pageStatuses(resp.Data, type)) taskstore::TrySyncFromServer(d.ctx, *tasks);

  const std::string payload = o.active ? activeOnly(resp.Data, type) : resp.Data;
  if (listed.result == task::Result::Videos) {
    d.out.PrintData(payload, renderProjects);
  } else {
    d.out.PrintData(payload, renderSourceTasks);
  }
}

void registerListTasks(cli::Command& root, Deps& d) {
  cli::Command& self =
      root.AddLazyCommand("list_tasks", "List video-related tasks from server", [&d](cli::Command& cmd) {
        auto opts = std::make_shared<ListTasksOptions>();
        cmd.longHelp = longHelp();
        cmd.preRun = [opts](cli::Command&, const std::vector<std::string>&) {
          if (opts->pending && !opts->local)
            throw UsageError("--pending needs --local (the service's list filters with --status)");
        };
        auto& f = cmd.Flags();
        // The service's list; the cache's (--local) holds image tasks too and is checked by its reader.
        f.String("type", &opts->type, "", "Task type (required): " + task::Alternatives(task::Among::Listed))
            .Required(taskTypeRequired(task::Among::Listed))
            .Choices(task::Names(task::Among::Listed),
                     [](const std::string& type) { return taskTypeInvalid(type, task::Among::Listed); })
            .When([opts] { return !opts->local; });
        f.String("status", &opts->status, "", "Filter by status: pending | processing | completed | failed | cancelled")
            .Suggests({"pending", "processing", "completed", "failed", "cancelled"});
        f.String("limit", &opts->limit, "20", "Page size (max 100)");
        f.String("page", &opts->page, "1", "Page number");
        f.Bool("local", &opts->local, false, "List the tasks cached on this machine (no network; --type optional)");
        f.Bool("pending", &opts->pending, false, "With --local: only tasks that have not ended");
        f.MarkAssistant("local");
        f.MarkAssistant("pending");
        f.Bool("active", &opts->active, false, "Only tasks that have not ended (completed, failed or cancelled)");
        f.MarkAssistant("active");
        cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { listTasksRun(*opts, d); };
        cmd.needsClient = [opts](const auto&) { return !opts->local; };  // the cache is local
      });
  self.tool = {.toolset = "tasks", .order = 2};
}

}  // namespace vidrune::cmd
