#pragma once
// The local cache of tasks submitted from this machine, ~/.vidrune/tasks.json, newest first.
// The service is the authority on every task; the cache only remembers what was submitted and
// the last status seen, so a later run can resume the latest task. It is best effort: callers
// ignore its errors (all thrown as vidrune::Error), except `query_task` reading `GetLatest`.
//
// Several runs of the program may change the cache at once (an assistant often starts commands
// in parallel), so every read-modify-write holds an advisory lock on tasks.json.lock beside the
// file, and the file is always replaced whole by a rename, never left half written.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.hpp"

namespace vidrune::taskstore {

// A moment together with the UTC offset it is written in. The offset is kept so that a record
// read back is written again exactly as it was, whatever the local zone is now.
struct Timestamp {
  int64_t Seconds = -62135596800;  // since 1970-01-01T00:00:00Z; default 0001-01-01T00:00:00Z
  int32_t Nanos = 0;               // 0..999999999
  int32_t Offset = 0;              // seconds east of UTC

  // The instant with the local zone's offset at that instant.
  static Timestamp Local(TimePoint t);
  // Any RFC 3339 date-time ("2026-01-02T03:04:05Z", "...05.5+08:00"); nullopt when invalid.
  static std::optional<Timestamp> Parse(std::string_view text);
  // RFC 3339 with the fraction's trailing zeros dropped (none when zero) and "Z" for offset 0.
  // Throws Error when the year in this offset is outside 0000..9999.
  std::string Format() const;

  bool Before(const Timestamp& other) const {
    return Seconds < other.Seconds || (Seconds == other.Seconds && Nanos < other.Nanos);
  }
};

struct Task {
  int64_t TaskID = 0;    // the service's id (for image tasks the image id)
  std::string Type;      // "replicate", "product", "breakdown", "image"
  std::string Command;   // the submitting command: "replicate", "product_video", ...
  std::string Status;    // last status seen, as the service spells it
  Timestamp CreatedAt;   // local time of submission
  std::map<std::string, std::string> Args;  // main arguments, for a person reading the file
};

using Args = std::map<std::string, std::string>;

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

// Unit-internal steps, declared for tests.
std::string storePath(const Context& ctx);                 // ~/.vidrune/tasks.json
std::vector<Task> load(const Context& ctx);                // missing or damaged file -> empty list
void save(const Context& ctx, const std::vector<Task>& tasks);
std::vector<Task> cleanup(std::vector<Task> tasks, TimePoint now);
std::string encode(const std::vector<Task>& tasks);             // the file's exact bytes
std::optional<std::vector<Task>> decode(std::string_view text);  // nullopt when damaged

}  // namespace vidrune::taskstore
