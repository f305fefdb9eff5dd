// replicate and product_video: checks, the request in each body form, the lines printed, the
// task recorded in the cache, polling, and parallel runs of the real binary.
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/command_fixture.hpp"
#include "support/fake_service.hpp"
#include "support/multipart.hpp"
#include "support/harness.hpp"
#include "taskstore/task_file.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::testing {
namespace {

using nlohmann::json;

// The prompt expected when replicate runs without --prompt, compared byte for byte with the form
// field. The literals are joined as they stand, so the space at the end of each piece is part of
// the text.
const char* const kDefaultPrompt =
    "Fully replicate the original video script and visuals, only replacing the product in the original video "
    "with my product. If there is voiceover content, adjust it to match my product (omit voiceover if there "
    "was none). No subtitles shall appear in the video. The duration of the replicated new script must be "
    "kept within the specified time range.";

// Fields of the multipart body as name -> values (file parts as "file:<filename>:<type>:<content>").
std::multimap<std::string, std::string> formValues(const Recorded& r) {
  // A multimap, since item_image may occur several times. Values under one key keep the order in
  // which they arrived, and comparing two multimaps compares that order too.
  std::multimap<std::string, std::string> out;
  for (const Part& p : ParseMultipart(r)) {
    // A part with no filename counts as a plain field. A file part is flattened into one string,
    // such as "file:b.png:image/png:PNGDATA", so that name, type and content are compared
    // together.
    out.emplace(p.name, p.filename.empty() ? p.content : "file:" + p.filename + ":" + p.type + ":" + p.content);
  }
  return out;
}

class VideoTest : public CommandTest {
 protected:
  // Makes the service answer POSTs to the path with this data inside an envelope. The handler runs
  // after this method has returned, so it captures its own copy of the data.
  void accept(const std::string& path, const std::string& data) {
    svc.OnHandler("POST", path, [data](const Recorded&) { return Reply::Envelope(data); });
  }
  // The raw text of the task cache. Tests that expect no record compare it with the empty string.
  std::string tasksFile() const { return home.Read(".vidrune/tasks.json"); }
};

// Several rows break two rules at once, so the message shows which check comes first: the link,
// then the images, then the size, then the enhance target. The last row names an image that was
// never written, yet the complaint is about --enhance, so flag values are checked before image
// files are opened.
TEST_F(VideoTest, ChecksComeInOrderAndStopBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"replicate", "--image", "a.jpg", "--size", "1:1"}, "--url is required"},
      {{"replicate", "--url", "", "--image", "a.jpg"}, "--url is required"},
      {{"replicate", "--url", "x.com/v.mp4", "--size", "1:1"},
       "--image or --image-url is required (at least one product image)"},
      {{"product_video", "--enhance", "4k"}, "--image or --image-url is required (at least one product image)"},
      {{"replicate", "--url", "x", "--image-url", "u", "--size", "", "--enhance", "4k"},
       "--size \"\" is not supported; allowed values: 9:16, 16:9"},
      {{"product_video", "--image", "missing.jpg", "--enhance", "4k"},
       "--enhance \"4k\" is not supported; allowed values: 720p, 1080p, 2k"},
  };
  // An empty --url counts as a missing one, while an empty --size is a given value that is refused
  // and quoted in the message.
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.err + "\n") << c.args[0];
  }
  // Checked once after all the rows: a refused command neither contacts the service nor creates
  // the cache.
  EXPECT_TRUE(svc.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(home.vidrune() / "tasks.json"));
}

TEST_F(VideoTest, ImageLinksOnlySendAJSONBody) {
  accept("/api/quarvine/replicate_from_social", R"({"taskId":901,"status":"pending"})");
  // The second link holds a comma and must stay one image, not be split in two. The empty --prompt
  // removes the field instead of bringing in the default prompt, a zero credit value still counts
  // as given, and the trailing words are ignored.
  auto r = run({"replicate", "--url", "www.tiktok.com/@a/video/1", "--image-url", "https://i/1.jpg?a=1&b=2",
                "--image-url", "https://i/2.jpg,x", "--prompt", "", "--expected-credits", "0", "extra", "words"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Recorded req = svc.Last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/quarvine/replicate_from_social");
  EXPECT_EQ(req.Header("content-type"), "application/json");
  EXPECT_EQ(req.body,
            R"({"expected_credits":0,"item_image":["https://i/1.jpg?a=1\u0026b=2","https://i/2.jpg,x"],)"
            R"("lang":"en","model":"grok_imagine","size":"9:16","tiktok_douyin_url":"https://www.tiktok.com/@a/video/1"})");
  EXPECT_EQ(r.out, "{\n  \"status\": \"pending\",\n  \"taskId\": 901\n}\n");
  // A negative budget means no polling; the reply is still printed.
  EXPECT_EQ(run({"replicate", "--url", "www.tiktok.com/@a/video/1", "--image-url", "https://i/1.jpg", "--poll", "-1"}).out,
            r.out);

  // Every value flag reaches the body as typed; without --expected-credits there is none.
  accept("/api/quarvine/product_video", R"({"taskId":902,"status":"pending"})");
  // The empty --lang leaves the field out altogether, the duration stays a string, and "2K" keeps
  // its capital letter although the values listed for --enhance are lower case.
  run({"product_video", "--image-url", "vidrune://k1", "--prompt", "Show it", "--model", "veo3.1fast", "--duration",
       "8", "--size", "16:9", "--lang", "", "--resolution", "720p", "--enhance", "2K", "--character-id", "c9"});
  // Equality of whole objects also proves what is absent: an extra lang or expected_credits field
  // would fail here.
  EXPECT_EQ(json::parse(svc.Last().body),
            json({{"item_image", {"vidrune://k1"}},
                  {"prompt", "Show it"},
                  {"model", "veo3.1fast"},
                  {"duration", "8"},
                  {"size", "16:9"},
                  {"resolution", "720p"},
                  {"enhance_target", "2K"},
                  {"character_id", "c9"}}));
}

TEST_F(VideoTest, LinkNormalisationAndEndpointChoice) {
  struct Case {
    std::string url, path, field, sent;
  } cases[] = {
      {"cdn.example.com/v.mp4", "/api/quarvine/replicate", "video_url", "https://cdn.example.com/v.mp4"},
      {"http://cdn.example.com/v.mp4", "/api/quarvine/replicate", "video_url", "http://cdn.example.com/v.mp4"},
      {"HTTPS://cdn.example.com/v.mp4", "/api/quarvine/replicate", "video_url", "https://HTTPS://cdn.example.com/v.mp4"},
      {" v.douyin.com/abc", "/api/quarvine/replicate_from_social", "tiktok_douyin_url", "https:// v.douyin.com/abc"},
      {"https://cdn.example.com/v.mp4?from=tiktok.com", "/api/quarvine/replicate_from_social", "tiktok_douyin_url",
       "https://cdn.example.com/v.mp4?from=tiktok.com"},
      {"https://WWW.TIKTOK.COM/@a/video/1", "/api/quarvine/replicate", "video_url", "https://WWW.TIKTOK.COM/@a/video/1"},
  };
  // Both endpoints answer alike, so a wrong choice shows up in the recorded path and not as a
  // failed run.
  accept("/api/quarvine/replicate", R"({"taskId":1,"status":"pending"})");
  accept("/api/quarvine/replicate_from_social", R"({"taskId":1,"status":"pending"})");
  for (const auto& c : cases) {
    auto r = run({"replicate", "--url", c.url, "--image-url", "https://i/1.jpg", "--pretty"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(svc.Last().path, c.path) << c.url;
    json body = json::parse(svc.Last().body);
    // If the link was sent under the other field name, value() gives the empty string and the
    // comparison fails.
    EXPECT_EQ(body.value(c.field, ""), c.sent) << c.url;
    EXPECT_EQ(body.size(), 6u) << body.dump();  // link, item_image, prompt, model, size, lang
    const bool social = c.field == "tiktok_douyin_url";
    // Comparing the two booleans covers both directions: the notice must open the output for a
    // social link and must not for a direct one.
    EXPECT_EQ(r.out.starts_with("Detected TikTok/Douyin URL → using replicate_from_social (+10 credits for download)\n"),
              social)
        << r.out;
  }
}

TEST_F(VideoTest, LocalImagesSendAMultipartForm) {
  // The contents are plain words and not real image data, so the expected types can only follow
  // from the file names. The upper-case extension must still give image/jpeg.
  home.Write("shots/a.JPG", "JPEGDATA");
  home.Write("shots/b.png", "PNGDATA");
  accept("/api/quarvine/replicate_from_social", R"({"taskId":5,"status":"pending"})");
  // Files and links alternate here on purpose, to show how the form orders them. One local file is
  // enough to switch the whole request from JSON to multipart.
  auto r = run({"replicate", "--url", "https://www.tiktok.com/@a/video/1", "--image", home.str() + "/shots/a.JPG",
                "--image-url", "https://i/1.jpg", "--image", home.str() + "/shots/b.png", "--image-url",
                "vidrune://k", "--enhance", "1080P", "--expected-credits", "338", "--duration", ""});
  ASSERT_EQ(r.status, 0) << r.err;
  const Recorded req = svc.Last();
  EXPECT_TRUE(req.Header("content-type").starts_with("multipart/form-data; boundary=")) << req.Header("content-type");
  // All links come before all files, each group in the order typed, and a file is sent under its
  // base name without the folder. The empty --duration yields no field.
  std::multimap<std::string, std::string> want = {
      {"tiktok_douyin_url", "https://www.tiktok.com/@a/video/1"},
      {"prompt", kDefaultPrompt},
      {"model", "grok_imagine"},
      {"size", "9:16"},
      {"lang", "en"},
      {"enhance_target", "1080P"},
      {"expected_credits", "338"},
      {"item_image", "https://i/1.jpg"},
      {"item_image", "vidrune://k"},
      {"item_image", "file:a.JPG:image/jpeg:JPEGDATA"},
      {"item_image", "file:b.png:image/png:PNGDATA"},
  };
  EXPECT_EQ(formValues(req), want);

  // Zero is sent when the flag is given, negative values too; nothing when it is not given.
  accept("/api/quarvine/product_video", R"({"taskId":6,"status":"pending"})");
  for (const char* credits : {"0", "-5"}) {
    run({"product_video", "--image", home.str() + "/shots/b.png", "--expected-credits", credits});
    auto values = formValues(svc.Last());
    // This must stop the test on failure, because the next line dereferences the result of find().
    ASSERT_EQ(values.count("expected_credits"), 1u);
    EXPECT_EQ(values.find("expected_credits")->second, credits);
    EXPECT_EQ(values.count("prompt"), 0u);  // product_video has no default prompt
  }
  run({"product_video", "--image", home.str() + "/shots/b.png"});
  EXPECT_EQ(formValues(svc.Last()).count("expected_credits"), 0u);
}

// The image path passes the flag checks and fails only when the file is opened for the form, which
// must happen before anything is sent.
TEST_F(VideoTest, UnreadableImageStopsTheUpload) {
  accept("/api/quarvine/product_video", R"({"taskId":6,"status":"pending"})");
  const std::string path = home.str() + "/nope.jpg";
  auto r = run({"product_video", "--image", path});
  EXPECT_EQ(r.status, 1);
  // Only the beginning is compared; the reason after the last colon comes from the failed open and
  // is left free.
  EXPECT_EQ(r.err.rfind("Error: open file \"" + path + "\": ", 0), 0u) << r.err;
  EXPECT_TRUE(svc.Requests().empty());
}

TEST_F(VideoTest, PrettyLinesAndTheRecordedTask) {
  accept("/api/quarvine/replicate_from_social",
         R"({"taskId":901,"status":"pending","enhanceTarget":"1080p","enhanceCredits":20,"totalCredits":358})");
  // The link carries <, > and & so that the escaping in the cache file can be checked below.
  auto r = run({"replicate", "--url", "https://www.tiktok.com/@a/video/1?x=<1>&y", "--image-url", "https://i/1.jpg",
                "--model", "seedance2", "--enhance", "1080p", "--pretty"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --pretty these lines replace the JSON reply. The enhance line takes its figures from the
  // reply, 20 and 358, and the resume line uses the task type, not the command name.
  EXPECT_EQ(r.out,
            "Detected TikTok/Douyin URL → using replicate_from_social (+10 credits for download)\n"
            "Task submitted: id=901 status=pending\n"
            "Enhance: 1080p  +20 credits charged after the base video (deferred), total 358; refunded if enhance "
            "fails and the original is delivered.\n"
            "Resume: vidrune query_task --task-id 901 --type replicate\n");
  EXPECT_EQ(tasksFile(),
            "[\n"
            "  {\n"
            "    \"taskId\": 901,\n"
            "    \"type\": \"replicate\",\n"
            "    \"command\": \"replicate\",\n"
            "    \"status\": \"pending\",\n"
            "    \"createdAt\": \"2026-01-02T03:04:05.123456789Z\",\n"
            "    \"args\": {\n"
            "      \"model\": \"seedance2\",\n"
            "      \"url\": \"https://www.tiktok.com/@a/video/1?x=\\u003c1\\u003e\\u0026y\"\n"
            "    }\n"
            "  }\n"
            "]");

  // product_video records only the model; an enhance target with zero credits still prints.
  accept("/api/quarvine/product_video", R"({"taskId":902,"status":"queued","enhanceTarget":"2k"})");
  // Moves the clock from 03:04:05 to 03:04:06, so the second record can be told from the first by
  // its time.
  clock.now += std::chrono::seconds(1);
  // An empty --model is still recorded, as an empty string. The reply names an enhance target
  // without any credit figures, which print as 0.
  r = run({"product_video", "--image-url", "https://i/1.jpg", "--model", "", "--pretty"});
  EXPECT_EQ(r.out,
            "Task submitted: id=902 status=queued\n"
            "Enhance: 2k  +0 credits charged after the base video (deferred), total 0; refunded if enhance fails "
            "and the original is delivered.\n"
            "Resume: vidrune query_task --task-id 902 --type product\n");
  // The newest task goes to the front, so 902 precedes 901. Type and command differ for this one:
  // "product" against "product_video".
  EXPECT_TRUE(tasksFile().starts_with(
            "[\n"
            "  {\n"
            "    \"taskId\": 902,\n"
            "    \"type\": \"product\",\n"
            "    \"command\": \"product_video\",\n"
            "    \"status\": \"queued\",\n"
            "    \"createdAt\": \"2026-01-02T03:04:06.123456789Z\",\n"
            "    \"args\": {\n"
            "      \"model\": \"\"\n"
            "    }\n"
            "  },\n"
            "  {\n"
            "    \"taskId\": 901,"))
      << tasksFile();
}

// The reply is decoded and printed again, so keys come out sorted and 1.50 becomes 1.5. The
// enhance and resume lines stay out, but the task is still recorded.
TEST_F(VideoTest, JSONModePrintsOnlyTheReply) {
  accept("/api/quarvine/replicate",
         R"({"taskId":7,"status":"pending","enhanceTarget":"2k","enhanceCredits":30,"totalCredits":100,"extra":[1.50]})");
  auto r = run({"replicate", "--url", "https://cdn.example.com/v.mp4", "--image-url", "https://i/1.jpg"});
  EXPECT_EQ(r.out,
            "{\n  \"enhanceCredits\": 30,\n  \"enhanceTarget\": \"2k\",\n  \"extra\": [\n    1.5\n  ],\n"
            "  \"status\": \"pending\",\n  \"taskId\": 7,\n  \"totalCredits\": 100\n}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(tasksFile().find("\"taskId\": 7,"), std::string::npos);
}

// A taskId given as a string is not accepted as a task. With --pretty the reply is printed just as
// it came, without it as indented JSON; the exit status stays 0, and --poll has no task to follow.
TEST_F(VideoTest, UnexpectedReplyIsPrintedRawAndNotRecorded) {
  accept("/api/quarvine/product_video", R"({"taskId":"77","status":"pending"})");
  auto r = run({"product_video", "--image-url", "https://i/1.jpg", "--pretty", "--poll", "30"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"taskId\":\"77\",\"status\":\"pending\"}\n");
  r = run({"product_video", "--image-url", "https://i/1.jpg"});
  EXPECT_EQ(r.out, "{\n  \"status\": \"pending\",\n  \"taskId\": \"77\"\n}\n");
  EXPECT_EQ(tasksFile(), "");
  // The two requests are the two submissions.
  EXPECT_EQ(svc.Requests().size(), 2u);  // no polling
}

TEST_F(VideoTest, RefusalsAreRewritten) {
  // A refusal with code 4002 whose data carries the reason and the actual cost.
  svc.On("POST", "/api/quarvine/product_video",
         Reply::Envelope(R"({"reason":"credits_mismatch","expected":300,"actual":337.9})", 4002, "cost changed"));
  auto r = run({"product_video", "--image-url", "https://i/1.jpg", "--expected-credits", "300"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The cost is cut to a whole number, not rounded: 337.9 becomes 337 in both places. The
  // service's own message stays in front of the advice.
  EXPECT_EQ(r.err,
            "Error: cost changed\nRe-confirm the current cost (337 credits) with the user, then resubmit with "
            "--expected-credits 337.\n");
  EXPECT_EQ(tasksFile(), "");
}

// The two replies registered for the task are served in turn, so the first look finds it
// processing and the second completed.
TEST_F(VideoTest, PollFollowsTheNewTask) {
  accept("/api/quarvine/replicate", R"({"taskId":31,"status":"pending"})");
  svc.On("GET", "/api/quarvine/task", Reply::Envelope(R"({"status":"processing"})"));
  svc.On("GET", "/api/quarvine/task",
         Reply::Envelope(R"({"status":"completed","taskId":31,"videos":[{"videoUrl":"https://v/31.mp4"}]})"));
  auto r = run({"replicate", "--url", "https://cdn.example.com/v.mp4", "--image-url", "https://i/1.jpg", "--poll",
                "100", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The clock starts at 03:04:05 and each look comes after a wait of 15 seconds, hence the stamps
  // 03:04:20 and 03:04:35. Both fit in the budget of 100 seconds.
  EXPECT_EQ(r.out,
            "Task submitted: id=31 status=pending\n"
            "Polling task 31 (type=replicate) every 15s...\n"
            "[03:04:20] Task 31: processing\n"
            "[03:04:35] Task 31: completed\n"
            "\n"
            "Task 31 finished with status: completed\n"
            "Videos:\n"
            "  [0] https://v/31.mp4\n");
  // Polling also updates the record that was stored as pending at submission.
  EXPECT_NE(tasksFile().find("\"status\": \"completed\""), std::string::npos);

  // JSON mode: only what the poll prints.
  accept("/api/quarvine/product_video", R"({"taskId":32,"status":"pending"})");
  // This handler never reports an end, so the 20-second budget must run out and the output must
  // offer the command to resume with.
  svc.OnHandler("GET", "/api/quarvine/task", [](const Recorded&) { return Reply::Envelope(R"({"status":"processing"})"); });
  r = run({"product_video", "--image-url", "https://i/1.jpg", "--poll", "20"});
  EXPECT_EQ(r.out,
            "{\n  \"resumeCommand\": \"vidrune query_task --task-id 32 --type product\",\n  \"status\": \"processing\",\n"
            "  \"taskId\": 32,\n  \"timedOut\": true,\n  \"type\": \"product\"\n}\n");

  // A budget beyond 32 bits is a budget like any other.
  accept("/api/quarvine/product_video", R"({"taskId":33,"status":"pending"})");
  svc.OnHandler("GET", "/api/quarvine/task", [](const Recorded&) { return Reply::Envelope(R"({"status":"failed"})"); });
  // The budget is 2 to the power 32, which would turn into 0 if it were cut to 32 bits. The task
  // itself ends as failed, yet the command exits with 0 because polling did its work.
  r = run({"product_video", "--image-url", "https://i/1.jpg", "--poll", "4294967296"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"status\": \"failed\"\n}\n");
}

TEST_F(VideoTest, LongHelpTexts) {
  auto r = run({"replicate", "--help"});
  EXPECT_EQ(r.status, 0);
  // Each fragment spans a boundary between paragraphs or table rows where it can, so order and
  // blank lines are checked along with the words.
  for (const char* line : {
           "Replicate a viral video using your product images.\n\n⚠️  IMPORTANT: This command consumes credits.",
           "\nDo NOT call this command until the user has approved the parameters and cost.\n\nAuto-detects URL type:\n"
           "  - TikTok/Douyin link  → /replicate_from_social  (costs 10 extra credits for download)\n"
           "  - Direct video URL    → /replicate\n\nEnhance (optional super-resolution, --enhance 720p|1080p|2k):\n",
           "  status=enhancing and its videoUrl is already usable.\n\nAvailable models:\n"
           "  Model                Duration                Resolution              Notes\n"
           "  veo3.1fast           8s, 16s, 24s            720p, 1080p             trial channel, per-clip pricing\n",
           "  sora2_official_exp   4s, 8s, 12s             720p (9:16, 16:9)       paid only, per-clip pricing\n\nExamples:\n"
           "  # Submit and get task ID\n  vidrune replicate --url \"",
           "--expected-credits 358\n\n  # Resume after submission (replicate typically takes 10+ min;\n"
           "  # re-run query_task across turns until status=completed or failed)\n"
           "  vidrune query_task --task-id <taskId> --type replicate\n\nUsage:\n",
       }) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // The flag works, as the polling test shows, but the help does not list it.
  EXPECT_EQ(r.out.find("--poll"), std::string::npos);

  r = run({"product_video", "--help"});
  for (const char* line : {
           "Generate a product video from images without a reference video.\n\n",
           "  1. Run 'vidrune quote' with the same params (add --enhance if you want\n"
           "     super-resolution) to get the exact totalCredits — it already includes the\n"
           "     enhance fee. Use 'vidrune models' to browse models if none is chosen yet.\n"
           "  2. Show the user",
           "cost.\n\nImages can be provided as local files (--image) or remote URLs (--image-url).\n"
           "Mix-and-match is supported; at least one must be provided.\n\nEnhance (",
           "\n  vidrune product_video --image product.jpg --prompt \"Show product features\"\n",
           "  vidrune query_task --task-id <taskId> --type product\n\nUsage:\n",
       }) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // The search cannot be satisfied by --image-url, which has only one dash before "url".
  EXPECT_EQ(r.out.find("--url"), std::string::npos);
  EXPECT_EQ(r.out.find("--poll"), std::string::npos);
}

// An assistant often starts several commands at once: parallel submissions must all land in the
// cache, and the file must stay readable.
TEST_F(VideoTest, ParallelRunsOfTheBinaryLoseNoRecord) {
  // Gives each submission its own id from 1 upwards. It is atomic because requests from different
  // processes may overlap.
  std::atomic<int64_t> next{1};
  svc.OnHandler("POST", "/api/quarvine/product_video", [&next](const Recorded&) {
    return Reply::Envelope("{\"taskId\":" + std::to_string(next++) + ",\"status\":\"pending\"}");
  });
  // The processes share one HOME and therefore one cache file, which is what makes them compete.
  const std::map<std::string, std::string> env = {{"HOME", home.str()},
                                                  {"VIDRUNE_API_KEY", "key"},
                                                  {"VIDRUNE_BASE_URL", svc.URL()},
                                                  {"VIDRUNE_NO_UPDATE_CHECK", "1"},
                                                  {"TZ", "UTC0"}};
  constexpr int kProcesses = 16, kRunsEach = 2;
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int p = 0; p < kProcesses; ++p) {
    // The threads use locals of this test by reference, so they must be joined before it ends.
    // Each run is a separate process, so a lock held only within one process could not keep the
    // records apart.
    workers.emplace_back([&] {
      for (int i = 0; i < kRunsEach; ++i) {
        auto r = RunBinary({"product_video", "--image-url", "https://i/1.jpg"}, env);
        if (r.status != 0) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);

  const std::string file = tasksFile();
  // Decoding fails if overlapping writes left the file damaged.
  auto tasks = taskstore::decode(file);
  ASSERT_TRUE(tasks) << file;
  ASSERT_EQ(tasks->size(), size_t{kProcesses * kRunsEach});
  std::set<int64_t> ids;
  for (const auto& t : *tasks) ids.insert(t.TaskID);
  // With 32 distinct ids, the lowest 1 and the highest 32, each submission is present exactly
  // once.
  EXPECT_EQ(ids.size(), size_t{kProcesses * kRunsEach});
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), kProcesses * kRunsEach);
}

}  // namespace
}  // namespace vidrune::testing
