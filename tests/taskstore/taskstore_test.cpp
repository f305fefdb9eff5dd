#include "taskstore/taskstore.hpp"
#include "taskstore/task_file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/context.hpp"
#include "platform/error.hpp"
#include "support/harness.hpp"

namespace vidrune::taskstore {
namespace {

using testing::FakeClock;
using testing::TempHome;
using testing::TimeZone;
namespace fs = std::filesystem;

TimePoint At(const std::string& rfc3339) {
  const auto t = Timestamp::Parse(rfc3339);
  if (!t) throw std::runtime_error("bad time in test: " + rfc3339);
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(t->Seconds) +
                                                                   std::chrono::nanoseconds(t->Nanos)));
}

std::string Rec(int64_t id, const std::string& status, const std::string& createdAt) {
  return "{\"taskId\":" + std::to_string(id) + ",\"type\":\"replicate\",\"command\":\"replicate\",\"status\":\"" +
         status + "\",\"createdAt\":\"" + createdAt + "\"}";
}

// A task as the service reports it: only the id and the status count.
Task Seen(int64_t id, const std::string& status) {
  Task t;
  t.TaskID = id;
  t.Status = status;
  return t;
}

std::string List(const std::vector<std::string>& records) {
  std::string out = "[";
  for (size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
  return out + "]";
}

int ModeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

class TaskStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHome(home.str()); }
  void UseHome(const std::string& dir) {
    ctx = Context{};
    ctx.env["HOME"] = dir;
    ctx.now = [this] { return now; };
  }
  std::string File() const { return home.Read(".vidrune/tasks.json"); }
  void WriteFile(const std::string& text) const { home.Write(".vidrune/tasks.json", text); }
  std::vector<int64_t> Ids() const {
    std::vector<int64_t> ids;
    for (const Task& t : load(ctx)) ids.push_back(t.TaskID);
    return ids;
  }

  TimeZone tz{"UTC0"};
  TempHome home;
  Context ctx;
  TimePoint now = FakeClock().now;  // 2026-01-02T03:04:05.123456789Z
};

TEST_F(TaskStoreTest, FileAfterEachOperation) {
  const fs::path base = home.path() / "not" / "yet";  // HOME and its parents are created too
  UseHome(base.string());
  const auto read = [&] {
    std::ifstream f(base / ".vidrune" / "tasks.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };

  EXPECT_EQ(GetLatest(ctx), std::nullopt);
  EXPECT_FALSE(fs::exists(base)) << "reading must not create anything";

  Add(ctx, 7, "replicate", "replicate", "processing", now,
      {{"url", "https://x.test/v?a=1&b=<2>"}, {"model", "m1"}});
  const std::string first =
      "[\n"
      "  {\n"
      "    \"taskId\": 7,\n"
      "    \"type\": \"replicate\",\n"
      "    \"command\": \"replicate\",\n"
      "    \"status\": \"processing\",\n"
      "    \"createdAt\": \"2026-01-02T03:04:05.123456789Z\",\n"
      "    \"args\": {\n"
      "      \"model\": \"m1\",\n"
      "      \"url\": \"https://x.test/v?a=1\\u0026b=\\u003c2\\u003e\"\n"
      "    }\n"
      "  }\n"
      "]";
  EXPECT_EQ(read(), first);
  EXPECT_EQ(ModeOf(base / ".vidrune"), 0700);
  EXPECT_EQ(ModeOf(base / ".vidrune" / "tasks.json"), 0600);
  EXPECT_EQ(ModeOf(base / ".vidrune" / "tasks.json.lock"), 0600);

  Add(ctx, -8, "product", "product_video", "queued", now + std::chrono::milliseconds(500), {});
  const std::string second =
      "[\n"
      "  {\n"
      "    \"taskId\": -8,\n"
      "    \"type\": \"product\",\n"
      "    \"command\": \"product_video\",\n"
      "    \"status\": \"queued\",\n"
      "    \"createdAt\": \"2026-01-02T03:04:05.623456789Z\"\n"
      "  },\n" +
      first.substr(2, first.size() - 4) + "\n]";
  EXPECT_EQ(read(), second);

  UpdateStatus(ctx, 99, "completed");  // no such id: rewritten unchanged
  EXPECT_EQ(read(), second);

  UpdateStatus(ctx, 7, "completed");
  std::string expected = second;
  expected.replace(expected.find("\"processing\""), 12, "\"completed\"");
  EXPECT_EQ(read(), expected);

  SyncFromServer(ctx, {Seen(-8, "failed"), Seen(12345, "completed")});
  expected.replace(expected.find("\"queued\""), 8, "\"failed\"");
  EXPECT_EQ(read(), expected);

  const auto latest = GetLatest(ctx);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->TaskID, -8);
  EXPECT_EQ(latest->Status, "failed");
  EXPECT_EQ(latest->CreatedAt.Format(), "2026-01-02T03:04:05.623456789Z");
  EXPECT_TRUE(latest->Args.empty());

  // Nothing else is left in the folder (no temporary files).
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(base / ".vidrune")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"tasks.json", "tasks.json.lock"}));
}

TEST_F(TaskStoreTest, EmptyListIsWrittenAsBrackets) {
  WriteFile("[]");
  UpdateStatus(ctx, 1, "x");
  EXPECT_EQ(File(), "[]");
}

TEST_F(TaskStoreTest, StringsAreEscapedAsInTheFile) {
  Add(ctx, 1, "image", "image", "processing", now,
      {{"prompt", "a\"b\\c\nd\te\x01<&>\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9\xFF"}, {"", "empty key"}});
  EXPECT_NE(File().find("      \"\": \"empty key\",\n"
                        "      \"prompt\": \"a\\\"b\\\\c\\nd\\te\\u0001\\u003c\\u0026\\u003e\\u2028\\u2029\xC3\xA9\\ufffd\"\n"),
            std::string::npos)
      << File();
}

TEST_F(TaskStoreTest, CreatedAtCarriesTheLocalOffsetAndTheClocksFraction) {
  struct Case {
    const char* tz;
    TimePoint t;
    const char* want;
  } cases[] = {
      {"UTC0", now, "2026-01-02T03:04:05.123456789Z"},
      {"CST-8", now, "2026-01-02T11:04:05.123456789+08:00"},
      {"NST+3:30", At("2026-01-02T03:04:05.1Z"), "2026-01-01T23:34:05.1-03:30"},
      {"UTC0", At("2026-01-02T03:04:05Z"), "2026-01-02T03:04:05Z"},
      {"UTC0", At("2026-01-02T03:04:05.000000001Z"), "2026-01-02T03:04:05.000000001Z"},
      {"UTC0", At("2026-01-02T03:04:05.12Z"), "2026-01-02T03:04:05.12Z"},
      {"UTC0", TimePoint(std::chrono::milliseconds(-500)), "1969-12-31T23:59:59.5Z"},
  };
  for (const auto& c : cases) {
    TimeZone zone(c.tz);
    EXPECT_EQ(Timestamp::Local(c.t).Format(), c.want) << c.tz;
  }
}

TEST_F(TaskStoreTest, ReadsAnyRfc3339FormAndWritesItBackInItsOwnOffset) {
  struct Case {
    const char* in;
    const char* out;
  } valid[] = {
      {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"},
      {"2026-01-02T03:04:05.120Z", "2026-01-02T03:04:05.12Z"},
      {"2026-01-02T03:04:05+00:00", "2026-01-02T03:04:05Z"},
      {"2026-01-02T03:04:05-00:00", "2026-01-02T03:04:05Z"},
      {"2026-01-02T03:04:05.9999999999-03:30", "2026-01-02T03:04:05.999999999-03:30"},
      {"2024-02-29T23:59:59+23:59", "2024-02-29T23:59:59+23:59"},
      {"0000-01-01T00:00:00+01:00", "0000-01-01T00:00:00+01:00"},
  };
  TimeZone zone("CST-8");  // the zone in force does not matter to records read back
  for (const auto& c : valid) {
    const auto t = Timestamp::Parse(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->Format(), c.out) << c.in;
  }
  EXPECT_EQ(Timestamp::Parse("2026-01-02T11:04:05+08:00")->Seconds, Timestamp::Parse("2026-01-02T03:04:05Z")->Seconds);

  const char* invalid[] = {
      "",
      "2026-01-02",
      "2026-01-02T03:04:05",
      "2026-01-02 03:04:05Z",
      "2026-01-02t03:04:05Z",
      "2026-01-02T03:04:05z",
      "2026-01-02T3:04:05Z",
      "2026-02-29T00:00:00Z",
      "2026-13-01T00:00:00Z",
      "2026-01-02T24:00:00Z",
      "2026-01-02T03:60:05Z",
      "2026-01-02T03:04:60Z",
      "2026-01-02T03:04:05,5Z",
      "2026-01-02T03:04:05.Z",
      "2026-01-02T03:04:05+24:00",
      "2026-01-02T03:04:05+08:60",
      "2026-01-02T03:04:05+0800",
      "2026-01-02T03:04:05+08:00 ",
      "+2026-01-02T03:04:05Z",
  };
  for (const char* s : invalid) EXPECT_EQ(Timestamp::Parse(s), std::nullopt) << s;
}

TEST_F(TaskStoreTest, LegacyProjectRecordsAreConvertedOrDropped) {
  WriteFile(List({
      R"({"taskId":1,"type":"project","command":"replicate","status":"processing","createdAt":"2026-01-01T00:00:00Z"})",
      R"({"taskId":2,"type":"project","command":"product_video","status":"completed","createdAt":"2026-01-01T00:00:00+08:00"})",
      R"({"taskId":3,"type":"project","command":"breakdown","status":"processing","createdAt":"2026-01-01T00:00:00Z"})",
      R"({"taskId":4,"type":"image","command":"image","status":"processing","createdAt":"2026-01-01T00:00:00Z","args":{"prompt":"p"}})",
  }));
  const auto tasks = load(ctx);
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].Type, "replicate");
  EXPECT_EQ(tasks[1].Type, "product");
  EXPECT_EQ(tasks[2].Type, "image");
  EXPECT_EQ(GetLatest(ctx)->Type, "replicate");

  UpdateStatus(ctx, 999, "x");
  EXPECT_EQ(File(),
            "[\n"
            "  {\n"
            "    \"taskId\": 1,\n"
            "    \"type\": \"replicate\",\n"
            "    \"command\": \"replicate\",\n"
            "    \"status\": \"processing\",\n"
            "    \"createdAt\": \"2026-01-01T00:00:00Z\"\n"
            "  },\n"
            "  {\n"
            "    \"taskId\": 2,\n"
            "    \"type\": \"product\",\n"
            "    \"command\": \"product_video\",\n"
            "    \"status\": \"completed\",\n"
            "    \"createdAt\": \"2026-01-01T00:00:00+08:00\"\n"
            "  },\n"
            "  {\n"
            "    \"taskId\": 4,\n"
            "    \"type\": \"image\",\n"
            "    \"command\": \"image\",\n"
            "    \"status\": \"processing\",\n"
            "    \"createdAt\": \"2026-01-01T00:00:00Z\",\n"
            "    \"args\": {\n"
            "      \"prompt\": \"p\"\n"
            "    }\n"
            "  }\n"
            "]");
}

TEST_F(TaskStoreTest, AddDropsFinishedRecordsOlderThanSevenCalendarDays) {
  // now is 2026-01-02T03:04:05.123456789Z; the cutoff is 2025-12-26T03:04:05.123456789Z.
  struct Case {
    const char* status;
    const char* createdAt;
    bool kept;
  } cases[] = {
      {"completed", "2025-12-25T03:04:05.123456789Z", false},
      {"failed", "2025-12-27T03:04:05Z", true},
      {"processing", "2025-12-03T03:04:05Z", true},
      {"cancelled", "2025-12-25T03:04:05Z", true},
      {"Completed", "2025-12-25T03:04:05Z", true},
      {"completed", "2025-12-26T03:04:05.123456789Z", true},       // at the cutoff: not before it
      {"failed", "2025-12-26T03:04:05.123456788Z", false},         // one nanosecond before
      {"completed", "2025-12-26T11:04:05.123456789+08:00", true},  // instants compare, not texts
      {"completed", "2025-12-26T11:04:05.123456788+08:00", false},
  };
  for (const auto& c : cases) {
    WriteFile(List({Rec(1, c.status, c.createdAt)}));
    Add(ctx, 2, "replicate", "replicate", "processing", now, {});
    EXPECT_EQ(Ids(), (c.kept ? std::vector<int64_t>{2, 1} : std::vector<int64_t>{2}))
        << c.status << " " << c.createdAt;
  }
  // A record without createdAt dates from year 1.
  WriteFile(R"([{"taskId":1,"status":"failed"},{"taskId":3,"status":"processing"}])");
  Add(ctx, 2, "replicate", "replicate", "processing", now, {});
  EXPECT_EQ(Ids(), (std::vector<int64_t>{2, 3}));
}

TEST_F(TaskStoreTest, CutoffKeepsTheClockTimeAcrossADaylightSavingChange) {
  TimeZone zone("EST5EDT,M3.2.0,M11.1.0");  // clocks go forward on 2026-03-08
  now = At("2026-03-10T16:00:00Z");          // 12:00 EDT; the cutoff is 2026-03-03 12:00 EST = 17:00Z
  WriteFile(List({Rec(1, "completed", "2026-03-03T16:30:00Z"), Rec(3, "completed", "2026-03-03T17:00:00Z")}));
  Add(ctx, 2, "replicate", "replicate", "processing", now, {});
  EXPECT_EQ(Ids(), (std::vector<int64_t>{2, 3}));
  EXPECT_NE(File().find("\"createdAt\": \"2026-03-10T12:00:00-04:00\""), std::string::npos) << File();
}

TEST_F(TaskStoreTest, AddKeepsAtMostFiftyRecordsAndSkippedOnesDoNotCount) {
  const std::string old = "2025-01-01T00:00:00Z";
  std::vector<std::string> full, withOldFirst = {Rec(0, "completed", old)};
  for (int i = 1; i <= 50; ++i) {
    full.push_back(Rec(i, "processing", old));
    withOldFirst.push_back(Rec(i, "processing", old));
  }
  std::vector<int64_t> want(50);
  std::iota(want.begin(), want.end(), 0);
  want[0] = 100;  // 100, 1..49

  for (const auto& records : {full, withOldFirst}) {
    WriteFile(List(records));
    Add(ctx, 100, "replicate", "replicate", "processing", now, {});
    EXPECT_EQ(Ids(), want);
  }
  // UpdateStatus and SyncFromServer never trim.
  WriteFile(List(withOldFirst));
  UpdateStatus(ctx, 1, "completed");
  SyncFromServer(ctx, {Seen(2, "failed")});
  EXPECT_EQ(Ids().size(), 51u);
}

TEST_F(TaskStoreTest, StatusUpdatesPickTheRecordTheRulesName) {
  // UpdateStatus changes only the newest record with the id; SyncFromServer the oldest.
  WriteFile(List({Rec(5, "a", "2026-01-01T00:00:00Z"), Rec(5, "b", "2026-01-01T00:00:00Z"),
                  Rec(5, "c", "2026-01-01T00:00:00Z")}));
  UpdateStatus(ctx, 5, "new");
  SyncFromServer(ctx, {Seen(5, "synced"), Seen(6, "x")});
  std::vector<std::string> statuses;
  for (const Task& t : load(ctx)) statuses.push_back(t.Status);
  EXPECT_EQ(statuses, (std::vector<std::string>{"new", "b", "synced"}));
}

TEST_F(TaskStoreTest, DamagedFilesReadAsEmptyAndAreReplaced) {
  const std::string deep = "[{\"x\":" + std::string(100000, '[');
  const std::string tooDeep = "[{\"x\":" + std::string(9999, '[') + std::string(9999, ']') + "}]";
  const std::string damaged[] = {
      "",
      "  \n",
      "not json",
      "[",
      "[{}",
      "{}",
      "\"x\"",
      "5",
      "[1]",
      "[[]]",
      "[] []",
      "[{\"taskId\":1,}]",
      "[{\"taskId\":\"5\"}]",
      "[{\"taskId\":1.0}]",
      "[{\"taskId\":1e2}]",
      "[{\"taskId\":9223372036854775808}]",
      "[{\"taskId\":-9223372036854775809}]",
      "[{\"taskId\":01}]",
      "[{\"type\":5}]",
      "[{\"status\":true}]",
      "[{\"createdAt\":\"2026-01-02\"}]",
      "[{\"createdAt\":5}]",
      "[{\"args\":{\"a\":1}}]",
      "[{\"args\":[]}]",
      "[{\"args\":\"x\"}]",
      "[{\"x\":\"\\q\"}]",
      "[{\"x\":\"\\u12\"}]",
      "[{\"x\":\"a\nb\"}]",
      "[{\"x\":tru}]",
      "[{\"x\":-}]",
      "[{\"x\":1.}]",
      "[{\"x\":[1,]}]",
      "[{\"x\":{\"a\"}}]",
      "\xEF\xBB\xBF[]",
      deep,
      tooDeep,
  };
  for (const std::string& text : damaged) {
    WriteFile(text);
    EXPECT_EQ(decode(text), std::nullopt) << text.substr(0, 40);
    EXPECT_EQ(GetLatest(ctx), std::nullopt) << text.substr(0, 40);
    Add(ctx, 9, "image", "image", "processing", now, {});
    EXPECT_EQ(Ids(), std::vector<int64_t>{9}) << text.substr(0, 40);
  }
  WriteFile("[{");
  SyncFromServer(ctx, {Seen(1, "x")});
  EXPECT_EQ(File(), "[]");
}

TEST_F(TaskStoreTest, ForeignButWellFormedFilesAreRead) {
  // Deepest nesting still accepted: 10000 levels in all.
  const std::string deepest = "[{\"x\":" + std::string(9998, '[') + std::string(9998, ']') + ",\"taskId\":3}]";
  EXPECT_EQ(decode(deepest)->at(0).TaskID, 3);
  EXPECT_EQ(decode(" \t\r\n[ ] ")->size(), 0u);
  EXPECT_EQ(decode("null")->size(), 0u);

  const auto tasks = decode(
      "[null,"
      R"({"TASKID":5,"taſkId":6,"Type":"image","extra":{"deep":[1,-2.5e400,{"x":null},true,false,"\u00e9"]},)"
      R"("status":"st","status":null,"createdAt":null,"args":{"k":null,"a":"1"},"args":{"b":"\ud83d\ude00"}},)"
      "{\"taskId\":-9223372036854775808,\"status\":\"ok\xFF\\ud800x\\udc00\",\"args\":{\"a\":\"1\"},\"args\":null}]");
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 3u);
  const Task& zero = (*tasks)[0];
  EXPECT_EQ(zero.TaskID, 0);
  EXPECT_EQ(zero.CreatedAt.Format(), "0001-01-01T00:00:00Z");
  const Task& t = (*tasks)[1];
  EXPECT_EQ(t.TaskID, 6);  // names match without regard to case; the last one wins
  EXPECT_EQ(t.Type, "image");
  EXPECT_EQ(t.Status, "st");  // null leaves a member as it was
  EXPECT_EQ(t.Args, (Args{{"a", "1"}, {"b", "\xF0\x9F\x98\x80"}, {"k", ""}}));
  const Task& u = (*tasks)[2];
  EXPECT_EQ(u.TaskID, INT64_MIN);
  EXPECT_EQ(u.Status, "ok\xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD");
  EXPECT_TRUE(u.Args.empty());
}

TEST_F(TaskStoreTest, ReadErrorsAndMissingHomeAreReported) {
  fs::create_directories(home.vidrune() / "tasks.json");  // a folder where the file should be
  const std::string path = (home.vidrune() / "tasks.json").string();
  EXPECT_EQ(ErrorOf([&] { GetLatest(ctx); }), "read " + path + ": is a directory");
  EXPECT_EQ(ErrorOf([&] { Add(ctx, 1, "image", "image", "x", now, {}); }), "read " + path + ": is a directory");
  EXPECT_TRUE(fs::is_directory(path));

  Context c;
  c.now = [this] { return now; };
  const char* homes[] = {"", nullptr};
  for (const char* h : homes) {
    if (h) c.env["HOME"] = h;
    ctx = c;
    const std::string want = "cannot find home directory: $HOME is not defined";
    EXPECT_EQ(ErrorOf([&] { GetLatest(ctx); }), want);
    EXPECT_EQ(ErrorOf([&] { Add(ctx, 1, "image", "image", "x", now, {}); }), want);
    EXPECT_EQ(ErrorOf([&] { UpdateStatus(ctx, 1, "x"); }), want);
    EXPECT_EQ(ErrorOf([&] { SyncFromServer(ctx, {}); }), want);
    c.env.clear();
  }
}

TEST_F(TaskStoreTest, ParallelAddsFromManyProcessesKeepEveryRecord) {
  constexpr int kProcesses = 16;
  for (int round = 0; round < 3; ++round) {
    TempHome h;
    UseHome(h.str());
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char ch;
        while (::read(gate[0], &ch, 1) < 0 && errno == EINTR) {
        }
        int rc = 0;
        // Real waiting here: the processes really take turns at the cache's lock.
        Context real = ctx;
        real.now = [] { return std::chrono::system_clock::now(); };
        real.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
        try {
          for (int k = 1; k <= 2; ++k)
            Add(real, p * 2 + k, "replicate", "replicate", "processing", real.now(), {{"n", std::to_string(k)}});
        } catch (...) {
          rc = 1;
        }
        ::_exit(rc);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // every child starts now
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto tasks = decode(h.Read(".vidrune/tasks.json"));
    ASSERT_TRUE(tasks) << "round " << round;
    std::vector<int64_t> ids;
    for (const Task& t : *tasks) ids.push_back(t.TaskID);
    std::sort(ids.begin(), ids.end());
    std::vector<int64_t> want(2 * kProcesses);
    std::iota(want.begin(), want.end(), 1);
    EXPECT_EQ(ids, want) << "round " << round;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(h.vidrune())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"tasks.json", "tasks.json.lock"}));
  }
}

// No earlier record may be lost to a save killed at any moment, and the temporaries of killed
// saves are gone once a later save ran to its end.
TEST_F(TaskStoreTest, SavesKilledAtRandomMomentsLoseNoEarlierRecord) {
  const auto save = [this](int64_t id) {
    return [this, id] { Add(ctx, id, "image", "image", "pending", now, {{"prompt", "p" + std::to_string(id)}}); };
  };
  TempHome scratch;
  UseHome(scratch.str());
  testing::KillMoments moments(testing::ChildRunTime(save(1)));

  int killed = 0, whole = 0, leftovers = 0;
  for (int round = 0; round < 5; ++round) {  // 40 saves a round stay below the cache's 50 records
    TempHome h;
    UseHome(h.str());
    std::set<int64_t> tried, saved;
    for (int64_t id = round * 100 + 1; id <= round * 100 + 40; ++id) {
      tried.insert(id);
      const bool ended = moments.Run(save(id));
      (ended ? whole : killed)++;
      if (ended) saved.insert(id);
      const std::string text = h.Read(".vidrune/tasks.json");
      if (text.empty()) {
        ASSERT_TRUE(saved.empty()) << "id " << id;
        continue;
      }
      const auto tasks = decode(text);
      ASSERT_TRUE(tasks) << "id " << id << ": " << text;
      std::set<int64_t> ids;
      for (const Task& t : *tasks) ids.insert(t.TaskID);
      for (int64_t want : saved) ASSERT_TRUE(ids.count(want)) << "record " << want << " lost at id " << id;
      for (int64_t got : ids) ASSERT_TRUE(tried.count(got)) << got;
      for (const auto& e : fs::directory_iterator(h.vidrune())) {
        const std::string name = e.path().filename().string();
        if (name == "tasks.json" || name == "tasks.json.lock") continue;
        EXPECT_FALSE(ended) << name << " left after id " << id;
        ++leftovers;
      }
    }
  }
  EXPECT_GT(killed, 40);    // or the test proved nothing
  EXPECT_GT(leftovers, 0);  // some kills landed inside the write
  EXPECT_GE(whole, 50);     // every fourth save is left to end
}

}  // namespace
}  // namespace vidrune::taskstore
