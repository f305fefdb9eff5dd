/*
 * Checks the `models` command from two sides. ModelsTest goes through a command line and a fake
 * service, comparing the printed text exactly in table and JSON modes, for failures as well as
 * good replies. ModelsRunTest calls the run functions directly on prepared dependencies, so it can
 * also count the clients made. The expected strings fix column widths, key order and final
 * newlines, so a change in the renderer means editing them here.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "cmd/commands.hpp"
#include "output/output.hpp"
#include "command_fixture.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

// The route is registered once per test; a test then picks what it answers through `reply` or the
// data handed to `pretty`.
class ModelsTest : public CommandTest {
 protected:
  ModelsTest() { replyOn("GET", "/api/quarvine/models"); }
};

// Closes a table, after the balance line. The expected text wraps it in std::string because two
// character pointers cannot be joined with `+`.
const char* kNote =
    "Discrete models: take exact credits from JSON `prices`. Range models: creditsPerSecond × duration. Then confirm "
    "with the user and submit with --expected-credits.\n";

TEST_F(ModelsTest, ModelsTableCoversEveryPricingShape) {
  // Each model differs in which pricing members it has, so each row takes another path. veo3.1fast
  // lists durations 16, 8, 24, 8 and must show 8,16,24: sorted, without the repeat. Its credits
  // run from the lowest to the highest price over both resolutions, 40-80.
  const std::string data = R"({"userTier":"free","remainingCredits":1200,"socialDownloadSurcharge":15,"models":[
    {"value":"veo3.1fast","label":"Veo","premium":true,"durationType":"fixed","resolutions":["720p","1080p"],
     "aspectRatios":["9:16","16:9"],"prices":[{"resolution":"720p","duration":16,"credits":40},
     {"resolution":"720p","duration":8,"credits":80},{"resolution":"1080p","duration":24,"credits":40},
     {"resolution":"1080p","duration":8,"credits":80}]},
    {"value":"flat","prices":[{"duration":5,"credits":50},{"duration":10,"credits":50}]},
    {"value":"seedance2","durationType":"range","durationRange":{"min":4,"max":15},
     "creditsPerSecond":{"480p":5,"720p":7,"1080p":6}},
    {"value":"one-rate","durationType":"range","durationRange":{"min":2,"max":8},"creditsPerSecond":{"720p":6}},
    {"value":"span-only","durationType":"range","durationRange":{"min":4,"max":10},
     "prices":[{"duration":4,"credits":30},{"duration":10,"credits":60}]},
    {"value":"rates-only","durationType":"range","creditsPerSecond":{"720p":3},
     "prices":[{"duration":10,"credits":30},{"duration":5,"credits":15}]},
    {"value":"Range-cased","durationType":"Range","durationRange":{"min":1,"max":2},"creditsPerSecond":{"x":1}},
    {"value":"bare","premium":null,"resolutions":[null,"480p"],"prices":null}
  ]})";
  // Equal bounds collapse to one number: flat shows 50, one-rate 6/s. The rates 5, 7 and 6 give
  // 5-7/s. Without rates, span-only falls back to its prices, 30-60; rates-only has both and shows
  // the rate, taking its durations from the prices. "Range" with a capital is not a range, so that
  // row gets dashes. A null resolution prints as an empty item, hence ",480p".
  EXPECT_EQ(pretty(data, {"models"}),
            "+-------------+-------------+--------------+---------+-----------+------+\n"
            "| Model       | Resolutions | Durations(s) | Credits | Aspect    | Plan |\n"
            "+-------------+-------------+--------------+---------+-----------+------+\n"
            "| veo3.1fast  | 720p,1080p  | 8,16,24      | 40-80   | 9:16,16:9 | paid |\n"
            "| flat        |             | 5,10         | 50      |           | any  |\n"
            "| seedance2   |             | 4-15         | 5-7/s   |           | any  |\n"
            "| one-rate    |             | 2-8          | 6/s     |           | any  |\n"
            "| span-only   |             | 4-10         | 30-60   |           | any  |\n"
            "| rates-only  |             | 5,10         | 3/s     |           | any  |\n"
            "| Range-cased |             | -            | -       |           | any  |\n"
            "| bare        | ,480p       | -            | -       |           | any  |\n"
            "+-------------+-------------+--------------+---------+-----------+------+\n"
            "Balance: 1200 credits.  TikTok/Douyin replicate download surcharge: +15.\n" +
                std::string(kNote));
  auto req = svc.Last();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/api/quarvine/models");
  // With no parameters to send, the URL must not end in a bare question mark.
  EXPECT_FALSE(req.hadQuestionMark);
  EXPECT_EQ(req.Header("authorization"), "Bearer k");
}

// An empty list or null data gives the short message, without the balance. One member of an
// unexpected type, such as credits of 40.5 or a string balance, makes the whole reply print as
// received instead of a table: 4e0 and the space in "[1, 2]" survive.
TEST_F(ModelsTest, ModelsRepliesOfOtherShapes) {
  struct Case {
    std::string data, want;
  } cases[] = {
      {R"({"models":[],"remainingCredits":5})", "No available models.\n"},
      {"null", "No available models.\n"},
      {R"({"models":[{"value":"a","prices":[{"duration":8,"credits":40.5}]}]})",
       R"({"models":[{"value":"a","prices":[{"duration":8,"credits":40.5}]}]})" "\n"},
      {R"({"models":[{"value":"a","durationRange":{"min":4e0,"max":8}}]})",
       R"({"models":[{"value":"a","durationRange":{"min":4e0,"max":8}}]})" "\n"},
      {R"({"remainingCredits":"5","models":[{"value":"a"}]})", R"({"remainingCredits":"5","models":[{"value":"a"}]})" "\n"},
      {R"({"models":[{"value":"a","creditsPerSecond":[5]}]})", R"({"models":[{"value":"a","creditsPerSecond":[5]}]})" "\n"},
      {R"({"models":[{"value":"a","premium":"yes"}]})", R"({"models":[{"value":"a","premium":"yes"}]})" "\n"},
      {R"({"models":{"value":"a"}})", R"({"models":{"value":"a"}})" "\n"},
      {"[1, 2]", "[1, 2]\n"},
      {R"("maintenance")", "\"maintenance\"\n"},
      {"", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty(c.data, {"models"}), c.want) << c.data;
}

// Unlike that fallback, JSON mode writes the data anew: keys sorted, two-space indent, 1.50 as
// 1.5.
TEST_F(ModelsTest, JSONModePrintsTheWholeData) {
  reply = Reply::Envelope(R"({"userTier":"pro","models":[{"value":"a","x":1.50}]})");
  EXPECT_EQ(run({"models"}).out,
            "{\n  \"models\": [\n    {\n      \"value\": \"a\",\n      \"x\": 1.5\n    }\n  ],\n"
            "  \"userTier\": \"pro\"\n}\n");
}

TEST_F(ModelsTest, RefusalsAreReportedAsTheyCome) {
  const std::string refusal = R"({"available":[{"value":"seedance2","label":"Seedance 2"},{"value":"veo3.1fast"}]})";
  // Only the envelope's code marks the failure here; the reply's own status is not changed.
  // Standard error carries the message alone, even in pretty mode, without the list of available
  // models.
  reply = Reply::Envelope(refusal, 4004, "model not available");
  RunResult m = run({"models", "--pretty"});
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err, "Error: model not available\n");
}

// The run function alone: hand-made dependencies, no parser, no root, no pre-run step.
using ModelsRunTest = RunFunctionTest;

TEST_F(ModelsRunTest, AsksTheServiceOnceAndPrintsInTheGivenMode) {
  svc.On("GET", "/api/quarvine/models", Reply::Envelope(R"({"models":[],"remainingCredits":3})"));
  cmd::modelsRun({}, deps);
  EXPECT_EQ(out.str(), "{\n  \"models\": [],\n  \"remainingCredits\": 3\n}\n");
  output.SetMode("pretty");
  // Empties the buffer so that the next comparison sees the second run's output only.
  out.str("");
  cmd::modelsRun({}, deps);
  EXPECT_EQ(out.str(), "No available models.\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(svc.Requests().size(), 2u);
  EXPECT_EQ(svc.Last().Header("authorization"), "Bearer key");
}

TEST_F(ModelsRunTest, QuoteAndImageChecksComeBeforeAnyClientIsMade) {
  cmd::QuoteOptions quote;
  quote.enhance = "4k";
  EXPECT_THROW(cmd::quoteRun(quote, deps), Error);
  cmd::ImageOptions image;  // a missing prompt is the command layer's to refuse
  image.prompt = "p";
  image.imageURLs.assign(6, "https://x/y.png");
  EXPECT_THROW(cmd::imageRun(image, deps), Error);
  // The throws alone would not prove the order, since a failed request could throw too; a count of
  // zero shows both refusals came first.
  EXPECT_EQ(clientsMade, 0);
  EXPECT_TRUE(svc.Requests().empty());
}

}  // namespace
}  // namespace vidrune::testing
