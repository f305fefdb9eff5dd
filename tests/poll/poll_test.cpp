/*
 * Runs Poll against a fake service and checks what it prints, which requests it sends, how long it
 * sleeps and what status the task store ends up with. Replies queued for a path are served in
 * order, and the last one repeats once the others are used up. Time comes from a fake clock, so
 * minutes of polling pass at once; only the deadline test waits in real time. The last test calls
 * printTaskResult directly, without requests.
 */
#include "poll/poll.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "output/output.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::testing {
namespace {

using namespace std::chrono_literals;

// Calls Poll directly with captured streams, a temporary HOME and a clock that only moves
// when Poll sleeps (it starts at 03:04:05.123 UTC).
class PollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.out = &out;
    ctx.err = &err;
    ctx.env["HOME"] = home.str();
    ctx.now = [this] { return clock.now; };
    // Sleeping is what moves the clock, so Poll reaches its deadline only by sleeping, and the
    // recorded durations are the exact waits between requests.
    ctx.sleep = [this](std::chrono::milliseconds d) {
      clock.sleeps.push_back(d);
      clock.now += d;
    };
  }
  // Without this call the output stays in JSON mode, which several tests rely on.
  void pretty() { output.SetMode("pretty"); }
  client::Client client() const { return client::New(ctx, svc.URL(), "key"); }
  void poll(int64_t taskId, const std::string& type, int64_t interval, int64_t timeout) {
    poll::Poll(ctx, output, client(), taskId, type, interval, timeout);
  }

  // Printed times are local, so the zone is fixed to make stamps such as [03:04:20] the same on
  // every machine.
  TimeZone zone{"UTC0"};
  Context ctx;
  TempHome home;
  FakeClock clock;
  FakeService svc;
  std::ostringstream out, err;
  output::Output output{&out, &err};
};

TEST_F(PollTest, DefaultIntervalAndDeadlineGiveFourRequests) {
  pretty();
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"processing"})"));
  // An interval of 0 picks the default of 15s. Each round sleeps first and asks afterwards, so 60
  // seconds give requests at 15, 30, 45 and 60. The one that lands on the deadline is still sent,
  // and only then does Poll give up.
  poll(7, "replicate", 0, 60);

  EXPECT_EQ(out.str(),
            "Polling task 7 (type=replicate) every 15s...\n"
            "[03:04:20] Task 7: processing\n"
            "[03:04:35] Task 7: processing\n"
            "[03:04:50] Task 7: processing\n"
            "[03:05:05] Task 7: processing\n"
            "\n"
            "Task 7 still processing. Resume with:\n"
            "  vidrune query_task --task-id 7 --type replicate\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>(4, 15s));
  auto reqs = svc.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.rawQuery, "taskId=7&type=replicate");
    EXPECT_EQ(r.Header("authorization"), "Bearer key");
  }
}

TEST_F(PollTest, NegativeIntervalMeansFifteenSeconds) {
  pretty();
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"completed","taskId":2})"));
  // Even a task that is already completed costs one full interval, because the first request comes
  // after the first sleep.
  poll(2, "download", -3, 0);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "Polling task 2 (type=download) every 15s...");
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>{15s});
}

TEST_F(PollTest, JSONModeIsSilentUntilTheTimeOutObject) {
  // "cancelled" is not final, and the report says "processing" whatever was seen last; an
  // answer without a status is stored as an empty status.
  taskstore::Add(ctx, 7, "product", "product_video", "processing", clock.now, {});
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"cancelled"})"));
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"progress":3})"));
  // The deadline is tested between rounds and does not shorten a sleep: at 20 seconds 5 of the 25
  // are left, yet Poll sleeps the full 10 and asks once more at 30.
  poll(7, "product", 10, 25);

  EXPECT_EQ(out.str(),
            "{\n"
            "  \"resumeCommand\": \"vidrune query_task --task-id 7 --type product\",\n"
            "  \"status\": \"processing\",\n"
            "  \"taskId\": 7,\n"
            "  \"timedOut\": true,\n"
            "  \"type\": \"product\"\n"
            "}\n");
  EXPECT_EQ(svc.Requests().size(), 3u);  // at 10, 20 and 30 seconds
  auto latest = taskstore::GetLatest(ctx);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->Status, "");
}

TEST_F(PollTest, JSONModePrintsOnlyTheFinishedImage) {
  taskstore::Add(ctx, 3, "image", "image", "pending", clock.now, {{"prompt", "a cat"}});
  svc.On("GET", "/api/quarvine/image", Reply::Envelope(R"({"status":"processing","id":3})"));
  svc.On("GET", "/api/quarvine/image",
         Reply::Envelope(R"({"status":"completed","id":3,"imageUrl":"https://i/x.png?a=1&b=2","size":2.50})"));
  // A timeout of 0 sets no deadline. Images have their own path and are asked for by id alone,
  // without a type. The JSON is printed from the parsed value, so keys come out sorted and 2.50
  // becomes 2.5, while & stays as it is.
  poll(3, "image", 5, 0);

  EXPECT_EQ(out.str(),
            "{\n  \"id\": 3,\n  \"imageUrl\": \"https://i/x.png?a=1&b=2\",\n  \"size\": 2.5,\n"
            "  \"status\": \"completed\"\n}\n");
  auto reqs = svc.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/api/quarvine/image");
  EXPECT_EQ(reqs[0].rawQuery, "id=3");
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>(2, 5s));
  EXPECT_EQ(taskstore::GetLatest(ctx)->Status, "completed");
}

TEST_F(PollTest, FailuresAreReportedAndRetried) {
  pretty();
  taskstore::Add(ctx, 9, "product", "product_video", "processing", clock.now, {{"model", "m"}});
  Reply html;
  html.status = 502;
  html.body = "<html>oops</html>";
  html.contentType = "text/html";
  svc.On("GET", "/api/quarvine/task", html);
  svc.On("GET", "/api/quarvine/task", Reply::Envelope("", 1, "busy"));
  svc.On("GET", "/api/quarvine/task", Reply::Envelope("[1]"));
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(""));  // no data member at all
  svc.On("GET", "/api/quarvine/task", Reply::Envelope("null"));
  svc.On("GET", "/api/quarvine/task",
         Reply::Envelope(R"({"status":"failed","taskId":9,"projectUrl":"","videos":[)"
                         R"({"videoUrl":"https://v/a.mp4"},5,{"videoUrl":"https://v/b.mp4"},{"videoUrl":7}]})"));
  // None of the failed answers ends the loop or changes the interval: the sixth request goes out
  // at 90 seconds, 03:05:35. A null answer is not a failure but an object without a status, so it
  // prints an empty one. Video entries without a text URL are skipped, yet the rest keep their
  // array index, hence [0] and [2].
  poll(9, "product", 15, 0);

  EXPECT_EQ(out.str(),
            "Polling task 9 (type=product) every 15s...\n"
            "Poll error: invalid response (status 502): <html>oops</html> (will retry)\n"
            "Poll error: busy (will retry)\n"
            "Parse error: cannot read array as an object (will retry)\n"
            "Parse error: unexpected end of JSON input (will retry)\n"
            "[03:05:20] Task 9: \n"
            "[03:05:35] Task 9: failed\n"
            "\n"
            "Task 9 finished with status: failed\n"
            "Project URL: \n"
            "Videos:\n"
            "  [0] https://v/a.mp4\n"
            "  [2] https://v/b.mp4\n");
  EXPECT_EQ(svc.Requests().size(), 6u);
  EXPECT_EQ(taskstore::GetLatest(ctx)->Status, "failed");
}

TEST_F(PollTest, ARequestAtTheDeadlineWaitsOnlyTheGrace) {
  pretty();
  Reply never = Reply::Envelope(R"({"status":"completed","taskId":7})");
  never.delay = 60s;
  svc.Offer("GET", "/api/quarvine/task", never);
  // The fake clock stands still during a request, so the wait has to be measured on the real one.
  const auto start = std::chrono::steady_clock::now();
  // The single sleep uses up the whole second, so the request gets the grace alone, far less than
  // the 60s the reply would take.
  poll(7, "replicate", 1, 1);  // the one request starts as the budget ends
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, poll::kRequestGrace - 100ms);
  EXPECT_LT(took, poll::kRequestGrace + 5s);
  // Only the start is compared, because the reason for the failure comes from further down and its
  // wording is not fixed here.
  EXPECT_EQ(out.str().rfind("Polling task 7 (type=replicate) every 1s...\nPoll error: request failed: ", 0), 0u)
      << out.str();
  EXPECT_NE(out.str().find(" (will retry)\n\nTask 7 still processing. Resume with:\n"), std::string::npos) << out.str();
  EXPECT_EQ(svc.Requests().size(), 1u);
}

TEST_F(PollTest, RequestTimeOutIsTheTimeLeftAndAGraceUpToTheClientsOwn) {
  const client::Client c = client();
  const TimePoint now = clock.now;
  // The grace is 5s, so 3s left gives 8s. A deadline already past counts as nothing left and does
  // not eat into the grace, and a distant one is capped at the client's own timeout.
  EXPECT_EQ(poll::RequestTimeout(c, now, now + 3s), 8s);
  EXPECT_EQ(poll::RequestTimeout(c, now, now + 1500us), 5002ms);  // a part of a millisecond counts whole
  EXPECT_EQ(poll::RequestTimeout(c, now, now - 10s), 5s);
  EXPECT_EQ(poll::RequestTimeout(c, now, now + 24h), c.timeout);
}

TEST_F(PollTest, StoreFailuresDoNotStopPolling) {
  pretty();
  // A plain file where the store's folder belongs makes saving the status fail, and the printed
  // result must not change.
  home.Write(".vidrune", "not a folder");
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"completed","taskId":4})"));
  poll(4, "breakdown", 15, 60);
  EXPECT_EQ(out.str(),
            "Polling task 4 (type=breakdown) every 15s...\n"
            "[03:04:20] Task 4: completed\n"
            "\n"
            "Task 4 finished with status: completed\n");
}

TEST_F(PollTest, TaskResultByType) {
  // Odd fields fall back quietly: a task number of 12.6 is rounded to 13, one given as text or
  // absent reads as 0, and a status that is not text prints empty. Images take the number from id,
  // not taskId. An error message shows only when there is no URL to print. The 19-digit number
  // would lose digits if it passed through a double.
  struct Case {
    const char* type;
    const char* data;
    const char* want;
  } cases[] = {
      {"image", R"({"status":"failed","id":3,"imageUrl":"","errorMessage":"blocked"})",
       "\nTask 3 finished with status: failed\nError: blocked\n"},
      {"image", R"({"status":"completed","id":3,"taskId":8,"imageUrl":"https://i/1.png","errorMessage":"x"})",
       "\nTask 3 finished with status: completed\nImage URL: https://i/1.png\n"},
      {"image", R"({"status":"completed","imageUrl":5,"errorMessage":""})",
       "\nTask 0 finished with status: completed\n"},
      {"download", R"({"status":"completed","taskId":12.6,"download":"https://d/v.mp4"})",
       "\nTask 13 finished with status: completed\nDownload URL: https://d/v.mp4\n"},
      {"download", R"({"status":"failed","taskId":"5","download":"","errorMessage":"gone"})",
       "\nTask 0 finished with status: failed\nError: gone\n"},
      {"breakdown", R"({"status":"completed","taskId":4,"result":null})",
       "\nTask 4 finished with status: completed\n"},
      {"breakdown", R"({"status":"completed","taskId":4,"result":{"scenes":[1,{"note":"a&b"}],"empty":{}}})",
       "\nTask 4 finished with status: completed\n"
       "Result:\n"
       "  {\n"
       "    \"empty\": {},\n"
       "    \"scenes\": [\n"
       "      1,\n"
       "      {\n"
       "        \"note\": \"a\\u0026b\"\n"
       "      }\n"
       "    ]\n"
       "  }\n"},
      {"breakdown", R"({"status":"completed","taskId":4,"result":"plain"})",
       "\nTask 4 finished with status: completed\nResult:\n  \"plain\"\n"},
      {"replicate", R"({"status":"completed","taskId":1234567890123456789,"videos":[]})",
       "\nTask 1234567890123456789 finished with status: completed\n"},
      {"replicate", R"({"status":7,"taskId":1,"projectUrl":null,"videos":[{"videoUrl":""}]})",
       "\nTask 1 finished with status: \nVideos:\n  [0] \n"},
      {"other", R"({"status":"completed","taskId":1,"projectUrl":"p"})",
       "\nTask 1 finished with status: completed\n"},
  };
  pretty();
  for (const auto& c : cases) {
    // The stream is shared by the whole loop, so it is emptied to compare each case alone.
    out.str("");
    poll::printTaskResult(output, nlohmann::json::parse(c.data), c.type);
    EXPECT_EQ(out.str(), c.want) << c.type << " " << c.data;
  }
}

}  // namespace
}  // namespace vidrune::testing
