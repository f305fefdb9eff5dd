#pragma once
// Shared set-up of the task-cache tests: records as text, file modes, error text and the fixture.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/context.hpp"
#include "platform/error.hpp"
#include "support/harness.hpp"
#include "taskstore/task_file.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::taskstore {

using testing::ErrorOf;
using testing::FakeClock;
using testing::TempHome;
using testing::TimeZone;
namespace fs = std::filesystem;

inline TimePoint At(const std::string& rfc3339) {
  const auto t = Timestamp::Parse(rfc3339);
  if (!t) throw std::runtime_error("bad time in test: " + rfc3339);
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(t->Seconds) +
                                                                   std::chrono::nanoseconds(t->Nanos)));
}

inline std::string Rec(int64_t id, const std::string& status, const std::string& createdAt) {
  return "{\"taskId\":" + std::to_string(id) + ",\"type\":\"replicate\",\"command\":\"replicate\",\"status\":\"" +
         status + "\",\"createdAt\":\"" + createdAt + "\"}";
}

// A task as the service reports it: only the id and the status count.
inline Task Seen(int64_t id, const std::string& status) {
  Task t;
  t.TaskID = id;
  t.Status = status;
  return t;
}

inline std::string List(const std::vector<std::string>& records) {
  std::string out = "[";
  for (size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
  return out + "]";
}

inline int ModeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// A temporary HOME, UTC as the local zone and a clock that stands still unless a test moves it.
class TaskStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHome(home.str()); }
  void UseHome(const std::string& dir) {
    ctx = Context{};
    ctx.env["HOME"] = dir;
    ctx.now = [this] { return now; };
  }
  std::string File() const { return home.Read(".vidrune/tasks.json"); }
  void WriteFile(const std::string& text) const { home.Write(".vidrune/tasks.json", text); }
  std::vector<int64_t> Ids() const {
    std::vector<int64_t> ids;
    for (const Task& t : load(ctx)) ids.push_back(t.TaskID);
    return ids;
  }

  TimeZone tz{"UTC0"};
  TempHome home;
  Context ctx;
  TimePoint now = FakeClock().now;  // 2026-01-02T03:04:05.123456789Z
};

}  // namespace vidrune::taskstore
