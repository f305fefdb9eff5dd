// `vidrune mcp` in-process against a fake service: the calls run the real commands, share one
// connection, and only JSON-RPC reaches standard output.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

using Json = nlohmann::json;

// Builds one tools/call request as a single line of input. dump() without an indent writes no line
// breaks, so the closing newline is what separates two requests when tests join several calls into
// one input string. A null meta leaves `_meta` out of the params altogether instead of sending
// null.
std::string call(int id, const std::string& tool, const Json& args, const Json& meta = nullptr) {
  Json params = {{"name", tool}, {"arguments", args}};
  if (!meta.is_null()) params["_meta"] = meta;
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}}.dump() + "\n";
}

struct Session {
  TempHome home;
  FakeService svc{FakeService::Scheme::Http, true};
  FakeClock clock;
  std::map<std::string, std::string> env = {{"VIDRUNE_BASE_URL", svc.URL()}, {"VIDRUNE_API_KEY", "sk_secret_key"}};
  RunResult result;
  std::vector<std::string> lines;  // every line of standard output

  void run(const std::string& input) {
    result = Run({"mcp", "--toolsets", "all"}, {env, &home, &clock, input});
    std::istringstream in(result.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  // The answer with this id (the order of answers is not fixed).
  Json answer(int id) const {
    for (const auto& l : lines) {
      const Json j = Json::parse(l);
      if (j.value("id", Json()) == id) return j;
    }
    ADD_FAILURE() << "no answer " << id << " in\n" << result.out;
    return Json();
  }
  std::string raw(int id) const {
    for (const auto& l : lines) {
      if (Json::parse(l).value("id", Json()) == id) return l;
    }
    return "";
  }
};

TEST(Mcp, CallsRunTheCommandsAndOnlyJsonRpcIsPrinted) {
  Session s;
  const std::string detail =
      R"({"user_id":7300000000000000001,"followers":123456789012345678901234567890,"views":42,"rate":0.25})";
  s.svc.On("GET", "/api/quarvine/models", Reply::Envelope(R"({"remainingCredits":1000,"models":[]})"));
  s.svc.On("GET", "/api/quarvine/korvane/creator/detail", Reply::Envelope(detail));
  s.env["VIDRUNE_OUTPUT"] = "pretty";  // a person's shell default does not reach the tools
  s.run(call(1, "models", {{"query", "remainingCredits"}}) +
        call(2, "creator_detail", {{"user_ids", "7300000000000000001"}}) +
        call(3, "creator_detail", {{"user_ids", "7300000000000000001"}, {"query", "user_id"}}));
  EXPECT_EQ(s.result.status, 0) << s.result.err;
  EXPECT_EQ(s.lines.size(), 3u) << s.result.out;

  EXPECT_EQ(s.answer(1)["result"], (Json{{"content", {{{"type", "text"}, {"text", "1000"}}}}}));
  // The reply's numbers reach the host as the service wrote them, but for the integers a
  // JavaScript number would round: those are strings of their digits, in the text too.
  const std::string exact =
      R"({"followers":"123456789012345678901234567890","rate":0.25,"user_id":"7300000000000000001","views":42})";
  EXPECT_NE(s.raw(2).find(R"("structuredContent":)" + exact), std::string::npos) << s.raw(2);
  EXPECT_EQ(s.answer(2)["result"]["content"][0]["text"], exact);
  EXPECT_EQ(s.answer(3)["result"]["content"][0]["text"], R"("7300000000000000001")");
  EXPECT_EQ(s.svc.Requests().size(), 3u);
  EXPECT_EQ(s.result.out.find("sk_secret_key"), std::string::npos);
}

// Calls run side by side, each on a client of its own that the next call takes over warm: never
// more connections than calls at once, however many calls come.
TEST(Mcp, ClientsAreKeptBetweenCalls) {
  Session s;
  s.svc.On("GET", "/api/quarvine/models", Reply::Envelope(R"({"models":[]})"));
  std::string input;
  for (int i = 1; i <= 20; ++i) input += call(i, "models", Json::object());
  s.run(input);
  EXPECT_EQ(s.lines.size(), 20u);
  EXPECT_EQ(s.svc.Requests().size(), 20u);
  EXPECT_LE(s.svc.Connections(), 8u);
}

// A research reply holding part of its list says so in a second text, also when a query leaves
// out what told it; a whole list, and a reply of another tool, say nothing.
TEST(Mcp, APartOfAListIsSaidBesideTheData) {
  Session s;
  std::string rows;
  for (int day = 1; day <= 10; ++day)
    rows += fmt::format("{}{{\"date\":\"2026-01-{:02}\",\"sale_cnt\":{}}}", day > 1 ? "," : "", day, day);
  s.svc.On("GET", "/api/quarvine/korvane/product/trend",
           Reply::Envelope(R"({"list":[)" + rows + R"(],"page":1,"page_size":10,"total":30,"has_more":true})"));
  s.svc.On("GET", "/api/quarvine/korvane/product/detail", Reply::Envelope(R"({"list":[{"product_id":1}],"total":1})"));
  s.svc.On("GET", "/api/quarvine/models", Reply::Envelope(R"({"models":[{"id":"a"}],"total":9,"has_more":true})"));
  const Json trend = {{"product_id", "1"}, {"start_date", "2026-01-01"}, {"end_date", "2026-01-30"}};
  Json summed = trend;
  summed["query"] = "sum(list[].sale_cnt)";
  s.run(call(1, "product_trend", trend) + call(2, "product_trend", summed) +
        call(3, "product_detail", {{"product_ids", "1"}}) + call(4, "models", Json::object()));
  const std::string note = "10 of 30 rows; for the rest ask page 2, or page_size / max_pages";
  const Json first = s.answer(1)["result"];
  ASSERT_EQ(first["content"].size(), 2u) << first.dump();
  EXPECT_EQ(first["content"][1], (Json{{"type", "text"}, {"text", note}}));
  EXPECT_EQ(first["structuredContent"]["total"], 30);
  const Json sum = s.answer(2)["result"];
  EXPECT_EQ(sum["content"][0]["text"], "55");
  EXPECT_EQ(sum["content"][1]["text"], note);
  EXPECT_EQ(s.answer(3)["result"]["content"].size(), 1u);
  EXPECT_EQ(s.answer(4)["result"]["content"].size(), 1u);
}

TEST(Mcp, FailuresAreResultsWithTheJsonErrorObject) {
  Session s;
  Reply refused = Reply::Envelope("null", 401, "invalid key");
  refused.status = 401;
  s.svc.On("GET", "/api/quarvine/korvane/creator/detail", refused);
  Reply gone = Reply::Envelope(R"({"product_id":1700032823212422141})", 404, "no such product");
  gone.status = 404;
  s.svc.On("GET", "/api/quarvine/korvane/product/detail", gone);
  s.run(call(1, "creator_detail", {{"user_ids", "1"}}) + call(2, "query_task", {{"type", "bogus"}, {"task_id", 5}}) +
        call(3, "creator_trend", {{"start_date", "2026-01-01"}, {"end_date", "2026-01-02"}}) +
        call(4, "product_detail", {{"product_ids", "1700032823212422141"}}));
  const Json auth = s.answer(1)["result"];
  EXPECT_EQ(auth["isError"], true);
  EXPECT_EQ(auth["structuredContent"]["kind"], "auth");
  EXPECT_EQ(auth["content"][0]["text"], auth["structuredContent"]["message"]);

  const Json usage = s.answer(2)["result"];
  EXPECT_EQ(usage["isError"], true);
  EXPECT_EQ(usage["structuredContent"]["kind"], "usage");
  // In the protocol's words: arguments, not flags.
  EXPECT_EQ(usage["content"][0]["text"],
            "type invalid: bogus. Allowed: replicate | product | breakdown | download | image");
  EXPECT_EQ(usage["structuredContent"]["hint"], "Fix the arguments the message names, then call the tool again.");
  for (const auto& l : s.lines) EXPECT_EQ(l.find("--"), std::string::npos) << l;

  EXPECT_EQ(s.answer(3)["result"]["content"][0]["text"], "missing required argument: user_id");
  EXPECT_EQ(s.answer(4)["result"]["structuredContent"]["data"], (Json{{"product_id", "1700032823212422141"}}))
      << s.raw(4);
  EXPECT_EQ(s.result.out.find("sk_secret_key"), std::string::npos);
  EXPECT_EQ(s.result.status, 0);
}

// A wait reports the task's own progress: its percentage of 100 when the answers have one, else
// the seconds waited; the value only grows.
TEST(Mcp, AWaitReportsTheTasksProgress) {
  struct Case {
    std::vector<const char*> answers;
    std::vector<double> progress;
    std::vector<const char*> messages;
    bool total;
  } cases[] = {
      {{R"({"status":"processing"})", R"({"status":"processing"})", R"({"status":"completed","videos":[]})"},
       {0, 10, 20},
       {"processing, 0 s", "processing, 10 s", "completed, 20 s"},
       false},
      {{R"({"status":"processing","progress":12})", R"({"status":"processing","progress":"12%"})",
        R"({"status":"completed","progress":100})"},
       {12, 12.1, 100},
       {"processing, 12%", "processing, 12%", "completed, 100%"},
       true},
  };
  for (const Case& c : cases) {
    Session s;
    for (const char* a : c.answers) s.svc.On("GET", "/api/quarvine/task", Reply::Envelope(a));
    s.run(call(1, "query_task", {{"task_id", 42}, {"type", "product"}, {"wait", 600}, {"interval", 10}},
               {{"progressToken", "tok"}}));
    ASSERT_EQ(s.lines.size(), c.progress.size() + 1) << s.result.out;
    for (size_t i = 0; i < c.progress.size(); ++i) {
      const Json n = Json::parse(s.lines[i]);
      EXPECT_EQ(n["method"], "notifications/progress");
      EXPECT_EQ(n["params"]["progressToken"], "tok");
      EXPECT_DOUBLE_EQ(n["params"]["progress"].get<double>(), c.progress[i]) << s.lines[i];
      EXPECT_EQ(n["params"]["message"], c.messages[i]);
      EXPECT_EQ(n["params"].contains("total"), c.total);
    }
    EXPECT_EQ(s.answer(1)["result"]["structuredContent"]["status"], "completed");
  }
}

// One call waits at most 50 s whatever `wait` asks, within a host's 60 s; a task still running
// then is a normal answer that says to ask again.
// The same with the numbers given as their digits.
TEST(Mcp, AWaitEndsWithinAHostsTimeOutAsANormalAnswer) {
  for (const Json& args : {Json{{"task_id", 42}, {"type", "product"}, {"wait", 300}, {"interval", 5}},
                           Json{{"task_id", "42"}, {"type", "product"}, {"wait", "300"}, {"interval", "5"}}}) {
    Session s;
    s.svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"processing"})"));
    s.run(call(1, "query_task", args));
    const Json result = s.answer(1)["result"];
    EXPECT_FALSE(result.contains("isError")) << result;
    EXPECT_EQ(result["structuredContent"]["status"], "processing");
    EXPECT_EQ(result["content"][1]["text"],
              "The task is still running. Call query_task again with task_id 42 to go on waiting.");
    std::chrono::milliseconds waited{0};
    for (auto d : s.clock.sleeps) waited += d;
    EXPECT_EQ(waited, std::chrono::seconds(50)) << args;
  }
}

// A finished task's media reach the host as links after the answer's text; a task still
// running, or an answer cut down by a query, has none.
TEST(Mcp, AFinishedTasksMediaAreResourceLinks) {
  const Json video = {{"type", "resource_link"},
                      {"uri", "https://v/1.mp4"},
                      {"name", "video 1"},
                      {"mimeType", "video/mp4"}};
  const Json cover = {{"type", "resource_link"},
                      {"uri", "https://v/1.jpg"},
                      {"name", "cover 1"},
                      {"mimeType", "image/jpeg"}};
  const Json image = {{"type", "resource_link"},
                      {"uri", "https://i/7.png"},
                      {"name", "image"},
                      {"mimeType", "image/png"}};
  const char* done =
      R"({"taskId":42,"status":"completed","videos":[{"videoUrl":"https://v/1.mp4","coverUrl":"https://v/1.jpg"}]})";
  struct Case {
    const char* path;
    const char* answer;
    Json args;
    std::vector<Json> links;
  } cases[] = {
      {"/api/quarvine/task", done, {{"task_id", 42}, {"type", "product"}}, {video, cover}},
      {"/api/quarvine/image",
       R"({"id":7,"status":"completed","imageUrl":"https://i/7.png"})",
       {{"task_id", "7"}, {"type", "image"}},
       {image}},
      {"/api/quarvine/task",
       R"({"taskId":42,"status":"enhancing","videos":[{"videoUrl":"https://v/1.mp4"}]})",
       {{"task_id", 42}, {"type", "product"}},
       {}},
      {"/api/quarvine/task", done, {{"task_id", 42}, {"type", "product"}, {"query", "videos"}}, {}},
  };
  for (const Case& c : cases) {
    Session s;
    s.svc.On("GET", c.path, Reply::Envelope(c.answer));
    s.run(call(1, "query_task", c.args));
    const Json content = s.answer(1)["result"]["content"];
    ASSERT_EQ(content.size(), c.links.size() + 1) << content;
    EXPECT_EQ(content[0]["type"], "text");
    for (size_t i = 0; i < c.links.size(); ++i) EXPECT_EQ(content[i + 1], c.links[i]);
  }
}

// Made as an MCP task, a paid submission follows its generation to the end: tasks/result is the
// finished task, however long past a host's time-out that takes.
TEST(Mcp, ASubmissionMadeAsATaskIsFollowedToItsEnd) {
  Session s;
  s.svc.On("POST", "/api/quarvine/product_video", Reply::Envelope(R"({"taskId":880001,"status":"pending"})"));
  s.svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"taskId":880001,"status":"processing","progress":40})"));
  s.svc.On("GET", "/api/quarvine/task",
           Reply::Envelope(R"({"taskId":880001,"status":"completed","videos":[{"videoUrl":"https://v/1.mp4"}]})"));
  const std::string init = Json{{"jsonrpc", "2.0"},
                                {"id", 0},
                                {"method", "initialize"},
                                {"params", {{"protocolVersion", "2025-11-25"}, {"capabilities", Json::object()}}}}
                               .dump() +
                           "\n";
  Json params = {{"name", "product_video"},
                 {"arguments", {{"image_url", {"https://i/1.jpg"}}, {"expected_credits", 60}}},
                 {"task", Json::object()}};
  const std::string submit = Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", params}}.dump();
  s.run(init + submit + "\n");
  EXPECT_EQ(s.answer(1)["result"]["task"]["status"], "working");
  // The session ended only once the generation had: the submission, then its task asked about
  // until it completed (the result's own shape is the server's tests').
  ASSERT_EQ(s.svc.Requests().size(), 3u);
  EXPECT_EQ(s.svc.Requests()[2].query.find("taskId")->second, "880001");
  EXPECT_NE(s.home.Read(".vidrune/tasks.json").find("\"status\": \"completed\""), std::string::npos);
}

// The server has the task cache at hand: query_task needs no type for a task it holds, and
// list_tasks without a type lists every type at once, images included, newest first.
TEST(Mcp, TheTaskToolsUseTheTaskCache) {
  Session s;
  s.home.Write(".vidrune/tasks.json", R"([{"taskId":4411,"type":"image","command":"image","status":"init",)"
                                      R"("createdAt":"2026-01-02T03:04:05Z","args":{"prompt":"p"}}])");
  s.svc.OnHandler("GET", "/api/quarvine/list_tasks", [](const Recorded& r) {
    const std::string type = r.query.find("type")->second;
    if (type == "product")
      return Reply::Envelope(R"({"tasks":[{"taskId":2,"status":"completed","createdAt":"2026-01-03T00:00:00Z"},)"
                             R"({"taskId":3,"status":"processing","createdAt":"2026-01-05T00:00:00Z"}]})");
    return Reply::Envelope(R"({"tasks":[]})");
  });
  s.svc.OnHandler("GET", "/api/quarvine/image", [](const Recorded& r) {
    if (r.query.count("id")) return Reply::Envelope(R"({"id":4411,"status":"processing"})");
    return Reply::Envelope(R"({"images":[{"id":4411,"status":"processing","createdAt":"2026-01-04T00:00:00Z"}]})");
  });
  s.run(call(1, "query_task", {{"task_id", 4411}}) + call(2, "list_tasks", Json::object()) +
        call(3, "list_tasks", {{"active", true}}));
  EXPECT_EQ(s.answer(1)["result"]["structuredContent"]["status"], "processing") << s.raw(1);
  const Json all = s.answer(2)["result"]["structuredContent"];
  ASSERT_EQ(all["count"], 3) << s.raw(2);
  std::vector<std::string> order;
  for (const Json& t : all["tasks"]) order.push_back(t["type"].get<std::string>() + ":" + t["taskId"].dump());
  EXPECT_EQ(order, (std::vector<std::string>{"product:3", "image:4411", "product:2"}));
  EXPECT_EQ(s.answer(3)["result"]["structuredContent"]["count"], 2) << s.raw(3);  // the completed one left out
}

// Without a type, list_tasks still reads its arguments as the tool does: a wrong one is refused
// before anything is asked, not taken as absent.
TEST(Mcp, ListingEveryTypeRefusesWhatListingOneWould) {
  Session s;
  s.run(call(1, "list_tasks", {{"active", "banana"}}) + call(2, "list_tasks", {{"local", "maybe"}}) +
        call(3, "list_tasks", {{"typ", "product"}}));
  const struct {
    int id;
    std::string says;
  } cases[] = {{1, "argument active: must be a boolean"},
               {2, "argument local: must be a boolean"},
               {3, "unknown argument: typ"}};
  for (const auto& c : cases) {
    EXPECT_EQ(s.answer(c.id)["result"]["isError"], true) << s.raw(c.id);
    EXPECT_NE(s.raw(c.id).find(c.says), std::string::npos) << s.raw(c.id);
  }
  EXPECT_TRUE(s.svc.Requests().empty());
}

// Every type's list at once takes the service's rows as they come, odd members and all, and
// its query shapes the merged result as it shapes one type's.
TEST(Mcp, ListingEveryTypeTakesOddRowsAndItsQuery) {
  Session s;
  s.svc.OnHandler("GET", "/api/quarvine/list_tasks", [](const Recorded& r) {
    if (r.query.find("type")->second == "product")
      return Reply::Envelope(R"({"tasks":[{"taskId":2,"status":5,"createdAt":7},)"
                             R"({"taskId":3,"status":"processing","createdAt":"2026-01-05T00:00:00Z"}]})");
    return Reply::Envelope(R"({"tasks":[]})");
  });
  s.svc.OnHandler("GET", "/api/quarvine/image", [](const Recorded&) {
    return Reply::Envelope(R"({"images":[{"id":9,"status":null,"createdAt":"2026-01-04T00:00:00Z"}]})");
  });
  s.run(call(1, "list_tasks", {{"active", true}}) + call(2, "list_tasks", {{"query", "tasks[].taskId"}}) +
        call(3, "list_tasks", {{"query", "tasks[?"}}));
  EXPECT_EQ(s.answer(1)["result"].value("isError", false), false) << s.raw(1);
  EXPECT_EQ(s.answer(2)["result"]["content"][0]["text"], "[3,9,2]") << s.raw(2);
  EXPECT_EQ(s.answer(3)["result"]["structuredContent"]["kind"], "usage") << s.raw(3);
}

TEST(Mcp, UnknownToolsetIsAUsageError) {
  TempHome home;
  RunOptions opts;
  opts.home = &home;
  const RunResult r = testing::Run({"mcp", "--toolsets", "video,nope"}, opts);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: --toolsets: unknown toolset \"nope\" (video, tasks, core, research, all)\n");
}

// The host of a bundle passes the placeholder of a budget its user left blank as it stands: the
// server starts without a budget, as with none set; any other text is refused.
TEST(Mcp, ABudgetLeftBlankInAHostIsNoBudget) {
  const struct {
    std::string value;
    int status;
    std::string err;
  } cases[] = {{"${user_config.budget}", 0, ""},
               {"", 0, ""},
               {"ten", 1, "Error: VIDRUNE_MCP_BUDGET must be a whole number of credits\n"}};
  for (const auto& c : cases) {
    TempHome home;
    RunOptions opts;
    opts.home = &home;
    opts.env = {{"VIDRUNE_MCP_BUDGET", c.value}};
    opts.stdinText = std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + "\n";
    const RunResult r = testing::Run({"mcp"}, opts);
    EXPECT_EQ(r.status, c.status) << c.value;
    EXPECT_EQ(r.err, c.err) << c.value;
    EXPECT_EQ(r.out, c.status == 0 ? "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n" : "") << c.value;
  }
}

}  // namespace
}  // namespace vidrune::testing
