/*
 * Pins down the JSON text of the task cache: the exact bytes written, and which texts decode
 * accepts, refuses or repairs. The tests put raw text in tasks.json through the fixture, run
 * decode or a store operation on it and compare the file, the ids or single fields. UpdateStatus
 * with an id that no record has serves as a plain rewrite, which shows how a list that was read is
 * written back.
 */
#include <algorithm>

#include "store_fixture.hpp"

namespace vidrune::taskstore {
namespace {

// Adds nothing to the fixture; a type of its own gives these tests a suite name of their own.
class TaskFileTest : public TaskStoreTest {};

TEST_F(TaskFileTest, EmptyListIsWrittenAsBrackets) {
  WriteFile("[]");
  UpdateStatus(ctx, 1, "x");
  EXPECT_EQ(File(), "[]");
}

TEST_F(TaskFileTest, StringsAreEscapedAsInTheFile) {
  Add(ctx, 1, "image", "image", "processing", now,
      {{"prompt", "a\"b\\c\nd\te\x01<&>\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9\xFF"}, {"", "empty key"}});
  EXPECT_NE(File().find("      \"\": \"empty key\",\n"
                        "      \"prompt\": \"a\\\"b\\\\c\\nd\\te\\u0001\\u003c\\u0026\\u003e\\u2028\\u2029\xC3\xA9\\ufffd\"\n"),
            std::string::npos)
      << File();
}

TEST_F(TaskFileTest, LegacyProjectRecordsAreConvertedOrDropped) {
  WriteFile(List({
      R"({"taskId":1,"type":"project","command":"replicate","status":"processing","createdAt":"2026-01-01T00:00:00Z"})",
      R"({"taskId":2,"type":"project","command":"product_video","status":"completed","createdAt":"2026-01-01T00:00:00+08:00"})",
      R"({"taskId":3,"type":"project","command":"breakdown","status":"processing","createdAt":"2026-01-01T00:00:00Z"})",
      R"({"taskId":4,"type":"image","command":"image","status":"processing","createdAt":"2026-01-01T00:00:00Z","args":{"prompt":"p"}})",
  }));
  // The command decides what becomes of a project record: replicate gives type replicate,
  // product_video gives product, and breakdown drops the record, so three of the four remain.
  const auto tasks = load(ctx);
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].Type, "replicate");
  EXPECT_EQ(tasks[1].Type, "product");
  EXPECT_EQ(tasks[2].Type, "image");
  EXPECT_EQ(GetLatest(ctx)->Type, "replicate");

  // No record has id 999, so this only writes the list back. The converted types reach the file,
  // while record 2 keeps its command and the +08:00 offset of its time.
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

TEST_F(TaskFileTest, DamagedFilesReadAsEmptyAndAreReplaced) {
  const std::string deep = "[{\"x\":" + std::string(100000, '[');
  // Well-formed but one level too deep: 9999 arrays inside an object inside the list make 10001
  // levels.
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
    // A damaged text gives nullopt, which callers of decode can tell from an empty list; GetLatest
    // shows no such difference.
    EXPECT_EQ(decode(text), std::nullopt) << text.substr(0, 40);
    EXPECT_EQ(GetLatest(ctx), std::nullopt) << text.substr(0, 40);
    Add(ctx, 9, "image", "image", "processing", now, {});
    EXPECT_EQ(Ids(), std::vector<int64_t>{9}) << text.substr(0, 40);
  }
  // The damaged list counts as empty and SyncFromServer adds no record for an id it does not find,
  // so an empty list is written.
  WriteFile("[{");
  SyncFromServer(ctx, {Seen(1, "x")});
  EXPECT_EQ(File(), "[]");
}

TEST_F(TaskFileTest, ReadingStopsAfterTheLimit) {
  const std::string a = Rec(1, "processing", "2026-01-01T00:00:00Z"), b = Rec(2, "failed", "2026-01-01T00:00:00Z");
  // Turns nullopt into an empty list, so a refused text shows up as a mismatch of ids.
  const auto ids = [](const std::optional<std::vector<Task>>& tasks) {
    std::vector<int64_t> out;
    for (const Task& t : tasks.value_or(std::vector<Task>{})) out.push_back(t.TaskID);
    return out;
  };
  // Reading ends once two records are there, so the wrong type in the third and the missing end go
  // unnoticed.
  EXPECT_EQ(ids(decode("[" + a + "," + b + ",{\"taskId\":\"3\"} and no end", 2)), (std::vector<int64_t>{1, 2}));
  // Up to the limit the file is read whole: damage there or after a last record still counts.
  EXPECT_EQ(decode("[" + a + ",{\"taskId\":\"2\"}," + b + "]", 2), std::nullopt);
  // The list closes right after the second record, so the limit cuts nothing off and the stray x
  // is still found.
  EXPECT_EQ(decode(List({a, b}) + "x", 2), std::nullopt);
  EXPECT_EQ(ids(decode(List({a, b}), 2)), (std::vector<int64_t>{1, 2}));
}

TEST_F(TaskFileTest, ForeignButWellFormedFilesAreRead) {
  // Deepest nesting still accepted: 10000 levels in all.
  const std::string deepest = "[{\"x\":" + std::string(9998, '[') + std::string(9998, ']') + ",\"taskId\":3}]";
  EXPECT_EQ(decode(deepest)->at(0).TaskID, 3);
  EXPECT_EQ(decode(" \t\r\n[ ] ")->size(), 0u);
  // A bare null stands for an empty list and is not damage.
  EXPECT_EQ(decode("null")->size(), 0u);

  // The ſ in the second id key is U+017F, which equals s once case is folded. The number -2.5e400
  // is beyond the range of a double but does no harm in an unknown member.
  const auto tasks = decode(
      "[null,"
      R"({"TASKID":5,"taſkId":6,"Type":"image","extra":{"deep":[1,-2.5e400,{"x":null},true,false,"\u00e9"]},)"
      R"("status":"st","status":null,"createdAt":null,"args":{"k":null,"a":"1"},"args":{"b":"\ud83d\ude00"}},)"
      "{\"taskId\":-9223372036854775808,\"status\":\"ok\xFF\\ud800x\\udc00\",\"args\":{\"a\":\"1\"},\"args\":null}]");
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 3u);
  // A null element still yields a record, with each field at its default.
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
  // The raw byte FF and the two unpaired surrogates each turn into U+FFFD, written EF BF BD.
  EXPECT_EQ(u.Status, "ok\xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD");
  // Unlike a null status, a null args does have an effect: it empties what the earlier args had
  // set.
  EXPECT_TRUE(u.Args.empty());
}

}  // namespace
}  // namespace vidrune::taskstore
