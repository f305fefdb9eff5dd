/*
 * Checks query_task in its three forms: a single query, --poll with its running log, and --wait,
 * which stays silent until the end. A test scripts the replies of a fake service, runs the command
 * through the TasksTest fixture and compares output, exit status, requests and the tasks file.
 * Pauses go to a fake clock that records them, so a wait of minutes costs no time; only the test
 * of an unanswered request measures real time. Recorded requests and pauses pile up within a test,
 * which is why they are cleared between runs that count them.
 */
#include <gtest/gtest.h>

#include <string>

#include "cmd/tasks_fixture.hpp"
#include "poll/poll.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

using namespace std::chrono_literals;

// With no local task to fall back on, a type alone is not enough and gives the same error as no
// flags at all. An id without a type gets its own message, and the type is matched by exact case,
// so "Image" is refused.
TEST_F(TasksTest, QueryWithoutIdOrTypeFailsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"query_task"}, "Error: no local task found. Specify --task-id and --type\n"},
      {{"query_task", "--type", "image"}, "Error: no local task found. Specify --task-id and --type\n"},
      {{"query_task", "--task-id", "5"},
       "Error: --type is required (replicate | product | breakdown | download | image)\n"},
      {{"query_task", "--task-id", "5", "--type", "Image"},
       "Error: --type invalid: Image. Allowed: replicate | product | breakdown | download | image\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(svc.Requests().empty());
}

// Of the two seeded tasks the later one, 42, is resumed, with both id and type taken from its
// record. The query's answer then replaces the recorded status.
TEST_F(TasksTest, QueryResumesTheLatestTaskAndRecordsItsStatus) {
  seed(41, "product", "processing");
  seed(42, "replicate", "processing");
  // The videos list mixes good and odd entries on purpose. The string at index 1 is skipped but
  // still counts, so the output goes from [0] to [2]. The numeric URL prints as 1.5e+06, a null
  // status is left out, and the empty object leaves only its index.
  svc.On("GET", "/api/quarvine/task",
         Reply::Envelope(R"({"status":"enhancing","taskId":42,"projectUrl":"https://p/42","videos":[)"
                         R"({"videoUrl":"https://v/0.mp4","status":"enhancing","enhanceStatus":"processing"},)"
                         R"("skipped",{"videoUrl":1500000,"status":null},{}]})"));
  auto r = run({"query_task", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Resuming latest task: id=42 type=replicate status=processing\n"
            "Task 42  type=replicate  status=enhancing\n"
            "Project URL: https://p/42\n"
            "Videos:\n"
            "  [0] https://v/0.mp4  status=enhancing  enhance=processing\n"
            "  [2] 1.5e+06\n"
            "  [3] \n");
  EXPECT_EQ(svc.Last().path, "/api/quarvine/task");
  EXPECT_EQ(svc.Last().rawQuery, "taskId=42&type=replicate");
  // The status changed from processing to enhancing, while type and command stayed as recorded.
  EXPECT_NE(tasksFile().find("\"taskId\": 42,\n    \"type\": \"replicate\",\n    \"command\": \"replicate\",\n"
                             "    \"status\": \"enhancing\""),
            std::string::npos)
      << tasksFile();
}

// The flag overrides only the type: the id and the status in the resume line still come from the
// record of the replicate task. Image tasks have their own route, which takes the number as id and
// not as taskId with a type.
TEST_F(TasksTest, QueryGivenTypeCombinesWithTheLatestId) {
  seed(42, "replicate", "processing");
  svc.On("GET", "/api/quarvine/image", Reply::Envelope(R"({"status":"failed","imageUrl":"","errorMessage":"nsfw"})"));
  auto r = run({"query_task", "--type", "image", "--pretty"});
  EXPECT_EQ(r.out,
            "Resuming latest task: id=42 type=image status=processing\n"
            "Task 42  type=image  status=failed\n"
            "Error: nsfw\n");
  EXPECT_EQ(svc.Last().rawQuery, "id=42");
}

// Without --pretty the resume line is left out, so standard output is one JSON document a program
// can parse.
TEST_F(TasksTest, QueryInJSONModePrintsOnlyTheData) {
  seed(7, "breakdown", "processing");
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"completed","result":{"b":1,"a":"x<y"}})"));
  auto r = run({"query_task"});
  EXPECT_EQ(r.out, "{\n  \"result\": {\n    \"a\": \"x<y\",\n    \"b\": 1\n  },\n  \"status\": \"completed\"\n}\n");
  EXPECT_NE(tasksFile().find("\"status\": \"completed\""), std::string::npos);

  r = run({"query_task", "--task-id", "7", "--type", "breakdown", "--pretty"});
  EXPECT_EQ(r.out,
            "Task 7  type=breakdown  status=completed\n"
            "Result:\n"
            "  {\n"
            "    \"a\": \"x\\u003cy\",\n"
            "    \"b\": 1\n"
            "  }\n");
}

// Fields that cannot be shown are dropped one by one: an empty link, a null result and a numeric
// project URL print no line, and a missing status leaves the value blank. Only data that is
// neither an object nor null is printed whole.
TEST_F(TasksTest, QueryRendererFallsBackAndShowsLinks) {
  struct Case {
    std::string type, data, want;
  } cases[] = {
      {"download", R"({"status":"completed","download":"https://d/v.mp4"})",
       "Task 3  type=download  status=completed\nDownload URL: https://d/v.mp4\n"},
      {"download", R"({"status":"failed","download":"","errorMessage":"private video"})",
       "Task 3  type=download  status=failed\nError: private video\n"},
      {"image", R"({"status":2.5,"imageUrl":"https://i/1.png"})", "Task 3  type=image  status=2.5\nImage URL: https://i/1.png\n"},
      {"breakdown", R"({"status":"processing","result":null})", "Task 3  type=breakdown  status=processing\n"},
      {"product", R"({"videos":[],"projectUrl":5})", "Task 3  type=product  status=\n"},
      {"product", "null", "Task 3  type=product  status=\n"},
      {"product", R"(["not","an","object"])", "[\"not\",\"an\",\"object\"]\n"},
  };
  for (const auto& c : cases) {
    answer(c.type == "image" ? "/api/quarvine/image" : "/api/quarvine/task", c.data);
    auto r = run({"query_task", "--task-id", "3", "--type", c.type, "--pretty"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.want) << c.data;
  }
}

TEST_F(TasksTest, QueryPassesRequestErrorsThrough) {
  svc.On("GET", "/api/quarvine/task", Reply::Envelope("", 404, "task not found"));
  auto r = run({"query_task", "--task-id", "3", "--type", "product"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: task not found\n");
}

// The command queries once before it polls. Even though that answer already says "completed", the
// poll pauses 15 s and asks again, which makes two requests and one pause. The time in the log
// line comes from the fake clock.
TEST_F(TasksTest, QueryWithPollWaitsBeforeItsOwnFirstRequest) {
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"completed","taskId":5,"download":"https://d/5"})"));
  auto r = run({"query_task", "--task-id", "5", "--type", "download", "--poll", "60", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Polling task 5 (type=download) every 15s...\n"
            "[03:04:20] Task 5: completed\n"
            "\n"
            "Task 5 finished with status: completed\n"
            "Download URL: https://d/5\n");
  EXPECT_EQ(svc.Requests().size(), 2u);
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>{15s});
}

// A task that ends as failed or cancelled still prints its answer on standard output; only the
// exit status tells it from success.
TEST_F(TasksTest, WaitEndsWithTheTaskAndSaysHowInItsExitStatus) {
  struct Case {
    std::string last;  // the status the task ends with
    int status;
  } cases[] = {{"completed", 0}, {"failed", kFailed}, {"cancelled", kFailed}};
  for (const auto& c : cases) {
    seed(8, "image", "processing");
    // The counter is shared with the handler, which keeps its own reference after this loop pass
    // ends. Checks 1 and 2 answer "processing" and check 3 the final status.
    auto asked = std::make_shared<int>(0);
    svc.OnHandler("GET", "/api/quarvine/image", [asked, c](const Recorded&) {
      return ++*asked < 3 ? Reply::Envelope(R"({"status":"processing"})")
                          : Reply::Envelope(R"({"status":")" + c.last + R"(","imageUrl":"https://i/8.png"})");
    });
    clock.sleeps.clear();
    // Clears only the recorded requests; the handler set just above stays in place.
    svc.Clear();
    auto r = run({"query_task", "--wait", "60", "--interval", "2"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, "");
    // Only the final answer prints; the first check is immediate.
    EXPECT_EQ(r.out, "{\n  \"imageUrl\": \"https://i/8.png\",\n  \"status\": \"" + c.last + "\"\n}\n");
    // Two pauses for three checks: there is none before the first and none after the last.
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{2s, 2s}));
    EXPECT_EQ(svc.Requests().size(), 3u);
    EXPECT_EQ(svc.Last().query.find("id")->second, "8");
    EXPECT_NE(tasksFile().find("\"status\": \"" + c.last + "\""), std::string::npos) << tasksFile();
  }
}

// On a terminal, the task's status and progress show on one line of stderr, redrawn after each
// answer and erased before the result prints; never for a program or when switched off.
TEST_F(TasksTest, WaitOnATerminalShowsTheTaskOnOneUpdatingLine) {
  // The handler reports 40 and then 80 percent, and the third answer completes the task. Resetting
  // the counter to zero replays the same course for the next run.
  auto asked = std::make_shared<int>(0);
  svc.OnHandler("GET", "/api/quarvine/task", [asked](const Recorded&) {
    return ++*asked < 3 ? Reply::Envelope(R"({"status":"processing","progress":)" + std::to_string(*asked * 40) + "}")
                        : Reply::Envelope(R"({"status":"completed","taskId":9})");
  });
  const std::string result = "{\n  \"status\": \"completed\",\n  \"taskId\": 9\n}\n";
  const std::vector<std::string> args = {"query_task", "--task-id", "9", "--type", "replicate", "--wait", "60",
                                         "--interval", "2"};
  onTerminal = true;
  auto r = run(args);
  EXPECT_EQ(r.status, 0);
  // The carriage return goes back to the start of the line and \x1b[K erases from there to its
  // end, so a shorter text leaves nothing of a longer one behind. The last pair has no text: it
  // wipes the line before the result. On a terminal the harness delivers both in r.out, which lets
  // one string check their order.
  EXPECT_EQ(r.out, "\rTask 9: processing, 40%\x1b[K\rTask 9: processing, 80%\x1b[K\r\x1b[K" + result);

  // Either variable alone turns the line off, though onTerminal is still set.
  for (const Env& off : {Env{{"VIDRUNE_ERROR_FORMAT", "json"}}, Env{{"VIDRUNE_NO_PROGRESS", "1"}}}) {
    *asked = 0;
    r = run(args, off);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, result) << off.begin()->first;
  }
  *asked = 0;
  onTerminal = false;
  r = run(args);
  EXPECT_EQ(r.out, result);
  EXPECT_EQ(r.err, "");
}

// --poll keeps its lines byte for byte: the progress line is drawn only between them.
TEST_F(TasksTest, PollOnATerminalDrawsProgressOnlyBetweenItsLines) {
  // The first reply goes to the command's own query before the poll, which prints nothing. The
  // second and third are the two checks in the log.
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"processing","progress":50})"));
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"processing","progress":50})"));
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"completed","taskId":5,"download":"https://d/5"})"));
  onTerminal = true;
  auto r = run({"query_task", "--task-id", "5", "--type", "download", "--poll", "60", "--pretty"});
  EXPECT_EQ(r.status, 0);
  // The progress line is drawn after the first log line and wiped just before the next one, so no
  // log line shares a row with leftover text.
  EXPECT_EQ(r.out,
            "Polling task 5 (type=download) every 15s...\n"
            "[03:04:20] Task 5: processing\n"
            "\rTask 5: processing, 50%\x1b[K"
            "\r\x1b[K[03:04:35] Task 5: completed\n"
            "\n"
            "Task 5 finished with status: completed\n"
            "Download URL: https://d/5\n");
}

TEST_F(TasksTest, WaitThatRunsOutPrintsTheLastStateAndTheResumeCommand) {
  // The task never finishes, so only the budget can end the wait.
  answer("/api/quarvine/task", R"({"status":"processing","taskId":9})");
  // 12 s with the default 5 s interval: checks at 0, 5, 10 and the deadline 12.
  auto r = run({"query_task", "--task-id", "9", "--type", "replicate", "--wait", "12"});
  EXPECT_EQ(r.status, kTimedOut);
  EXPECT_EQ(r.out, "{\n  \"status\": \"processing\",\n  \"taskId\": 9\n}\n");
  // The hint goes to standard error, which keeps standard output parseable, and it repeats the id,
  // type and budget that were given.
  EXPECT_EQ(r.err,
            "Task 9 still processing after 12s. Resume with: vidrune query_task --task-id 9 --type replicate --wait 12\n");
  // The last pause is cut to what is left of the budget: 5 + 5 + 2 = 12.
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{5s, 5s, 2s}));
  EXPECT_EQ(svc.Requests().size(), 4u);

  // --wait 0 is one check; pretty mode shows the usual lines.
  svc.Clear();
  r = run({"query_task", "--task-id", "9", "--type", "replicate", "--wait", "0", "--pretty"});
  EXPECT_EQ(r.status, kTimedOut);
  EXPECT_EQ(r.out, "Task 9  type=replicate  status=processing\n");
  EXPECT_EQ(svc.Requests().size(), 1u);
}

// Waiting in pretty mode ends with a "finished" line in place of the usual "Task 5  type=..."
// header. Both tasks here have already ended at the first check, so no pause may be recorded.
TEST_F(TasksTest, WaitPrettyFinishedLinesAndRefusals) {
  answer("/api/quarvine/task", R"({"status":"completed","taskId":5,"download":"https://d/5"})");
  auto r = run({"query_task", "--task-id", "5", "--type", "download", "--wait", "30", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nTask 5 finished with status: completed\nDownload URL: https://d/5\n");
  EXPECT_TRUE(clock.sleeps.empty());
  answer("/api/quarvine/task", R"({"status":"cancelled","taskId":5,"errorMessage":"stopped by the user"})");
  r = run({"query_task", "--task-id", "5", "--type", "download", "--wait", "30", "--pretty"});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.out, "\nTask 5 finished with status: cancelled\nError: stopped by the user\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(clock.sleeps.empty());

  // These flags are refused before the service is asked, which the empty request list after the
  // loop confirms.
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  } refusals[] = {
      {{"--wait", "-1"}, "Error: --wait must be 0 or more seconds\n"},
      {{"--wait", "10", "--interval", "0"}, "Error: --interval must be at least 1 second\n"},
      {{"--wait", "10", "--poll", "10"}, "Error: --wait and --poll cannot be used together\n"},
  };
  svc.Clear();
  for (const auto& c : refusals) {
    std::vector<std::string> args{"query_task", "--task-id", "5", "--type", "download"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(svc.Requests().empty());

  // A refusal of the service ends the wait at once, as an error.
  svc.On("GET", "/api/quarvine/image", Reply::Envelope("", 404, "image not found"));
  r = run({"query_task", "--task-id", "5", "--type", "image", "--wait", "30"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: image not found\n");
  EXPECT_TRUE(clock.sleeps.empty());
}

// Signed 64-bit nanoseconds end at about 9223372036.85 s, so 9223372037 is the first whole second
// that no longer fits. An overflow could turn such a budget negative and end the wait after one
// check. In the last case the task would finish only at check 50, so the 3 s budget must end it
// after checks at 0 and 3 s.
TEST_F(TasksTest, WaitKeepsHugeBudgetsAndIntervals) {
  struct Case {
    std::vector<std::string> flags;
    int doneAt;  // the check that first answers "completed"
    int status;
    size_t checks;
    std::vector<std::chrono::milliseconds> sleeps;
  } cases[] = {
      // Seconds beyond what the clock holds in nanoseconds: still a budget, not one check.
      {{"--wait", "9223372037"}, 3, 0, 3, {5s, 5s}},
      {{"--wait", "9223372036854775807", "--interval", "1"}, 2, 0, 2, {1s}},
      // An interval beyond the clock: one pause to the deadline, not a busy loop.
      {{"--wait", "3", "--interval", "9223372036854775807"}, 50, kTimedOut, 2, {3s}},
  };
  for (const auto& c : cases) {
    auto asked = std::make_shared<int>(0);
    svc.OnHandler("GET", "/api/quarvine/task", [asked, c](const Recorded&) {
      return Reply::Envelope(++*asked < c.doneAt ? R"({"status":"processing"})" : R"({"status":"completed"})");
    });
    svc.Clear();
    clock.sleeps.clear();
    std::vector<std::string> args{"query_task", "--task-id", "6", "--type", "product"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    // Labelled with the --wait value, which differs in each case.
    EXPECT_EQ(r.status, c.status) << c.flags[1] << ": " << r.err;
    EXPECT_EQ(svc.Requests().size(), c.checks) << c.flags[1];
    EXPECT_EQ(clock.sleeps, c.sleeps) << c.flags[1];
  }
}

// A busy service or a broken reply must not end a wait that still has time. Each such failure
// prints one "will retry" line and costs one interval, and the wait goes on as if the task were
// still running.
TEST_F(TasksTest, WaitRetriesABusyServiceWithinItsBudget) {
  Reply tooMany = Reply::Envelope("", 429, "too many requests");
  tooMany.status = 429;
  Reply unavailable = Reply::Envelope("", 503, "service unavailable");
  unavailable.status = 503;
  Reply cut = Reply::Envelope(R"({"status":"processing"})");
  // Announces ten bytes more than are sent, so the client fails while reading the body.
  cut.contentLength = static_cast<long long>(cut.body.size()) + 10;
  svc.On("GET", "/api/quarvine/task", tooMany);
  svc.On("GET", "/api/quarvine/task", unavailable);
  svc.On("GET", "/api/quarvine/task", cut);
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"completed","taskId":6})"));
  auto r = run({"query_task", "--task-id", "6", "--type", "product", "--wait", "60", "--interval", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"status\": \"completed\",\n  \"taskId\": 6\n}\n");
  // rfind with position 0 tests for a prefix. The reason behind the last colon is left open, as
  // its wording is not fixed here.
  EXPECT_EQ(r.err.rfind("query failed (will retry): too many requests\n"
                        "query failed (will retry): service unavailable\n"
                        "query failed (will retry): failed to read response: ", 0),
            0u)
      << r.err;
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{2s, 2s, 2s}));

  // The budget still ends the wait; the last refusal is the error when nothing was answered.
  svc.On("GET", "/api/quarvine/image", tooMany);
  // Checks fall at 0, 2 and 3 s, the last at the shortened deadline, which gives three retry
  // lines. With no answer to print, the exit status is 1 and not kTimedOut.
  r = run({"query_task", "--task-id", "6", "--type", "image", "--wait", "3", "--interval", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "query failed (will retry): too many requests\n"
            "query failed (will retry): too many requests\n"
            "query failed (will retry): too many requests\n"
            "Error: too many requests\n");

  // Retry-After is honoured: the next check waits that long, and a wait past the budget is not
  // taken (the last refusal is the error).
  Reply later = tooMany;
  // Seven seconds is longer than the 2 s interval, and so replaces it, but fits a budget of 60. In
  // the run with --wait 5 it does not fit, so the command gives up after one request without
  // pausing.
  later.headers.emplace_back("Retry-After", "7");
  auto asked = std::make_shared<int>(0);
  svc.OnHandler("GET", "/api/quarvine/task", [asked, later](const Recorded&) {
    return ++*asked == 1 ? later : Reply::Envelope(R"({"status":"completed","taskId":6})");
  });
  clock.sleeps.clear();
  r = run({"query_task", "--task-id", "6", "--type", "product", "--wait", "60", "--interval", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{7s}));
  svc.OnHandler("GET", "/api/quarvine/image", [later](const Recorded&) { return later; });
  svc.Clear();
  clock.sleeps.clear();
  r = run({"query_task", "--task-id", "6", "--type", "image", "--wait", "5", "--interval", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "query failed (will retry): too many requests\nError: too many requests\n");
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(svc.Requests().size(), 1u);

  // Without --wait a refusal fails at once, as before.
  svc.Clear();
  // The image route still answers 429 here, but without --wait there is no retry line, only the
  // error.
  r = run({"query_task", "--task-id", "6", "--type", "image"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: too many requests\n");
  EXPECT_EQ(svc.Requests().size(), 1u);
}

// With JSON errors a program reads standard error: the retry and the resume line are objects.
TEST_F(TasksTest, WaitLinesOnStderrAreJSONObjectsWithJSONErrors) {
  Reply tooMany = Reply::Envelope("", 429, "too many requests");
  tooMany.status = 429;
  // The refusal at 0 s leads to the retry notice, and the "processing" answer at the 2 s deadline
  // to the resume notice. Each is one object on its own line, so a reader can parse standard error
  // line by line.
  svc.On("GET", "/api/quarvine/task", tooMany);
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"processing","taskId":9})"));
  auto r = run({"query_task", "--task-id", "9", "--type", "replicate", "--wait", "2", "--interval", "2"},
               {{"VIDRUNE_ERROR_FORMAT", "json"}});
  EXPECT_EQ(r.status, kTimedOut);
  EXPECT_EQ(r.out, "{\n  \"status\": \"processing\",\n  \"taskId\": 9\n}\n");
  EXPECT_EQ(r.err,
            R"({"kind":"notice","message":"query failed (will retry): too many requests","retryable":true,)"
            R"("taskId":9})"
            "\n"
            R"({"command":"vidrune query_task --task-id 9 --type replicate --wait 2","kind":"notice",)"
            R"("message":"Task 9 still processing after 2s. Resume with: vidrune query_task --task-id 9 --type )"
            R"(replicate --wait 2","status":"processing","taskId":9})"
            "\n");
}

// The reply is held back for 60 s while --wait 0 leaves no budget, so the request may take only
// poll::kRequestGrace. This is measured on the real clock, so the test itself lasts about that
// long.
TEST_F(TasksTest, WaitGivesAnUnansweredRequestOnlyTheTimeLeft) {
  Reply never = Reply::Envelope(R"({"status":"processing"})");
  never.delay = 60s;
  svc.Offer("GET", "/api/quarvine/task", never);
  const auto start = std::chrono::steady_clock::now();
  auto r = run({"query_task", "--task-id", "6", "--type", "product", "--wait", "0"});
  const auto took = std::chrono::steady_clock::now() - start;
  // Leaves 100 ms for timer inaccuracy below and 5 s for a slow machine above, still far from
  // showing an exact limit.
  EXPECT_GE(took, poll::kRequestGrace - 100ms);
  EXPECT_LT(took, poll::kRequestGrace + 5s);
  // Nothing was ever answered, so this is a plain error and not a timeout with a last state.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: request failed: "), std::string::npos) << r.err;
}

// The waiting flags work but are kept out of the help text. The names are searched for in the
// whole output, so mentioning one in the description of another flag would fail as well.
TEST_F(TasksTest, QueryHelpHidesPoll) {
  auto r = run({"query_task", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* hidden : {"--poll", "--wait", "--interval"}) EXPECT_EQ(r.out.find(hidden), std::string::npos);
  EXPECT_NE(r.out.find("Query the status of a task by ID.\n\nSupported task types (--type):\n"), std::string::npos);
  EXPECT_NE(r.out.find("--task-id int "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Task ID (omit to use latest local task)\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vidrune::testing
