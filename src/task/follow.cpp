/*
 * Repeats one request about a task until its status ends the follow, the budget leaves no room for
 * another, the token is set or a failure is not to be retried. Follow builds a Follower and runs
 * it; Run alternates nextPause, Pause and step, and step passes a response to answered or an
 * exception to failed. They share outcome_, which is moved out to the caller at the end, so a
 * Follower serves a single Run. PollPolicy and WaitPolicy set the switches this loop reads.
 */
#include "task/follow.hpp"

#include <algorithm>

#include "output/output.hpp"

namespace vidrune::task {
namespace {

using std::chrono::milliseconds;

// One follow: the request it repeats, its deadline and what it has learnt so far.
class Follower {
 public:
  Follower(const Context& ctx, const client::Client& client, const Type& type, int64_t id, const Policy& policy,
           const Observer& observer, const CancelToken* cancel)
      : ctx_(ctx), client_(client), type_(type), id_(id), policy_(policy), observer_(observer), cancel_(cancel) {
    // Fixed once, at the start, so the time requests take counts against the budget as well as the
    // pauses.
    if (policy.budget) deadline_ = ctx.now() + *policy.budget;
  }

  Outcome Run() {
    if (policy_.checkAtOnce && step()) return std::move(outcome_);
    for (;;) {
      const std::optional<milliseconds> pause = nextPause();
      if (!pause) return ended(End::TimedOut);
      if (!Pause(ctx_, *pause, cancel_)) return ended(End::Cancelled);
      if (step()) return std::move(outcome_);
    }
  }

 private:
  bool cancelled() const { return cancel_ && cancel_->Cancelled(); }

  Outcome ended(End end) {
    outcome_.end = end;
    return std::move(outcome_);
  }

  // The pause before the next request, or nullopt when the budget leaves no room for one.
  std::optional<milliseconds> nextPause() const {
    // Retry-After can only lengthen the pause: with an interval of 15 s, a request for 5 s still
    // gives 15 s, one for 40 s gives 40 s.
    milliseconds pause = retryAfter_ ? std::max<milliseconds>(policy_.interval, *retryAfter_) : policy_.interval;
    if (!deadline_) return pause;
    // Reached exactly counts as spent: a check that lands on the deadline must not buy one more.
    const TimePoint now = ctx_.now();
    if (now >= *deadline_) return std::nullopt;
    const auto left = std::chrono::ceil<milliseconds>(*deadline_ - now);
    // A pause the service asks for beyond the budget is not taken.
    if (pause > std::max(left, policy_.interval)) return std::nullopt;
    // With 4 s left and an interval of 15 s, a wait sleeps 4 s and checks at the deadline; a poll
    // sleeps the full 15 s and still checks once.
    return policy_.pauseEndsAtDeadline ? std::min(pause, left) : pause;
  }

  // One request and its answer; true when the follow is over (outcome_.end says how).
  bool step() {
    // Cleared before each request, so a Retry-After affects only the pause right after the failure
    // that carried it.
    retryAfter_.reset();
    if (cancelled()) return over(End::Cancelled);
    client::RequestOptions opts;
    if (deadline_) opts.timeout = RequestTimeout(client_, ctx_.now(), *deadline_);
    if (cancel_) opts.cancelled = [token = cancel_] { return token->Cancelled(); };
    client::APIResponse resp;
    try {
      resp = Ask(client_, type_, id_, opts);
    } catch (const std::exception& e) {
      // Looked at before the failure is judged: an exception that comes once the token is set ends
      // the follow as cancelled, and is neither thrown nor shown as a retry.
      if (cancelled()) return over(End::Cancelled);
      failed(e);
      return false;
    }
    if (cancelled()) return over(End::Cancelled);
    return answered(std::move(resp));
  }

  void failed(const std::exception& e) {
    // The bare throw passes on the exception that step is handling, with its own type, so this may
    // only be called from inside a catch block. An empty `retries` retries nothing.
    if (!policy_.retries || !policy_.retries(e)) throw;
    outcome_.lastFailure = std::current_exception();
    if (observer_.retrying) observer_.retrying(e);
    const auto* ours = dynamic_cast<const Error*>(&e);
    if (policy_.heedRetryAfter && ours && ours->info.retryAfter) retryAfter_ = *ours->info.retryAfter;
  }

  bool answered(client::APIResponse resp) {
    std::string why;
    // Decoded before resp is moved away below. An unreadable reply leaves answer empty and status
    // "", so nothing from an earlier reply is paired with the new `last`.
    outcome_.answer = output::DecodeObject(resp.Data, &why);
    outcome_.last = std::move(resp);
    outcome_.status.clear();
    if (!outcome_.answer) {
      if (observer_.unreadable) observer_.unreadable(why);
      return false;
    }
    auto it = outcome_.answer->find("status");
    if (it != outcome_.answer->end() && it->is_string()) outcome_.status = it->get<std::string>();
    const auto& ends = policy_.ends;
    const bool end = std::find(ends.begin(), ends.end(), outcome_.status) != ends.end();
    if (observer_.answered) observer_.answered(*outcome_.answer, outcome_.status, end);
    return end && over(End::Finished);
  }

  bool over(End end) {
    outcome_.end = end;
    return true;
  }

  const Context& ctx_;
  const client::Client& client_;
  const Type& type_;
  int64_t id_;
  const Policy& policy_;
  const Observer& observer_;
  const CancelToken* cancel_;
  std::optional<TimePoint> deadline_;
  std::optional<milliseconds> retryAfter_;  // asked for by the last failure
  Outcome outcome_;
};

std::chrono::seconds capped(int64_t seconds) { return std::chrono::seconds(std::min(seconds, kMaxSeconds)); }

}  // namespace

client::APIResponse Ask(const client::Client& client, const Type& type, int64_t id,
                        const client::RequestOptions& opts) {
  client::Params params{{std::string(type.idParam), std::to_string(id)}};
  if (type.sendsType) params["type"] = type.name;
  return client.Get(std::string(type.path), params, opts);
}

std::chrono::milliseconds RequestTimeout(const client::Client& client, TimePoint now, TimePoint deadline) {
  // Past the deadline the time left counts as zero, leaving just the grace: 10 s left gives 15 s,
  // none left gives 5 s, and client.timeout caps both.
  const auto left = std::chrono::ceil<milliseconds>(std::max(deadline - now, TimePoint::duration::zero()));
  return std::min<milliseconds>(left + kRequestGrace, client.timeout);
}

Policy PollPolicy(int64_t intervalSeconds, int64_t budgetSeconds) {
  Policy p;
  p.ends = kPollEnds;
  p.interval = capped(intervalSeconds <= 0 ? kDefaultIntervalSeconds : intervalSeconds);
  if (budgetSeconds > 0) p.budget = capped(budgetSeconds);
  p.retries = [](const std::exception&) { return true; };
  return p;
}

Policy WaitPolicy(const Type& type, int64_t intervalSeconds, int64_t budgetSeconds,
                  std::function<bool(const Error&)> retryable) {
  Policy p;
  p.checkAtOnce = true;
  p.ends = type.finals;
  p.interval = capped(intervalSeconds);
  p.budget = capped(budgetSeconds);
  p.pauseEndsAtDeadline = true;
  // An exception that is not an Error, or an empty `retryable`, is not retried and so ends the
  // wait.
  p.retries = [retryable = std::move(retryable)](const std::exception& e) {
    const auto* ours = dynamic_cast<const Error*>(&e);
    return ours && retryable && retryable(*ours);
  };
  p.heedRetryAfter = true;
  return p;
}

Outcome Follow(const Context& ctx, const client::Client& client, const Type& type, int64_t id, const Policy& policy,
               const Observer& observer, const CancelToken* cancel) {
  return Follower(ctx, client, type, id, policy, observer, cancel).Run();
}

}  // namespace vidrune::task
