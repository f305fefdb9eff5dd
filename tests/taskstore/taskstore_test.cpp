/*
 * Runs the task cache against real files in temporary homes and checks the exact bytes, the file
 * modes, which records are dropped or changed, and how failures are reported. Most tests write a
 * starting file, call an operation through the fixture's ctx with its frozen clock, and read the
 * result back. The last two fork or kill real processes to show that saves neither lose each
 * other's records nor leave a broken file.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

#include "store_fixture.hpp"

namespace vidrune::taskstore {
namespace {

TEST_F(TaskStoreTest, FileAfterEachOperation) {
  const fs::path base = home.path() / "not" / "yet";  // HOME and its parents are created too
  UseHome(base.string());
  // The fixture's File() reads below home, but HOME now points to base, so this test needs its own
  // reader. It returns the raw bytes, since the layout is compared exactly.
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

  // A new record goes to the front. Its time is the one passed in, half a second after now, so
  // .123 becomes .623, and empty args leave the member out.
  Add(ctx, -8, "product", "product_video", "queued", now + std::chrono::milliseconds(500), {});
  // The older record must stay byte for byte the same: substr drops the two characters "[\n" at
  // the start of first and the two "\n]" at its end, leaving just the record.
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
  // 12 is the length of "processing" with its two quotes; the 8 for "queued" further down is
  // counted the same way.
  expected.replace(expected.find("\"processing\""), 12, "\"completed\"");
  EXPECT_EQ(read(), expected);

  // Id 12345 is not in the cache, and a sync does not add it; only the status of -8 changes.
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
  // The lock file stays after use and is therefore part of the expected set.
  for (const auto& e : fs::directory_iterator(base / ".vidrune")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"tasks.json", "tasks.json.lock"}));
}

TEST_F(TaskStoreTest, AddDropsFinishedRecordsOlderThanSevenCalendarDays) {
  // now is 2026-01-02T03:04:05.123456789Z; the cutoff is 2025-12-26T03:04:05.123456789Z.
  struct Case {
    // Only the exact statuses completed and failed can expire. cancelled, processing and Completed
    // with a capital stay at any age tried here.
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
    // Each case starts from a file with one record. Add drops it or keeps it, then puts record 2
    // in front, so the ids read {2, 1} or {2}.
    WriteFile(List({Rec(1, c.status, c.createdAt)}));
    Add(ctx, 2, "replicate", "replicate", "processing", now, {});
    EXPECT_EQ(Ids(), (c.kept ? std::vector<int64_t>{2, 1} : std::vector<int64_t>{2}))
        << c.status << " " << c.createdAt;
  }
  // A record without createdAt dates from year 1.
  WriteFile(R"([{"taskId":1,"status":"failed"},{"taskId":3,"status":"processing"}])");
  // Both old records lack a date and so count as very old, yet only the failed one goes; the
  // processing one stays.
  Add(ctx, 2, "replicate", "replicate", "processing", now, {});
  EXPECT_EQ(Ids(), (std::vector<int64_t>{2, 3}));
}

TEST_F(TaskStoreTest, AddKeepsAtMostFiftyRecordsAndSkippedOnesDoNotCount) {
  const std::string old = "2025-01-01T00:00:00Z";
  // full holds 50 live records; withOldFirst has an expired one in front of the same 50. The
  // expired one must not use up a place: if it did, the result would end at 48 instead of 49.
  std::vector<std::string> full, withOldFirst = {Rec(0, "completed", old)};
  for (int i = 1; i <= 50; ++i) {
    full.push_back(Rec(i, "processing", old));
    withOldFirst.push_back(Rec(i, "processing", old));
  }
  // iota fills in 0 to 49, and the first slot then becomes the new id 100. Record 50, last in the
  // file, is the one pushed out.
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
  // All 51 records remain, even the expired record 0 and one more than Add would allow.
  EXPECT_EQ(Ids().size(), 51u);
}

TEST_F(TaskStoreTest, StatusUpdatesPickTheRecordTheRulesName) {
  // UpdateStatus changes only the newest record with the id; SyncFromServer the oldest.
  WriteFile(List({Rec(5, "a", "2026-01-01T00:00:00Z"), Rec(5, "b", "2026-01-01T00:00:00Z"),
                  Rec(5, "c", "2026-01-01T00:00:00Z")}));
  // The three records share id and date, so only their position tells them apart: the first in the
  // file is the newest, the last is the oldest. The unknown id 6 adds nothing.
  UpdateStatus(ctx, 5, "new");
  SyncFromServer(ctx, {Seen(5, "synced"), Seen(6, "x")});
  std::vector<std::string> statuses;
  for (const Task& t : load(ctx)) statuses.push_back(t.Status);
  EXPECT_EQ(statuses, (std::vector<std::string>{"new", "b", "synced"}));
}

TEST_F(TaskStoreTest, ReadErrorsAndMissingHomeAreReported) {
  fs::create_directories(home.vidrune() / "tasks.json");  // a folder where the file should be
  const std::string path = (home.vidrune() / "tasks.json").string();
  EXPECT_EQ(ErrorOf([&] { GetLatest(ctx); }), "read " + path + ": is a directory");
  EXPECT_EQ(ErrorOf([&] { Add(ctx, 1, "image", "image", "x", now, {}); }), "read " + path + ": is a directory");
  // An exception escaping from either Try function would fail the test, so reaching the next check
  // shows that the error was swallowed.
  TryUpdateStatus(ctx, 1, "x");  // the same failure, dropped
  TrySyncFromServer(ctx, {});
  EXPECT_TRUE(fs::is_directory(path));

  Context c;
  c.now = [this] { return now; };
  // An empty HOME and one that is not set at all must give the same error. For nullptr the
  // variable is not entered, and env is cleared after each pass.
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

TEST_F(TaskStoreTest, AnUnreadableFileIsKeptAsideBeforeTheFirstRewrite) {
  std::ostringstream err;
  ctx.err = &err;
  const std::string path = (home.vidrune() / "tasks.json").string();
  const std::string bad = path + ".bad";
  const std::string warning = "Warning: " + path + " could not be read; kept as " + bad + "\n";
  // One field of the wrong type makes the whole file unreadable, the good record with it.
  const std::string damaged = List({Rec(1, "processing", "2026-01-01T00:00:00Z"), R"({"taskId":"2"})"});
  // The damaged file starts out as 0644, so the 0600 expected of the copy below shows that its
  // mode is tightened when it is set aside.
  home.Write(".vidrune/tasks.json", damaged, 0644);
  EXPECT_EQ(GetLatest(ctx), std::nullopt);
  EXPECT_FALSE(fs::exists(bad)) << "reading alone moves nothing";

  Add(ctx, 9, "image", "image", "processing", now, {});
  // The rewrite starts from an empty list: record 1 survives only in the copy, not in the new
  // file.
  EXPECT_EQ(Ids(), std::vector<int64_t>{9});
  EXPECT_EQ(home.Read(".vidrune/tasks.json.bad"), damaged);
  EXPECT_EQ(ModeOf(bad), 0600);
  EXPECT_EQ(err.str(), warning);

  // A readable file is rewritten without a word; a newer damaged one replaces the older copy.
  UpdateStatus(ctx, 9, "completed");
  EXPECT_EQ(err.str(), warning);
  WriteFile("[{");
  // Even an empty sync rewrites the file, so the damaged text moves aside and an empty list takes
  // its place.
  SyncFromServer(ctx, {});
  EXPECT_EQ(home.Read(".vidrune/tasks.json.bad"), "[{");
  EXPECT_EQ(File(), "[]");
  EXPECT_EQ(err.str(), warning + warning);

  // What can't be kept aside is not replaced either; an empty file has nothing to keep.
  fs::remove(bad);
  // A folder at the target path makes the rename fail. Add must then throw and leave the original
  // text alone, because going on would destroy the only copy.
  fs::create_directories(fs::path(bad) / "in-the-way");
  WriteFile("not json");
  EXPECT_EQ(ErrorOf([&] { Add(ctx, 10, "image", "image", "processing", now, {}); }),
            "rename " + path + ": is a directory");
  EXPECT_EQ(File(), "not json");
  // The folder is still in the way, but an empty file needs no rename, so Add succeeds and no
  // third warning appears.
  WriteFile("");
  Add(ctx, 11, "image", "image", "processing", now, {});
  EXPECT_EQ(Ids(), std::vector<int64_t>{11});
  EXPECT_EQ(err.str(), warning + warning);
}

TEST_F(TaskStoreTest, WithJSONErrorsTheSetAsideWarningIsANotice) {
  std::ostringstream err;
  ctx.err = &err;
  ctx.env["VIDRUNE_ERROR_FORMAT"] = "json";
  WriteFile("[{");
  Add(ctx, 9, "image", "image", "processing", now, {});
  const std::string path = (home.vidrune() / "tasks.json").string();
  // The notice is one JSON object on a line of its own. The path is pasted in unescaped, so this
  // relies on a temporary path without quotes or backslashes.
  EXPECT_EQ(err.str(), R"({"kind":"notice","message":"Warning: )" + path + " could not be read; kept as " + path +
                           ".bad\"}\n");
}

TEST_F(TaskStoreTest, ParallelAddsFromManyProcessesKeepEveryRecord) {
  // Sixteen processes adding two records each make 32, which stays under the limit of 50, so a
  // missing id means a lost update and not trimming.
  constexpr int kProcesses = 16;
  for (int round = 0; round < 3; ++round) {
    TempHome h;
    UseHome(h.str());
    // The pipe is a starting gate: nobody writes to it, and read returns 0 only when every write
    // end is closed. Each child must therefore close its own copy too, or it would wait forever.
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
        // No exception may leave the child, or it would run on through the parent's test code. The
        // child reports by exit code instead, and _exit skips the destructors of h and home, which
        // the parent still uses.
        try {
          // Ids do not overlap: process 0 adds 1 and 2, process 15 adds 31 and 32.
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
    // All children must have ended before the file is read, and each must have exited by itself
    // with code 0.
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto tasks = decode(h.Read(".vidrune/tasks.json"));
    ASSERT_TRUE(tasks) << "round " << round;
    std::vector<int64_t> ids;
    for (const Task& t : *tasks) ids.push_back(t.TaskID);
    // The order in the file depends on who got the lock first, so only the sorted ids can be
    // compared.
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
  // Returns the save as a callable to be run later, with the id captured by value. The status
  // pending keeps the records from expiring.
  const auto save = [this](int64_t id) {
    return [this, id] { Add(ctx, id, "image", "image", "pending", now, {{"prompt", "p" + std::to_string(id)}}); };
  };
  TempHome scratch;
  UseHome(scratch.str());
  // The run time of one save is measured in a home of its own, so its record 1 cannot turn up in a
  // round.
  testing::KillMoments moments(testing::ChildRunTime(save(1)));

  for (int round = 0; round < 5; ++round) {  // 40 saves a round stay below the cache's 50 records
    TempHome h;
    UseHome(h.str());
    std::set<int64_t> tried, saved;
    for (int64_t id = round * 100 + 1; id <= round * 100 + 40; ++id) {
      tried.insert(id);
      // A false result does not mean that the record is missing: the kill may have come after the
      // file was replaced. That is why tried and saved are kept apart.
      const bool ended = moments.Run(save(id));
      if (ended) saved.insert(id);
      const std::string text = h.Read(".vidrune/tasks.json");
      // No content is acceptable only until the first save has run to its end.
      if (text.empty()) {
        ASSERT_TRUE(saved.empty()) << "id " << id;
        continue;
      }
      const auto tasks = decode(text);
      // Whatever the moment of the kill, the file must hold complete, readable JSON.
      ASSERT_TRUE(tasks) << "id " << id << ": " << text;
      std::set<int64_t> ids;
      for (const Task& t : *tasks) ids.insert(t.TaskID);
      // The cache must lie between two bounds: everything in saved, and nothing outside tried. If
      // 1 and 2 ended and 3 was killed, both {1, 2} and {1, 2, 3} pass.
      for (int64_t want : saved) ASSERT_TRUE(ids.count(want)) << "record " << want << " lost at id " << id;
      for (int64_t got : ids) ASSERT_TRUE(tried.count(got)) << got;
      moments.CheckLeftovers(h.vidrune(), {"tasks.json", "tasks.json.lock"}, ended, "id " + std::to_string(id));
    }
  }
  // If every save had ended undisturbed, the checks above would pass without having tested
  // anything.
  moments.ExpectKillsLandedInsideTheWork();
}

}  // namespace
}  // namespace vidrune::taskstore
