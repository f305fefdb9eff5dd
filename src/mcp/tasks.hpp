#pragma once
// The MCP tasks of one session (protocol revision 2025-11-25): a tool call made as a task is
// answered at once with the task, runs on, and is asked about with tasks/get, tasks/result,
// tasks/list and tasks/cancel. Tasks live as long as the session; the service's own task id is
// in each task's data, so a later session resumes with query_task.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cancel.hpp"

namespace vidrune::mcp {

struct CallResult;

// What a client should wait between two tasks/get.
inline constexpr std::chrono::milliseconds kTaskPollInterval{2000};
// The longest page of tasks/list.
inline constexpr std::size_t kTasksPerPage = 50;

class Tasks {
 public:
  // Sends an answer line once a result is known (to a tasks/result that waited for it).
  using Deliver = std::function<void(const std::string& resultObject)>;

  struct Task {
    std::string id;
    std::string status = "working";  // working, completed, failed, cancelled
    std::string statusMessage;
    std::chrono::system_clock::time_point created, updated;
    CancelToken cancel;
    std::optional<std::string> result;  // the CallToolResult object, once the call ended
    std::vector<Deliver> waiting;       // tasks/result asked before the end
  };

  // A new working task.
  std::shared_ptr<Task> Create();
  // The Task object of the protocol (taskId, status, statusMessage, createdAt, lastUpdatedAt,
  // ttl, pollInterval); nullopt for an unknown id.
  std::optional<nlohmann::json> Get(const std::string& id) const;
  // The call behind the task ended: completed or failed (a result with isError), unless the task
  // was cancelled first; every tasks/result waiting gets the result.
  void Finish(const std::shared_ptr<Task>& task, const CallResult& result);
  // What the task is doing, shown by tasks/get ("product task 880001: processing, 47%").
  void Note(const std::shared_ptr<Task>& task, std::string message);
  // tasks/result: `deliver` gets the result object now when the task has ended, else once it
  // does. False for an unknown id.
  bool Result(const std::string& id, Deliver deliver);
  // tasks/cancel: the task's Task object, now cancelled; an error text for an unknown task or
  // one already ended.
  struct Cancelled {
    std::optional<nlohmann::json> task;
    std::string error;
  };
  Cancelled Cancel(const std::string& id);
  // tasks/list: one page from `cursor` ("" for the first) with nextCursor when there are more;
  // nullopt for a cursor this session never gave.
  std::optional<nlohmann::json> List(const std::string& cursor) const;

 private:
  nlohmann::json describe(const Task& t) const;
  static std::string withRelatedTask(const std::string& resultObject, const std::string& id);

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Task>> order_;  // as created
  std::map<std::string, std::shared_ptr<Task>> byId_;
  uint64_t next_ = 1;
  std::string session_;  // makes the ids of this session unlike another's
};

}  // namespace vidrune::mcp
