// The one cost rule behind quotes and submissions, checked against the prices the help texts
// and the model list show.
#include "sandbox/pricing.hpp"

#include <gtest/gtest.h>

namespace vidrune::sandbox {
namespace {

// The duration is text, as it arrives in a request, so the tests can also pass an empty or
// non-numeric one. The braces fill CostRequest by position, so the order of its members matters
// here.
CostRequest req(std::string model, std::string resolution, std::string duration, bool social = false,
                std::string enhance = "", bool paid = true) {
  return {std::move(model), std::move(resolution), std::move(duration), social, std::move(enhance), paid};
}

TEST(Pricing, TheWorkedExamplesOfTheHelpTexts) {
  // The first two rows differ only in the enhancement: 358 - 338 = 20, one started ten-second
  // block at the 1080p rate. Empty fields take defaults instead of being refused.
  struct Case {
    CostRequest r;
    int64_t total;
  } cases[] = {
      {req("seedance2", "720p", "8", true), 338},
      {req("seedance2", "720p", "8", true, "1080p"), 358},
      {req("seedance2", "480p", "8", false, "1080p"), 340},
      {req("veo3.1fast", "1080p", "16"), 80},
      {req("", "", ""), 60},  // grok_imagine at 720p, its longest clip (30s)
  };
  for (const auto& c : cases) {
    auto got = Price(c.r);
    ASSERT_TRUE(got.cost) << c.r.model << ": " << got.refusal.message;
    EXPECT_EQ(got.cost->total, c.total) << c.r.model << " " << c.r.resolution << " " << c.r.duration;
    // The total must be exactly its three parts, so a caller can show the breakdown and the sum
    // side by side.
    EXPECT_EQ(got.cost->total, got.cost->credits + got.cost->surcharge + got.cost->enhanceCredits);
  }
}

TEST(Pricing, EveryPriceTheModelListShowsIsWhatAQuoteCharges) {
  for (const auto& m : Models()) {
    auto j = ModelJSON(m);
    // Models with a duration range are priced per second, and each whole second is tried, both
    // ends included. The others have a fixed price for each pair of resolution and duration.
    if (m.range) {
      for (const auto& [res, rate] : j["creditsPerSecond"].items())
        for (int s = j["durationRange"]["min"]; s <= j["durationRange"]["max"]; ++s) {
          auto got = Price(req(m.value, res, std::to_string(s)));
          ASSERT_TRUE(got.cost) << m.value << " " << res << " " << s;
          EXPECT_EQ(got.cost->credits, rate.get<int64_t>() * s) << m.value;
        }
    } else {
      for (const auto& row : j["prices"]) {
        auto got = Price(req(m.value, row["resolution"], std::to_string(row["duration"].get<int>())));
        ASSERT_TRUE(got.cost) << m.value;
        EXPECT_EQ(got.cost->credits, row["credits"].get<int64_t>()) << m.value;
      }
    }
  }
  // Fails when a model is added or dropped, and keeps the loop above from passing over an empty
  // list.
  EXPECT_EQ(Models().size(), 8u);
}

TEST(Pricing, EnhanceFeeIsPerStartedTenSecondsTimesTheTierRate) {
  EXPECT_EQ(EnhanceFee(8, "720p"), 10);
  EXPECT_EQ(EnhanceFee(10, "1080p"), 20);
  // One second past ten starts a second block: 2 x 20 = 40. Likewise 30 seconds at 2k are exactly
  // three blocks, 3 x 30 = 90. The tier name is matched without regard to case.
  EXPECT_EQ(EnhanceFee(11, "1080p"), 40);
  EXPECT_EQ(EnhanceFee(30, "2k"), 90);
  EXPECT_EQ(EnhanceFee(15, "2K"), 60);
  // -1 marks an unknown tier, so a caller must check for it before adding the fee to a total.
  EXPECT_EQ(EnhanceFee(8, "4k"), -1);
}

TEST(Pricing, RefusesWhatCannotBePriced) {
  // Enhancing to the resolution already generated is refused, as the target must be strictly
  // higher.
  struct Case {
    CostRequest r;
    std::string message;
  } cases[] = {
      {req("nope", "720p", "8"), "model \"nope\" is not available"},
      {req("veo3.1fast", "720p", "9"), "duration \"9\" is not offered by veo3.1fast at 720p; choose one of: 8, 16, 24 (seconds)"},
      {req("seedance2", "720p", "16"), "duration \"16\" is not offered by seedance2; any whole number of seconds from 4 to 15 is accepted"},
      {req("seedance2", "720p", "eight"), "duration \"eight\" is not offered by seedance2; any whole number of seconds from 4 to 15 is accepted"},
      {req("grok_imagine", "1080p", "10"), "resolution \"1080p\" is not offered by grok_imagine; choose one of: 720p"},
      {req("seedance2", "720p", "8", false, "720p"), "enhance_target \"720p\" must be strictly higher than the generated resolution 720p"},
      {req("seedance2", "1080p", "8", false, "4k"), "enhance_target \"4k\" is not supported; allowed values: 720p, 1080p, 2k"},
  };
  for (const auto& c : cases) {
    auto got = Price(c.r);
    EXPECT_FALSE(got.cost) << c.message;
    EXPECT_EQ(got.refusal.message, c.message);
  }
  auto unknown = Price(req("nope", "", ""));
  // The refusal carries the models that can be chosen, in list order, so a client can offer them
  // without another call.
  ASSERT_EQ(unknown.refusal.data["available"].size(), 8u);
  EXPECT_EQ(unknown.refusal.data["available"][0]["value"], "veo3.1fast");
}

TEST(Pricing, TheFreeTierIsMarkedNotRefused) {
  // A blocked request still gets its full price; only the flag for the feature concerned is set.
  // Refusing is left to submission.
  auto premium = Price(req("sora2_official_exp", "720p", "8", false, "", false));
  ASSERT_TRUE(premium.cost);
  EXPECT_TRUE(premium.cost->premiumBlocked);
  EXPECT_FALSE(premium.cost->enhanceBlocked);
  auto enhance = Price(req("seedance2", "720p", "8", false, "2k", false));
  ASSERT_TRUE(enhance.cost);
  EXPECT_TRUE(enhance.cost->enhanceBlocked);
  EXPECT_FALSE(enhance.cost->premiumBlocked);
  auto paid = Price(req("sora2_official_exp", "720p", "8", false, "1080p", true));
  ASSERT_TRUE(paid.cost);
  EXPECT_FALSE(paid.cost->premiumBlocked || paid.cost->enhanceBlocked);
}

}  // namespace
}  // namespace vidrune::sandbox
