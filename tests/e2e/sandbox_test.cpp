// Whole user flows through the real binaries: vidrune against vidrune-sandbox.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <ctime>
#include <thread>

#include "e2e/sandbox_process.hpp"
#include "korvane/registry.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

using Json = nlohmann::json;

// A 1x1 PNG, enough for an upload.
const std::string kPNG(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae" "B`\x82",
    67);

// One simulated user of a running sandbox, with a temporary HOME of its own and a product.png in
// it. It keeps only a reference to the sandbox, so the SandboxProcess must outlive it; the tests
// declare the sandbox first for that reason. Two clients on one sandbox share the server's state
// but no files.
struct Client {
  const SandboxProcess& sb;
  TempHome home;
  // Read again at each run, so a test can replace it after construction and have the next command
  // send another key.
  std::string key = "sk_test_sandbox";
  explicit Client(const SandboxProcess& s) : sb(s) { home.Write("product.png", kPNG); }
  std::string image() const { return (home.path() / "product.png").string(); }
  // Returns the result without judging it, because many tests expect a failure. The environment is
  // given in full here, so HOME, the address and the key come from this client. An empty
  // errorFormat still sets the variable, to an empty value, and leaves errors as plain text.
  RunResult run(const std::vector<std::string>& args, const std::string& errorFormat = "") const {
    return RunBinary(args, {{"HOME", home.str()},
                            {"PATH", "/usr/bin:/bin"},
                            {"VIDRUNE_NO_UPDATE_CHECK", "1"},
                            {"VIDRUNE_BASE_URL", sb.URL()},
                            {"VIDRUNE_API_KEY", key},
                            {"VIDRUNE_ERROR_FORMAT", errorFormat}});
  }
  // For commands that must succeed. The check is an EXPECT because gtest's fatal ASSERT macros
  // only work in functions returning void. With exceptions turned off in the parse, output that is
  // not JSON gives a discarded value, so the message with standard error is still reported.
  Json json(const std::vector<std::string>& args) const {
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out, nullptr, false);
  }
  // Asks the service through a fresh `models` call, so the number is the server's own count and
  // not something cached by the test. A reply without remainingCredits throws on the conversion to
  // an integer, which fails the test.
  int64_t balance() const { return json({"models"})["remainingCredits"]; }
};

// Giving a URL adds the 10 credit download surcharge to a replicate task: seedance2 at 720p for 8
// seconds costs 338 with it and 328 without.
const std::string kTikTok = "https://www.tiktok.com/@shop/video/7300000000000000001";

TEST(Sandbox, QuoteSubmitWithTheQuotedCeilingResumeUntilCompleted) {
  SandboxProcess sb({"--speed", "10000"});  // the 16 simulated minutes pass in about 0.1 s
  Client c(sb);
  EXPECT_EQ(c.balance(), 1000);
  // The quote has to name each option that changes the price, including the URL: 328 for the
  // video, 10 for the download and 20 for the 1080p enhancement make 358.
  Json quote = c.json({"quote", "--model", "seedance2", "--resolution", "720p", "--duration", "8", "--url", kTikTok,
                       "--enhance", "1080p"});
  const int64_t total = quote["totalCredits"];
  EXPECT_EQ(total, 358);

  // The ceiling equals the real cost exactly, which must be accepted; the next test covers a
  // ceiling one credit below it.
  auto submit = c.run({"replicate", "--url", kTikTok, "--image", c.image(), "--model", "seedance2", "--duration", "8",
                       "--resolution", "720p", "--enhance", "1080p", "--expected-credits", std::to_string(total),
                       "--pretty"});
  ASSERT_EQ(submit.status, 0) << submit.err;
  EXPECT_NE(submit.out.find("Task submitted: id="), std::string::npos) << submit.out;
  EXPECT_NE(submit.out.find("Enhance: 1080p  +20 credits"), std::string::npos) << submit.out;
  // The charge falls at submission, before the task is known to have finished. The same check
  // after completion shows that finishing does not charge a second time.
  EXPECT_EQ(c.balance(), 1000 - total);

  // Later turns: query_task without an id resumes the task this machine submitted.
  Json state;
  // Bounded polling: at most 200 queries with 20 ms between them, so a task that never completes
  // fails the assertion below instead of hanging the test. Each pass also starts the program anew,
  // so the id has to come from what the submission saved under HOME.
  for (int i = 0; i < 200; ++i) {
    state = c.json({"query_task"});
    if (state["status"] == "completed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Fatal, because the following checks index into the finished task's videos.
  ASSERT_EQ(state["status"], "completed") << state.dump();
  EXPECT_EQ(state["videos"][0]["enhanceStatus"], "completed");
  EXPECT_TRUE(state["projectUrl"].is_string());
  EXPECT_EQ(c.balance(), 1000 - total);
  auto pretty = c.run({"query_task", "--pretty"});
  EXPECT_NE(pretty.out.find("status=completed"), std::string::npos) << pretty.out;
  EXPECT_NE(pretty.out.find("Project URL: " + sb.URL()), std::string::npos) << pretty.out;
  Json listed = c.json({"list_tasks", "--type", "replicate"});
  EXPECT_EQ(listed["tasks"].size(), 1u);
}

TEST(Sandbox, ACeilingOneCreditTooLowAsksToReconfirmAndChargesNothing) {
  SandboxProcess sb;
  Client c(sb);
  // The price is taken from a quote with the same model, resolution and duration as the submission
  // below; if they differed, total - 1 would no longer be exactly one credit short.
  const int64_t total = c.json({"quote", "--model", "veo3.1fast", "--resolution", "1080p", "--duration", "16"})["totalCredits"];
  EXPECT_EQ(total, 80);
  auto r = c.run({"product_video", "--image", c.image(), "--model", "veo3.1fast", "--duration", "16", "--resolution",
                  "1080p", "--expected-credits", std::to_string(total - 1)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Compared as a whole, since the user acts on both numbers: with a cost of 80 the approved
  // ceiling is 79, and the advice must repeat 80 as the value to resubmit with.
  EXPECT_EQ(r.err, "Error: The real cost is 80 credits, higher than the approved 79.\n"
                   "Re-confirm the current cost (80 credits) with the user, then resubmit with --expected-credits 80.\n");
  EXPECT_EQ(c.balance(), 1000);
}

TEST(Sandbox, TheFreeTierIsRefusedPremiumModelsAndEnhance) {
  SandboxProcess sb({"--tier", "free"});
  Client c(sb);
  // Quoting is open to the free plan: the command exits with 0 and only warns, once for the model
  // and once for the enhancement. The refusals come with the submissions that follow.
  auto quote = c.run({"quote", "--model", "sora2_official_exp", "--duration", "8", "--enhance", "1080p", "--pretty"});
  ASSERT_EQ(quote.status, 0) << quote.err;
  EXPECT_NE(quote.out.find("⚠  Premium model — requires a paid plan"), std::string::npos) << quote.out;
  EXPECT_NE(quote.out.find("⚠  Super-resolution requires a paid plan"), std::string::npos) << quote.out;

  auto premium = c.run({"product_video", "--image", c.image(), "--model", "sora2_official_exp", "--duration", "8"});
  EXPECT_EQ(premium.status, 1);
  EXPECT_NE(premium.err.find("Error: model sora2_official_exp requires a paid plan"), std::string::npos) << premium.err;
  // The refusal must also offer models the plan can use, in a form that can be passed straight to
  // --model.
  EXPECT_NE(premium.err.find("Available models (switch with --model <value>):\n  - veo3.1fast — Veo 3.1 Fast"),
            std::string::npos)
      << premium.err;
  // A different model is used here so that the enhancement alone is the reason for the refusal;
  // sora2_official_exp would be refused for itself.
  auto enhance = c.run({"product_video", "--image", c.image(), "--model", "seedance2", "--enhance", "2k"});
  EXPECT_EQ(enhance.status, 1);
  EXPECT_EQ(enhance.err, "Error: super-resolution (enhance_target) requires a paid plan; upgrade, or submit without it\n");
  EXPECT_EQ(c.balance(), 1000);
}

// The date 86400 seconds ago in UTC, so the result does not depend on the machine's time zone. The
// text takes ten characters and a terminating null, which fit the buffer of 16.
std::string yesterday() {
  const std::time_t t = std::time(nullptr) - 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return day;
}

// A value the service accepts for a required flag of the data commands.
std::string sampleValue(const korvane::FlagSpec& f, const std::string& image) {
  // The order of these tests matters. A listed enum value beats any guess from the name, and
  // unique-id must be handled before the general "-id" search, which would match it too and give
  // it a number. That search also catches names such as product-ids, and it precedes the Int case
  // so that an id is not sent as 1.
  if (!f.Enum.empty()) return f.Enum.front();
  if (f.Name == "region") return "US";
  if (f.Name == "date") return yesterday();  // a daily rank's date must be within its window back from today
  if (f.Name == "start-date") return "2026-11-02";
  if (f.Name == "end-date") return "2026-11-08";
  if (f.Kind == korvane::FlagKind::File) return image;
  if (f.Name == "keyword") return "lipstick";
  if (f.Name == "unique-id") return "sandbox.shop";
  if (f.Name.find("-id") != std::string::npos) return "7300000000000000042";
  if (f.Kind == korvane::FlagKind::Int) return "1";
  return "x";
}

TEST(Sandbox, EveryDataCommandAnswersWithItsRequiredFlagsAndRefusesWithoutThem) {
  SandboxProcess sb;
  Client c(sb);
  const auto reg = korvane::Load();
  // Pins the size of the registry, so that an empty or shortened one cannot let the loop below
  // pass with little tested. Adding or removing a command means changing this number.
  ASSERT_EQ(reg.Commands.size(), 46u);
  for (const auto& cmd : reg.Commands) {
    std::vector<std::string> args = {cmd.Entity, cmd.Verb};
    std::string firstRequired;
    for (const auto& f : cmd.Flags) {
      // The command runs in its default mode, so a flag that is required but does not apply to
      // that mode is left out.
      if (!f.Required || !f.FlagAppliesToMode(cmd.DefaultMode)) continue;
      // Remembers the first required flag in registry order, since that is the one the program
      // must name when none are given.
      if (firstRequired.empty()) firstRequired = f.Name;
      args.push_back("--" + f.Name);
      args.push_back(sampleValue(f, c.image()));
    }
    auto ok = c.run(args);
    ASSERT_EQ(ok.status, 0) << cmd.Entity << " " << cmd.Verb << ": " << ok.err;
    Json data = Json::parse(ok.out, nullptr, false);
    EXPECT_TRUE(data.is_object() && !data.empty()) << cmd.Entity << " " << cmd.Verb << ": " << ok.out;
    // A command with no required flags has nothing to refuse, and running it bare would simply
    // succeed again.
    if (firstRequired.empty()) continue;
    auto missing = c.run({cmd.Entity, cmd.Verb});
    EXPECT_EQ(missing.status, 1) << cmd.Entity << " " << cmd.Verb;
    // rfind with position 0 returns 0 only when the text starts with the message, so further lines
    // after it are allowed.
    EXPECT_EQ(missing.err.rfind("Error: --" + firstRequired + " is required\n", 0), 0u)
        << cmd.Entity << " " << cmd.Verb << ": " << missing.err;
  }
  // Ids are exact 19-digit integers that lead from a list to the detail.
  Json list = c.json({"product", "list", "--region", "US", "--page-size", "1"});
  // dump gives the JSON text of the value. An integer id yields its 19 digits, while a string
  // would bring two quotes along and make 21 characters, so the size check also covers the type.
  const std::string id = list["list"][0]["product_id"].dump();
  EXPECT_EQ(id.size(), 19u);
  auto detail = c.run({"product", "detail", "--product-ids", id});
  // Searches the raw output instead of parsing it, so the digits are compared as printed and
  // rounding in a number conversion could not go unnoticed.
  EXPECT_NE(detail.out.find("\"product_id\": " + id), std::string::npos);
}

TEST(Sandbox, AWrongKeyGetsTheBaseURLHint) {
  SandboxProcess sb;
  Client c(sb);
  // Differs from the key the sandbox accepts; only requests made after this line use it.
  c.key = "sk_wrong";
  auto r = c.run({"models"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Invalid API key (base URL: " + sb.URL() + ")\n");
}

TEST(Sandbox, TwoClientsAtOnceShareOneBalanceAndASlowUploadBlocksNoOne) {
  SandboxProcess sb;
  // A client that announces a large body and sends almost none of it.
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(sb.Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Promises 1000000 bytes of body but carries nine, so the server is left waiting for the rest.
  // The socket stays open until the end of the test, which keeps that upload pending while both
  // clients work.
  const std::string head = "POST /api/quarvine/product_video HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer sk_test_sandbox\r\n"
                           "Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{\"model\":";
  ASSERT_EQ(::send(sock, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));

  Client a(sb), b(sb);
  // The ceiling of 1000 is far above the price of one task, so a refusal here would come from
  // something other than the ceiling. Failures are recorded with EXPECT, which lets the thread go
  // on with its remaining submissions.
  auto spend = [](const Client& c, const std::string& model, const std::string& duration, int times) {
    for (int i = 0; i < times; ++i) {
      auto r = c.run({"product_video", "--image", c.image(), "--model", model, "--duration", duration, "--resolution",
                      "720p", "--expected-credits", "1000"});
      EXPECT_EQ(r.status, 0) << r.err;
    }
  };
  // std::thread copies its arguments, so std::cref is needed to pass the client itself and not a
  // copy of it with its temporary HOME. Both clients live until after the joins.
  std::thread ta(spend, std::cref(a), "veo3.1fast", "8", 3);    // 3 x 30
  std::thread tb(spend, std::cref(b), "seedance2_fast", "4", 3);  // 3 x 100
  ta.join();
  tb.join();
  // 1000 - 90 - 300 leaves 610. A charge lost between two simultaneous submissions would leave
  // more than that.
  EXPECT_EQ(a.balance(), 1000 - 90 - 300);
  // Client a submitted only three of these tasks; the total of six shows that the list comes from
  // the service, where both clients use the same key.
  EXPECT_EQ(a.json({"list_tasks", "--type", "product"})["pagination"]["total"], 6);
  ::close(sock);
}

TEST(Sandbox, MalformedRequestsGetRefusalsAndTheSandboxCarriesOn) {
  SandboxProcess sb;
  // Talks HTTP directly, since these bodies and paths have to reach the server exactly as written,
  // without the program in between.
  httplib::Client http("127.0.0.1", sb.Port());
  httplib::Headers auth = {{"Authorization", "Bearer sk_test_sandbox"}};
  struct Case {
    std::string method, path, body;
    int status;
    std::string message;
  } cases[] = {
      {"POST", "/api/quarvine/image", "{bad", 400, "the request body is not valid JSON"},
      {"POST", "/api/quarvine/image", "[1]", 400, "the request body must be a JSON object"},
      {"POST", "/api/quarvine/image", R"({"prompt":{"a":1}})", 400, "field \"prompt\" has the wrong type (an object)"},
      {"POST", "/api/quarvine/models", "{}", 405, "POST is not allowed on /api/quarvine/models; use GET"},
      {"GET", "/api/quarvine/nope", "", 404, "unknown endpoint /api/quarvine/nope"},
      {"GET", "/api/quarvine/korvane/creator/list/extra", "", 404, "unknown data command path /api/quarvine/korvane/creator/list/extra"},
      {"GET", "/api/quarvine/korvane/creator/list", "", 400, "missing required parameter region (--region)"},
  };
  // One connection object and one sandbox serve all the cases in turn, so each answer also shows
  // that the server survived the request before it.
  for (const auto& c : cases) {
    auto res = c.method == "POST" ? http.Post(c.path.c_str(), auth, c.body, "application/json")
                                  : http.Get(c.path.c_str(), auth);
    // A result without a response means the connection itself failed; stopping here keeps the next
    // lines from dereferencing it.
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    Json env = Json::parse(res->body, nullptr, false);
    EXPECT_NE(env["code"], 0) << res->body;
    EXPECT_EQ(env["message"], c.message) << res->body;
  }
  // The upload is refused from its announced length without being read, so the connection may be
  // gone while this client still writes: that fails the request, it must not kill the test.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  auto big = http.Post("/api/quarvine/image", auth, std::string(65 * 1024 * 1024, 'x'), "application/json");
  ::signal(SIGPIPE, previous);
  // Both outcomes pass: a 413 when the answer got through, or no response when the connection
  // closed while the body was still being written.
  if (big) {
    EXPECT_EQ(big->status, 413);
  }
  // Ordinary requests after the oversized one, to see that the server still answers.
  auto version = http.Get("/cli/version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, "1.0.24\n");
  auto installer = http.Get("/cli");
  ASSERT_TRUE(installer);
  EXPECT_NE(installer->body.find("nothing was changed"), std::string::npos);
  Client c(sb);
  // None of the refused requests above may have cost anything.
  EXPECT_EQ(c.balance(), 1000);
}

TEST(Sandbox, StartsStopsAndReportsABusyPort) {
  SandboxProcess first({"--latest-version", "1.0.25"});
  // The line has no newline at its end, because readLine stops at it without storing it.
  EXPECT_EQ(first.FirstLine(), "listening on " + first.URL());
  Client c(first);
  auto update = c.run({"update"});
  EXPECT_EQ(update.status, 0) << update.err;
  // This text comes from the installer that the sandbox serves, so finding it in the program's
  // standard error shows that update fetched and ran it.
  EXPECT_NE(update.err.find("[sandbox installer] nothing was changed"), std::string::npos) << update.err;

  // The first sandbox still holds the port, so a second one asked for the same number has to give
  // up with an error instead of starting.
  auto busy = RunBinaryAt(VIDRUNE_SANDBOX_BINARY, {"--port", std::to_string(first.Port())}, {});
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(busy.out, "");
  EXPECT_EQ(busy.err.rfind("Error: cannot listen on 127.0.0.1:" + std::to_string(first.Port()), 0), 0u) << busy.err;
  auto bad = RunBinaryAt(VIDRUNE_SANDBOX_BINARY, {"--tier", "gold"}, {});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Error: invalid value \"gold\" for --tier: want free or paid\n");
  // Stop gives 0 only for a normal exit with status 0; death by the signal gives -1 and a forced
  // kill after ten seconds gives -2. So this shows that SIGINT is handled as an orderly shutdown.
  // The destructor's later Stop finds no process and does nothing.
  EXPECT_EQ(first.Stop(SIGINT), 0);

  SandboxProcess second;
  EXPECT_EQ(second.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace vidrune::testing

namespace vidrune::testing {
namespace {

// What an assistant does with the opt-in options: preview and price the work, submit exactly
// the ready command, wait for the end in one turn, find the task in the local ledger.
TEST(Sandbox, AssistantPreviewsSubmitsTheReadyCommandAndWaits) {
  SandboxProcess sb({"--speed", "10000"});
  Client c(sb);
  Json preview = c.json({"product_video", "--image", c.image(), "--model", "veo3.1fast", "--duration", "16",
                         "--resolution", "1080p", "--dry-run"});
  EXPECT_EQ(preview["quote"]["totalCredits"], 80);
  // The 67 bytes of kPNG, whose length is given explicitly because the data contains null bytes.
  EXPECT_EQ(preview["files"][0]["size"], 67);
  EXPECT_EQ(preview["files"][0]["mediaType"], "image/png");
  EXPECT_EQ(c.balance(), 1000);  // nothing charged
  // A dry run must leave no entry in the local ledger either.
  EXPECT_EQ(c.json({"list_tasks", "--local"}).size(), 0u);
  const std::string ready = preview["command"];
  // The expected ending is 22 characters long: a space, 18 for the flag, another space and two
  // digits. It ties the ready command to the quoted price.
  EXPECT_EQ(ready.substr(ready.size() - 22), " --expected-credits 80") << ready;

  // The ready command's words (the image path has no characters a shell would split).
  std::vector<std::string> words;
  // i marks the start of a word and j the space after it, or the end of the text for the last
  // word. Then i becomes size + 1, which ends the loop.
  for (size_t i = 0, j; i < ready.size(); i = j + 1) {
    j = ready.find(' ', i);
    if (j == std::string::npos) j = ready.size();
    words.push_back(ready.substr(i, j - i));
  }
  ASSERT_EQ(words[0], "vidrune");
  // The program's name goes, because RunBinary supplies the binary and takes only its arguments.
  words.erase(words.begin());
  auto submitted = c.run(words);
  ASSERT_EQ(submitted.status, 0) << submitted.err;
  EXPECT_EQ(c.balance(), 920);

  // The waiting is done inside one call, up to 30 seconds with a query each second, so the test
  // needs no loop of its own.
  auto waited = c.run({"query_task", "--wait", "30", "--interval", "1"});
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(Json::parse(waited.out)["status"], "completed");
  Json ledger = c.json({"list_tasks", "--local"});
  ASSERT_EQ(ledger.size(), 1u);
  // The ledger lives under HOME, so the final state seen by query_task must have been written back
  // to it.
  EXPECT_EQ(ledger[0]["status"], "completed");
  EXPECT_EQ(ledger[0]["command"], "product_video");
}

// A preview's verdict is the service's: each refused dry run is refused again, with the same
// kind and exit status, when the same command is sent, and nothing is charged.
TEST(Sandbox, ADryRunRefusesWhatTheServiceRefuses) {
  struct Case {
    std::string name;
    std::vector<std::string> sandbox;  // its plan and balance
    std::vector<std::string> args;
    std::string kind;
    int status;
  } cases[] = {
      // The ceiling of a quote made without --url: the download surcharge is the difference.
      {"ceiling without the surcharge", {},
       {"replicate", "--url", kTikTok, "--image-url", "https://i/1.jpg", "--model", "seedance2", "--resolution", "720p",
        "--duration", "8", "--expected-credits", "328"},
       "credits_mismatch", 6},
      {"paid-only model on the free plan", {"--tier", "free"},
       {"product_video", "--image-url", "https://i/1.jpg", "--model", "sora2_official_exp", "--duration", "8",
        "--resolution", "720p"},
       "model_unavailable", 7},
      {"balance below the cost", {"--credits", "50"},
       {"product_video", "--image-url", "https://i/1.jpg", "--model", "seedance2", "--resolution", "720p",
        "--duration", "8"},
       "insufficient_credits", 11},
  };
  for (const auto& c : cases) {
    // The plan and the balance are fixed when a sandbox starts, so each case gets its own.
    SandboxProcess sb(c.sandbox);
    Client client(sb);
    // Read and not assumed, because the last case starts with 50 credits instead of 1000.
    const int64_t balance = client.balance();
    std::vector<std::string> preview = c.args;
    preview.push_back("--dry-run");
    // With JSON errors the exit status tells the kinds apart (6, 7 and 11 here); with plain errors
    // each of them is 1.
    auto r = client.run(preview, "json");
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    const Json shown = Json::parse(r.out, nullptr, false);
    EXPECT_EQ(shown["wouldSubmit"], false) << c.name;
    EXPECT_EQ(shown["refusal"]["kind"], c.kind) << c.name;
    const Json previewError = Json::parse(r.err, nullptr, false);
    EXPECT_EQ(previewError["kind"], c.kind) << c.name << ": " << r.err;
    // Plain errors: the preview still prints, the failure is the usual line and 1.
    r = client.run(preview);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "Error: " + shown["refusal"]["message"].get<std::string>() + "\n") << c.name;

    // The same arguments without --dry-run, so a difference from the preview can only come from
    // actually sending the task.
    r = client.run(c.args, "json");
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    const Json submitError = Json::parse(r.err, nullptr, false);
    EXPECT_EQ(submitError["kind"], c.kind) << c.name << ": " << r.err;
    // What a program acts on agrees: the actual cost, the surcharge, the models it may use.
    EXPECT_EQ(previewError["hint"], submitError["hint"]) << c.name;
    // The ceiling of 328 lacks the 10 credits for the download, so both errors must report 338 as
    // the actual cost.
    if (c.kind == "credits_mismatch") {
      EXPECT_EQ(previewError["data"]["actual"], 338);
      EXPECT_EQ(submitError["data"]["actual"], 338);
      EXPECT_NE(submitError["hint"].get<std::string>().find("download surcharge (+10 credits)"), std::string::npos);
    }
    if (c.kind == "model_unavailable") {
      EXPECT_EQ(previewError["data"]["available"], submitError["data"]["available"]) << c.name;
    }
    EXPECT_EQ(client.balance(), balance) << c.name;
  }
}

TEST(Sandbox, RealtimeListsReachPageTwo) {
  SandboxProcess sb;
  Client c(sb);
  const std::vector<std::string> base = {"creator", "videos", "--mode", "realtime", "--unique-id", "shopdemo"};
  // Works on a copy of base, so the options of one call do not carry over into the next.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return c.json(args);
  };
  Json second = with({"--page", "2"});
  ASSERT_FALSE(second["list"].empty()) << second.dump();
  // The realtime token of the help: from the 10th item on, the same videos as page 2.
  Json byToken = with({"--offset", "10"});
  ASSERT_TRUE(byToken["list"].is_array()) << byToken.dump();
  ASSERT_FALSE(byToken["list"].empty()) << byToken.dump();
  // With ten items to a page, page 2 starts after the first ten, which is offset 10. Comparing the
  // first items shows that both ways of paging reach the same place.
  EXPECT_EQ(byToken["list"][0], second["list"][0]);
  EXPECT_TRUE(byToken.contains("next_cursor")) << byToken.dump();
}

}  // namespace
}  // namespace vidrune::testing
