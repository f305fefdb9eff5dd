/*
 * Keeps the tool calls that run as tasks and hands each result to whoever asked for it. A task
 * ends either through Finish, on the worker that ran the call, or through Cancel; whichever takes
 * the mutex first fixes status and result, and the other leaves them alone. A Result request that
 * comes earlier parks its callback in the task, and the ending call runs it. One mutex guards the
 * index, the order and the tasks' changing fields, and callbacks run after it is released.
 */
#include "mcp/tasks.hpp"

#include <ctime>
#include <random>

#include <fmt/format.h>

#include "mcp/server.hpp"
#include "output/output.hpp"

namespace vidrune::mcp {
namespace {

using Json = nlohmann::json;

// An ISO 8601 time in UTC with milliseconds: 2025-11-25T10:30:00.123Z.
std::string isoTime(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms < 0 ? ms + 1000 : ms);
}

bool terminal(const std::string& status) { return status != "working"; }

// Must stay an object with a member and a final brace, since withRelatedTask splices into its
// text.
const char* const kCancelledResult = R"({"content":[{"type":"text","text":"The task was cancelled."}],"isError":true})";

}  // namespace

std::shared_ptr<Tasks::Task> Tasks::Create() {
  auto t = std::make_shared<Task>();
  t->created = t->updated = std::chrono::system_clock::now();
  std::lock_guard lock(mu_);
  // Drawn once, with the first task, and shared by the ids after it; a draw of 42 gives
  // "0000002a".
  if (session_.empty()) session_ = fmt::format("{:08x}", std::random_device{}());
  t->id = fmt::format("vidrune-{}-{}", session_, next_++);
  order_.push_back(t);
  byId_[t->id] = t;
  return t;
}

// Takes no lock itself: callers hold mu_.
Json Tasks::describe(const Task& t) const {
  Json j = {{"taskId", t.id}, {"status", t.status}};
  if (!t.statusMessage.empty()) j["statusMessage"] = t.statusMessage;
  j["createdAt"] = isoTime(t.created);
  j["lastUpdatedAt"] = isoTime(t.updated);
  j["ttl"] = nullptr;  // kept for the whole session
  j["pollInterval"] = kTaskPollInterval.count();
  return j;
}

std::optional<Json> Tasks::Get(const std::string& id) const {
  std::lock_guard lock(mu_);
  const auto it = byId_.find(id);
  if (it == byId_.end()) return std::nullopt;
  return describe(*it->second);
}

void Tasks::Note(const std::shared_ptr<Task>& task, std::string message) {
  std::lock_guard lock(mu_);
  // A cancelled call may still report progress while it winds down; its message must not replace
  // the final one.
  if (terminal(task->status)) return;
  task->statusMessage = std::move(message);
  task->updated = std::chrono::system_clock::now();
}

std::string Tasks::withRelatedTask(const std::string& resultObject, const std::string& id) {
  // The result object ends with its closing brace: the task's id goes in before it.
  std::string out = resultObject.substr(0, resultObject.size() - 1);
  out += R"(,"_meta":{"io.modelcontextprotocol/related-task":{"taskId":)";
  out += output::EncodeCompact(Json(id));
  // Closes the related-task object, _meta, and the result object whose own brace was cut off.
  out += "}}}";
  return out;
}

void Tasks::Finish(const std::shared_ptr<Task>& task, const CallResult& result) {
  std::vector<Deliver> waiting;
  std::string delivered;
  {
    std::lock_guard lock(mu_);
    // A call cancelled before it started arrives here with an empty, non-error result, which would
    // otherwise turn "cancelled" into "completed".
    if (!terminal(task->status)) {
      task->status = result.isError ? "failed" : "completed";
      task->updated = std::chrono::system_clock::now();
      task->result = ResultObject(result);
    }
    if (!task->result) task->result = kCancelledResult;
    delivered = withRelatedTask(*task->result, task->id);
    waiting.swap(task->waiting);
  }
  // Callbacks write to the host, so running them under mu_ would make other tasks wait on that
  // output.
  for (const Deliver& d : waiting) d(delivered);
}

// False means an unknown id, and deliver is then never called, so the caller answers instead.
bool Tasks::Result(const std::string& id, Deliver deliver) {
  std::string delivered;
  {
    std::lock_guard lock(mu_);
    const auto it = byId_.find(id);
    if (it == byId_.end()) return false;
    Task& t = *it->second;
    if (!t.result) {
      // Checked and parked under one lock, so the task cannot end in between and leave the
      // callback unrun.
      t.waiting.push_back(std::move(deliver));
      return true;
    }
    delivered = withRelatedTask(*t.result, t.id);
  }
  deliver(delivered);
  return true;
}

Tasks::Cancelled Tasks::Cancel(const std::string& id) {
  std::vector<Deliver> waiting;
  Cancelled out;
  std::string delivered;
  {
    std::lock_guard lock(mu_);
    const auto it = byId_.find(id);
    if (it == byId_.end()) return {std::nullopt, "Failed to cancel task: Task not found"};
    Task& t = *it->second;
    if (terminal(t.status)) return {std::nullopt, "Cannot cancel task: it is already " + t.status};
    t.status = "cancelled";
    t.statusMessage = "The task was cancelled by request.";
    t.updated = std::chrono::system_clock::now();
    // Only signals the running call, which may go on for a while; its later Finish changes
    // nothing.
    t.cancel.Cancel();
    t.result = kCancelledResult;
    delivered = withRelatedTask(*t.result, t.id);
    waiting.swap(t.waiting);
    out.task = describe(t);
  }
  for (const Deliver& d : waiting) d(delivered);
  return out;
}

std::optional<Json> Tasks::List(const std::string& cursor) const {
  std::lock_guard lock(mu_);
  std::size_t from = 0;
  if (!cursor.empty()) {
    // A cursor is the id of the last task of the page before.
    const auto it = byId_.find(cursor);
    if (it == byId_.end()) return std::nullopt;
    for (std::size_t i = 0; i < order_.size(); ++i) {
      if (order_[i]->id == cursor) from = i + 1;
    }
  }
  Json tasks = Json::array();
  std::size_t i = from;
  for (; i < order_.size() && tasks.size() < kTasksPerPage; ++i) tasks.push_back(describe(*order_[i]));
  Json page = {{"tasks", tasks}};
  // With two tasks per page and a, b, c stored, the first page stops at i = 2 and gives b; the
  // next starts at index 2, with c.
  if (i < order_.size()) page["nextCursor"] = order_[i - 1]->id;
  return page;
}

}  // namespace vidrune::mcp
