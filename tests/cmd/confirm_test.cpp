// A person at a terminal approves a paid submission's cost before it is sent: when the question
// is asked, which answers submit, the ceiling a yes sends, and what the question says.
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/command_fixture.hpp"
#include "cmd/confirm.hpp"
#include "support/fake_service.hpp"

namespace vidrune::testing {
namespace {

using nlohmann::json;

// A quote that nothing stands against: 40 credits out of a balance of 1000, with no plan block.
// Whether a submission follows then depends on the question alone.
constexpr const char* kQuote =
    R"({"model":"seedance2","resolution":"720p","duration":8,"credits":40,"socialDownloadSurcharge":0,)"
    R"("enhanceTarget":"","enhanceCredits":0,"enhanceBlocked":false,"totalCredits":40,)"
    R"("remainingCredits":1000,"sufficient":true,"premiumBlocked":false})";
// Each part comes from kQuote: totalCredits, remainingCredits, model, duration and resolution. The
// trailing space belongs to the text, since the tests compare the screen character by character.
constexpr const char* kQuestion = "This will spend 40 credits of your 1000: seedance2, 8 s, 720p. Submit? [y/N] ";

class ConfirmTest : public CommandTest {
 protected:
  // The quote handler reads `quote` at each request, so a test can assign a new quote between
  // runs. The paid routes answer with success, so a submission that should not have happened shows
  // up in the request list.
  void SetUp() override {
    svc.OnHandler("GET", "/api/quarvine/quote", [this](const Recorded&) { return Reply::Envelope(quote); });
    for (const char* path : {"/api/quarvine/product_video", "/api/quarvine/image"})
      svc.Offer("POST", path, Reply::Envelope(R"({"taskId":5,"id":5,"status":"pending","costCredits":2})"));
  }
  std::vector<Recorded> sent(const std::string& method, const std::string& path) const {
    std::vector<Recorded> out;
    for (const auto& r : svc.Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }
  // The tasks file appears once a task is recorded, so its absence shows that a declined
  // submission left no trace on disk.
  bool cached() const { return std::filesystem::exists(home.vidrune() / "tasks.json"); }

  std::string quote = kQuote;
  const std::vector<std::string> video = {"product_video", "--image-url", "https://i/1.jpg", "--model", "seedance2",
                                          "--duration",    "8",           "--resolution",    "720p"};
};

// The question needs a terminal for input and for errors, errors that are not JSON, and no
// ceiling, --yes or VIDRUNE_ASSUME_YES=1 on the run. The unasked rows change one of these at a
// time, and all of them submit without asking. VIDRUNE_ASSUME_YES=0 does not count as a yes.
TEST_F(ConfirmTest, AskedOnlyAtATerminalWithoutACeilingAndOnlyAYesSubmits) {
  struct Case {
    const char* name;
    bool inTerminal, errTerminal;
    std::vector<std::string> flags;
    Env env;
    std::string typed;
    bool asked, submitted;
    // Without a value the field must be missing from the body. A typed yes sends the quoted 40 as
    // the ceiling; --yes skips the quote, so there is no number to send.
    std::optional<int64_t> ceiling;  // the submission's expected_credits
  } cases[] = {
      {"Y", true, true, {}, {}, "Y\n", true, true, 40},
      {"yes with spaces", true, true, {}, {}, "  yes \n", true, true, 40},
      {"y without a newline", true, true, {}, {{"VIDRUNE_ASSUME_YES", "0"}}, "y", true, true, 40},
      {"no", true, true, {}, {}, "no\n", true, false, std::nullopt},
      {"an empty line", true, true, {}, {}, "\n", true, false, std::nullopt},
      {"yes, and more", true, true, {}, {}, "yes please\n", true, false, std::nullopt},
      {"end of input", true, true, {}, {}, "", true, false, std::nullopt},
      {"a ceiling given", true, true, {"--expected-credits", "50"}, {}, "", false, true, 50},
      {"--yes", true, true, {"--yes"}, {}, "", false, true, std::nullopt},
      {"VIDRUNE_ASSUME_YES=1", true, true, {}, {{"VIDRUNE_ASSUME_YES", "1"}}, "", false, true, std::nullopt},
      {"input from a pipe", false, true, {}, {}, "y\n", false, true, std::nullopt},
      {"errors to a file", true, false, {}, {}, "y\n", false, true, std::nullopt},
      {"errors for a program", true, true, {}, {{"VIDRUNE_ERROR_FORMAT", "json"}}, "y\n", false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc.Clear();
    // The file left by an earlier case that submitted would make cached() true in a later case
    // that declines.
    std::filesystem::remove(home.vidrune() / "tasks.json");
    inTerminal = c.inTerminal;
    onTerminal = c.errTerminal;
    stdinText = c.typed;
    std::vector<std::string> args = video;
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args, c.env);

    // On one terminal everything arrives in r.out. Adding r.err covers the row whose errors go
    // elsewhere, so that "Submit?" is searched for in both streams.
    const std::string screen = r.out + r.err;
    EXPECT_EQ(screen.rfind(kQuestion, 0) == 0, c.asked) << screen;
    EXPECT_EQ(screen.find("Submit?") != std::string::npos, c.asked) << screen;
    // The quote is fetched only to word the question: one request when asked, none otherwise.
    EXPECT_EQ(sent("GET", "/api/quarvine/quote").size(), c.asked ? 1u : 0u);
    const std::vector<Recorded> posts = sent("POST", "/api/quarvine/product_video");
    if (!c.submitted) {
      EXPECT_EQ(r.status, 1);
      // The end of input echoes no newline: the error still starts a row of its own.
      EXPECT_EQ(screen, std::string(kQuestion) + (c.typed.empty() ? "\n" : "") + "Error: not submitted\n");
      EXPECT_TRUE(posts.empty());
      EXPECT_FALSE(cached());
      continue;
    }
    EXPECT_EQ(r.status, 0) << screen;
    ASSERT_EQ(posts.size(), 1u);
    const json body = json::parse(posts[0].body);
    if (c.ceiling) {
      // The null default makes a missing field fail this comparison instead of throwing.
      EXPECT_EQ(body.value("expected_credits", json()), *c.ceiling) << posts[0].body;
    } else {
      EXPECT_FALSE(body.contains("expected_credits")) << posts[0].body;
    }
  }
}

// The question quotes exactly what a dry run of the same line quotes.
TEST_F(ConfirmTest, TheQuoteAskedIsTheDryRunsQuote) {
  std::vector<std::string> args = video;
  args.insert(args.end(), {"--enhance", "1080p"});
  std::vector<std::string> dry = args;
  dry.push_back("--dry-run");
  ASSERT_EQ(run(dry).status, 0);
  // Kept before Clear() drops the recorded requests; the quote is the last request that the dry
  // run makes.
  const std::string previewed = svc.Last().rawQuery;
  svc.Clear();
  // Set only now, so that the question comes up in the second run and its quote can be compared
  // with the previewed one.
  inTerminal = onTerminal = true;
  stdinText = "y\n";
  ASSERT_EQ(run(args).status, 0);
  EXPECT_EQ(sent("GET", "/api/quarvine/quote").at(0).rawQuery, previewed);
}

// What the service would refuse is refused before anyone is asked; a quote without a cost is not
// put to the person at all.
TEST_F(ConfirmTest, NoQuestionForWhatCannotBeSubmitted) {
  // The first quote costs 40 against a balance of 10 and is marked insufficient; the second has no
  // totalCredits. Neither may lead to a question.
  struct Case {
    std::string quote;
    std::string error;
  } cases[] = {
      {R"({"model":"seedance2","totalCredits":40,"remainingCredits":10,"sufficient":false})",
       "Error: insufficient credits: this generation costs 40 credits and the balance is 10\n"},
      {R"({"model":"seedance2","remainingCredits":10})", "Error: not submitted: the quote gave no cost\n"},
  };
  inTerminal = onTerminal = true;
  // A yes is waiting on input in both cases, so only the refusal itself can keep the submission
  // back.
  stdinText = "y\n";
  for (const Case& c : cases) {
    quote = c.quote;
    const RunResult r = run(video);
    EXPECT_EQ(r.status, 1);
    // The screen must hold the error and nothing else, which also proves that no question was
    // printed before it. It is read from r.out because both streams share one terminal.
    EXPECT_EQ(r.out, c.error);
  }
  EXPECT_TRUE(sent("POST", "/api/quarvine/product_video").empty());
}

// An image has no quote, so the question can name no amount and a yes has no ceiling to pass on.
// --yes and --dry-run both skip the question, but only --yes goes on to submit.
TEST_F(ConfirmTest, AnImageIsAskedWithoutANumber) {
  const std::string question =
      "This will submit an image generation (the service charges for each image). Submit? [y/N] ";
  struct Case {
    std::vector<std::string> flags;
    std::string typed;
    bool asked, submitted;
  } cases[] = {
      {{}, "yes\n", true, true},
      {{}, "n\n", true, false},
      {{"--yes"}, "", false, true},
      {{"--dry-run"}, "", false, false},
  };
  inTerminal = onTerminal = true;
  for (const Case& c : cases) {
    svc.Clear();
    stdinText = c.typed;
    std::vector<std::string> args = {"image", "--prompt", "a cat"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.out.rfind(question, 0) == 0, c.asked) << r.out;
    EXPECT_EQ(sent("POST", "/api/quarvine/image").size(), c.submitted ? 1u : 0u) << r.out;
    // Only a declined question fails the run; a dry run submits nothing either, yet ends with 0.
    EXPECT_EQ(r.status, c.asked && !c.submitted ? 1 : 0) << r.out;
  }
  EXPECT_TRUE(sent("GET", "/api/quarvine/quote").empty());
}

// Calls ForVideo directly, without a command run. A part that neither the quote nor the line gives
// is dropped together with its comma, and without a balance the words "of your ..." go too, as the
// quote with only totalCredits 60 shows.
TEST(ConfirmQuestion, SaysWhatTheQuoteAndTheLineGiveAndLeavesOutTheRest) {
  struct Case {
    std::string quote;
    cmd::confirm::Asked asked;
    std::string text;
  } cases[] = {
      {kQuote, {}, kQuestion},
      // The line fills in what the quote leaves empty; enhance is part of what is paid for.
      {R"({"model":"","duration":"","totalCredits":70,"remainingCredits":500,"enhanceTarget":"1080p"})",
       {"veo3.1fast", "16", "", ""},
       "This will spend 70 credits of your 500: veo3.1fast, 16 s, enhanced to 1080p. Submit? [y/N] "},
      {R"({"totalCredits":60})", {}, "This will spend 60 credits. Submit? [y/N] "},
  };
  for (const Case& c : cases) {
    const auto q = cmd::confirm::ForVideo(json::parse(c.quote), c.asked);
    // Must stop the test here, since the next line reads through the optional.
    ASSERT_TRUE(q) << c.quote;
    EXPECT_EQ(q->text, c.text);
  }
  // The cost has to be a JSON number: the text "60" gives no question, and neither does a null
  // quote.
  EXPECT_FALSE(cmd::confirm::ForVideo(json::parse(R"({"totalCredits":"60"})"), {}));
  EXPECT_FALSE(cmd::confirm::ForVideo(json(nullptr), {}));
}

}  // namespace
}  // namespace vidrune::testing
