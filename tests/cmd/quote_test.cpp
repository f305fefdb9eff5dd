/*
 * Runs the quote command against a scripted service and checks the query string built from the
 * flags, the lines printed for a reply, and the text of failures. The fixture scripts the one GET
 * route in its constructor, so a test that needs a particular answer only assigns `reply` before
 * it runs the command. What was sent is read back from the service afterwards, which also shows
 * that a rejected flag sends nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

class QuoteTest : public CommandTest {
 protected:
  QuoteTest() { replyOn("GET", "/api/quarvine/quote"); }
};

TEST_F(QuoteTest, QuoteQuery) {
  // Parameters come out in alphabetical order, whatever order the flags were typed in. An omitted
  // --resolution falls back to 720p, while an empty one drops the parameter. A recognised social
  // link sets social=true even against --social=false, and the link itself is not sent.
  struct Case {
    std::vector<std::string> args;
    std::string query;
  } cases[] = {
      {{}, "model=grok_imagine&resolution=720p"},
      {{"--resolution", ""}, "model=grok_imagine"},
      {{"--model", "seedance2", "--duration", "8", "--url", "cdn.example.com/v.mp4"},
       "duration=8&model=seedance2&resolution=720p"},
      {{"--url", "v.douyin.com/iRNBho6u/"}, "model=grok_imagine&resolution=720p&social=true"},
      {{"--url", "HTTPS://WWW.TIKTOK.COM/@a/video/1"}, "model=grok_imagine&resolution=720p"},
      {{"--social"}, "model=grok_imagine&resolution=720p&social=true"},
      {{"--social=false", "--url", "https://www.tiktok.com/@a/video/1"}, "model=grok_imagine&resolution=720p&social=true"},
      {{"--enhance", "2K", "--duration", "0", "extra", "words"}, "duration=0&enhance_target=2K&model=grok_imagine&resolution=720p"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"quote"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    auto req = svc.Last();
    EXPECT_EQ(req.path, "/api/quarvine/quote");
    EXPECT_EQ(req.rawQuery, c.query) << args.back();
  }
}

TEST_F(QuoteTest, QuoteLines) {
  // Ends with a comma, so every case that uses it has to append at least one more member to stay
  // valid JSON.
  const std::string base = R"("model":"seedance2","resolution":"720p","duration":8,"credits":56,)";
  const std::string balance = "Balance: 500 credits (sufficient)\n";
  // In the second case 56 + 15 + 40 = 111, and that total, not the base 56, goes into
  // --expected-credits. Enhance credits without a target print no line, a negative surcharge is
  // skipped, and null totals read as 0 and insufficient. The last three cases hold a value of the
  // wrong type or one past the signed 64-bit maximum, so the data is printed raw instead.
  struct Case {
    std::string data, want;
  } cases[] = {
      {"{" + base + R"("totalCredits":56,"remainingCredits":500,"sufficient":true,"enhanceCredits":9})",
       "seedance2  720p  8s  →  56 credits\n" + balance + "Confirm with the user, then submit with --expected-credits 56\n"},
      {"{" + base +
           R"("socialDownloadSurcharge":15,"enhanceTarget":"1080p","enhanceCredits":40,"enhanceBlocked":true,
              "premiumBlocked":true,"totalCredits":111,"remainingCredits":100,"sufficient":false,"userTier":"free"})",
       "seedance2  720p  8s  →  56 credits\n"
       "  + 15 download surcharge  →  total 111 credits\n"
       "  + 40 enhance (1080p, charged after the base video)  →  total 111 credits\n"
       "Balance: 100 credits (INSUFFICIENT)\n"
       "⚠  Premium model — requires a paid plan; free users are rejected on submit.\n"
       "⚠  Super-resolution requires a paid plan — free users are rejected on submit; upgrade to enable --enhance.\n"
       "Confirm with the user, then submit with --expected-credits 111\n"},
      {"{" + base + R"("socialDownloadSurcharge":-3,"totalCredits":null,"sufficient":null})",
       "seedance2  720p  8s  →  56 credits\nBalance: 0 credits (INSUFFICIENT)\n"
       "Confirm with the user, then submit with --expected-credits 0\n"},
      {R"({"credits":"56"})", "{\"credits\":\"56\"}\n"},
      {R"({"totalCredits":9223372036854775808})", "{\"totalCredits\":9223372036854775808}\n"},
      {R"({"sufficient":1})", "{\"sufficient\":1}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty(c.data, {"quote"}), c.want) << c.data;
}

TEST_F(QuoteTest, QuoteFailures) {
  // A bad tier stops the command before anything is sent.
  RunResult bad = run({"quote", "--enhance", "8k"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "Error: --enhance \"8k\" is not supported; allowed values: 720p, 1080p, 2k\n");
  EXPECT_TRUE(svc.Requests().empty());

  // The second entry has no label, so its line ends after the value, without a dash.
  const std::string refusal = R"({"available":[{"value":"seedance2","label":"Seedance 2"},{"value":"veo3.1fast"}]})";
  reply = Reply::Envelope(refusal, 4004, "model not available");
  RunResult q = run({"quote", "--model", "old"});
  EXPECT_EQ(q.status, 1);
  EXPECT_EQ(q.out, "");
  EXPECT_EQ(q.err,
            "Error: model not available\nAvailable models (switch with --model <value>):\n"
            "  - seedance2 — Seedance 2\n  - veo3.1fast\n");
}

TEST_F(QuoteTest, ReplyOfAnotherShapeIsPrintedAsItIs) {
  // The default mode prints the data as indented JSON, so the fractional duration comes out
  // unchanged and the command succeeds.
  reply = Reply::Envelope(R"({"duration":8.5})");
  RunResult r = run({"quote"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"duration\": 8.5\n}\n");
}

}  // namespace
}  // namespace vidrune::testing
