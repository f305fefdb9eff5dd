/*
 * Runs the breakdown command against the fake service and checks the request, the printed text,
 * the tasks file and the polling. The submission's reply decides the path: a new task is recorded
 * and announced, a completed one that carries a result is printed at once, and one that cannot be
 * read is echoed as received. Polling follows only a pending task when --poll allows it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/command_fixture.hpp"

namespace vidrune::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class BreakdownTest : public CommandTest {};

TEST_F(BreakdownTest, SendsTheLinkAsTyped) {
  svc.On("POST", "/api/quarvine/breakdown", Reply::Envelope(R"({"taskId":5,"status":"pending"})"));
  ASSERT_EQ(run({"breakdown", "--url", "www.tiktok.com/@a/video/1?x=1&y=<2>"}).status, 0);
  EXPECT_EQ(svc.Last().Header("content-type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(svc.Last().body),
            (nlohmann::json{{"video_url", "www.tiktok.com/@a/video/1?x=1&y=<2>"}}));

  // An empty link is refused before any request goes out, so the count below is still the 1 of the
  // first run.
  auto r = run({"breakdown", "--url", ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --url is required\n");
  EXPECT_EQ(svc.Requests().size(), 1u);
}

TEST_F(BreakdownTest, NewTaskIsRecordedAndAnnounced) {
  answer("POST", "/api/quarvine/breakdown");
  // A finished status without a result is a new submission like any other.
  for (const std::string status : {"pending", "completed"}) {
    // The route's handler reads `data` when the request arrives, so a new value here changes the
    // next reply without registering the route again.
    data = R"({"taskId":77,"status":")" + status + R"(","result":null})";
    auto r = run({"breakdown", "--url", "https://v.test/a.mp4", "--pretty"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Task submitted: id=77 status=" + status +
                         "\nResume: vidrune query_task --task-id 77 --type breakdown\n");
  }
  data = R"({"taskId":78,"status":"pending"})";
  EXPECT_EQ(run({"breakdown", "--url", "u"}).out, "{\n  \"status\": \"pending\",\n  \"taskId\": 78\n}\n");
  // A negative --poll prints the same as leaving the option out.
  EXPECT_EQ(run({"breakdown", "--url", "u", "--poll", "-5"}).out,
            "{\n  \"status\": \"pending\",\n  \"taskId\": 78\n}\n");
  const std::string file = home.Read(".vidrune/tasks.json");
  // The first "  }," closes the first entry, because the brace that ends "args" has no comma after
  // it. Task 78 must therefore stand at the head of the list, with the older tasks behind it.
  EXPECT_EQ(file.substr(0, file.find("  },")),
            "[\n"
            "  {\n"
            "    \"taskId\": 78,\n"
            "    \"type\": \"breakdown\",\n"
            "    \"command\": \"breakdown\",\n"
            "    \"status\": \"pending\",\n"
            "    \"createdAt\": \"2026-01-02T03:04:05.123456789Z\",\n"
            "    \"args\": {\n"
            "      \"url\": \"u\"\n"
            "    }\n");
}

TEST_F(BreakdownTest, FinishedAnalysisIsShownAtOnce) {
  svc.On("POST", "/api/quarvine/breakdown",
         Reply::Envelope(R"({"taskId":12,"status":"completed","result":{"script":"Hi & <bye>","scenes":[1,2.5]}})"));
  auto r = run({"breakdown", "--url", "u", "--pretty", "--poll", "120"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Task 12: completed (cached)\n"
            "{\n"
            "  \"scenes\": [\n"
            "    1,\n"
            "    2.5\n"
            "  ],\n"
            "  \"script\": \"Hi \\u0026 \\u003cbye\\u003e\"\n"
            "}\n");
  r = run({"breakdown", "--url", "u", "--poll", "120"});
  // Without --pretty the whole reply is printed, so "result" is a member here and not the top
  // level.
  EXPECT_EQ(r.out.rfind("{\n  \"result\": {\n", 0), 0u) << r.out;
  EXPECT_EQ(svc.Requests().size(), 2u) << "nothing polled";
  EXPECT_EQ(home.Read(".vidrune/tasks.json"), "") << "nothing recorded";
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(BreakdownTest, UnreadableSubmissionIsPrintedRaw) {
  answer("POST", "/api/quarvine/breakdown");
  // An id given as a string, an array in place of an object, and a status that is no string: each
  // is printed unchanged with status 0, even under --pretty.
  for (const std::string d : {R"({"taskId":"12"})", R"([{"taskId":1}])", R"({"taskId":1,"status":false})"}) {
    data = d;
    auto r = run({"breakdown", "--url", "u", "--pretty", "--poll", "60"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, d + "\n");
  }
  // Nothing is polled; only the reply whose id reads keeps its task.
  EXPECT_EQ(svc.Requests().size(), 3u);
  const std::string tasks = home.Read(".vidrune/tasks.json");
  // The comma in the pattern keeps "taskId": 1 from also matching an id such as 12.
  EXPECT_NE(tasks.find("\"taskId\": 1,"), std::string::npos) << tasks;
  EXPECT_EQ(tasks.find("\"taskId\": 12"), std::string::npos) << tasks;
}

TEST_F(BreakdownTest, PollsEveryFifteenSeconds) {
  svc.On("POST", "/api/quarvine/breakdown", Reply::Envelope(R"({"taskId":31,"status":"pending"})"));
  svc.On("GET", "/api/quarvine/task",
         Reply::Envelope(R"({"taskId":31,"status":"completed","result":{"music":"none"}})"));
  auto r = run({"breakdown", "--url", "u", "--poll", "100"});
  EXPECT_EQ(r.status, 0) << r.err;
  // JSON mode: only what the poll prints, the finished answer.
  EXPECT_EQ(r.out,
            "{\n  \"result\": {\n    \"music\": \"none\"\n  },\n  \"status\": \"completed\",\n  \"taskId\": 31\n}\n");
  // The first query already finds the task completed, so exactly one sleep shows that the wait
  // comes before the query.
  EXPECT_THAT(clock.sleeps, ElementsAre(std::chrono::seconds(15)));
  EXPECT_EQ(svc.Last().rawQuery, "taskId=31&type=breakdown");
  EXPECT_THAT(home.Read(".vidrune/tasks.json"), HasSubstr("\"status\": \"completed\""));
}

}  // namespace
}  // namespace vidrune::testing
