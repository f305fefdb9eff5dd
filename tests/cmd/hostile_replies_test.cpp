// Replies written to do harm or by a broken service: escape sequences and bidi controls never
// reach the terminal, a NUL does not cut a message, an out-of-range number does not erase a
// reply or lose a paid task, deep nesting does not exhaust the stack, an endless body is cut,
// and a password in the base URL is never shown.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/command_fixture.hpp"
#include "output/output.hpp"

namespace vidrune::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class HostileReplyTest : public CommandTest {};

TEST_F(HostileReplyTest, ControlCharactersAreShownEscapedInPrettyLinesTablesAndErrors) {
  svc.On("GET", "/api/quarvine/models",
         Reply::Envelope(
             R"({"remainingCredits":1,"models":[{"value":"m\u001b]52;c;ZXZpbA==\u0007\u202e","prices":[]}]})"));
  auto pretty = run({"models", "--pretty"});
  ASSERT_EQ(pretty.status, 0) << pretty.err;
  EXPECT_THAT(pretty.out, HasSubstr("| m\\u001b]52;c;ZXZpbA==\\u0007\\u202e |"));
  EXPECT_THAT(pretty.out, Not(HasSubstr("\x1b")));
  // JSON on stdout is the program's contract and stays as the service sent it (escaped by JSON).
  auto json = run({"models"});
  EXPECT_THAT(json.out, HasSubstr("\"m\\u001b]52;c;ZXZpbA==\\u0007\u202e\""));

  svc.On("GET", "/api/quarvine/task", Reply::Envelope("null", 500, std::string("err\0tail\x1b[2J\r", 13)));
  for (const char* mode : {"--output=json", "--pretty"}) {
    auto r = run({"query_task", "--task-id", "5", "--type", "replicate", mode});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: err\\u0000tail\\u001b[2J\\u000d\n") << mode;
  }
}

TEST_F(HostileReplyTest, AnOutOfRangeNumberKeepsTheReplyAndTheTask) {
  svc.On("POST", "/api/quarvine/image",
         Reply::Envelope(
             R"({"id":4411,"status":"init","costCredits":12,"score":1e400,"big":123456789012345678901234567890})"));
  auto r = run({"image", "--prompt", "p"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"big\": 123456789012345678901234567890,\n  \"costCredits\": 12,\n  \"id\": 4411,\n"
            "  \"score\": 1e400,\n  \"status\": \"init\"\n}\n");
  EXPECT_THAT(home.Read(".vidrune/tasks.json"), HasSubstr("\"taskId\": 4411"));
}

std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  for (int i = 0; i < depth; ++i) s += "}";
  return s;
}

TEST_F(HostileReplyTest, DeepNestingIsRenderedWithoutExhaustingTheStack) {
  // Just inside what the decoder accepts; the renderers read and copy none of it recursively.
  // (Indented output of it grows with the square of the depth, so only the line renderers see it.)
  const std::string deep = nested(9990);
  answer("GET", "/api/quarvine/task");
  data = R"({"taskId":7,"status":"completed","extra":)" + deep + R"(,"videos":[{"status":)" + deep + "}]}";
  auto r = run({"query_task", "--task-id", "7", "--type", "replicate", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("status=map[a:map[a:"));

  data = R"({"taskId":8,"status":"completed","result":)" + nested(300) + "}";
  for (const char* mode : {"--pretty", "--output=json"}) {
    r = run({"query_task", "--task-id", "8", "--type", "breakdown", mode});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"a\": 1")) << mode;
  }

  // Far beyond it: an invalid reply like any other, in every output mode.
  svc.On("GET", "/api/quarvine/models", Reply::Envelope(std::string(200000, '[') + std::string(200000, ']')));
  for (const char* mode : {"--output=json", "--pretty"}) {
    r = run({"models", mode});
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.err.rfind("Error: invalid response (status 200): {", 0), 0u) << r.err.substr(0, 80);
  }
}

TEST_F(HostileReplyTest, AnEndlessBodyIsCutWithAClearError) {
  svc.On("GET", "/api/quarvine/models", Reply::Envelope("\"" + std::string(4096, 'x') + "\""));
  RunOptions o;
  o.home = &home;
  o.clock = &clock;
  o.env = {{"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_BASE_URL", svc.URL()}, {"VIDRUNE_MAX_REPLY_BYTES", "1000"}};
  auto r = vidrune::testing::Run({"models"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: failed to read response: reply too large (more than 1000 bytes)\n");
}

TEST_F(HostileReplyTest, APasswordInTheBaseURLIsNeverShown) {
  svc.On("GET", "/api/quarvine/models", [] {
    Reply r = Reply::Envelope("null", 401, "invalid key");
    r.status = 401;
    return r;
  }());
  const std::string withPassword = "http://user:s3cret@127.0.0.1:" + std::to_string(svc.Port());
  RunOptions o;
  o.home = &home;
  o.clock = &clock;
  o.env = {{"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_BASE_URL", withPassword}};
  auto r = vidrune::testing::Run({"models"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: invalid key (base URL: http://127.0.0.1:" + std::to_string(svc.Port()) + ")\n");

  o.env["VIDRUNE_BASE_URL"] = "http://user:s3cret@127.0.0.1:port";
  r = vidrune::testing::Run({"models"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, Not(HasSubstr("s3cret")));
  EXPECT_THAT(r.err, HasSubstr("parse \"http://127.0.0.1:port/api/quarvine/models\": invalid port"));
}

}  // namespace
}  // namespace vidrune::testing

namespace vidrune::testing {
namespace {

// Another process holding the task cache's lock costs at most a few seconds (of the fake
// clock here); the accepted task is still printed, and stderr says how to resume it.
TEST_F(HostileReplyTest, ALockedTaskCacheDoesNotHoldBackTheAcceptedTask) {
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(R"({"id":4411,"status":"init","costCredits":12})"));
  std::filesystem::create_directories(home.vidrune());
  const std::string lockPath = (home.vidrune() / "tasks.json.lock").string();
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const auto before = clock.now;
  auto r = run({"image", "--prompt", "p"});
  ::close(fd);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\"id\": 4411"));
  EXPECT_EQ(r.err,
            "Warning: task 4411 was not saved in the local task cache (the task cache is locked by another vidrune "
            "process); resume it with: vidrune query_task --task-id 4411 --type image\n");
  EXPECT_GE(clock.now - before, std::chrono::seconds(5));
  EXPECT_LE(clock.now - before, std::chrono::seconds(6));
}

// What a paid submission needs to be kept and resumed is its id: a member of an unexpected type
// elsewhere in the reply still prints the reply as it came, and the task is recorded all the same.
TEST_F(HostileReplyTest, AnUnexpectedMemberDoesNotLoseTheAcceptedTask) {
  struct Case {
    std::vector<std::string> args;
    const char* path;
    const char* reply;
    const char* recorded;  // "" when nothing can be recorded
  };
  const Case cases[] = {
      {{"product_video", "--image-url", "https://i/1.jpg"},
       "/api/quarvine/product_video",
       R"({"taskId":880001,"status":"pending","totalCredits":80.0})",
       R"("taskId": 880001)"},
      {{"replicate", "--url", "https://cdn.example.com/v.mp4", "--image-url", "https://i/1.jpg"},
       "/api/quarvine/replicate",
       R"({"taskId":880002,"status":7,"enhanceTarget":null})",
       R"("taskId": 880002)"},
      {{"image", "--prompt", "p"},
       "/api/quarvine/image",
       R"({"id":880003,"status":"init","costCredits":"12"})",
       R"("taskId": 880003)"},
      {{"breakdown", "--url", "https://cdn.example.com/v.mp4"},
       "/api/quarvine/breakdown",
       R"({"taskId":880004,"status":["pending"]})",
       R"("taskId": 880004)"},
      {{"product_video", "--image-url", "https://i/1.jpg"},
       "/api/quarvine/product_video",
       R"({"taskId":880005.0,"status":"pending"})",
       ""},
  };
  for (const char* path :
       {"/api/quarvine/product_video", "/api/quarvine/replicate", "/api/quarvine/image", "/api/quarvine/breakdown"}) {
    answer("POST", path);
  }
  for (const Case& c : cases) {
    std::filesystem::remove(home.vidrune() / "tasks.json");
    data = c.reply;
    auto r = run(c.args, {{"VIDRUNE_OUTPUT", "json"}});
    EXPECT_EQ(r.status, 0) << c.reply << r.err;
    EXPECT_EQ(r.err, "") << c.reply;
    EXPECT_EQ(r.out, output::Encode(output::DecodePayload(c.reply)) + "\n") << c.reply;
    const std::string tasks = home.Read(".vidrune/tasks.json");
    if (*c.recorded) {
      EXPECT_THAT(tasks, HasSubstr(c.recorded)) << c.reply;
    } else {
      EXPECT_EQ(tasks, "") << c.reply;
    }
  }
  // Pretty mode prints such a reply raw, as before, and keeps the task too.
  data = R"({"taskId":880006,"totalCredits":80.5})";
  auto r = run({"product_video", "--image-url", "https://i/1.jpg", "--pretty"});
  EXPECT_EQ(r.out, "{\"taskId\":880006,\"totalCredits\":80.5}\n");
  EXPECT_THAT(home.Read(".vidrune/tasks.json"), HasSubstr(R"("taskId": 880006)"));
}

// Once the service has accepted (and charged for) a submission, a --query that fails on its reply
// must not read as a failed command, or the caller would submit and pay again: the whole reply
// prints, the failure is a warning naming the task, and the run succeeds.
TEST_F(HostileReplyTest, AQueryThatFailsOnAnAcceptedSubmissionKeepsItsTaskId) {
  svc.On("POST", "/api/quarvine/product_video",
         Reply::Envelope(R"({"taskId":880001,"status":"pending","totalCredits":80})"));
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(R"({"id":4411,"status":"init","costCredits":12})"));
  const std::vector<std::string> video = {"product_video", "--image-url", "https://i/1.jpg", "--expected-credits",
                                          "80"};
  for (const char* query : {"abs(@)", "sum([`1e308`, `1e308`])"}) {
    auto args = video;
    args.insert(args.end(), {"--query", query, "--compact"});
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << query;
    EXPECT_EQ(r.out, R"({"status":"pending","taskId":880001,"totalCredits":80})"
                     "\n")
        << query;
    EXPECT_THAT(r.err, ::testing::StartsWith("Warning: task 880001 was submitted; the whole reply is printed "
                                             "because the query failed: query: "))
        << query;
  }
  auto r = run({"image", "--prompt", "p", "--query", "abs(@)", "--compact"}, {{"VIDRUNE_ERROR_FORMAT", "json"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"costCredits":12,"id":4411,"status":"init"})"
                   "\n");
  const auto notice = nlohmann::json::parse(r.err);
  EXPECT_EQ(notice["kind"], "notice");
  EXPECT_EQ(notice["taskId"], 4411);
  EXPECT_THAT(home.Read(".vidrune/tasks.json"), HasSubstr(R"("taskId": 880001)"));
  // A query that works is applied as always.
  r = run({"image", "--prompt", "p", "--query", "id"});
  EXPECT_EQ(r.out, "4411\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vidrune::testing
