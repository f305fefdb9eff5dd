// MCP tasks over the JSON-RPC side of the server, with a fake in place of the commands: a call
// made as a task is answered at once, runs on, and is asked about, listed and cancelled.
#include "mcp/tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <sstream>

#include "mcp/server.hpp"

namespace vidrune::mcp {
namespace {

using Json = nlohmann::json;

// Builds one request as a single line of JSON text, the form Server::Handle is given throughout.
// Left out, params is still sent as an empty object.
std::string request(int id, const std::string& method, const Json& params = Json::object()) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
}

// What the server writes from its workers, read by the test while they run.
class LockedBuf : public std::stringbuf {
 public:
  // Returns a copy made under the writers' lock, so a test can go on parsing it while a worker
  // adds more.
  std::string Snapshot() {
    std::lock_guard lock(mu_);
    return str();
  }

 protected:
  int_type overflow(int_type c) override {
    std::lock_guard lock(mu_);
    return std::stringbuf::overflow(c);
  }
  // The lock is held for the whole block of n characters, so a Snapshot sees all of one such write
  // or none of it.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mu_);
    return std::stringbuf::xsputn(s, n);
  }

 private:
  std::recursive_mutex mu_;  // xsputn may call overflow
};

// A server whose one tool that runs as a task blocks until released, and records what it saw.
struct Fixture {
  std::vector<Tool> tools;
  LockedBuf buf;
  std::ostream out{&buf};
  std::promise<void> release;
  // Must be declared after release, whose get_future may be called just once. The callback waits
  // on this shared copy, so it never touches the promise.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> sawCancel{false};
  // A promise can be set once: a second call with block true on the same fixture would throw in
  // set_value, so each test makes at most one.
  std::promise<void> started;  // set once a blocking call runs
  std::atomic<bool> untilDone{false};
  // Declared last, so it is built after the tools, stream and promises it uses, and destroyed
  // before them.
  Server server;

  Fixture()
      : tools{{"query_task", {"query_task"}, nullptr, {{"name", "query_task"}}, true},
              {"models", {"models"}, nullptr, {{"name", "models"}}, false}},
        server(
            tools,
            [this](const Tool&, const Json& args, const Call& call) {
              untilDone = call.untilDone;
              if (args.value("block", false)) {
                started.set_value();
                // Waits in slices of 5 ms instead of for good, so a cancel is noticed even when
                // the test never sets release.
                while (released.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
                  if (call.cancel->Cancelled()) {
                    sawCancel = true;
                    break;
                  }
                }
              }
              // A cancelled call leaves the loop and still returns this completed result, which
              // lets the cancel test show that a late result does not change the task's state.
              return CallResult{args.value("fail", false), R"({"status":"completed"})", R"({"status":"completed"})",
                                ""};
            },
            out, "1") {
    // Takes id 0 for the handshake, so the tests number their own requests from 1. The revision is
    // the one under which tasks are offered.
    server.Handle(request(0, "initialize", {{"protocolVersion", "2025-11-25"}, {"capabilities", Json::object()}}));
  }
  // Every line written so far, as JSON.
  std::vector<Json> lines() {
    std::vector<Json> result;
    std::istringstream in(buf.Snapshot());
    // Parsing throws on a line that is not JSON, so stray output fails the test.
    for (std::string l; std::getline(in, l);) result.push_back(Json::parse(l));
    return result;
  }
  // The answer with this id, waiting up to 10 s for it.
  Json answer(int id) {
    // Each round reads the whole output again, because answers may come in another order than
    // their requests.
    for (int i = 0; i < 1000; ++i) {
      for (const Json& j : lines()) {
        // A message without an id gives null here, which equals no number, so it is passed over.
        if (j.value("id", Json()) == id) return j;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no answer " << id << " in\n" << buf.Snapshot();
    return Json();
  }
  std::string task(int id, const Json& args) {
    // The empty task object is what makes this call a task. The first answer then carries the id
    // the server chose, not the tool's result.
    server.Handle(request(id, "tools/call", {{"name", "query_task"}, {"arguments", args}, {"task", Json::object()}}));
    return answer(id)["result"]["task"]["taskId"];
  }
};

TEST(McpTasks, TheSessionOffersTasksOnlyUnderTheRevisionThatHasThem) {
  for (const char* revision : {"2025-11-25", "2025-06-18"}) {
    std::ostringstream out;
    Server server(
        {}, [](const Tool&, const Json&, const Call&) { return CallResult{}; }, out, "1");
    server.Handle(request(1, "initialize", {{"protocolVersion", revision}, {"capabilities", Json::object()}}));
    // This stream has no lock, so it is read only after Finish.
    server.Finish();
    const Json caps = Json::parse(out.str())["result"]["capabilities"];
    EXPECT_EQ(caps.contains("tasks"), std::string(revision) == "2025-11-25") << caps;
    if (caps.contains("tasks")) {
      EXPECT_EQ(caps["tasks"]["requests"]["tools"], Json({{"call", Json::object()}}));
    }
  }
}

TEST(McpTasks, ACallMadeAsATaskIsAnsweredAtOnceAndItsResultWaits) {
  Fixture f;
  // The call blocks until release is set, so the task is sure to be working during the checks that
  // follow.
  const std::string id = f.task(1, {{"block", true}});
  const Json created = f.answer(1)["result"]["task"];
  EXPECT_EQ(created["status"], "working");
  EXPECT_TRUE(created["ttl"].is_null());
  EXPECT_EQ(created["pollInterval"], kTaskPollInterval.count());
  EXPECT_TRUE(created["createdAt"].get<std::string>().ends_with("Z"));

  f.server.Handle(request(2, "tasks/result", {{"taskId", id}}));  // waits for the end
  // Sent while request 2 is still waiting: an answer here shows that a pending tasks/result does
  // not hold up later requests.
  f.server.Handle(request(3, "tasks/get", {{"taskId", id}}));
  EXPECT_EQ(f.answer(3)["result"]["status"], "working");
  f.server.Handle(request(4, "tasks/list"));
  EXPECT_EQ(f.answer(4)["result"]["tasks"].size(), 1u);
  // By now 3 and 4 have been answered, so an early answer to 2 would have had time to show.
  for (const Json& j : f.lines()) EXPECT_NE(j.value("id", Json()), 2) << "answered before the end";

  f.release.set_value();
  const Json result = f.answer(2)["result"];
  EXPECT_EQ(result["structuredContent"]["status"], "completed");
  // The answer bears the id of request 2, so the task it belongs to is named in the metadata.
  EXPECT_EQ(result["_meta"]["io.modelcontextprotocol/related-task"]["taskId"], id);
  EXPECT_TRUE(f.untilDone);
  f.server.Handle(request(5, "tasks/get", {{"taskId", id}}));
  EXPECT_EQ(f.answer(5)["result"]["status"], "completed");
  // An ended task cannot be cancelled, and a later tasks/result gets the same result at once.
  f.server.Handle(request(6, "tasks/cancel", {{"taskId", id}}));
  EXPECT_EQ(f.answer(6)["error"]["code"], -32602);
  f.server.Handle(request(7, "tasks/result", {{"taskId", id}}));
  EXPECT_EQ(f.answer(7)["result"], result);
}

TEST(McpTasks, CancellingATaskStopsItsCallAndEndsIt) {
  Fixture f;
  const std::string id = f.task(1, {{"block", true}});
  f.server.Handle(request(2, "tasks/result", {{"taskId", id}}));
  // Without this wait the cancel could come before the callback runs, and sawCancel might stay
  // false.
  f.started.get_future().wait();
  f.server.Handle(request(3, "tasks/cancel", {{"taskId", id}}));
  EXPECT_EQ(f.answer(3)["result"]["status"], "cancelled");
  EXPECT_EQ(f.answer(2)["result"]["isError"], true);
  // The answers to 2 and 3 do not prove that the callback has left its wait, so sawCancel is read
  // after Finish.
  f.server.Finish();
  EXPECT_TRUE(f.sawCancel);
  // Cancelled stays cancelled, whatever the call did after.
  f.server.Handle(request(4, "tasks/get", {{"taskId", id}}));
  EXPECT_EQ(f.answer(4)["result"]["status"], "cancelled");
}

TEST(McpTasks, AFailedCallIsAFailedTaskAndBadRequestsAreInvalidParams) {
  Fixture f;
  const std::string id = f.task(1, {{"fail", true}});
  f.server.Handle(request(2, "tasks/result", {{"taskId", id}}));
  // The tool's failure comes as a normal result marked isError, not as a JSON-RPC error. Having it
  // first also means the task has ended before its status is asked.
  EXPECT_EQ(f.answer(2)["result"]["isError"], true);
  f.server.Handle(request(3, "tasks/get", {{"taskId", id}}));
  EXPECT_EQ(f.answer(3)["result"]["status"], "failed");

  struct Case {
    std::string line;
    int code;
  } cases[] = {
      {request(10, "tasks/get", {{"taskId", "nope"}}), -32602},
      {request(11, "tasks/result", {{"taskId", "nope"}}), -32602},
      {request(12, "tasks/cancel", {{"taskId", "nope"}}), -32602},
      {request(13, "tasks/list", {{"cursor", "nope"}}), -32602},
      {request(14, "tools/call", {{"name", "models"}, {"task", Json::object()}}), -32601},  // not a task tool
      {request(15, "tools/call", {{"name", "query_task"}, {"task", 5}}), -32602},
  };
  // Follows the ids written into the cases, 10 to 15 in order, so a new case goes at the end with
  // the next id.
  int id2 = 10;
  for (const Case& c : cases) {
    f.server.Handle(c.line);
    EXPECT_EQ(f.answer(id2++)["error"]["code"], c.code) << c.line;
  }
}

TEST(McpTasks, TheListComesInPages) {
  Fixture f;
  // Three more than a page, so the split is one full page and 3 left over. These ids must stay
  // below 100, where the list requests begin.
  for (int i = 1; i <= static_cast<int>(kTasksPerPage) + 3; ++i) f.task(i, Json::object());
  f.server.Handle(request(100, "tasks/list"));
  const Json first = f.answer(100)["result"];
  EXPECT_EQ(first["tasks"].size(), kTasksPerPage);
  ASSERT_TRUE(first.contains("nextCursor"));
  f.server.Handle(request(101, "tasks/list", {{"cursor", first["nextCursor"]}}));
  const Json second = f.answer(101)["result"];
  EXPECT_EQ(second["tasks"].size(), 3u);
  // A missing nextCursor, not an empty one, marks the last page.
  EXPECT_FALSE(second.contains("nextCursor"));
}

}  // namespace
}  // namespace vidrune::mcp
