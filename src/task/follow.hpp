#pragma once
// Following one task of the service until it ends, the time budget is spent or the caller
// cancels: one loop, two ways of running it (Policy). `--poll` asks after every interval and
// keeps asking through any failure; `--wait` asks at once, stops on a failure that asking again
// won't mend, and heeds the service's Retry-After. The clock and the pause come from the
// context (now, sleep), so tests run without waiting. The loop prints nothing: what a caller
// shows of each step it is told through an Observer.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/client.hpp"
#include "platform/context.hpp"
#include "task/cancel.hpp"
#include "task/types.hpp"

namespace vidrune::task {

// The pause of a `--poll` when none is given (every caller but `image` uses it).
constexpr int64_t kDefaultIntervalSeconds = 15;
// Intervals and budgets are cut to this: far beyond any real wait, yet small enough that the
// deadline and the pause can't overflow the clock's arithmetic.
constexpr int64_t kMaxSeconds = int64_t{100} * 366 * 24 * 3600;
// What a request of a follow with a budget gets beyond the time left, for its answer to arrive.
constexpr std::chrono::seconds kRequestGrace{5};

// The time-out of one request of a follow that ends at `deadline`: the time left plus
// kRequestGrace, never more than the client's own time-out.
std::chrono::milliseconds RequestTimeout(const client::Client& client, TimePoint now, TimePoint deadline);

// One request for the task's state, at its type's endpoint.
client::APIResponse Ask(const client::Client& client, const Type& type, int64_t id,
                        const client::RequestOptions& opts = {});

// The statuses a `--poll` ends on: only the two the service delivers a result with, so a
// "cancelled" task is asked about until the budget is spent.
inline constexpr std::string_view kPollEnds[] = {"completed", "failed"};

struct Policy {
  bool checkAtOnce = false;                    // the first request at the start, not one interval later
  std::span<const std::string_view> ends;      // the statuses that end the follow
  std::chrono::milliseconds interval{0};       // the pause before each request after the first
  std::optional<std::chrono::seconds> budget;  // none: until the task ends
  // The pause before a check is cut to the budget's end, so the last check comes at the
  // deadline; otherwise it is taken whole, and the deadline is only looked at before it.
  bool pauseEndsAtDeadline = false;
  // Which failed requests are asked again; the others end the follow, thrown to the caller.
  std::function<bool(const std::exception&)> retries;
  bool heedRetryAfter = false;  // a failure's Retry-After lengthens the next pause
};

// `--poll`: the first request one interval after the start (<= 0: kDefaultIntervalSeconds),
// every failure retried, ends on kPollEnds; a budget of 0 or less is none.
Policy PollPolicy(int64_t intervalSeconds, int64_t budgetSeconds);
// `--wait`: the first request at once, ends on the type's final statuses, retries only what
// `retryable` allows (and heeds Retry-After), checks last at the deadline.
Policy WaitPolicy(const Type& type, int64_t intervalSeconds, int64_t budgetSeconds,
                  std::function<bool(const Error&)> retryable);

// What a caller is told while the follow goes on. Every member may be empty.
struct Observer {
  // Each answer that reads as an object, with its status ("" when it has none) and whether it
  // ends the follow. The task's own `progress` is in the answer.
  std::function<void(const nlohmann::json& answer, const std::string& status, bool ends)> answered;
  // An answer that is not an object (why: the decoder's text); the follow goes on.
  std::function<void(std::string_view why)> unreadable;
  // A failed request that will be asked again.
  std::function<void(const std::exception& e)> retrying;
};

enum class End {
  Finished,   // the task reached a status of Policy::ends
  TimedOut,   // the budget was spent first
  Cancelled,  // the token was set: the caller wants nothing more, not even a report
};

struct Outcome {
  End end = End::TimedOut;
  std::optional<client::APIResponse> last;  // the last answer, also one that did not read as an object
  std::optional<nlohmann::json> answer;     // that answer as an object
  std::string status;                       // its status
  std::exception_ptr lastFailure;           // the last failed request, when there was one
};

// Follows the task. Each status answered goes to the observer (recording it, drawing it is the
// caller's); a failure that the policy does not retry is thrown as it came.
Outcome Follow(const Context& ctx, const client::Client& client, const Type& type, int64_t id, const Policy& policy,
               const Observer& observer, const CancelToken* cancel = nullptr);

}  // namespace vidrune::task
