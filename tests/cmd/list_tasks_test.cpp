/*
 * Runs list_tasks as a whole command and compares its output exactly, for its two sources. With
 * --local it prints the task cache under the temporary home, with ages measured on a clock the
 * test moves by hand, and makes no request. Otherwise it asks the fake service for a page, prints
 * it as JSON or a table, and copies the statuses it finds into tasks already cached. Cached
 * records must be in place, and the clock moved, before the run, because both decide what is
 * printed.
 */
#include <gtest/gtest.h>

#include <string>

#include "cmd/tasks_fixture.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(TasksTest, LocalListingReadsTheCacheWithoutTheServiceOrAKey) {
  seed(1, "image", "completed");
  // The clock moves between seeds to space the ages: task 1 ends up 3h 2m old, task 2 is 120
  // seconds old and task 3 is 30. The table shows just the largest unit, so these read 3h, 2m and
  // 30s.
  clock.now += 3h;
  seed(2, "replicate", "processing");
  clock.now += 90s;
  seed(3, "product", "pending");
  clock.now += 30s;
  // Options are set by hand here so that the environment holds the service address and no key.
  // Home and clock are passed by pointer, so the run sees the seeded cache and the moved time.
  RunOptions o;
  o.home = &home;
  o.clock = &clock;
  o.env = {{"VIDRUNE_BASE_URL", svc.URL()}};  // no key: nothing may need one

  auto r = vidrune::testing::Run({"list_tasks", "--local", "--pretty"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  // Newest first, the reverse of the order in which they were seeded.
  EXPECT_EQ(r.out,
            "+----+-----------+------------+-----+---------------+\n"
            "| ID | TYPE      | STATUS     | AGE | COMMAND       |\n"
            "+----+-----------+------------+-----+---------------+\n"
            "| 3  | product   | pending    | 30s | product_video |\n"
            "| 2  | replicate | processing | 2m  | replicate     |\n"
            "| 1  | image     | completed  | 3h  | image         |\n"
            "+----+-----------+------------+-----+---------------+\n");

  // The match is a task whose status is "processing", so --pending means unfinished and not
  // literally "pending".
  r = vidrune::testing::Run({"list_tasks", "--local", "--pending", "--type", "replicate"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list.size(), 1u);
  // createdAt is the start time plus three hours, with its nanoseconds kept. Parsing both sides
  // makes key order irrelevant.
  EXPECT_EQ(list[0], nlohmann::json::parse(R"({"taskId":2,"type":"replicate","status":"processing",
      "command":"replicate","createdAt":"2026-01-02T06:04:05.123456789Z","ageSeconds":120,
      "resume":"vidrune query_task --task-id 2 --type replicate"})"));

  r = vidrune::testing::Run({"list_tasks", "--local", "--type", "breakdown"}, o);
  EXPECT_EQ(r.out, "[]\n");
  r = vidrune::testing::Run({"list_tasks", "--local", "--type", "breakdown", "--pretty"}, o);
  EXPECT_EQ(r.out, "No local tasks.\n");
  // Covers all the --local runs so far, since nothing has cleared the record.
  EXPECT_TRUE(svc.Requests().empty());

  r = vidrune::testing::Run({"list_tasks", "--local", "--type", "video"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --type invalid: video. Allowed: replicate | product | breakdown | download | image\n");
  r = run({"list_tasks", "--type", "replicate", "--pending"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --pending needs --local (the service's list filters with --status)\n");
}

TEST_F(TasksTest, LocalListingQuotesTheResumeCommandAndKeepsCellsOnOneLine) {
  home.Write(".vidrune/tasks.json",
             R"([{"taskId":1,"type":"x; rm -rf ~ #","command":"replicate","status":"processing\nstill",)"
             R"("createdAt":"2026-01-02T03:04:05Z"},)"
             R"({"taskId":2,"type":"it's","command":"image\t\u001b[2J","status":"pending","createdAt":"2026-01-02T03:04:05Z"},)"
             R"({"taskId":3,"type":"image","command":"image","status":"completed","createdAt":"2026-01-02T03:04:05Z"}])");
  auto r = run({"list_tasks", "--local"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["resume"], "vidrune query_task --task-id 1 --type 'x; rm -rf ~ #'");
  // A single quote can't be escaped inside single quotes in a shell, so the text closes the quote,
  // adds an escaped one and opens it again: 'it'\''s'. Plain words such as image stay unquoted.
  EXPECT_EQ(list[1]["resume"], "vidrune query_task --task-id 2 --type 'it'\\''s'");
  EXPECT_EQ(list[2]["resume"], "vidrune query_task --task-id 3 --type image");
  EXPECT_EQ(list[0]["status"], "processing\nstill");  // JSON keeps the text as it is

  r = run({"list_tasks", "--local", "--pretty"});
  EXPECT_EQ(r.out,
            "+----+---------------+-----------------------+-----+----------------------+\n"
            "| ID | TYPE          | STATUS                | AGE | COMMAND              |\n"
            "+----+---------------+-----------------------+-----+----------------------+\n"
            "| 1  | x; rm -rf ~ # | processing\\u000astill | 0s  | replicate            |\n"
            "| 2  | it's          | pending               | 0s  | image\\u0009\\u001b[2J |\n"
            "| 3  | image         | completed             | 0s  | image                |\n"
            "+----+---------------+-----------------------+-----+----------------------+\n");
}

TEST_F(TasksTest, LocalListingReadsNoMoreRecordsThanTheCacheKeeps) {
  std::string file = "[";
  // Sixty records are ten more than the listing may return.
  for (int id = 1; id <= 60; ++id) {
    file += (id > 1 ? "," : "") + std::string(R"({"taskId":)") + std::to_string(id) +
            R"(,"type":"image","command":"image","status":"processing","createdAt":"2026-01-02T03:04:05Z"})";
  }
  home.Write(".vidrune/tasks.json", file + "]");
  auto r = run({"list_tasks", "--local"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list.size(), taskstore::kMaxRecords);
  EXPECT_EQ(list.front()["taskId"], 1);
  // The first fifty in file order are kept and 51 to 60 are left out. This number is written out,
  // so it has to follow a change of kMaxRecords.
  EXPECT_EQ(list.back()["taskId"], 50);
}

TEST_F(TasksTest, ListChecksTheTypeBeforeAnyRequest) {
  auto r = run({"list_tasks"});
  EXPECT_EQ(r.err, "Error: --type is required (replicate | product | breakdown | download)\n");
  // The image type is accepted with --local but not here; the two sources have separate lists of
  // allowed types.
  r = run({"list_tasks", "--type", "image"});
  EXPECT_EQ(r.err, "Error: --type invalid: image. Allowed: replicate | product | breakdown | download\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(svc.Requests().empty());
}

TEST_F(TasksTest, ListSendsTheFlagsAsTyped) {
  svc.On("GET", "/api/quarvine/list_tasks", Reply::Envelope(R"({"tasks":[]})"));
  run({"list_tasks", "--type", "product"});
  // The defaults for limit and page are sent unasked, and the parameters come out in alphabetical
  // order.
  EXPECT_EQ(svc.Last().rawQuery, "limit=20&page=1&type=product");
  run({"list_tasks", "--type", "download", "--status", "failed", "--limit", "x", "--page", ""});
  // Limit "x" is passed on unchecked, while an empty --page removes the parameter instead of
  // bringing back its default of 1.
  EXPECT_EQ(svc.Last().rawQuery, "limit=x&status=failed&type=download");
}

// The value of --local decides, not whether it was typed: --local=false is the service's list.
TEST_F(TasksTest, LocalFalseListsFromTheService) {
  svc.On("GET", "/api/quarvine/list_tasks", Reply::Envelope(R"({"tasks":[]})"));
  auto r = run({"list_tasks", "--local=false", "--type", "replicate"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"tasks\": []\n}\n");
  EXPECT_EQ(svc.Last().rawQuery, "limit=20&page=1&type=replicate");
}

// --active keeps the tasks that have not ended, from the service's page as from the cache.
TEST_F(TasksTest, ActiveLeavesOutWhatHasEnded) {
  svc.On("GET", "/api/quarvine/list_tasks",
         Reply::Envelope(R"({"tasks":[{"taskId":1,"status":"completed"},{"taskId":2,"status":"processing"},)"
                         R"({"taskId":3,"status":"cancelled"}],"total":3})"));
  auto r = run({"list_tasks", "--type", "breakdown", "--active", "--compact"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The filter touches the tasks array alone, so total is still the service's 3 although one task
  // is left.
  EXPECT_EQ(r.out, R"({"tasks":[{"status":"processing","taskId":2}],"total":3})"
                   "\n");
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
  // Missing fields have their own fallbacks: 0s for duration, "-" for absent or null credits, 0
  // for videos and blank for the rest. The date is the first ten characters, so the short "2026"
  // stays whole. The page count rounds up: 41 tasks at 20 a page make 3.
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
  const std::string forty = "https://www.tiktok.com/@a/video/12345678";  // 40 bytes
  // The length matters: 40 bytes is the longest link shown in full. The second task's link has one
  // more digit, so it is cut to 37 characters plus "...".
  ASSERT_EQ(forty.size(), 40u);
  // A limit of 0 must not be divided by; the footer then reads "Page 2/0". The second date is cut
  // from the text as written, as converting +08:00 to UTC would give 2026-01-01.
  svc.On("GET", "/api/quarvine/list_tasks",
         Reply::Envelope(R"({"tasks":[{"taskId":1,"status":"completed","source":"tiktok","costCredits":10,"originalUrl":")" +
                         forty + R"("},{"taskId":2,"source":"douyin","originalUrl":")" + forty +
                         R"(9","createdAt":"2026-01-02T03:04:05+08:00"}],"pagination":{"page":2,"limit":0,"total":7}})"));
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
  // The reply's data and the exact --pretty output. A string id, a fractional duration, a list as
  // pagination or an object as tasks doesn't fit the table, so the data is printed raw on one line
  // with its keys in the order received.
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
  svc.On("GET", "/api/quarvine/list_tasks", Reply::Envelope(R"({"tasks":[{"taskId":1,"status":"completed"},{"taskId":99,"status":"failed"}]})"));
  // Listing has a side effect: statuses on the page are written to cached tasks with the same id.
  run({"list_tasks", "--type", "replicate"});
  Context ctx;
  ctx.env["HOME"] = home.str();
  std::string file = tasksFile();
  // Task 99 is on the page but not in the cache, and a listing must not add it.
  EXPECT_EQ(file.find("99"), std::string::npos);
  auto tasks = taskstore::load(ctx);
  ASSERT_EQ(tasks.size(), 2u);
  // Loading gives the newest first, so index 0 is task 2, which the page didn't mention and which
  // keeps its status.
  EXPECT_EQ(tasks[0].TaskID, 2);
  EXPECT_EQ(tasks[0].Status, "processing");
  EXPECT_EQ(tasks[1].Status, "completed");

  // A page that can't be read as a task list leaves the cache alone.
  answer("/api/quarvine/list_tasks", R"({"tasks":[{"taskId":2,"status":5}]})");
  run({"list_tasks", "--type", "replicate"});
  EXPECT_EQ(tasksFile(), file);
  // Shows that the first listing did change the file, so the equality above isn't met by a cache
  // that is simply not written.
  EXPECT_NE(before, file);
}

TEST_F(TasksTest, ListInJSONModePrintsTheData) {
  svc.On("GET", "/api/quarvine/list_tasks", Reply::Envelope(R"({"tasks":[],"pagination":{"total":0}})"));
  auto r = run({"list_tasks", "--type", "breakdown"});
  // Without --pretty an empty page is still printed as data, not as "No tasks found.", and its
  // keys are sorted.
  EXPECT_EQ(r.out, "{\n  \"pagination\": {\n    \"total\": 0\n  },\n  \"tasks\": []\n}\n");
}

}  // namespace
}  // namespace vidrune::testing
