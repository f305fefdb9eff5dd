#pragma once
// The local cache of tasks submitted from this machine, ~/.vidrune/tasks.json, newest first.
// The service is the authority on every task; the cache only remembers what was submitted and
// the last status seen, so a later run can resume the latest task. It is best effort: callers
// ignore its errors (all thrown as vidrune::Error), except `query_task` reading `GetLatest`.
//
// Several runs of the program may change the cache at once (an assistant often starts commands
// in parallel), so every read-modify-write holds an advisory lock on tasks.json.lock beside the
// file, and the file is always replaced whole by a rename, never left half written. A file
// that can't be read counts as empty, and the first change keeps it aside as tasks.json.bad
// (saying so on the context's stderr) before writing the new one.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.hpp"
#include "platform/error.hpp"
#include "taskstore/timestamp.hpp"

namespace vidrune::taskstore {

struct Task {
  int64_t TaskID = 0;                       // the service's id (for image tasks the image id)
  std::string Type;                         // a name of task::kTypes
  std::string Command;                      // the submitting command (task::Type::command)
  std::string Status;                       // last status seen, as the service spells it
  Timestamp CreatedAt;                      // local time of submission
  std::map<std::string, std::string> Args;  // main arguments, for a person reading the file
};

using Args = std::map<std::string, std::string>;

// The most records an addition leaves in the cache.
inline constexpr size_t kMaxRecords = 50;

// How long a change waits for another vidrune process that holds the cache's lock.
inline constexpr std::chrono::seconds kLockWait{5};
// Thrown by the changes below when the lock was not had within kLockWait.
class LockTimeout : public Error {
 public:
  LockTimeout() : Error(ErrorKind::Local, "the task cache is locked by another vidrune process") {}
};

// Records a newly accepted task in front of the cache, then drops old finished records and
// keeps at most 50.
void Add(const Context& ctx, int64_t taskId, const std::string& type, const std::string& command,
         const std::string& status, TimePoint createdAt, const Args& args);
// Sets the status of the newest record with this id; the file is rewritten even when none has it.
void UpdateStatus(const Context& ctx, int64_t taskId, const std::string& status);
// The most recently added record, or nullopt when the cache is empty or missing.
std::optional<Task> GetLatest(const Context& ctx);
// Takes over the statuses of the given tasks (only TaskID and Status are used) for the records
// the cache already holds; nothing is added.
void SyncFromServer(const Context& ctx, const std::vector<Task>& tasks);

// UpdateStatus and SyncFromServer for callers to whom the cache is best effort: an error leaves
// the cache as it was and is dropped, since the service still holds the truth.
void TryUpdateStatus(const Context& ctx, int64_t taskId, const std::string& status) noexcept;
void TrySyncFromServer(const Context& ctx, const std::vector<Task>& tasks) noexcept;

// Every record as the file holds it now, or the first `limit` of them (the rest is not read); a
// missing or damaged file is an empty list.
std::vector<Task> load(const Context& ctx, size_t limit = SIZE_MAX);

}  // namespace vidrune::taskstore
