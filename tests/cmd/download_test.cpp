/*
 * Runs the download command against the fake service, checking that the link is sent unchanged and
 * that the answer is rendered properly in pretty and JSON mode.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/command_fixture.hpp"

namespace vidrune::testing {
namespace {

class DownloadTest : public CommandTest {};

TEST_F(DownloadTest, SendsTheLinkAsTyped) {
  svc.On("POST", "/api/quarvine/download", Reply::Envelope(R"({"download":"d"})"));
  ASSERT_EQ(run({"download", "--url", "v.douyin.com/abc/"}).status, 0);
  EXPECT_EQ(nlohmann::json::parse(svc.Last().body), (nlohmann::json{{"tiktok_douyin_url", "v.douyin.com/abc/"}}));
  // A missing --url stops the command before a second request is made.
  auto r = run({"download"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --url is required\n");
  EXPECT_EQ(svc.Requests().size(), 1u);
  // Even the successful run above leaves no task record.
  EXPECT_EQ(home.Read(".vidrune/tasks.json"), "");
}

// Only a boolean true under the exact key cached adds "(cached)"; "true", 1 and Cached do not. A
// null or absent download prints as <nil>, and a nested value in map[...] form. An array is
// printed as JSON, and an answer without data as an empty line.
TEST_F(DownloadTest, Renderer) {
  // Holds percent escapes, & and =, each of which must come out exactly as received for the link
  // to keep working.
  const std::string link = "https://s3.test/v.mp4?X-Amz-Credential=a%2Fb&X-Amz-Signature=c=d";
  struct Case {
    std::string data, out;
  } cases[] = {
      {R"({"cached":true,"download":")" + link + R"("})", "Download URL (cached):\n" + link + "\n"},
      {R"({"cached":false,"download":"<a&b>"})", "Download URL:\n<a&b>\n"},
      {R"({"cached":"true","download":"x"})", "Download URL:\nx\n"},
      {R"({"cached":1,"download":null})", "Download URL:\n<nil>\n"},
      {R"({"Cached":true})", "Download URL:\n<nil>\n"},
      {"null", "Download URL:\n<nil>\n"},
      {R"({"download":{"u":[1,null]}})", "Download URL:\nmap[u:[1 <nil>]]\n"},
      {R"(["x"])", "[\"x\"]\n"},
      {"", "\n"},
  };
  answer("POST", "/api/quarvine/download");
  for (const auto& c : cases) {
    data = c.data;
    auto r = run({"download", "--url", "u", "--pretty"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out) << c.data;
  }
  data = R"({"cached":true,"download":")" + link + R"("})";
  // JSON mode also has to leave the & in the link unescaped.
  EXPECT_EQ(run({"download", "--url", "u"}).out,
            "{\n  \"cached\": true,\n  \"download\": \"" + link + "\"\n}\n");
}

}  // namespace
}  // namespace vidrune::testing
