// query_task, list_tasks and the display text of loose JSON values.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/command_fixture.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::testing {
namespace {

using namespace std::chrono_literals;

// Exit statuses of the --wait runs below: kFailed when the task itself ends as failed, kTimedOut
// when the time runs out first. A refused flag or request exits with 1 instead.
constexpr int kFailed = cmd::kExitTaskFailed;
constexpr int kTimedOut = cmd::kExitWaitTimedOut;

class TasksTest : public CommandTest {
 protected:
  // Seeds the cache through a run of its own, so the file is exactly what the program writes.
  void seed(int64_t id, const std::string& type, const std::string& status) {
    // Uses the fixture's home and clock, so the program under test finds the entry in its own
    // cache and its age can be worked out from the same clock.
    Context ctx;
    ctx.env["HOME"] = home.str();
    ctx.now = [this] { return clock.now; };
    // The cache keeps the command name beside the type. For product tasks the two differ, and the
    // command column of list_tasks shows the stored name.
    taskstore::Add(ctx, id, type, type == "product" ? "product_video" : type, status, clock.now, {});
  }
  // Every request to the path gets this data from now on (replacing what was scripted).
  void answer(const std::string& path, const std::string& data) {
    // The data is captured by value because the handler is called after this function has
    // returned, when a reference to the argument could already be dangling.
    svc.OnHandler("GET", path, [data](const Recorded&) { return Reply::Envelope(data); });
  }
  // The raw text of the cache, so tests can check its exact layout and also that a command left it
  // untouched.
  std::string tasksFile() const { return home.Read(".vidrune/tasks.json"); }
};

// ---- query_task ------------------------------------------------------------------------------

TEST_F(TasksTest, QueryWithoutIdOrTypeFailsBeforeAnyRequest) {
  // The cache is empty here. Without --task-id the command needs a cached task even if a type is
  // given; with --task-id the type must be typed, as there is no entry to take it from. Types are
  // matched by case, so Image is refused.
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

TEST_F(TasksTest, QueryResumesTheLatestTaskAndRecordsItsStatus) {
  // Two entries, so the test shows that the one added last is resumed and not the first.
  seed(41, "product", "processing");
  seed(42, "replicate", "processing");
  svc.On("GET", "/api/quarvine/task",
         Reply::Envelope(R"({"status":"enhancing","taskId":42,"projectUrl":"https://p/42","videos":[)"
                         R"({"videoUrl":"https://v/0.mp4","status":"enhancing","enhanceStatus":"processing"},)"
                         R"("skipped",{"videoUrl":1500000,"status":null},{}]})"));
  auto r = run({"query_task", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The number in brackets is the position in the reply, not a running count: the string at
  // position 1 is no object and gets no line, so the next is [2]. A null status is left out, a
  // numeric link is shown in the loose text form that ToString checks below, and an empty object
  // still gets its line.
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
  // The cached entry went from processing to enhancing and kept its command, so later runs start
  // from the status the service last gave.
  EXPECT_NE(tasksFile().find("\"taskId\": 42,\n    \"type\": \"replicate\",\n    \"command\": \"replicate\",\n"
                             "    \"status\": \"enhancing\""),
            std::string::npos)
      << tasksFile();
}

TEST_F(TasksTest, QueryGivenTypeCombinesWithTheLatestId) {
  // The cached type is replicate, but the typed one wins; the id and the old status in the first
  // line still come from the cache.
  seed(42, "replicate", "processing");
  svc.On("GET", "/api/quarvine/image", Reply::Envelope(R"({"status":"failed","imageUrl":"","errorMessage":"nsfw"})"));
  auto r = run({"query_task", "--type", "image", "--pretty"});
  EXPECT_EQ(r.out,
            "Resuming latest task: id=42 type=image status=processing\n"
            "Task 42  type=image  status=failed\n"
            "Error: nsfw\n");
  // Images have a route of their own, which takes `id` alone instead of taskId and type.
  EXPECT_EQ(svc.Last().rawQuery, "id=42");
}

TEST_F(TasksTest, QueryInJSONModePrintsOnlyTheData) {
  seed(7, "breakdown", "processing");
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"completed","result":{"b":1,"a":"x<y"}})"));
  // The line about resuming is missing in this mode, so stdout holds nothing but one JSON
  // document.
  auto r = run({"query_task"});
  EXPECT_EQ(r.out, "{\n  \"result\": {\n    \"a\": \"x<y\",\n    \"b\": 1\n  },\n  \"status\": \"completed\"\n}\n");
  // The cache is updated in JSON mode as well.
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

TEST_F(TasksTest, QueryRendererFallsBackAndShowsLinks) {
  // Links are shown only when they are non-empty strings: an empty download and a numeric
  // projectUrl give no line, and a null result leaves out its heading. Null data is treated as an
  // object without members, which leaves the status blank. An array can't be shown as a task at
  // all and is printed raw.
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
    // Only the image type is asked for on its own route; the others share the task route.
    answer(c.type == "image" ? "/api/quarvine/image" : "/api/quarvine/task", c.data);
    auto r = run({"query_task", "--task-id", "3", "--type", c.type, "--pretty"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.want) << c.data;
  }
}

TEST_F(TasksTest, QueryPassesRequestErrorsThrough) {
  // The refusal is in the envelope's code and message, and the message alone becomes the error
  // text.
  svc.On("GET", "/api/quarvine/task", Reply::Envelope("", 404, "task not found"));
  auto r = run({"query_task", "--task-id", "3", "--type", "product"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: task not found\n");
}

TEST_F(TasksTest, QueryWithPollWaitsBeforeItsOwnFirstRequest) {
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"completed","taskId":5,"download":"https://d/5"})"));
  // The fixture's clock starts at 03:04:05 and moves on by the 15 s the command sleeps, which
  // gives the 03:04:20 in the output. No real time passes.
  auto r = run({"query_task", "--task-id", "5", "--type", "download", "--poll", "60", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Polling task 5 (type=download) every 15s...\n"
            "[03:04:20] Task 5: completed\n"
            "\n"
            "Task 5 finished with status: completed\n"
            "Download URL: https://d/5\n");
  EXPECT_EQ(svc.Requests().size(), 2u);
  // A single sleep, although the task was already complete: polling waits one interval before its
  // first check, whereas --wait below checks at once.
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>{15s});
}

TEST_F(TasksTest, WaitEndsWithTheTaskAndSaysHowInItsExitStatus) {
  struct Case {
    std::string last;  // the status the task ends with
    int status;
  } cases[] = {{"completed", 0}, {"failed", kFailed}};
  for (const auto& c : cases) {
    seed(8, "image", "processing");
    // The counter is shared through a pointer, so copies of the handler still count together, and
    // each case starts with a new one at 0.
    auto asked = std::make_shared<int>(0);
    svc.OnHandler("GET", "/api/quarvine/image", [asked, c](const Recorded&) {
      // The first two answers are processing and the third is final, so a run takes three requests
      // with two sleeps of 2 s between them.
      return ++*asked < 3 ? Reply::Envelope(R"({"status":"processing"})")
                          : Reply::Envelope(R"({"status":")" + c.last + R"(","imageUrl":"https://i/8.png"})");
    });
    clock.sleeps.clear();
    // Forgets the requests recorded so far but keeps the handler set just above, so the count of 3
    // below belongs to this case alone.
    svc.Clear();
    auto r = run({"query_task", "--wait", "60", "--interval", "2"});
    // A failed task is still an answer: its data goes to stdout and stderr stays empty, and only
    // the exit status tells it from a completed one.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, "");
    // Only the final answer prints; the first check is immediate.
    EXPECT_EQ(r.out, "{\n  \"imageUrl\": \"https://i/8.png\",\n  \"status\": \"" + c.last + "\"\n}\n");
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{2s, 2s}));
    EXPECT_EQ(svc.Requests().size(), 3u);
    EXPECT_EQ(svc.Last().query.find("id")->second, "8");
    EXPECT_NE(tasksFile().find("\"status\": \"" + c.last + "\""), std::string::npos) << tasksFile();
  }
}

TEST_F(TasksTest, WaitThatRunsOutPrintsTheLastStateAndTheResumeCommand) {
  answer("/api/quarvine/task", R"({"status":"processing","taskId":9})");
  // 12 s with the default 5 s interval: checks at 0, 5, 10 and the deadline 12.
  auto r = run({"query_task", "--task-id", "9", "--type", "replicate", "--wait", "12"});
  EXPECT_EQ(r.status, kTimedOut);
  EXPECT_EQ(r.out, "{\n  \"status\": \"processing\",\n  \"taskId\": 9\n}\n");
  // The hint goes to stderr, so stdout stays valid JSON. It repeats the id, type and wait time,
  // ready to be run as it is.
  EXPECT_EQ(r.err,
            "Task 9 still processing after 12s. Resume with: vidrune query_task --task-id 9 --type replicate --wait 12\n");
  // The last sleep is cut from 5 s to the 2 s left of the 12, so the final check falls on the
  // deadline and not after it.
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{5s, 5s, 2s}));
  EXPECT_EQ(svc.Requests().size(), 4u);

  // --wait 0 is one check; pretty mode shows the usual lines.
  svc.Clear();
  // The single check finds the task unfinished, so even a zero wait ends as timed out.
  r = run({"query_task", "--task-id", "9", "--type", "replicate", "--wait", "0", "--pretty"});
  EXPECT_EQ(r.status, kTimedOut);
  EXPECT_EQ(r.out, "Task 9  type=replicate  status=processing\n");
  EXPECT_EQ(svc.Requests().size(), 1u);
}

TEST_F(TasksTest, WaitPrettyFinishedLinesAndRefusals) {
  answer("/api/quarvine/task", R"({"status":"completed","taskId":5,"download":"https://d/5"})");
  // The first check already finds the task completed, so there is no sleep and no progress line
  // before the result.
  auto r = run({"query_task", "--task-id", "5", "--type", "download", "--wait", "30", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nTask 5 finished with status: completed\nDownload URL: https://d/5\n");
  EXPECT_TRUE(clock.sleeps.empty());

  // Zero is a valid wait, as the test above shows, so -1 is the first value refused; the interval
  // has to be at least 1.
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  } refusals[] = {
      {{"--wait", "-1"}, "Error: --wait must be 0 or more seconds\n"},
      {{"--wait", "10", "--interval", "0"}, "Error: --interval must be at least 1 second\n"},
      {{"--wait", "10", "--poll", "10"}, "Error: --wait and --poll cannot be used together\n"},
  };
  // The run above left a request behind; without this the check that the refusals send nothing
  // would fail.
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

TEST_F(TasksTest, QueryHelpHidesPoll) {
  auto r = run({"query_task", "--help"});
  EXPECT_EQ(r.status, 0);
  // These flags work, as the tests above show, but the help does not list them.
  for (const char* hidden : {"--poll", "--wait", "--interval"}) EXPECT_EQ(r.out.find(hidden), std::string::npos);
  EXPECT_NE(r.out.find("Query the status of a task by ID.\n\nSupported task types (--type):\n"), std::string::npos);
  EXPECT_NE(r.out.find("--task-id int "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Task ID (omit to use latest local task)\n"), std::string::npos) << r.out;
}

// ---- list_tasks ------------------------------------------------------------------------------

TEST_F(TasksTest, LocalListingReadsTheCacheWithoutTheServiceOrAKey) {
  // The clock moves between the entries: at the end task 3 is 30 s old, task 2 is 90 + 30 = 120 s,
  // and task 1 is three hours and two minutes. The table shows the largest whole unit, so these
  // read 30s, 2m and 3h, newest first.
  seed(1, "image", "completed");
  clock.now += 3h;
  seed(2, "replicate", "processing");
  clock.now += 90s;
  seed(3, "product", "pending");
  clock.now += 30s;
  RunOptions o;
  o.home = &home;
  o.clock = &clock;
  o.env = {{"VIDRUNE_BASE_URL", svc.URL()}};  // no key: nothing may need one

  auto r = vidrune::testing::Run({"list_tasks", "--local", "--pretty"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "+----+-----------+------------+-----+---------------+\n"
            "| ID | TYPE      | STATUS     | AGE | COMMAND       |\n"
            "+----+-----------+------------+-----+---------------+\n"
            "| 3  | product   | pending    | 30s | product_video |\n"
            "| 2  | replicate | processing | 2m  | replicate     |\n"
            "| 1  | image     | completed  | 3h  | image         |\n"
            "+----+-----------+------------+-----+---------------+\n");

  r = vidrune::testing::Run({"list_tasks", "--local", "--pending", "--type", "replicate"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list.size(), 1u);
  // Parsed values are compared, so the order of keys plays no part. The creation time is the
  // clock's start, 03:04:05, plus the three hours, and the age is given in seconds where the table
  // has 2m.
  EXPECT_EQ(list[0], nlohmann::json::parse(R"({"taskId":2,"type":"replicate","status":"processing",
      "command":"replicate","createdAt":"2026-01-02T06:04:05.123456789Z","ageSeconds":120,
      "resume":"vidrune query_task --task-id 2 --type replicate"})"));

  // An empty selection is still a valid JSON list; only the pretty mode puts it in words.
  r = vidrune::testing::Run({"list_tasks", "--local", "--type", "breakdown"}, o);
  EXPECT_EQ(r.out, "[]\n");
  r = vidrune::testing::Run({"list_tasks", "--local", "--type", "breakdown", "--pretty"}, o);
  EXPECT_EQ(r.out, "No local tasks.\n");
  EXPECT_TRUE(svc.Requests().empty());

  r = vidrune::testing::Run({"list_tasks", "--local", "--type", "video"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --type invalid: video. Allowed: replicate | product | breakdown | download | image\n");
  // Run with the fixture's own settings: --pending works on the cache, so without --local it is
  // refused instead of being ignored.
  r = run({"list_tasks", "--type", "replicate", "--pending"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --pending needs --local (the service's list filters with --status)\n");
}

TEST_F(TasksTest, ListChecksTheTypeBeforeAnyRequest) {
  // The allowed types here lack image, which query_task and the local listing accept.
  auto r = run({"list_tasks"});
  EXPECT_EQ(r.err, "Error: --type is required (replicate | product | breakdown | download)\n");
  r = run({"list_tasks", "--type", "image"});
  EXPECT_EQ(r.err, "Error: --type invalid: image. Allowed: replicate | product | breakdown | download\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(svc.Requests().empty());
}

TEST_F(TasksTest, ListSendsTheFlagsAsTyped) {
  svc.On("GET", "/api/quarvine/list_tasks", Reply::Envelope(R"({"tasks":[]})"));
  // Limit and page are sent even when not typed, with the defaults 20 and 1.
  run({"list_tasks", "--type", "product"});
  EXPECT_EQ(svc.Last().rawQuery, "limit=20&page=1&type=product");
  // Values are not checked on this side: a limit of x goes out as it is. An empty page drops the
  // parameter instead of restoring its default.
  run({"list_tasks", "--type", "download", "--status", "failed", "--limit", "x", "--page", ""});
  EXPECT_EQ(svc.Last().rawQuery, "limit=x&status=failed&type=download");
}

TEST_F(TasksTest, ListProjectTable) {
  svc.On("GET", "/api/quarvine/list_tasks",
         Reply::Envelope(R"({"tasks":[)"
                         R"({"taskId":101,"status":"completed","generationMode":"replicate","model":"seedance2",)"
                         R"("duration":8,"costCredits":338,"createdAt":"2026-01-02T03:04:05Z","videos":[{},{}]},)"
                         R"({"taskId":102,"status":"processing","model":"veo3.1fast","costCredits":null,"createdAt":"2026"},)"
                         R"({"taskId":103,"status":"failed"}],)"
                         R"("pagination":{"page":1,"limit":20,"total":41}})"));
  auto r = run({"list_tasks", "--type", "replicate", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "+-----+------------+-----------+------------+----------+---------+--------+------------+\n"
            "| ID  | Status     | Mode      | Model      | Duration | Credits | Videos | Created    |\n"
            "+-----+------------+-----------+------------+----------+---------+--------+------------+\n"
            "| 101 | completed  | replicate | seedance2  | 8s       | 338     | 2      | 2026-01-02 |\n"
            "| 102 | processing |           | veo3.1fast | 0s       | -       | 0      | 2026       |\n"
            "| 103 | failed     |           |            | 0s       | -       | 0      |            |\n"
            "+-----+------------+-----------+------------+----------+---------+--------+------------+\n"
            "Page 1/3  (total 41)\n");
}

TEST_F(TasksTest, ListSourceTableTrimsLongLinks) {
  // Exactly the longest link shown in full. The second task's link has one more character, so it
  // is cut to 37 and given three dots, which makes 40 again.
  const std::string forty = "https://www.tiktok.com/@a/video/12345678";  // 40 bytes
  ASSERT_EQ(forty.size(), 40u);
  svc.On("GET", "/api/quarvine/list_tasks",
         Reply::Envelope(R"({"tasks":[{"taskId":1,"status":"completed","source":"tiktok","costCredits":10,"originalUrl":")" +
                         forty + R"("},{"taskId":2,"source":"douyin","originalUrl":")" + forty +
                         R"(9","createdAt":"2026-01-02T03:04:05+08:00"}],"pagination":{"page":2,"limit":0,"total":7}})"));
  // Both types share this table. The date is taken from the text without converting the +08:00
  // offset, so it stays 2026-01-02 although the moment falls on the day before in UTC. A limit of
  // 0 is shown as 0 pages.
  for (const char* type : {"breakdown", "download"}) {
    auto r = run({"list_tasks", "--type", type, "--pretty"});
    EXPECT_EQ(r.out,
              "+----+-----------+--------+---------+------------------------------------------+------------+\n"
              "| ID | Status    | Source | Credits | URL                                      | Created    |\n"
              "+----+-----------+--------+---------+------------------------------------------+------------+\n"
              "| 1  | completed | tiktok | 10      | https://www.tiktok.com/@a/video/12345678 |            |\n"
              "| 2  |           | douyin | -       | https://www.tiktok.com/@a/video/12345... | 2026-01-02 |\n"
              "+----+-----------+--------+---------+------------------------------------------+------------+\n"
              "Page 2/0  (total 7)\n")
        << type;
  }
}

TEST_F(TasksTest, ListOddPagesPrintRawOrNothingFound) {
  // Null data counts as an empty page. A wrong type in any field that is read, such as a text id,
  // a fractional duration or an array as pagination, makes the whole page print raw, in the
  // service's own key order and without failing the command.
  struct Case {
    std::string data, want;
  } cases[] = {
      {R"({"tasks":[],"pagination":{"page":1,"limit":20,"total":0}})", "No tasks found.\n"},
      {"null", "No tasks found.\n"},
      {R"({"tasks":[{"taskId":"1"}]})", "{\"tasks\":[{\"taskId\":\"1\"}]}\n"},
      {R"({"tasks":[{"taskId":1,"duration":1.5}]})", "{\"tasks\":[{\"taskId\":1,\"duration\":1.5}]}\n"},
      {R"({"tasks":[{"taskId":1}],"pagination":[]})", "{\"tasks\":[{\"taskId\":1}],\"pagination\":[]}\n"},
      {R"({"tasks":{}})", "{\"tasks\":{}}\n"},
  };
  for (const auto& c : cases) {
    answer("/api/quarvine/list_tasks", c.data);
    auto r = run({"list_tasks", "--type", "product", "--pretty"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.want) << c.data;
  }
}

TEST_F(TasksTest, ListCopiesStatusesOfKnownTasksOnly) {
  seed(1, "replicate", "processing");
  seed(2, "replicate", "processing");
  const std::string before = tasksFile();
  // Task 1 is in the cache and takes the new status. Task 99 is not and must not be added, since
  // the listing only refreshes what is already recorded.
  svc.On("GET", "/api/quarvine/list_tasks", Reply::Envelope(R"({"tasks":[{"taskId":1,"status":"completed"},{"taskId":99,"status":"failed"}]})"));
  run({"list_tasks", "--type", "replicate"});
  Context ctx;
  ctx.env["HOME"] = home.str();
  std::string file = tasksFile();
  EXPECT_EQ(file.find("99"), std::string::npos);
  auto tasks = taskstore::load(ctx);
  ASSERT_EQ(tasks.size(), 2u);
  // The loaded list has the newest entry first, so task 2, which the page did not mention, is at
  // index 0 and still processing.
  EXPECT_EQ(tasks[0].TaskID, 2);
  EXPECT_EQ(tasks[0].Status, "processing");
  EXPECT_EQ(tasks[1].Status, "completed");

  // A page that can't be read as a task list leaves the cache alone.
  answer("/api/quarvine/list_tasks", R"({"tasks":[{"taskId":2,"status":5}]})");
  // Task 2 is cached, so a readable status would have been copied; the number in its place makes
  // the page unusable as a task list.
  run({"list_tasks", "--type", "replicate"});
  EXPECT_EQ(tasksFile(), file);
  // Shows that the first listing did rewrite the file, so the comparison above is not between two
  // untouched copies.
  EXPECT_NE(before, file);
}

TEST_F(TasksTest, ListInJSONModePrintsTheData) {
  // Even an empty page is printed as data in this mode, with sorted keys, and not as the sentence
  // that --pretty gives.
  svc.On("GET", "/api/quarvine/list_tasks", Reply::Envelope(R"({"tasks":[],"pagination":{"total":0}})"));
  auto r = run({"list_tasks", "--type", "breakdown"});
  EXPECT_EQ(r.out, "{\n  \"pagination\": {\n    \"total\": 0\n  },\n  \"tasks\": []\n}\n");
}

// ---- toString --------------------------------------------------------------------------------

TEST(ToString, DisplayTextOfLooseValues) {
  // Null is empty text on its own but <nil> inside a list. Large and very small numbers switch to
  // an exponent: 1500000 becomes 1.5e+06 while 123456 stays plain. Lists are separated by spaces
  // without quotes, and maps are written with sorted keys, so the same value gives the same text
  // whatever order its members came in.
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"null", ""},
      {"\"text\"", "text"},
      {"1500000", "1.5e+06"},
      {"123456", "123456"},
      {"0.5", "0.5"},
      {"0.00001", "1e-05"},
      {"-2", "-2"},
      {"true", "true"},
      {"[]", "[]"},
      {"[1,\"a b\",null,false]", "[1 a b <nil> false]"},
      {"{\"b\":1,\"a\":[{}]}", "map[a:[map[]] b:1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd::toString(nlohmann::json::parse(c.json)), c.want) << c.json;
}

}  // namespace
}  // namespace vidrune::testing
