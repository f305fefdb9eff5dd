#pragma once
// The command fixture with a task cache to seed, for query_task and list_tasks.
#include <chrono>
#include <cstdint>
#include <string>

#include "cmd/command_fixture.hpp"
#include "cmd/commands.hpp"
#include "platform/context.hpp"
#include "support/fake_service.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::testing {

inline constexpr int kFailed = cmd::kExitTaskFailed;
inline constexpr int kTimedOut = cmd::kExitWaitTimedOut;

class TasksTest : public CommandTest {
 protected:
  // Seeds the cache through a run of its own, so the file is exactly what the program writes.
  void seed(int64_t id, const std::string& type, const std::string& status) {
    Context ctx;
    ctx.env["HOME"] = home.str();
    ctx.now = [this] { return clock.now; };
    taskstore::Add(ctx, id, type, type == "product" ? "product_video" : type, status, clock.now, {});
  }
  // Every request to the path gets this data from now on (replacing what was scripted).
  void answer(const std::string& path, const std::string& data) {
    svc.OnHandler("GET", path, [data](const Recorded&) { return Reply::Envelope(data); });
  }
  std::string tasksFile() const { return home.Read(".vidrune/tasks.json"); }
};

}  // namespace vidrune::testing
