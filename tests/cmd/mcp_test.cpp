// `vidrune mcp` in-process against a fake service: the calls run the real commands, share one
// connection, and only JSON-RPC reaches standard output.
#include <gtest/gtest.h>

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

// Holds what one server run needs. The order of the fields matters: env asks svc for its URL in
// its initializer, so svc has to be declared, and so constructed, before env. Tests may still
// change env or add replies to svc until run() is called.
struct Session {
  TempHome home;
  FakeService svc{FakeService::Scheme::Http, true};
  FakeClock clock;
  std::map<std::string, std::string> env = {{"VIDRUNE_BASE_URL", svc.URL()}, {"VIDRUNE_API_KEY", "sk_secret_key"}};
  RunResult result;
  std::vector<std::string> lines;  // every line of standard output

  // Feeds the whole input to the command, waits for it to return and splits its output. Lines are
  // appended and not cleared, so a second run on the same Session would leave the first run's
  // answers in front, where answer() and raw() would find them first.
  void run(const std::string& input) {
    result = Run({"mcp"}, {env, &home, &clock, input});
    std::istringstream in(result.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  // The answer with this id (the order of answers is not fixed).
  Json answer(int id) const {
    // Parsing throws on a line that is not JSON, so stray text printed ahead of the wanted answer
    // fails the test too. Progress notifications carry no id; they yield null here, which does not
    // equal a number.
    for (const auto& l : lines) {
      const Json j = Json::parse(l);
      if (j.value("id", Json()) == id) return j;
    }
    // Records the failure with the full output and goes on with null, so the caller's own checks
    // still run.
    ADD_FAILURE() << "no answer " << id << " in\n" << result.out;
    return Json();
  }
  // Returns the line unparsed. An integer wider than 64 bits becomes a double when parsed, so its
  // exact digits can be compared only in the raw text.
  std::string raw(int id) const {
    for (const auto& l : lines) {
      if (Json::parse(l).value("id", Json()) == id) return l;
    }
    return "";
  }
};

TEST(Mcp, CallsRunTheCommandsOverOneConnectionAndOnlyJsonRpcIsPrinted) {
  Session s;
  const std::string detail = R"({"user_id":7300000000000000001,"followers":123456789012345678901234567890})";
  s.svc.On("GET", "/api/quarvine/models", Reply::Envelope(R"({"remainingCredits":1000,"models":[]})"));
  s.svc.On("GET", "/api/quarvine/korvane/creator/detail", Reply::Envelope(detail));
  s.env["VIDRUNE_OUTPUT"] = "pretty";  // a person's shell default does not reach the tools
  s.run(call(1, "models", {{"query", "remainingCredits"}}) +
        call(2, "creator_detail", {{"user_ids", "7300000000000000001"}}) +
        call(3, "creator_detail", {{"user_ids", "7300000000000000001"}, {"query", "user_id"}}));
  EXPECT_EQ(s.result.status, 0) << s.result.err;
  EXPECT_EQ(s.lines.size(), 3u) << s.result.out;

  // The query picks one value out of the reply, so the text is just 1000 and not the whole object.
  EXPECT_EQ(s.answer(1)["result"], (Json{{"content", {{{"type", "text"}, {"text", "1000"}}}}}));
  // The reply's numbers reach structuredContent as the service wrote them.
  EXPECT_NE(s.raw(2).find(
                R"("structuredContent":{"followers":123456789012345678901234567890,"user_id":7300000000000000001})"),
            std::string::npos)
      << s.raw(2);
  EXPECT_EQ(s.answer(3)["result"]["content"][0]["text"], "7300000000000000001");
  EXPECT_EQ(s.svc.Requests().size(), 3u);
  // Three requests over one connection: the calls reuse it instead of opening one each.
  EXPECT_EQ(s.svc.Connections(), 1u);
  EXPECT_EQ(s.result.out.find("sk_secret_key"), std::string::npos);
}

TEST(Mcp, FailuresAreResultsWithTheJsonErrorObject) {
  Session s;
  // The refusal is given both in the envelope's code and as the HTTP status.
  Reply refused = Reply::Envelope("null", 401, "invalid key");
  refused.status = 401;
  s.svc.On("GET", "/api/quarvine/korvane/creator/detail", refused);
  // Three kinds of failure: the service refuses call 1, call 2 has a value outside the allowed
  // list, and call 3 lacks an argument.
  s.run(call(1, "creator_detail", {{"user_ids", "1"}}) + call(2, "query_task", {{"type", "bogus"}, {"task_id", 5}}) +
        call(3, "creator_trend", {{"start_date", "2026-01-01"}, {"end_date", "2026-01-02"}}));
  const Json auth = s.answer(1)["result"];
  EXPECT_EQ(auth["isError"], true);
  EXPECT_EQ(auth["structuredContent"]["kind"], "auth");
  EXPECT_EQ(auth["content"][0]["text"], auth["structuredContent"]["message"]);

  const Json usage = s.answer(2)["result"];
  EXPECT_EQ(usage["isError"], true);
  EXPECT_EQ(usage["structuredContent"]["kind"], "usage");
  EXPECT_EQ(usage["content"][0]["text"],
            "--type invalid: bogus. Allowed: replicate | product | breakdown | download | image");

  EXPECT_EQ(s.answer(3)["result"]["content"][0]["text"], "missing required argument: user_id");
  EXPECT_EQ(s.result.out.find("sk_secret_key"), std::string::npos);
  // Failed calls do not change the exit status of the server itself.
  EXPECT_EQ(s.result.status, 0);
}

// The replies are used in the order they were added: two "processing", then "completed".
TEST(Mcp, WaitingQueryTaskReportsEachCheckWhenAskedFor) {
  Session s;
  s.svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"processing"})"));
  s.svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"processing"})"));
  s.svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"completed","videos":[]})"));
  s.run(call(1, "query_task", {{"task_id", 42}, {"type", "product"}, {"wait", 600}, {"interval", 10}},
             {{"progressToken", "tok"}}));
  // Fatal on purpose, as the loop below indexes the first two lines. Three lines are two
  // notifications and the answer.
  ASSERT_EQ(s.lines.size(), 3u) << s.result.out;
  for (int i = 0; i < 2; ++i) {
    const Json n = Json::parse(s.lines[i]);
    EXPECT_EQ(n["method"], "notifications/progress");
    EXPECT_EQ(n["params"]["progressToken"], "tok");
    EXPECT_EQ(n["params"]["progress"], i + 1);
  }
  EXPECT_EQ(s.answer(1)["result"]["structuredContent"]["status"], "completed");
  // One pause after each "processing" answer, taken on the fake clock, so no real time is spent.
  EXPECT_EQ(s.clock.sleeps.size(), 2u);
}

TEST(Mcp, UnknownToolsetIsAUsageError) {
  TempHome home;
  RunOptions opts;
  opts.home = &home;
  // The qualified name is needed: inside a TEST body a plain Run would find the private member of
  // GoogleTest's own Test class.
  const RunResult r = testing::Run({"mcp", "--toolsets", "video,nope"}, opts);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: --toolsets: unknown toolset \"nope\" (video, tasks, research)\n");
}

}  // namespace
}  // namespace vidrune::testing
