/*
 * Checks Follow's loop end to end: real HTTP requests to a FakeService, but pauses that only move
 * a fake clock. The fixture scripts the answers, runs Follow for a fixed id and turns each
 * observer call into a line of text. Tests then compare the outcome, the list of pauses, those
 * lines and the number of requests, which together pin down the order of asking and sleeping. They
 * contrast PollPolicy with WaitPolicy on first check, retries, Retry-After and budget, then cover
 * cancelling before, between and during requests.
 */
#include "task/follow.hpp"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::task {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeService;
using testing::Reply;
using Sleeps = std::vector<std::chrono::milliseconds>;

// Passed to WaitPolicy as its test of which errors are worth another request; the 404 below is not
// among them, the 503 and 429 are.
bool retryableKinds(const Error& e) {
  return e.Kind() == ErrorKind::Server || e.Kind() == ErrorKind::RateLimited || e.Kind() == ErrorKind::Network;
}

// The fixed progress is the 12 that ends each expected observer line.
Reply status(const std::string& s) { return Reply::Envelope(R"({"status":")" + s + R"(","progress":12})"); }

// The same number goes into the envelope's code and the HTTP status, so both layers report the
// failure.
Reply refusal(int httpStatus, const std::string& message) {
  Reply r = Reply::Envelope("", httpStatus, message);
  r.status = httpStatus;
  return r;
}

// Follow against the fake service, with a clock that moves only when the loop sleeps; what the
// observer is told is kept as text.
class FollowTest : public ::testing::Test {
 protected:
  FollowTest() {
    ctx.now = [this] { return clock.now; };
    ctx.sleep = [this](std::chrono::milliseconds d) {
      clock.sleeps.push_back(d);
      clock.now += d;
      // Compared after the push, so 3 cancels during the third sleep, and SIZE_MAX leaves the
      // token alone.
      if (clock.sleeps.size() == cancelAtSleep) token->Cancel();
    };
    observer.answered = [this](const nlohmann::json& a, const std::string& s, bool ends) {
      // An empty status with progress 12 gives " 12"; an ending one gives "completed (ends) 12". A
      // missing progress prints as null.
      told.push_back(s + (ends ? " (ends) " : " ") + a.value("progress", nlohmann::json()).dump());
    };
    observer.unreadable = [this](std::string_view why) { told.push_back("unreadable: " + std::string(why)); };
    observer.retrying = [this](const std::exception& e) { told.push_back("retry: " + ErrorText(e)); };
  }

  // The path answers these in turn from now on (the last one repeats), replacing what was there.
  void answers(const std::string& path, std::vector<Reply> replies) {
    // Shared, so the count survives copies of the handler and can grow inside a const lambda. Two
    // replies are served as indexes 0, 1, 1 and so on; the list must not be empty, as size() - 1
    // would wrap.
    auto asked = std::make_shared<size_t>(0);
    svc.OnHandler("GET", path, [asked, replies = std::move(replies)](const testing::Recorded&) {
      return replies[std::min((*asked)++, replies.size() - 1)];
    });
  }

  Outcome follow(const std::string& type, const Policy& policy, bool withToken = false) {
    const client::Client c = client::New(ctx, svc.URL(), "key");
    // Without a token a pause reaches ctx.sleep whole; with one it arrives in slices of at most a
    // second, which is why the expected sleeps differ between tests.
    return Follow(ctx, c, *Find(type), 7, policy, observer, withToken ? token.get() : nullptr);
  }
  static Policy wait(int64_t interval, int64_t budget) {
    return WaitPolicy(*Find("download"), interval, budget, retryableKinds);
  }

  Context ctx;
  FakeClock clock;
  FakeService svc;
  Observer observer;
  std::vector<std::string> told;
  // Held by pointer so that each case can start with a fresh token after an earlier one was
  // cancelled.
  std::unique_ptr<CancelToken> token = std::make_unique<CancelToken>();
  size_t cancelAtSleep = SIZE_MAX;  // the sleep during which the token is set
};

// Two answers cost the polling cases two pauses, since they sleep before the first request, but
// cost the waiting case only one. An interval of 0 is expected to give 15 s pauses.
TEST_F(FollowTest, PolicyDecidesTheFirstCheckAndTheStatusesThatEnd) {
  struct Case {
    const char* name;
    Policy policy;
    std::vector<std::string> statuses;  // answered in turn
    Sleeps sleeps;
    std::vector<std::string> told;
  } cases[] = {
      {"poll asks after a pause, and goes on past cancelled",
       PollPolicy(2, 0),
       {"cancelled", "failed"},
       {2s, 2s},
       {"cancelled 12", "failed (ends) 12"}},
      {"poll ends on completed", PollPolicy(0, 0), {"", "completed"}, {15s, 15s}, {" 12", "completed (ends) 12"}},
      {"wait asks at once and ends on cancelled",
       wait(3, 60),
       {"processing", "cancelled"},
       {3s},
       {"processing 12", "cancelled (ends) 12"}},
  };
  for (auto& c : cases) {
    svc.Clear();
    clock.sleeps.clear();
    told.clear();
    std::vector<Reply> replies;
    for (const auto& s : c.statuses) replies.push_back(status(s));
    answers("/api/quarvine/task", replies);
    const Outcome r = follow("download", c.policy);
    EXPECT_EQ(r.end, End::Finished) << c.name;
    EXPECT_EQ(r.status, c.statuses.back()) << c.name;
    EXPECT_EQ(clock.sleeps, c.sleeps) << c.name;
    EXPECT_EQ(told, c.told) << c.name;
    EXPECT_EQ(svc.Requests().size(), c.statuses.size()) << c.name;
    EXPECT_EQ(svc.Last().rawQuery, "taskId=7&type=download") << c.name;
  }
}

TEST_F(FollowTest, PollRetriesEveryFailureWaitOnlyWhatMayMend) {
  // Three answers of different kinds: a refusal, a successful envelope whose data is an array, and
  // one that ends the follow. Polling goes past the first two.
  answers("/api/quarvine/image", {refusal(404, "image not found"), Reply::Envelope("[1]"), status("completed")});
  Outcome r = follow("image", PollPolicy(1, 0));
  EXPECT_EQ(r.end, End::Finished);
  EXPECT_EQ(told, (std::vector<std::string>{"retry: image not found", "unreadable: cannot read array as an object",
                                            "completed (ends) 12"}));
  // An image is asked for by id alone, while a download is asked for by taskId and type.
  EXPECT_EQ(svc.Last().rawQuery, "id=7");

  // --wait: a refusal is thrown as it came, after one request; a busy service is asked again.
  svc.Clear();
  told.clear();
  answers("/api/quarvine/task", {refusal(404, "no such task")});
  try {
    follow("download", wait(2, 60));
    ADD_FAILURE() << "no error";
  } catch (const client::APIError& e) {
    EXPECT_EQ(e.Message, "no such task");
  }
  EXPECT_EQ(svc.Requests().size(), 1u);
  // The refusal reaches the caller as an exception only; the observer hears nothing of it.
  EXPECT_TRUE(told.empty());

  // An answer that is not an object has no status: asked again.
  answers("/api/quarvine/task", {refusal(503, "busy"), Reply::Envelope("[1]"), status("completed")});
  r = follow("download", wait(2, 60));
  EXPECT_EQ(r.end, End::Finished);
  EXPECT_EQ(told, (std::vector<std::string>{"retry: busy", "unreadable: cannot read array as an object",
                                            "completed (ends) 12"}));
}

TEST_F(FollowTest, OnlyWaitHeedsRetryAfter) {
  Reply later = refusal(429, "slow down");
  later.headers.emplace_back("Retry-After", "7");
  for (const bool waiting : {true, false}) {
    svc.Clear();
    clock.sleeps.clear();
    answers("/api/quarvine/task", {later, status("completed")});
    const Outcome r = follow("download", waiting ? wait(2, 60) : PollPolicy(2, 0));
    EXPECT_EQ(r.end, End::Finished);
    // Waiting asks at once, is refused, and sleeps the 7 s of the header in place of its own 2 s.
    // Polling sleeps 2 s, is refused, and sleeps its usual 2 s again.
    EXPECT_EQ(clock.sleeps, waiting ? Sleeps{7s} : (Sleeps{2s, 2s}));
  }
}

TEST_F(FollowTest, BudgetEndsTheFollow) {
  answers("/api/quarvine/task", {status("processing")});
  // --wait cuts its last pause at the deadline and checks there.
  Outcome r = follow("download", wait(2, 5));
  EXPECT_EQ(r.end, End::TimedOut);
  // Requests go out at 0, 2, 4 and 5 s: the pause after 4 s is cut from 2 s to 1 s, and one last
  // check is made at the deadline.
  EXPECT_EQ(clock.sleeps, (Sleeps{2s, 2s, 1s}));
  EXPECT_EQ(svc.Requests().size(), 4u);
  ASSERT_TRUE(r.last);
  EXPECT_EQ(r.status, "processing");
  EXPECT_FALSE(r.lastFailure);

  // --poll looks at the deadline only before a whole pause.
  svc.Clear();
  clock.sleeps.clear();
  r = follow("download", PollPolicy(2, 5));
  EXPECT_EQ(r.end, End::TimedOut);
  // The deadline is looked at after 0, 2 and 4 s, all below 5, so three full pauses follow and the
  // last request goes out at 6 s, past the budget.
  EXPECT_EQ(clock.sleeps, (Sleeps{2s, 2s, 2s}));
  EXPECT_EQ(svc.Requests().size(), 3u);

  // Nothing but failures: no answer, and the last failure to show.
  answers("/api/quarvine/image", {refusal(503, "busy")});
  r = follow("image", wait(2, 3));
  EXPECT_EQ(r.end, End::TimedOut);
  EXPECT_FALSE(r.last);
  ASSERT_TRUE(r.lastFailure);
  // ErrorOf catches only Error, so this also shows that the stored exception kept its type.
  EXPECT_EQ(testing::ErrorOf([&] { std::rethrow_exception(r.lastFailure); }), "busy");
}

TEST_F(FollowTest, CancelledBeforeARequestOrDuringAPause) {
  // Offered rather than queued with On, because a case that sends no request would otherwise fail
  // the service's check for unused replies.
  svc.Offer("GET", "/api/quarvine/task", status("processing"));
  struct Case {
    const char* name;
    Policy policy;
    size_t cancelAtSleep;  // 0: before the start
    size_t requests;
    Sleeps sleeps;
  } cases[] = {
      {"poll, before", PollPolicy(15, 0), 0, 0, {}},
      {"wait, before", wait(5, 60), 0, 0, {}},
      {"poll, in its first pause", PollPolicy(15, 0), 3, 0, {1s, 1s, 1s}},
      {"wait, in its first pause", wait(5, 60), 2, 1, {1s, 1s}},
  };
  for (auto& c : cases) {
    svc.Clear();
    clock.sleeps.clear();
    told.clear();
    // The previous case left its token cancelled.
    token = std::make_unique<CancelToken>();
    cancelAtSleep = c.cancelAtSleep;
    if (c.cancelAtSleep == 0) token->Cancel();
    const Outcome r = follow("download", c.policy, /*withToken=*/true);
    EXPECT_EQ(r.end, End::Cancelled) << c.name;
    EXPECT_EQ(svc.Requests().size(), c.requests) << c.name;
    EXPECT_EQ(clock.sleeps, c.sleeps) << c.name;
  }
}

TEST_F(FollowTest, CancelledDuringARequestInFlight) {
  Reply late = status("completed");
  // This delay and the canceller's 200 ms are real time; the fake clock plays no part, so
  // steady_clock measures the result.
  late.delay = 30s;
  svc.Offer("GET", "/api/quarvine/task", late);
  std::thread canceller([this] {
    std::this_thread::sleep_for(200ms);
    token->Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const Outcome r = follow("download", wait(5, 60), /*withToken=*/true);
  const auto took = std::chrono::steady_clock::now() - start;
  // A thread must be joined before its object is destroyed, or the process terminates.
  canceller.join();
  EXPECT_EQ(r.end, End::Cancelled);
  // Far below the 30 s delay, so Follow must have returned without waiting for the reply.
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(told.empty());  // not a failure to retry or report
  EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
}  // namespace vidrune::task
