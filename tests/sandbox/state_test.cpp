// The service's rules over its state, on a clock the test moves: charges, refusals, and tasks
// that move through their statuses.
#include "sandbox/state.hpp"

#include <gtest/gtest.h>

namespace vidrune::sandbox {
namespace {

using namespace std::chrono;
using Json = nlohmann::json;

// Uploads are represented by their number alone. Both the overall count and the count under
// item_image are set, so that they agree; with no images, item_image has no entry at all.
Fields F(std::initializer_list<std::pair<std::string, std::string>> kv, int images = 0) {
  Fields f;
  for (const auto& [k, v] : kv) f.values.emplace(k, v);
  if (images) {
    f.files = images;
    f.fileParts["item_image"] = images;
  }
  return f;
}

// The sandbox's clock is a lambda that captures this and reads now, so a World must stay where it
// was built: after a move the clock would still read the old object.
struct World {
  TimePoint now = system_clock::from_time_t(1767225600);
  Settings settings;
  std::unique_ptr<Sandbox> sb;
  explicit World(bool paid = true, int64_t credits = 1000) {
    settings.credits = credits;
    settings.paidTier = paid;
    settings.speed = 10;  // one real second is ten simulated ones
    sb = std::make_unique<Sandbox>(settings, [this] { return now; });
  }
  // Takes real seconds, which the speed of 10 multiplies: wait(2) lets 20 simulated seconds pass.
  // Nothing sleeps; only now moves.
  void wait(double realSeconds) { now += duration_cast<system_clock::duration>(duration<double>(realSeconds)); }
  // The type must match the endpoint the task was submitted to, or TaskState refuses.
  Json task(int64_t id, const std::string& type) {
    auto o = sb->TaskState(F({{"taskId", std::to_string(id)}, {"type", type}}));
    EXPECT_TRUE(o.ok) << o.refusal.message;
    return o.data;
  }
};

// A list at namespace scope keeps its underlying array for the whole run, so tests can pass it to
// F at any time.
const std::initializer_list<std::pair<std::string, std::string>> kQuote = {
    {"model", "seedance2"}, {"resolution", "720p"}, {"duration", "8"}, {"social", "true"}};

TEST(Sandbox, AQuotedTotalIsAcceptedAndChargedExactly) {
  World w;
  auto q = w.sb->Quote(F(kQuote));
  ASSERT_TRUE(q.ok);
  const int64_t total = q.data["totalCredits"];
  EXPECT_EQ(total, 338);
  EXPECT_EQ(q.data["remainingCredits"], 1000);
  EXPECT_EQ(q.data["sufficient"], true);

  // The quote was told social=true, while the submission says nothing of it and must reach the
  // same 338 from the endpoint and link. A ceiling equal to the cost is accepted.
  auto s = w.sb->SubmitVideo("replicate_from_social",
                             F({{"tiktok_douyin_url", "https://www.tiktok.com/@a/video/1"}, {"model", "seedance2"},
                                {"resolution", "720p"}, {"duration", "8"}, {"expected_credits", std::to_string(total)}},
                               1));
  ASSERT_TRUE(s.ok) << s.refusal.message;
  EXPECT_EQ(s.data["status"], "pending");
  EXPECT_EQ(s.data["totalCredits"], total);
  // 1000 - 338 = 662: the charge is made at submission, while the task is still pending.
  EXPECT_EQ(w.sb->Models().data["remainingCredits"], 1000 - total);
}

TEST(Sandbox, AVideoTaskMovesThroughItsStatusesOverSimulatedTime) {
  World w;
  auto s = w.sb->SubmitVideo("product_video", F({{"model", "veo3.1fast"}, {"resolution", "720p"}, {"duration", "8"},
                                                 {"enhance_target", "1080p"}},
                                                1));
  ASSERT_TRUE(s.ok) << s.refusal.message;
  const int64_t id = s.data["taskId"];
  EXPECT_EQ(s.data["enhanceTarget"], "1080p");
  // Eight seconds are one started ten-second block, at 20 credits for 1080p.
  EXPECT_EQ(s.data["enhanceCredits"], 20);
  EXPECT_EQ(w.task(id, "product")["status"], "pending");
  w.wait(2);  // 20 simulated seconds
  EXPECT_EQ(w.task(id, "product")["status"], "processing");
  // Now 620 simulated seconds after submission: the clip is generated and the enhancement is
  // running. Until that ends the task has its own status and no projectUrl, so a client cannot
  // take it for finished.
  w.wait(60);
  Json enhancing = w.task(id, "product");
  EXPECT_EQ(enhancing["status"], "enhancing");
  EXPECT_EQ(enhancing["videos"][0]["status"], "enhancing");
  EXPECT_EQ(enhancing["videos"][0]["enhanceStatus"], "processing");
  EXPECT_FALSE(enhancing.contains("projectUrl"));
  // 980 simulated seconds in all, enough for the enhancement to end as well.
  w.wait(36);
  Json done = w.task(id, "product");
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["videos"][0]["enhanceStatus"], "completed");
  EXPECT_TRUE(done["projectUrl"].is_string());
  EXPECT_FALSE(w.sb->TaskState(F({{"taskId", std::to_string(id)}, {"type", "replicate"}})).ok);  // wrong type
}

TEST(Sandbox, SubmissionRefusalsChargeNothing) {
  // An empty message or reason means that it is not checked for that row.
  struct Case {
    std::string name;
    std::string endpoint;
    Fields f;
    std::string message;
    std::string reason;
  } cases[] = {
      {"ceiling one too low", "replicate_from_social",
       F({{"tiktok_douyin_url", "https://www.tiktok.com/@a/video/1"}, {"model", "seedance2"}, {"resolution", "720p"},
          {"duration", "8"}, {"expected_credits", "337"}},
         1),
       "The real cost is 338 credits, higher than the approved 337.", "credits_mismatch"},
      {"no image", "product_video", F({{"model", "seedance2"}}), "at least one product image (item_image) is required", ""},
      {"direct link on the social endpoint", "replicate_from_social",
       F({{"tiktok_douyin_url", "https://cdn.example/v.mp4"}}, 1),
       "tiktok_douyin_url must be a TikTok or Douyin link; send a direct video link to /replicate", ""},
      {"grok in landscape", "product_video", F({{"size", "16:9"}}, 1),
       "size \"16:9\" is not offered by grok_imagine; choose one of: 9:16", ""},
      {"too expensive", "product_video", F({{"model", "veo3.1pro"}, {"resolution", "1080p"}, {"duration", "24"}}, 1),
       "", "insufficient_credits"},
  };
  for (auto& c : cases) {
    // A new World for each row, so a charge made by one could not hide in the balance of the next.
    // The last row gets 100 credits, too few for its 24 seconds of veo3.1pro.
    World w(true, c.reason == "insufficient_credits" ? 100 : 1000);
    auto o = w.sb->SubmitVideo(c.endpoint, c.f);
    ASSERT_FALSE(o.ok) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(o.refusal.message, c.message) << c.name;
    }
    if (!c.reason.empty()) {
      EXPECT_EQ(o.refusal.data["reason"], c.reason) << c.name;
    }
    // The balance must equal the starting credits exactly, whichever rule refused the request.
    EXPECT_EQ(w.sb->Balance(), c.reason == "insufficient_credits" ? 100 : 1000) << c.name;
  }
  World w;
  // A ceiling of 0 is a real ceiling and not the same as none: the default model costs 60, so the
  // submission is refused with the actual cost in its data.
  auto mismatch = w.sb->SubmitVideo("replicate", F({{"video_url", "https://cdn.example/v.mp4"}, {"expected_credits", "0"}}, 1));
  EXPECT_EQ(mismatch.refusal.data["actual"], 60);
  EXPECT_EQ(mismatch.refusal.httpStatus, 409);
}

TEST(Sandbox, TheFreeTierIsRefusedPremiumModelsAndEnhance) {
  World w(false);
  EXPECT_EQ(w.sb->Models().data["userTier"], "free");
  // The same choices that submission refuses below are only flagged in a quote, and both flags can
  // be set at once.
  auto q = w.sb->Quote(F({{"model", "sora2_official_exp"}, {"enhance_target", "1080p"}}));
  ASSERT_TRUE(q.ok);
  EXPECT_EQ(q.data["premiumBlocked"], true);
  EXPECT_EQ(q.data["enhanceBlocked"], true);
  auto premium = w.sb->SubmitVideo("product_video", F({{"model", "sora2_official_exp"}, {"duration", "8"}}, 1));
  ASSERT_FALSE(premium.ok);
  // The alternatives depend on the tier: seven of the eight models are left for a free account.
  EXPECT_EQ(premium.refusal.data["available"].size(), 7u);  // every model but the premium one
  auto enhance = w.sb->SubmitVideo("product_video", F({{"model", "seedance2"}, {"enhance_target", "2k"}}, 1));
  ASSERT_FALSE(enhance.ok);
  EXPECT_EQ(enhance.refusal.message,
            "super-resolution (enhance_target) requires a paid plan; upgrade, or submit without it");
  EXPECT_EQ(w.sb->Balance(), 1000);
}

TEST(Sandbox, SandboxFailEndsTheTaskFailedAndRefunds) {
  World w;
  // The name sandbox-fail in the link selects the failing outcome. The submission itself is
  // accepted and charged 60, leaving 940; the failure shows only as time passes.
  auto s = w.sb->SubmitVideo("replicate", F({{"video_url", "https://cdn.example/sandbox-fail.mp4"}}, 1));
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(w.sb->Balance(), 940);
  w.wait(100);
  Json t = w.task(s.data["taskId"], "replicate");
  EXPECT_EQ(t["status"], "failed");
  EXPECT_NE(t["errorMessage"].get<std::string>(), "");
  // The whole charge comes back once the task has failed, 940 + 60.
  EXPECT_EQ(w.sb->Balance(), 1000);
}

TEST(Sandbox, ImagesListAndFinish) {
  World w;
  EXPECT_EQ(w.sb->SubmitImage(F({})).refusal.message, "prompt is required");
  Fields six = F({{"prompt", "a cat"}});
  // The same name is emplaced six times and all six must be counted, so values has to keep
  // repeated names.
  for (int i = 0; i < 6; ++i) six.values.emplace("image_urls", "https://x/" + std::to_string(i));
  EXPECT_EQ(w.sb->SubmitImage(six).refusal.message, "too many reference images: max 5 allowed (got 6)");
  auto a = w.sb->SubmitImage(F({{"prompt", "a red apple"}}));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.data["status"], "init");
  // 300 simulated seconds finish the first image. The second is submitted after them and has had
  // no time to run, which is why the completed filter below finds exactly one.
  w.wait(30);
  auto b = w.sb->SubmitImage(F({{"prompt", "a cat"}, {"aspect_ratio", "9:16"}}));
  auto one = w.sb->Images(F({{"id", std::to_string(a.data["id"].get<int64_t>())}}));
  EXPECT_EQ(one.data["status"], "completed");
  EXPECT_NE(one.data["imageUrl"], "");
  auto done = w.sb->Images(F({{"status", "completed"}}));
  ASSERT_EQ(done.data["images"].size(), 1u);
  EXPECT_EQ(done.data["pagination"]["total"], 1);
  auto page = w.sb->Images(F({{"limit", "1"}, {"page", "1"}}));
  EXPECT_EQ(page.data["images"][0]["id"], b.data["id"]);  // newest first
  // The total counts every match, not the single row that the limit lets through.
  EXPECT_EQ(page.data["pagination"]["total"], 2);
  EXPECT_FALSE(w.sb->Images(F({{"limit", "0"}})).ok);
}

TEST(Sandbox, BreakdownAndDownloadAnswerFromWhatTheyHaveDone) {
  World w;
  const std::string link = "https://www.tiktok.com/@a/video/7";
  auto first = w.sb->Breakdown(F({{"video_url", link}}));
  ASSERT_TRUE(first.ok);
  EXPECT_FALSE(first.data.contains("result"));
  w.wait(20);
  // The same link leads back to the task already made for it, now with its result, instead of
  // starting another.
  auto again = w.sb->Breakdown(F({{"video_url", link}}));
  EXPECT_EQ(again.data["status"], "completed");
  EXPECT_EQ(again.data["taskId"], first.data["taskId"]);
  EXPECT_TRUE(again.data["result"].is_object());

  auto d1 = w.sb->Download(F({{"tiktok_douyin_url", link}}));
  // The second request for a link is answered from the first: cached turns true and the signed
  // address stays the same.
  auto d2 = w.sb->Download(F({{"tiktok_douyin_url", link}}));
  EXPECT_EQ(d1.data["cached"], false);
  EXPECT_EQ(d2.data["cached"], true);
  EXPECT_EQ(d1.data["download"], d2.data["download"]);
  EXPECT_NE(d1.data["download"].get<std::string>().find("X-Amz-Signature="), std::string::npos);
  EXPECT_FALSE(w.sb->Download(F({{"tiktok_douyin_url", "https://cdn.example/v.mp4"}})).ok);

  auto listed = w.sb->ListTasks(F({{"type", "breakdown"}, {"status", "completed"}}));
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.data["tasks"].size(), 1u);
  EXPECT_EQ(listed.data["tasks"][0]["source"], "tiktok");
  // Images are no task type here; they are listed through Images instead, so asking for them is
  // refused and not answered with an empty list.
  EXPECT_FALSE(w.sb->ListTasks(F({{"type", "image"}})).ok);
}

}  // namespace
}  // namespace vidrune::sandbox
