// The JSON-RPC side of the MCP server, with a fake in place of the commands.
#include "mcp/server.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <sstream>

namespace vidrune::mcp {
namespace {

using Json = nlohmann::json;

// A stream that the server writes to from two threads; read once it is done.
struct Fixture {
  std::vector<Tool> tools;
  std::ostringstream out;
  // Filled only by the default fake in lines(); a test that passes its own call leaves it empty.
  std::vector<std::pair<std::string, Json>> calls;  // tool name, arguments
  // What the default fake returns for a call, so a test sets it before lines().
  CallResult next;

  Fixture() {
    // The default fake reads only a tool's name, so the null in each entry is never looked at.
    tools.push_back({"models", {"models"}, nullptr, {{"name", "models"}}});
    tools.push_back({"query_task", {"query_task"}, nullptr, {{"name", "query_task"}}});
  }
  // Runs one new Server over the input and returns what it wrote, split into lines; the newline at
  // the very end adds no empty entry.
  std::vector<std::string> lines(const std::vector<std::string>& input, CallTool call = nullptr) {
    if (!call) {
      // Calls run beside the reader and this fake appends to `calls` without a lock, so tests that
      // use it let at most one call through per server.
      call = [this](const Tool& t, const Json& args, const Call&) {
        calls.emplace_back(t.name, args);
        return next;
      };
    }
    {
      // The block ends the server before `out` is read. Nothing here calls Finish, so the split
      // below counts on the destructor to wait for calls still running.
      Server server(tools, call, out, "9.9.9");
      for (const auto& line : input) server.Handle(line);
    }
    std::vector<std::string> result;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) result.push_back(l);
    return result;
  }
};

// A null `params` leaves the member out altogether, so this helper cannot send an explicit
// `"params":null`.
std::string request(int id, const std::string& method, const Json& params = nullptr) {
  Json r = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) r["params"] = params;
  return r.dump();
}

TEST(McpServer, ErrorsAndPlainAnswersAndTheServerGoesOn) {
  Fixture f;
  const auto out = f.lines({
      "{not json",
      request(1, "ping"),
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
      "",
      request(2, "resources/list"),
      request(3, "tools/call", {{"name", "nope"}, {"arguments", Json::object()}}),
      request(4, "tools/call", Json::object()),
      R"({"jsonrpc":"2.0","id":5})",
      R"({"jsonrpc":"2.0","id":"a-6","method":"ping","params":{}})",
      R"([1,2])",
      R"({"jsonrpc":2,"id":7,"method":"ping"})",
  });
  // Twelve lines go in and nine come out: the two notifications and the empty line get no answer.
  // Id 5 is echoed although its method is missing, while the request whose jsonrpc is a number
  // gets a null id. The texts are compared whole, so the order of members counts too: errors start
  // with `error`, results with `jsonrpc`.
  const std::vector<std::string> want = {
      R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})",
      R"({"jsonrpc":"2.0","id":1,"result":{}})",
      R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":2,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32602,"message":"Unknown tool: nope"},"id":3,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32602,"message":"Invalid params: name is required"},"id":4,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32600,"message":"Invalid Request"},"id":5,"jsonrpc":"2.0"})",
      R"({"jsonrpc":"2.0","id":"a-6","result":{}})",
      R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})",
  };
  EXPECT_EQ(out, want);
  // The unknown tool and the call without a name are both refused before the fake is reached.
  EXPECT_TRUE(f.calls.empty());
}

// A line nested deep enough to exhaust the stack of a recursive parse or copy is refused unread,
// and the session goes on. Brackets inside strings are text, not nesting.
TEST(McpServer, NestingBeyondTheLimitIsAParseErrorAndTheServerGoesOn) {
  // Gives balanced brackets, so depth 2 is `[[]]` and only the depth can be a reason to refuse it.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // A request with these params; a ping's value sits two levels down.
  auto message = [](const std::string& method, const std::string& params) {
    return R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}";
  };
  auto ping = [&](const std::string& x) { return message("ping", R"({"x":)" + x + "}"); };
  // The id is null although the refused requests carry id 1, since the line is turned down before
  // its id is known. The limit is spelled out in this text while the cases below count from
  // kMaxNesting, so the two have to agree.
  const std::string tooDeep =
      R"({"error":{"code":-32700,"message":"Parse error: nested deeper than 1000 levels"},"id":null,"jsonrpc":"2.0"})";
  const std::string pong = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  // The params object and the one inside it add two levels: kMaxNesting - 1 makes 1001 and is
  // refused, kMaxNesting - 2 makes exactly 1000 and passes. The string case has an escaped quote
  // in its middle; a scan that took it for the end of the string would count the braces after it.
  // The million open brackets are never closed, yet the answer names the depth and not a plain
  // parse error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ping(nested(200000)), tooDeep},
      {ping(nested(kMaxNesting - 1)), tooDeep},
      {ping(nested(kMaxNesting - 2)), pong},
      {ping("\"" + std::string(200000, '[') + "\\\"" + std::string(200000, '{') + "\""), pong},
      {std::string(1000000, '['), tooDeep},
      {message("tools/call", R"({"name":"models","arguments":{"a":)" + nested(5000) + "}}"), tooDeep},
      {message("tools/call", R"({"name":"models","_meta":{"progressToken":)" + nested(5000) + "}}"), tooDeep},
  };
  for (const auto& [line, want] : cases) {
    Fixture f;
    const auto out = f.lines({line, request(2, "ping")});
    // A line can be a million characters long, so a failure prints only its start.
    EXPECT_EQ(out, (std::vector<std::string>{want, R"({"jsonrpc":"2.0","id":2,"result":{}})"})) << line.substr(0, 80);
    EXPECT_TRUE(f.calls.empty());
  }
}

TEST(McpServer, InitializeAgreesOnAKnownRevisionElseOffersTheNewest) {
  // The first four are echoed back; the last two, a date past the newest revision and an empty
  // string, both get 2025-11-25.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"}, {"2099-01-01", "2025-11-25"}, {"", "2025-11-25"},
  };
  for (const auto& [asked, agreed] : cases) {
    Fixture f;
    const auto out =
        f.lines({request(1, "initialize", {{"protocolVersion", asked}, {"capabilities", Json::object()}})});
    ASSERT_EQ(out.size(), 1u);
    // Held by value on purpose: a reference into the parsed temporary would dangle after this
    // statement.
    const Json r = Json::parse(out[0])["result"];
    EXPECT_EQ(r["protocolVersion"], agreed) << asked;
    EXPECT_EQ(r["serverInfo"], (Json{{"name", "vidrune"}, {"version", "9.9.9"}}));
    EXPECT_TRUE(r["capabilities"].contains("tools"));
  }
}

TEST(McpServer, ResultsCarryTheDataTextExactlyAndFailuresAsIsError) {
  Fixture f;
  // A 19-digit id, one beyond 64 bits and a decimal with many digits go through untouched.
  const std::string data =
      R"({"id":7300000000000000001,"big":123456789012345678901234567890,"price":0.1000000000000000055})";
  // In order: the failure flag, the text of the first content block, the JSON for
  // structuredContent, and a further text that adds no block when it is empty.
  f.next = {false, data, data, ""};
  auto out = f.lines({request(1, "tools/call", {{"name", "models"}, {"arguments", {{"query", "x"}}}})});
  ASSERT_EQ(out.size(), 1u);
  // Compared as text because parsing the answer would turn the 30-digit integer into a double and
  // hide lost digits. The same data appears twice: escaped as a JSON string in `text`, and as it
  // stands in structuredContent.
  EXPECT_EQ(out[0], R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":)" + Json(data).dump() +
                        R"(}],"structuredContent":)" + data + "}}");
  EXPECT_EQ(f.calls.at(0), (std::pair<std::string, Json>{"models", {{"query", "x"}}}));

  Fixture g;
  g.next = {true, "no such thing", R"({"kind":"usage","message":"no such thing"})", ""};
  out = g.lines({request(2, "tools/call", {{"name", "models"}})});
  const Json r = Json::parse(out.at(0))["result"];
  EXPECT_EQ(r["isError"], true);
  EXPECT_EQ(r["content"][0]["text"], "no such thing");
  EXPECT_EQ(r["structuredContent"]["kind"], "usage");
  EXPECT_EQ(g.calls.at(0).second, Json::object());  // no arguments: an empty object

  Fixture h;
  h.next = {false, "[1,2]", "", ""};  // not an object: text only
  out = h.lines({request(3, "tools/call", {{"name", "models"}})});
  EXPECT_FALSE(Json::parse(out.at(0))["result"].contains("structuredContent"));

  // Media after the texts, in their order.
  Fixture m;
  // The second uri holds a quote, so the answer parses only if uris are escaped.
  m.next = {false, "{}", "{}", "next", false, {{"https://m/1.mp4", "video 1", "video/mp4"}, {"u\"", "cover 1", "x"}}};
  out = m.lines({request(4, "tools/call", {{"name", "models"}})});
  EXPECT_EQ(
      Json::parse(out.at(0))["result"]["content"],
      (Json{{{"type", "text"}, {"text", "{}"}},
            {{"type", "text"}, {"text", "next"}},
            {{"type", "resource_link"}, {"uri", "https://m/1.mp4"}, {"name", "video 1"}, {"mimeType", "video/mp4"}},
            {{"type", "resource_link"}, {"uri", "u\""}, {"name", "cover 1"}, {"mimeType", "x"}}}));
}

TEST(McpServer, ProgressOnlyWhenAskedForAndWithTheToken) {
  // Reports twice before it returns, whether or not the request gave a token. The nullopt leaves
  // no member in the notification expected below.
  auto call = [](const Tool&, const Json&, const Call& call) {
    call.progress(1, std::nullopt, "checked 1 time");
    call.progress(2, std::nullopt, "checked 2 times");
    return CallResult{false, "{}", "{}", ""};
  };
  Fixture f;
  // Only the first request has a token, so the four reports make two notifications; with the two
  // answers that is four lines.
  auto out = f.lines({request(1, "tools/call", {{"name", "query_task"}, {"_meta", {{"progressToken", 77}}}}),
                      request(2, "tools/call", {{"name", "query_task"}})},
                     call);
  // The two calls run side by side: each one's lines keep their order, the two may interleave.
  ASSERT_EQ(out.size(), 4u);
  std::vector<std::string> progress, answers;
  // A notification has a `method` and an answer does not, which tells them apart however the two
  // calls interleave.
  for (const auto& line : out) (Json::parse(line).contains("method") ? progress : answers).push_back(line);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(
      progress[0],
      R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"checked 1 time","progress":1,"progressToken":77}})");
  EXPECT_EQ(Json::parse(progress[1])["params"]["progress"], 2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(out[3].find(R"("id":)"), std::string::npos);  // the call's answer follows its progress
}

// A call that runs long does not hold up the rest: the reader answers meanwhile, and each
// answer carries its own id.
TEST(McpServer, AnswersWhileACallRuns) {
  // Two signals fix the order of events: `started` tells the test that the call is running,
  // `release` lets the call return. They are declared before the server so that they outlive its
  // threads.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  auto call = [&](const Tool&, const Json&, const Call&) {
    // A promise can be set only once, so this fake serves a single call; a second would throw.
    started.set_value();
    released.wait();
    return CallResult{false, "{}", "{}", ""};
  };
  Fixture f;
  std::ostringstream& out = f.out;
  std::vector<std::string> lines;
  {
    // Drives the server directly, since lines() shows the output only after the server is gone.
    Server server(f.tools, call, out, "1");
    server.Handle(request(10, "tools/call", {{"name", "models"}}));
    started.get_future().wait();
    server.Handle(request(11, "ping"));
    // The call is still blocked here, so nothing else writes to `out` and the ping's answer must
    // be the whole output. This also needs Handle to have written that answer by the time it
    // returns.
    EXPECT_EQ(out.str(), R"({"jsonrpc":"2.0","id":11,"result":{}})"
                         "\n");
    // Has to come before Finish, which waits for the call that is itself waiting for this.
    release.set_value();
    server.Finish();
  }
  EXPECT_NE(out.str().find(R"({"jsonrpc":"2.0","id":10,"result":)"), std::string::npos) << out.str();
}

// Uses id 0, which keeps its answer apart from the other requests, numbered from 1.
std::string initialize(const std::string& revision) {
  return request(0, "initialize", {{"protocolVersion", revision}, {"capabilities", Json::object()}});
}

// Under the revision that has batches, a batch is one line out: every request of it answered,
// its tool calls included, and its notifications not.
TEST(McpServer, ABatchIsAnsweredWithOneArrayOnceItsCallsAreDone) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  auto call = [&](const Tool&, const Json&, const Call& call) {
    call.progress(1, std::nullopt, "checked 1 time");  // a notification of its own, not part of the batch answer
    started.set_value();
    released.wait();
    // With the structured part empty, the result expected for id 2 holds `content` alone.
    return CallResult{false, "1", "", ""};
  };
  Fixture f;
  {
    Server server(f.tools, call, f.out, "1");
    // Must come first: the server takes batches only once this revision is agreed.
    server.Handle(initialize("2025-03-26"));
    // Six elements, five answers: the notification gets none, and the bare 7 gets an error with a
    // null id.
    server.Handle("[" + request(1, "ping") + R"(,{"jsonrpc":"2.0","method":"notifications/initialized"},)" +
                  request(2, "tools/call", {{"name", "models"}, {"_meta", {{"progressToken", "t"}}}}) + ",7," +
                  initialize("2025-03-26") + "," + request(3, "nope") + "]");
    // The time limit turns a call that never starts into a failure instead of a hang. The fake
    // reports progress before it sets `started`, so the progress line is already out before the
    // ping below is sent.
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    server.Handle(request(4, "ping"));  // the reader goes on meanwhile
    const std::string before = f.out.str();
    EXPECT_EQ(before.find("[{"), std::string::npos) << before;  // no batch answer yet
    release.set_value();
    server.Finish();
  }
  std::vector<std::string> lines;
  std::istringstream in(f.out.str());
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The order is fixed by the signals: the initialize answer, the progress, the ping with id 4,
  // then the batch.
  ASSERT_EQ(lines.size(), 4u) << f.out.str();
  EXPECT_EQ(Json::parse(lines[1])["method"], "notifications/progress");
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":4,"result":{}})");
  const Json batch = Json::parse(lines[3]);
  ASSERT_TRUE(batch.is_array()) << lines[3];
  std::map<std::string, Json> byId;
  // Keyed by the id as JSON text, so the null id becomes "null". The map leaves the order of
  // answers within the array unchecked.
  for (const Json& a : batch) byId[a["id"].dump()] = a.contains("result") ? a["result"] : a["error"];
  const std::map<std::string, Json> want = {
      {"1", Json::object()},
      {"2", {{"content", {{{"type", "text"}, {"text", "1"}}}}}},
      {"null", {{"code", -32600}, {"message", "Invalid Request"}}},
      {"0", {{"code", -32600}, {"message", "Invalid Request: initialize cannot be part of a batch"}}},
      {"3", {{"code", -32601}, {"message", "Method not found: nope"}}},
  };
  // The map would fold two answers with the same id into one; the count catches that.
  EXPECT_EQ(batch.size(), 5u);
  EXPECT_EQ(byId, want);
}

TEST(McpServer, BatchEdgesAndTheRevisionsWithoutBatches) {
  const std::string invalid = R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";
  const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
  const std::string pings = "[" + request(1, "ping") + "]";
  struct Case {
    std::string revision;  // "" for no initialize
    std::string batch;
    std::vector<std::string> want;  // after the initialize answer
  };
  // An empty batch gets one plain error object, not an array, and a batch of notifications gets no
  // line at all. In `[1,[]]` each element fails on its own, so an inner array is not taken as a
  // batch. Under the other revisions, or before any initialize, the whole array is one invalid
  // request.
  const std::vector<Case> cases = {
      {"2025-03-26", "[]", {invalid}},
      {"2025-03-26", " [ ] ", {invalid}},
      {"2025-03-26", "[" + notification + "," + notification + "]", {}},
      {"2025-03-26", "[1,[]]", {"[" + invalid + "," + invalid + "]"}},
      {"2025-03-26", pings, {R"([{"jsonrpc":"2.0","id":1,"result":{}}])"}},
      {"2025-06-18", pings, {invalid}},
      {"2025-11-25", pings, {invalid}},
      {"2024-11-05", pings, {invalid}},
      {"", pings, {invalid}},
      {"2025-11-25", "[]", {invalid}},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::vector<std::string> input;
    if (!c.revision.empty()) input.push_back(initialize(c.revision));
    input.push_back(c.batch);
    auto out = f.lines(input);
    // Drops the initialize answer, so `want` lists only what the batch produced.
    if (!c.revision.empty()) out.erase(out.begin());
    EXPECT_EQ(out, c.want) << c.revision << " " << c.batch;
  }
}

TEST(McpServer, ServeEndsAtTheEndOfInputAfterTheCallsTaken) {
  Fixture f;
  std::istringstream in(request(1, "tools/call", {{"name", "models"}}) + "\n" + request(2, "ping") + "\n");
  {
    Server server(
        f.tools,
        [](const Tool&, const Json&, const Call&) {
          return CallResult{false, "1", "", ""};
        },
        f.out, "1");
    // Reads until the stream ends; the call's answer is checked only after the server is gone as
    // well.
    server.Serve(in);
  }
  // Searched for and not compared whole, since the ping's answer may come before or after the
  // call's.
  EXPECT_NE(f.out.str().find(R"("id":1,"result":{"content":[{"type":"text","text":"1"}]}})"), std::string::npos)
      << f.out.str();
}

}  // namespace
}  // namespace vidrune::mcp
