// `vidrune mcp`, the real binary, driven as an MCP client drives it: one session against the
// sandbox, from initialize to a paid video followed to its end, research, and failures.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "e2e/sandbox_process.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

using Json = nlohmann::json;

// `vidrune mcp` as a child with its stdin and stdout as pipes; stderr goes to a file. Its stdin
// may be left non-blocking, as some parents leave it.
class McpProcess {
 public:
  McpProcess(const std::map<std::string, std::string>& env, const std::string& errFile, bool nonBlockingInput = false,
             const std::vector<std::string>& extra = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (nonBlockingInput && ::fcntl(in[0], F_SETFL, O_NONBLOCK) != 0) throw std::runtime_error("fcntl failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      std::vector<std::string> envs;
      for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
      std::vector<char*> envp;
      for (auto& e : envs) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::vector<std::string> args = {VIDRUNE_BINARY, "mcp"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~McpProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void Send(const Json& message) {
    // dump() without an indent gives a single line and escapes newlines inside strings, so the
    // added newline is the only one and marks the end of the message.
    const std::string line = message.dump() + "\n";
    ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The next line of output (fails the test after 30 s of silence).
  std::string ReadLine() {
    while (true) {
      // The buffer is searched before polling, because one read can bring several lines. Polling
      // first could wait for output that has already arrived.
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        all_ += line + "\n";
        return line;
      }
      struct pollfd p = {out_, POLLIN, 0};
      char chunk[65536];
      ssize_t n = 0;
      // A time-out, a poll error, a read error and end of output all end here. The caller gets an
      // empty string, which Request takes as the sign to stop.
      if (::poll(&p, 1, 30000) <= 0 || (n = ::read(out_, chunk, sizeof chunk)) <= 0) {
        ADD_FAILURE() << "no more output after:\n" << all_;
        return "";
      }
      // A line may arrive in pieces; what has no newline yet stays in the buffer for the next
      // round.
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Sends a request and returns the answer's raw line; notifications before it are kept.
  std::string Request(int id, const std::string& method, const Json& params) {
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    while (true) {
      std::string line = ReadLine();
      if (line.empty()) return "";
      const Json j = Json::parse(line);
      // The raw line is returned and not the parsed value, so a caller can also measure its size.
      // Any message without this id goes into notifications.
      if (j.contains("id") && j["id"] == id) return line;
      notifications.push_back(j);
    }
  }
  Json Call(int id, const std::string& tool, const Json& args, const Json& meta = nullptr) {
    Json params = {{"name", tool}, {"arguments", args}};
    // _meta is sent only when the caller gave one; the null default leaves the key out altogether.
    if (!meta.is_null()) params["_meta"] = meta;
    const std::string line = Request(id, "tools/call", params);
    // Yields null JSON when no answer came. A tool that fails still has a result, marked with
    // isError, so callers look there for errors.
    return line.empty() ? Json() : Json::parse(line)["result"];
  }
  // Closes its input and waits; the exit status.
  int Close() {
    ::close(in_);
    std::string rest;
    char chunk[4096];
    // Reads until the child closes its output, and only then waits for it. The other way round, a
    // child with much left to write could block on a full pipe and never exit.
    for (ssize_t n; (n = ::read(out_, chunk, sizeof chunk)) > 0;) rest.append(chunk, static_cast<size_t>(n));
    all_ += rest;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    // A child ended by a signal has no exit status, so it counts as -1 and can't pass for a clean
    // exit.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  const std::string& All() const { return all_; }
  std::vector<Json> notifications;

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_, all_;
};

// The length is given because the data contains zero bytes, where a plain C string would end. The
// literal is split after \x9c and \xae because the next characters, c and B, are hex digits and
// would be read as part of the escape.
const std::string kPNG(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae"
    "B`\x82",
    67);

TEST(McpSession, TheSandboxSessionThroughTheProtocol) {
  SandboxProcess sb;
  TempHome home;
  home.Write("product.png", kPNG);
  const std::map<std::string, std::string> env = sb.UserEnv(home.str());
  McpProcess mcp(env, (home.path() / "stderr.txt").string());

  const Json init = Json::parse(mcp.Request(1, "initialize",
                                            {{"protocolVersion", "2025-06-18"},
                                             {"capabilities", Json::object()},
                                             {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}))["result"];
  EXPECT_EQ(init["protocolVersion"], "2025-06-18");
  // The research tools held back by default are named, and how the user has them served.
  EXPECT_NE(init["instructions"].get<std::string>().find("32 more research tools"), std::string::npos);
  EXPECT_NE(init["instructions"].get<std::string>().find("toolsets all, or research"), std::string::npos);
  mcp.Send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});

  const std::string list = mcp.Request(2, "tools/list", Json::object());
  EXPECT_LE(list.size(), 20'000u);
  EXPECT_EQ(Json::parse(list)["result"]["tools"].size(), 24u);  // video, tasks and the core research tools

  EXPECT_EQ(mcp.Call(3, "models", Json::object())["structuredContent"]["remainingCredits"], 1000);
  const Json quote = mcp.Call(4, "quote", {{"model", "veo3.1fast"}, {"resolution", "1080p"}, {"duration", "16"}});
  const int64_t total = quote["structuredContent"]["totalCredits"];
  EXPECT_GT(total, 0);

  const Json submitted = mcp.Call(5, "product_video",
                                  {{"image", {(home.path() / "product.png").string()}},
                                   {"model", "veo3.1fast"},
                                   {"duration", "16"},
                                   {"resolution", "1080p"},
                                   {"expected_credits", total}});
  ASSERT_FALSE(submitted.contains("isError")) << submitted.dump();
  const int64_t taskId = submitted["structuredContent"]["taskId"];
  EXPECT_EQ(mcp.Call(6, "models", {{"query", "remainingCredits"}})["content"][0]["text"], std::to_string(1000 - total));

  const Json done =
      mcp.Call(7, "query_task", {{"task_id", taskId}, {"type", "product"}, {"wait", 120}, {"interval", 1}},
               {{"progressToken", "p7"}});
  EXPECT_EQ(done["structuredContent"]["status"], "completed") << done.dump();
  EXPECT_FALSE(mcp.notifications.empty());  // the task was still running at the first check
  for (const Json& n : mcp.notifications) {
    EXPECT_EQ(n["method"], "notifications/progress");
    EXPECT_EQ(n["params"]["progressToken"], "p7");
  }

  // Research: three data tools; ids come back with every digit, as strings.
  const Json first = mcp.Call(8, "product_list", {{"region", "US"}, {"query", "list[0]"}});
  ASSERT_TRUE(first["structuredContent"].is_object()) << first.dump();
  ASSERT_TRUE(first["structuredContent"]["product_id"].is_string()) << first.dump();
  const std::string productId = first["structuredContent"]["product_id"];
  EXPECT_EQ(productId.size(), 19u) << productId;
  const Json detail = mcp.Call(9, "product_detail", {{"product_ids", productId}});
  EXPECT_FALSE(detail.contains("isError")) << detail.dump();
  EXPECT_NE(detail["content"][0]["text"].get<std::string>().find(productId), std::string::npos);
  EXPECT_FALSE(mcp.Call(10, "creator_list", {{"region", "US"}, {"page_size", 3}}).contains("isError"));

  // A submission whose ceiling is below the cost is refused, and nothing is spent.
  const Json refused = mcp.Call(11, "replicate",
                                {{"url", "https://www.tiktok.com/@shop/video/7300000000000000001"},
                                 {"image", {(home.path() / "product.png").string()}},
                                 {"expected_credits", 1}});
  EXPECT_EQ(refused["isError"], true);
  EXPECT_EQ(refused["structuredContent"]["kind"], "credits_mismatch") << refused.dump();
  EXPECT_EQ(mcp.Call(12, "models", {{"query", "remainingCredits"}})["content"][0]["text"],
            std::to_string(1000 - total));

  // A bad argument is a result the assistant can correct from.
  const Json bad = mcp.Call(13, "product_video", {{"image", {"product.png"}}, {"expected_credits", "ninety"}});
  EXPECT_EQ(bad["isError"], true);
  EXPECT_EQ(bad["structuredContent"]["kind"], "usage");
  EXPECT_EQ(bad["content"][0]["text"], "argument expected_credits: must be an integer");

  EXPECT_EQ(mcp.Close(), 0);
  // Standard output carried JSON-RPC alone, and never the key.
  std::istringstream lines(mcp.All());
  for (std::string l; std::getline(lines, l);) EXPECT_EQ(Json::parse(l).value("jsonrpc", ""), "2.0") << l;
  EXPECT_EQ(mcp.All().find("sk_test_sandbox"), std::string::npos);
}

// A call the host cancels stops and gets no answer, while the session goes on: here a wait for
// a video that takes minutes, cancelled once its first progress has arrived.
TEST(McpSession, ACancelledCallStopsAndGetsNoAnswer) {
  SandboxProcess sb({"--speed", "1"});
  TempHome home;
  home.Write("product.png", kPNG);
  McpProcess mcp(sb.UserEnv(home.str()), (home.path() / "stderr.txt").string());
  mcp.Request(1, "initialize", {{"protocolVersion", "2025-11-25"}, {"capabilities", Json::object()}});
  const Json quote = mcp.Call(2, "quote", {{"model", "veo3.1fast"}, {"resolution", "720p"}, {"duration", "8"}});
  const Json submitted = mcp.Call(3, "product_video",
                                  {{"image", {(home.path() / "product.png").string()}},
                                   {"model", "veo3.1fast"},
                                   {"duration", "8"},
                                   {"resolution", "720p"},
                                   {"expected_credits", quote["structuredContent"]["totalCredits"]}});
  const int64_t taskId = submitted["structuredContent"]["taskId"];

  mcp.Send({{"jsonrpc", "2.0"},
            {"id", 4},
            {"method", "tools/call"},
            {"params",
             {{"name", "query_task"},
              {"arguments", {{"task_id", taskId}, {"type", "product"}, {"wait", 40}, {"interval", 1}}},
              {"_meta", {{"progressToken", "p4"}}}}}});
  const Json progress = Json::parse(mcp.ReadLine());
  ASSERT_EQ(progress["method"], "notifications/progress") << progress;
  const auto cancelledAt = std::chrono::steady_clock::now();
  mcp.Send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 4}}}});
  // The session answers on; the cancelled call never does.
  EXPECT_EQ(mcp.Request(5, "ping", Json::object()), R"({"jsonrpc":"2.0","id":5,"result":{}})");
  ::usleep(1500 * 1000);
  EXPECT_EQ(mcp.Request(6, "ping", Json::object()), R"({"jsonrpc":"2.0","id":6,"result":{}})");
  EXPECT_EQ(mcp.Close(), 0);
  // The wait stopped at once: the server did not sit out its 40 s before ending.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(10));
  std::istringstream lines(mcp.All());
  for (std::string l; std::getline(lines, l);) EXPECT_NE(Json::parse(l).value("id", Json()), 4) << l;
}

// A host that can ask its user: every paid submission is quoted and put to the user first;
// "accept" submits with the quote as the ceiling, "decline" submits nothing.
TEST(McpSession, TheUserApprovesWhatIsSpent) {
  SandboxProcess sb;
  TempHome home;
  home.Write("product.png", kPNG);
  McpProcess mcp(sb.UserEnv(home.str()), (home.path() / "stderr.txt").string());
  mcp.Request(1, "initialize",
              {{"protocolVersion", "2025-11-25"}, {"capabilities", {{"elicitation", {{"form", Json::object()}}}}}});
  const Json video = {{"image", {(home.path() / "product.png").string()}},
                      {"model", "veo3.1fast"},
                      {"duration", "16"},
                      {"resolution", "1080p"}};  // no expected_credits: the user's approval stands for it
  for (const char* action : {"decline", "accept"}) {
    mcp.Send({{"jsonrpc", "2.0"},
              {"id", 2},
              {"method", "tools/call"},
              {"params", {{"name", "product_video"}, {"arguments", video}}}});
    const Json ask = Json::parse(mcp.ReadLine());
    ASSERT_EQ(ask["method"], "elicitation/create") << ask;
    const std::string question = ask["params"]["message"];
    EXPECT_NE(question.find(
                  "product_video: model veo3.1fast, 16 s, 1080p. This costs 80 credits of your 1000, leaving 920"),
              std::string::npos)
        << question;
    mcp.Send({{"jsonrpc", "2.0"}, {"id", ask["id"]}, {"result", {{"action", action}}}});
    const Json result = Json::parse(mcp.ReadLine())["result"];
    if (std::string(action) == "decline") {
      EXPECT_EQ(result["isError"], true);
      EXPECT_EQ(result["structuredContent"]["kind"], "declined");
      EXPECT_EQ(mcp.Call(3, "models", {{"query", "remainingCredits"}})["content"][0]["text"], "1000");
      EXPECT_FALSE(std::filesystem::exists(home.path() / ".vidrune" / "tasks.json"));
    } else {
      EXPECT_FALSE(result.contains("isError")) << result;
      EXPECT_EQ(mcp.Call(4, "models", {{"query", "remainingCredits"}})["content"][0]["text"], "920");
    }
  }
  EXPECT_EQ(mcp.Close(), 0);
}

// A session with a budget refuses, before anything is sent, what would take it past the budget;
// a read-only one serves nothing that spends.
TEST(McpSession, ABudgetAndReadOnly) {
  SandboxProcess sb;
  TempHome home;
  std::map<std::string, std::string> env = sb.UserEnv(home.str());
  env["VIDRUNE_MCP_BUDGET"] = "100";
  {
    McpProcess mcp(env, (home.path() / "stderr.txt").string());
    mcp.Request(1, "initialize", {{"protocolVersion", "2025-11-25"}, {"capabilities", Json::object()}});
    const Json video = {{"image_url", {"https://example.com/p.png"}},
                        {"model", "veo3.1fast"},
                        {"duration", "16"},
                        {"resolution", "1080p"},
                        {"expected_credits", 80}};
    EXPECT_FALSE(mcp.Call(2, "product_video", video).contains("isError"));
    const Json over = mcp.Call(3, "product_video", video);
    EXPECT_EQ(over["structuredContent"]["kind"], "budget") << over;
    EXPECT_EQ(over["structuredContent"]["data"]["left"], 20);
    EXPECT_EQ(mcp.Call(4, "models", {{"query", "remainingCredits"}})["content"][0]["text"], "920");
    EXPECT_EQ(mcp.Close(), 0);
  }
  std::map<std::string, std::string> readOnly = env;
  readOnly.erase("VIDRUNE_MCP_BUDGET");
  McpProcess mcp(readOnly, (home.path() / "stderr.txt").string(), false, {"--read-only"});
  mcp.Request(1, "initialize", {{"protocolVersion", "2025-11-25"}, {"capabilities", Json::object()}});
  const Json tools = Json::parse(mcp.Request(2, "tools/list", Json::object()))["result"]["tools"];
  for (const Json& t : tools) {
    EXPECT_EQ(t["annotations"]["readOnlyHint"], true) << t["name"];
    EXPECT_NE(t["name"], "product_video");
  }
  const Json refused =
      Json::parse(mcp.Request(3, "tools/call", {{"name", "product_video"}, {"arguments", Json::object()}}));
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("read-only"), std::string::npos) << refused;
  EXPECT_EQ(mcp.Close(), 0);
}

// Input that is not there yet is waited for, not taken for the end of the input.
TEST(McpSession, ANonBlockingInputIsWaitedFor) {
  TempHome home;
  // A server that quit at once must fail the test, not kill it on the write to its input.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  {
    McpProcess mcp({{"HOME", home.str()}, {"PATH", "/usr/bin:/bin"}, {"VIDRUNE_NO_UPDATE_CHECK", "1"}},
                   (home.path() / "stderr.txt").string(), /*nonBlockingInput=*/true);
    ::usleep(200 * 1000);  // time for the server to find its input empty
    EXPECT_EQ(mcp.Request(1, "ping", Json::object()), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_EQ(mcp.Close(), 0);
  }
  ::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace vidrune::testing
