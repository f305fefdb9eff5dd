#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/command_fixture.hpp"
#include "support/multipart.hpp"

namespace vidrune::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One part of a multipart body: its field name, file name and type (files only) and content.
class ImageTest : public CommandTest {};

const std::string kAccepted = R"({"id":4411,"status":"init","costCredits":12,"extra":[1]})";

TEST_F(ImageTest, JSONBodyWithoutReferenceImages) {
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(kAccepted));
  struct Case {
    std::vector<std::string> flags;
    nlohmann::json body;
  } cases[] = {
      {{"--prompt", "a red apple"}, {{"prompt", "a red apple"}}},
      {{"--prompt", "   "}, {{"prompt", "   "}}},  // blanks are a prompt
      {{"--prompt", "x & <y>", "--aspect-ratio", "9:16", "--size", "2K", "--model", "nanobana2"},
       {{"prompt", "x & <y>"}, {"aspect_ratio", "9:16"}, {"size", "2K"}, {"model", "nanobana2"}}},
      {{"--prompt", "p", "--aspect-ratio", "", "--size=", "--model", ""}, {{"prompt", "p"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"image"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Recorded req = svc.Last();
    EXPECT_EQ(req.Header("content-type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(req.body), c.body) << req.body;
  }
}

TEST_F(ImageTest, MultipartWithReferenceImages) {
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(kAccepted));
  const std::string a = file("refs/a.PNG", "PNGDATA");
  const std::string b = file("refs/b", std::string("\0\x01raw", 5));

  // Links alone still go as a form: one image_urls field per link, in order, commas kept.
  auto r = run({"image", "--prompt", "p", "--size", "1K", "--image-url", "vidrune://k1",
                "--image-url", "https://x.test/b.jpg?s=1,2&t=3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(ParseMultipart(svc.Last()),
              ElementsAre(Part{"prompt", "", "", "p"}, Part{"size", "", "", "1K"},
                          Part{"image_urls", "", "", "vidrune://k1"},
                          Part{"image_urls", "", "", "https://x.test/b.jpg?s=1,2&t=3"}));

  // Files and links together: fields first, then one `images` part per file in order.
  r = run({"image", "--prompt", "p", "--aspect-ratio", "1:1", "--image", b, "--image-url", "u1", "--image", a});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(ParseMultipart(svc.Last()),
              ElementsAre(Part{"aspect_ratio", "", "", "1:1"}, Part{"prompt", "", "", "p"},
                          Part{"image_urls", "", "", "u1"},
                          Part{"images", "b", "application/octet-stream", std::string("\0\x01raw", 5)},
                          Part{"images", "a.PNG", "image/png", "PNGDATA"}));
}

TEST_F(ImageTest, ChecksBeforeAnythingIsOpenedOrSent) {
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(kAccepted));
  const std::string ok = file("ok.jpg", "x");
  const std::string missing = (home.path() / "missing.jpg").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"image", "--image", missing}, "Error: --prompt is required\n"},
      {{"image", "--prompt", "", "--image-url", "u"}, "Error: --prompt is required\n"},
      {{"image", "--prompt", "p", "--image", missing, "--image", ok, "--image", ok, "--image-url", "1",
        "--image-url", "2", "--image-url", "3"},
       "Error: too many reference images: max 5 allowed (got 6)\n"},
      {{"image", "--prompt", "p", "--image", ok, "--image", missing},
       "Error: open file \"" + missing + "\": open " + missing + ": no such file or directory\n"},
      {{"image", "--prompt", "p", "--image", home.str()},
       "Error: copy file \"" + home.str() + "\": read " + home.str() + ": is a directory\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(svc.Requests().empty());

  // Five in all are allowed.
  auto r = run({"image", "--prompt", "p", "--image", ok, "--image", ok, "--image-url", "1", "--image-url", "2",
                "--image-url", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ParseMultipart(svc.Last()).size(), 6u);
}

TEST_F(ImageTest, SubmissionOutputAndTaskFile) {
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(kAccepted));
  auto r = run({"image", "--prompt", "a \"red\" apple"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"costCredits\": 12,\n  \"extra\": [\n    1\n  ],\n  \"id\": 4411,\n  \"status\": \"init\"\n}\n");
  EXPECT_EQ(home.Read(".vidrune/tasks.json"),
            "[\n"
            "  {\n"
            "    \"taskId\": 4411,\n"
            "    \"type\": \"image\",\n"
            "    \"command\": \"image\",\n"
            "    \"status\": \"init\",\n"
            "    \"createdAt\": \"2026-01-02T03:04:05.123456789Z\",\n"
            "    \"args\": {\n"
            "      \"prompt\": \"a \\\"red\\\" apple\"\n"
            "    }\n"
            "  }\n"
            "]");

  // A negative budget means no polling: the reply is still printed, never swallowed.
  EXPECT_EQ(run({"image", "--prompt", "p", "--poll", "-1"}).out, r.out);

  r = run({"image", "--prompt", "p", "--pretty"});
  EXPECT_EQ(r.out,
            "Task submitted: id=4411 status=init costCredits=12\n"
            "Resume: vidrune query_task --task-id 4411 --type image\n");
}

TEST_F(ImageTest, UnreadableSubmissionIsPrintedRaw) {
  struct Case {
    std::string data, pretty, json;
  } cases[] = {
      {R"([1,2])", "[1,2]\n", "[\n  1,\n  2\n]\n"},
      {R"({"id":"4411"})", "{\"id\":\"4411\"}\n", "{\n  \"id\": \"4411\"\n}\n"},
      {R"({"id":1.5})", "{\"id\":1.5}\n", "{\n  \"id\": 1.5\n}\n"},
      {R"({"status":7})", "{\"status\":7}\n", "{\n  \"status\": 7\n}\n"},
      {"", "\n", "null\n"},  // no data member at all
  };
  answer("POST", "/api/quarvine/image");
  for (const auto& c : cases) {
    data = c.data;
    auto r = run({"image", "--prompt", "p", "--pretty"});
    EXPECT_EQ(r.status, 0) << c.data;
    EXPECT_EQ(r.out, c.pretty) << c.data;
    r = run({"image", "--prompt", "p", "--poll", "30"});
    EXPECT_EQ(r.out, c.json) << c.data;
  }
  EXPECT_EQ(home.Read(".vidrune/tasks.json"), "") << "nothing recorded";
  for (const auto& req : svc.Requests()) EXPECT_EQ(req.method, "POST") << "nothing polled";
}

TEST_F(ImageTest, ServiceRefusalIsReturnedUnchanged) {
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(R"({"need":5})", 4002, "insufficient credits"));
  auto r = run({"image", "--prompt", "p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: insufficient credits\n");
}

TEST_F(ImageTest, PollsWithTheDefaultIntervalWhenGivenZero) {
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(kAccepted));
  svc.On("GET", "/api/quarvine/image", Reply::Envelope(R"({"id":4411,"status":"processing"})"));
  svc.On("GET", "/api/quarvine/image",
         Reply::Envelope(R"({"id":4411,"status":"completed","imageUrl":"https://cdn.test/i.png?a=1&b=2"})"));
  auto r = run({"image", "--prompt", "p", "--pretty", "--poll", "60", "--poll-interval", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Task submitted: id=4411 status=init costCredits=12\n"));
  EXPECT_THAT(r.out, HasSubstr("Image URL: https://cdn.test/i.png?a=1&b=2\n"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Resume:")));
  EXPECT_THAT(clock.sleeps, ElementsAre(std::chrono::seconds(15), std::chrono::seconds(15)));
  const auto reqs = svc.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].rawQuery, "id=4411");
  EXPECT_THAT(home.Read(".vidrune/tasks.json"), HasSubstr("\"status\": \"completed\""));
}

TEST(ImageConnections, UploadAndPollingShareOneConnection) {
  for (auto scheme : {FakeService::Scheme::Http, FakeService::Scheme::Https}) {
    TimeZone zone{"UTC0"};
    TempHome home;
    FakeClock clock;
    FakeService svc(scheme, /*keepConnections=*/true);
    home.Write("ref.png", std::string(100'000, 'r'));
    svc.On("POST", "/api/quarvine/image", Reply::Envelope(kAccepted));
    svc.On("GET", "/api/quarvine/image", Reply::Envelope(R"({"id":4411,"status":"processing"})"));
    svc.On("GET", "/api/quarvine/image", Reply::Envelope(R"({"id":4411,"status":"processing"})"));
    svc.On("GET", "/api/quarvine/image", Reply::Envelope(R"({"id":4411,"status":"completed","imageUrl":"u"})"));
    RunOptions o;
    o.home = &home;
    o.clock = &clock;
    o.env = {{"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_BASE_URL", svc.URL()}, {"SSL_CERT_FILE", svc.CertFile()}};
    auto r = vidrune::testing::Run({"image", "--prompt", "p", "--image", (home.path() / "ref.png").string(), "--poll", "60"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(svc.Requests().size(), 4u);
    EXPECT_EQ(svc.Connections(), 1u) << (scheme == FakeService::Scheme::Https ? "https" : "http");
  }
}

TEST_F(ImageTest, HelpShowsOnlyTheVisibleFlags) {
  auto r = run({"image", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Generate an image using AI models. Submits the task asynchronously and\n"
                        "returns the task ID immediately; use vidrune query_task to retrieve the result.\n\n",
                        0),
            0u);
  EXPECT_THAT(r.out, HasSubstr("  vidrune query_task --task-id <id> --type image\n\nUsage:\n  vidrune image [flags]\n"));
  for (const char* shown : {"--prompt", "--aspect-ratio", "--image stringArray", "--image-url"})
    EXPECT_THAT(r.out, HasSubstr(shown));
  for (const char* hidden : {"--size", "--model", "--poll"})
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr(hidden)));
}

// ---- list_images ----

class ListImagesTest : public ImageTest {};

TEST_F(ListImagesTest, QueryFromTheFlags) {
  svc.On("GET", "/api/quarvine/image", Reply::Envelope(R"({"images":[]})"));
  struct Case {
    std::vector<std::string> args;
    std::string query;
  } cases[] = {
      {{"list_images"}, "limit=20&page=1"},
      {{"list_images", "--status", "", "--limit", "0", "--page", "x y"}, "limit=0&page=x+y"},
      {{"list_images", "--status", "completed", "--limit", "100"}, "limit=100&page=1&status=completed"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run(c.args).status, 0);
    EXPECT_EQ(svc.Last().rawQuery, c.query);
  }
}

TEST_F(ListImagesTest, Table) {
  const std::string p40(40, 'a');
  const std::string p41 = p40 + "b";
  answer("GET", "/api/quarvine/image");
  data = R"({"images":[
      {"id":9007199254740993,"status":"completed","prompt":")" + p41 + R"(","aspectRatio":"9:16","costCredits":12,
       "durationMs":12345,"createdAt":"2024-05-01T10:00:00Z","imageUrl":"u","errorMessage":""},
      {"id":2,"status":"failed","prompt":")" + p40 + R"(","aspectRatio":"1:1","costCredits":0,
       "durationMs":0,"createdAt":"2024-05"},
      {"id":3,"status":"init","prompt":"","durationMs":null},
      null],
    "pagination":{"page":2,"limit":20,"total":45}})";
  auto r = run({"list_images", "--pretty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "+------------------+-----------+-------+---------+----------+------------+---------------------------------------------+\n"
            "| ID               | Status    | Ratio | Credits | Duration | Created    | Prompt                                      |\n"
            "+------------------+-----------+-------+---------+----------+------------+---------------------------------------------+\n"
            "| 9007199254740993 | completed | 9:16  | 12      | 12.3s    | 2024-05-01 | " + p40 + "... |\n"
            "| 2                | failed    | 1:1   | 0       | 0.0s     | 2024-05    | " + p40 + "    |\n"
            "| 3                | init      |       | 0       | -        |            |                                             |\n"
            "| 0                |           |       | 0       | -        |            |                                             |\n"
            "+------------------+-----------+-------+---------+----------+------------+---------------------------------------------+\n"
            "Page 2/3  (total 45)\n");

  // The cut counts bytes, even inside a character.
  std::string accented = "a";
  for (int i = 0; i < 20; ++i) accented += "\xC3\xA9";
  data = R"({"images":[{"prompt":")" + accented + R"("}]})";
  EXPECT_THAT(run({"list_images", "--pretty"}).out, HasSubstr(accented.substr(0, 40) + "..."));
}

TEST_F(ListImagesTest, PageLine) {
  struct Case {
    std::string pagination, line;
  } cases[] = {
      {R"({"page":1,"limit":20,"total":40})", "Page 1/2  (total 40)"},
      {R"({"page":1,"limit":20,"total":41})", "Page 1/3  (total 41)"},
      {R"({"page":1,"limit":20,"total":0})", "Page 1/1  (total 0)"},
      {R"({"page":1,"limit":0,"total":50})", "Page 1/1  (total 50)"},
      {R"({"page":3,"limit":-5,"total":50})", "Page 3/1  (total 50)"},
      {R"({"page":1,"limit":20,"total":-50})", "Page 1/1  (total -50)"},
      {"null", "Page 0/1  (total 0)"},
  };
  answer("GET", "/api/quarvine/image");
  for (const auto& c : cases) {
    data = R"({"images":[{"id":1}],"pagination":)" + c.pagination + "}";
    auto r = run({"list_images", "--pretty"});
    EXPECT_THAT(r.out, ::testing::EndsWith("+\n" + c.line + "\n")) << c.pagination;
  }
}

TEST_F(ListImagesTest, EmptyAndUnreadableReplies) {
  struct Case {
    std::string data, pretty;
  } cases[] = {
      {R"({"images":[],"pagination":{"page":1,"limit":20,"total":0}})", "No image tasks found.\n"},
      {"null", "No image tasks found.\n"},
      {R"("busy")", "\"busy\"\n"},
      {R"({"images":{"id":1}})", "{\"images\":{\"id\":1}}\n"},
      {R"({"images":[{"id":"1"}]})", "{\"images\":[{\"id\":\"1\"}]}\n"},
      {R"({"images":[{"durationMs":1.5}]})", "{\"images\":[{\"durationMs\":1.5}]}\n"},
      {R"({"images":[7]})", "{\"images\":[7]}\n"},
      {R"({"images":[],"pagination":{"total":"9"}})", "{\"images\":[],\"pagination\":{\"total\":\"9\"}}\n"},
  };
  answer("GET", "/api/quarvine/image");
  for (const auto& c : cases) {
    data = c.data;
    auto r = run({"list_images", "--pretty"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.pretty) << c.data;
  }
  data = R"({"images":[{"id":1}]})";
  EXPECT_EQ(run({"list_images"}).out, "{\n  \"images\": [\n    {\n      \"id\": 1\n    }\n  ]\n}\n");
}

}  // namespace
}  // namespace vidrune::testing
