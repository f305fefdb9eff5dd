// --dry-run of the paid commands and the required credit ceiling.
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/command_fixture.hpp"
#include "cmd/dry_run.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

using nlohmann::json;

// The total is the generation plus the surcharge, 328 + 10 = 338, and the balance of 1000 covers
// it. The verdict test lays its own members over this quote, so these values hold wherever a case
// sets nothing.
constexpr const char* kQuote =
    R"({"model":"seedance2","resolution":"720p","duration":8,"credits":328,"socialDownloadSurcharge":10,)"
    R"("enhanceTarget":"","enhanceCredits":0,"enhanceBlocked":false,"totalCredits":338,)"
    R"("remainingCredits":1000,"sufficient":true,"premiumBlocked":false})";

class DryRunTest : public CommandTest {
 protected:
  void SetUp() override {
    // Paid endpoints are bait: a dry run that sends to one fails on the request count below.
    for (const char* path : {"/api/quarvine/replicate", "/api/quarvine/replicate_from_social",
                             "/api/quarvine/product_video", "/api/quarvine/image"}) {
      // The routes answer with success, so a stray submission is seen in paid() and not hidden
      // behind a failed request.
      svc.Offer("POST", path, Reply::Envelope(R"({"taskId":1,"status":"pending"})"));
    }
  }
  // Every POST counts as paid. The quote and the model list are fetched with GET and so stay out
  // of the result.
  std::vector<Recorded> paid() const {
    std::vector<Recorded> out;
    for (const auto& r : svc.Requests()) {
      if (r.method == "POST") out.push_back(r);
    }
    return out;
  }
};

TEST_F(DryRunTest, ReplicateQuotesTheSameParametersAndSendsNothingPaid) {
  svc.On("GET", "/api/quarvine/quote", Reply::Envelope(kQuote));
  // Five bytes and a .png name, from which the preview below gets size 5 and image/png.
  const std::string image = file("shot.png", "12345");
  auto r = run({"replicate", "--url", "www.tiktok.com/@a/video/1", "--image", image, "--image-url", "https://i/2.jpg",
                "--model", "seedance2", "--duration", "8", "--resolution", "720p", "--prompt", "it's mine", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(paid().empty());
  const Recorded quote = svc.Last();
  EXPECT_EQ(quote.path, "/api/quarvine/quote");
  // The whole query is compared, so the prompt, size, language and images must not reach the
  // quote. The social flag comes from the use of a link as the source.
  EXPECT_EQ(quote.query, (std::multimap<std::string, std::string>{
                             {"model", "seedance2"}, {"resolution", "720p"}, {"duration", "8"}, {"social", "true"}}));

  const json out = json::parse(r.out);
  EXPECT_EQ(out["dryRun"], true);
  EXPECT_EQ(out["endpoint"], "/api/quarvine/replicate_from_social");
  EXPECT_EQ(out["contentType"], "multipart/form-data");
  // Images given by URL travel as an ordinary field, while a local file is listed under "files".
  // Both use the name item_image.
  EXPECT_EQ(out["fields"], json::parse(R"({"tiktok_douyin_url":"https://www.tiktok.com/@a/video/1",
      "prompt":"it's mine","model":"seedance2","duration":"8","size":"9:16","lang":"en","resolution":"720p",
      "item_image":["https://i/2.jpg"]})"));
  EXPECT_EQ(out["files"], json::parse(R"([{"field":"item_image","path":")" + image +
                                      R"(","size":5,"mediaType":"image/png"}])"));
  EXPECT_EQ(out["quote"]["totalCredits"], 338);
  // The ceiling is the total of 338, not the 328 of the generation alone. Defaults are spelled
  // out, so the line does not depend on them when it is run later. The apostrophe in "it's mine"
  // closes the quotes, is escaped, and opens them again.
  EXPECT_EQ(out["command"], "vidrune replicate --url https://www.tiktok.com/@a/video/1 --image " + image +
                                " --image-url https://i/2.jpg --prompt 'it'\\''s mine' --model seedance2 --duration 8"
                                " --size 9:16 --lang en --resolution 720p --expected-credits 338");
}

TEST_F(DryRunTest, ProductVideoPrettyLinesAndJSONBody) {
  svc.On("GET", "/api/quarvine/quote", Reply::Envelope(kQuote));
  auto r = run({"product_video", "--image-url", "https://i/1.jpg", "--enhance", "1080p", "--dry-run", "--pretty"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(paid().empty());
  // The default model is filled in before the quote is asked for, so the query names it. Duration
  // and resolution were not given and are left out instead of being sent empty.
  EXPECT_EQ(svc.Last().query, (std::multimap<std::string, std::string>{{"model", "grok_imagine"},
                                                                         {"enhance_target", "1080p"}}));
  // Fields are listed in alphabetical order, while the ready command keeps the command's own order
  // of flags and ends with the ceiling.
  EXPECT_EQ(r.out,
            "Dry run: nothing was sent, uploaded or charged.\n"
            "Endpoint: POST /api/quarvine/product_video (application/json)\n"
            "Fields:\n"
            "  enhance_target: 1080p\n"
            "  item_image: [https://i/1.jpg]\n"
            "  lang: en\n"
            "  model: grok_imagine\n"
            "  size: 9:16\n"
            "Quote: 338 credits (balance 1000)\n"
            "Submit with:\n"
            "  vidrune product_video --image-url https://i/1.jpg --model grok_imagine --size 9:16 --lang en"
            " --enhance 1080p --expected-credits 338\n");
}

TEST_F(DryRunTest, ImageShowsTheFormWithoutUploading) {
  const std::string ref = file("ref.jpg", "abc");
  auto r = run({"image", "--prompt", "a cat", "--aspect-ratio", "9:16", "--image", ref, "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Not even a quote is requested for an image, which is why the preview has no "quote" member and
  // its command no ceiling.
  EXPECT_TRUE(svc.Requests().empty());
  const json out = json::parse(r.out);
  EXPECT_EQ(out["endpoint"], "/api/quarvine/image");
  EXPECT_EQ(out["fields"], json::parse(R"({"prompt":"a cat","aspect_ratio":"9:16"})"));
  EXPECT_EQ(out["files"][0]["mediaType"], "image/jpeg");
  // The three bytes of "abc": the size is that of the file on disk.
  EXPECT_EQ(out["files"][0]["size"], 3);
  EXPECT_FALSE(out.contains("quote"));
  EXPECT_EQ(out["command"], "vidrune image --prompt 'a cat' --aspect-ratio 9:16 --image " + ref);
}

TEST_F(DryRunTest, FailuresOfADryRun) {
  // A missing file fails as the upload would; a refused quote fails as quote does.
  auto r = run({"image", "--prompt", "p", "--image", "/nonexistent/x.png", "--dry-run"});
  EXPECT_EQ(r.status, 1);
  // The file is opened even though nothing will be uploaded, so a wrong path shows up in the dry
  // run.
  EXPECT_EQ(r.err, "Error: open file \"/nonexistent/x.png\": open /nonexistent/x.png: no such file or directory\n");
  svc.On("GET", "/api/quarvine/quote", Reply::Envelope("", 400, "model not found"));
  r = run({"product_video", "--image-url", "u", "--model", "nope", "--dry-run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u);
  EXPECT_TRUE(paid().empty());
}

// The verdict: what the quote shows the service would refuse, in the order the service checks
// (plan, ceiling, balance). A refused preview still prints, then fails as the submission would:
// "Error: ..." and 1, or with JSON errors its kind's line and status.
TEST_F(DryRunTest, VerdictFromTheQuote) {
  // One model needs a paid plan and one does not, so the list of alternatives below can show that
  // the first is left out.
  svc.Offer("GET", "/api/quarvine/models",
            Reply::Envelope(R"({"models":[{"value":"sora2_official_exp","label":"Sora","premium":true},)"
                            R"({"value":"grok_imagine","label":"Grok","premium":false}],"remainingCredits":1000})"));
  // This line has a TikTok link, so the download surcharge can play a part in its cost. The
  // product line has no link.
  const std::vector<std::string> tiktok = {"replicate", "--url", "www.tiktok.com/@a/video/1", "--image-url", "u"};
  const std::vector<std::string> product = {"product_video", "--image-url", "u"};
  // The note is expected only when the surcharge alone explains the gap: 90 - 80 = 10 equals the
  // surcharge, while 338 - 80 = 258 does not.
  const std::string surchargeNote = " (the difference is the TikTok/Douyin download surcharge, +10)";
  // The paid-only row breaks all three rules at once: the plan is missing, the ceiling of 80 is
  // below 338, and the balance is marked insufficient. The plan must win, which fixes the order of
  // the checks. The enhance row is a plan refusal too, but of kind "usage", since dropping the
  // flag is enough to submit.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    json quote;        // members over kQuote
    std::string kind;  // "" when the service would take it
    int status;        // with JSON errors
    std::string message;
    // Empty means that --expected-credits is not passed; the ready command then ends with the
    // quoted total.
    std::string ceiling;  // what the ready command ends with
  } cases[] = {
      {"ceiling one surcharge short",
       tiktok,
       {{"credits", 80}, {"totalCredits", 90}},
       "credits_mismatch",
       6,
       "the quoted cost is 90 credits, above the approved --expected-credits 80" + surchargeNote +
           "; re-confirm 90 credits with the user, then submit with --expected-credits 90",
       "80"},
      {"ceiling short by more than the surcharge",
       tiktok,
       json::object(),
       "credits_mismatch",
       6,
       "the quoted cost is 338 credits, above the approved --expected-credits 80; re-confirm 338 credits with the "
       "user, then submit with --expected-credits 338",
       "80"},
      {"balance short",
       product,
       {{"remainingCredits", 100}, {"sufficient", false}},
       "insufficient_credits",
       11,
       "insufficient credits: this generation costs 338 credits and the balance is 100",
       ""},
      {"paid-only model before the ceiling",
       product,
       {{"model", "sora2_official_exp"}, {"premiumBlocked", true}, {"sufficient", false}},
       "model_unavailable",
       7,
       "model sora2_official_exp requires a paid plan that this account does not have",
       "80"},
      {"enhance on the free plan",
       product,
       {{"enhanceTarget", "1080p"}, {"enhanceBlocked", true}},
       "usage",
       2,
       "super-resolution (--enhance 1080p) requires a paid plan that this account does not have; submit without "
       "--enhance",
       ""},
      {"ceiling covers the cost", product, json::object(), "", 0, "", "400"},
  };
  for (const auto& c : cases) {
    json quote = json::parse(kQuote);
    // Replaces just the members that the case names. The total stays 338 unless a row sets it, as
    // the first one does with 90.
    quote.update(c.quote);
    svc.Offer("GET", "/api/quarvine/quote", Reply::Envelope(quote.dump()));
    std::vector<std::string> args = c.args;
    if (!c.ceiling.empty()) args.insert(args.end(), {"--expected-credits", c.ceiling});
    args.push_back("--dry-run");
    const std::string total = std::to_string(quote["totalCredits"].get<int64_t>());
    // The same line runs once with plain errors and once with JSON errors. The requests are
    // cleared before each run, so the checks on them cover one run only.
    for (bool jsonErrors : {false, true}) {
      svc.Clear();
      auto r = run(args, jsonErrors ? Env{{"VIDRUNE_ERROR_FORMAT", "json"}} : Env{});
      const std::string name = c.name + (jsonErrors ? " (JSON errors)" : "");
      EXPECT_TRUE(paid().empty()) << name;
      // Only a program reads data.available: only then are the models asked for.
      const std::vector<Recorded> sent = svc.Requests();
      const bool askedModels =
          std::any_of(sent.begin(), sent.end(), [](const Recorded& q) { return q.path == "/api/quarvine/models"; });
      EXPECT_EQ(askedModels, jsonErrors && c.kind == "model_unavailable") << name;
      // Standard output holds a complete JSON preview even when the verdict is a refusal, so it
      // can be parsed before the status is looked at.
      const json out = json::parse(r.out);
      EXPECT_EQ(out["wouldSubmit"], c.kind.empty()) << name;
      // A ceiling given by the user is repeated as it is, even when it is too low: with 80
      // approved and 338 quoted the command still ends in 80. Raising it is left to a new
      // confirmation.
      EXPECT_EQ(out["command"].get<std::string>().ends_with(" --expected-credits " +
                                                            (c.ceiling.empty() ? total : c.ceiling)),
                true)
          << name << ": " << out["command"];
      if (c.kind.empty()) {
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_FALSE(out.contains("refusal")) << name;
        continue;
      }
      // The preview carries the refusal in both error modes; only standard error and the exit
      // status differ between them.
      EXPECT_EQ(out["refusal"], (json{{"kind", c.kind}, {"message", c.message}})) << name;
      if (!jsonErrors) {
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "Error: " + c.message + "\n") << name;
        continue;
      }
      // With JSON errors each kind has its own status, such as 6 for credits_mismatch, where plain
      // errors end with 1 throughout.
      EXPECT_EQ(r.status, c.status) << name;
      const json line = json::parse(r.err);
      EXPECT_EQ(line["kind"], c.kind) << name;
      EXPECT_EQ(line["message"], c.message) << name;
      EXPECT_TRUE(line["httpStatus"].is_null()) << name;  // nothing was sent
      if (c.kind == "credits_mismatch") {
        // The quoted total is handed over as a number, so a program need not take it out of the
        // message.
        EXPECT_EQ(line["data"]["actual"], quote["totalCredits"]) << name;
        // The hint follows the same rule as the note in the message: it names the surcharge only
        // where that accounts for the whole gap.
        EXPECT_EQ(line["hint"].get<std::string>().find("download surcharge (+10 credits)") != std::string::npos,
                  c.name == "ceiling one surcharge short")
            << name << ": " << line["hint"];
      }
      if (c.kind == "model_unavailable") {
        // Only the model open to this account is offered, reduced to its value and label.
        EXPECT_EQ(line["data"]["available"], json::parse(R"([{"value":"grok_imagine","label":"Grok"}])"));
      }
    }
  }
}

// The ceiling can be required through the environment or the config file, and "0" or false leaves
// it off. The accepted rows show that a submission without a ceiling goes out as usual when
// nothing requires one.
TEST_F(DryRunTest, RequiredCeilingRefusesAPaidSubmissionWithoutExpectedCredits) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string config;
    bool refused;
  } cases[] = {
      {{{"VIDRUNE_REQUIRE_CEILING", "1"}}, "", true},
      {{{"VIDRUNE_REQUIRE_CEILING", "true"}}, "", true},
      {{}, "api_key = \"\"\nbase_url = \"\"\nrequire_ceiling = true\n", true},
      {{{"VIDRUNE_REQUIRE_CEILING", "0"}}, "", false},
      {{}, "api_key = \"\"\nbase_url = \"\"\nrequire_ceiling = false\n", false},
  };
  for (const auto& c : cases) {
    svc.Clear();
    // The key and base URL are empty in these files, so the run still takes both from the
    // environment and reaches the fake service.
    if (!c.config.empty()) home.Write(".vidrune/config.toml", c.config);
    RunOptions o;
    o.home = &home;
    o.clock = &clock;
    o.env = {{"VIDRUNE_API_KEY", "k"}, {"VIDRUNE_BASE_URL", svc.URL()}};
    o.env.insert(c.env.begin(), c.env.end());
    // Qualified because the test class inherits a member named Run from GoogleTest, which an
    // unqualified call would find first.
    auto r = vidrune::testing::Run({"product_video", "--image-url", "u"}, o);
    EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.err;
    // The refusal comes before anything is sent, so the fake service must have seen no POST.
    EXPECT_EQ(paid().size(), c.refused ? 0u : 1u);
    if (c.refused) {
      EXPECT_EQ(r.err.rfind("Error: --expected-credits is required: a credit ceiling is required", 0), 0u) << r.err;
      // With the ceiling it goes out.
      r = vidrune::testing::Run({"product_video", "--image-url", "u", "--expected-credits", "40"}, o);
      EXPECT_EQ(r.status, 0) << r.err;
      // One in total for both runs, which again shows that the refused run sent nothing.
      EXPECT_EQ(paid().size(), 1u);
    }
    // Otherwise the setting would carry over into the next case. Removing a file that was never
    // written is not an error.
    std::filesystem::remove(home.vidrune() / "config.toml");
  }
}

// An empty word needs its quotes, or the argument would vanish from the command line. For "a b'c"
// the quote is closed before the apostrophe, the apostrophe is escaped, and a new quote opens: 'a
// b', \', 'c'. A plain word such as 9:16 stays bare, so the ready command remains easy to read.
TEST(ShellWord, QuotesOnlyWhatAShellWouldSplit) {
  EXPECT_EQ(cmd::dryrun::shellWord("https://x.com/a?b=1"), "'https://x.com/a?b=1'");
  EXPECT_EQ(cmd::dryrun::shellWord("9:16"), "9:16");
  EXPECT_EQ(cmd::dryrun::shellWord(""), "''");
  EXPECT_EQ(cmd::dryrun::shellWord("a b'c"), "'a b'\\''c'");
}

}  // namespace
}  // namespace vidrune::testing
