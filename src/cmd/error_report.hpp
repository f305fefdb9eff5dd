#pragma once
// Errors a program can read (VIDRUNE_ERROR_FORMAT=json): one JSON line on standard error with
// the kind of failure and a distinct exit status per kind, in place of "Error: <text>" and 1.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"

namespace vidrune::cmd {

// Each kind as a program reads it: its name, the exit status in that mode, whether the same
// command may simply be run again, and what to do. 3 and 4 belong to `query_task --wait` (failed,
// timed out).
struct KindReport {
  ErrorKind kind;
  const char* name;
  int status;
  bool retryable;
  const char* hint;
};
inline constexpr KindReport kErrorKinds[] = {
    {ErrorKind::Local, "local", 1, false, "A local failure (file, settings, task cache); read the message."},
    {ErrorKind::Usage, "usage", 2, false, "Fix the command line or the values given; see the command's --help."},
    {ErrorKind::Auth, "auth", 5, false, "Set a valid API key: vidrune config --api-key <key>, or VIDRUNE_API_KEY."},
    {ErrorKind::CreditsMismatch, "credits_mismatch", 6, false,
     "The cost changed: confirm data.actual with the user, then resubmit with --expected-credits <actual>."},
    {ErrorKind::ModelUnavailable, "model_unavailable", 7, false,
     "Choose a model of data.available and pass it with --model."},
    {ErrorKind::RateLimited, "rate_limited", 8, true, "Too many requests: wait, then run the same command again."},
    {ErrorKind::Server, "server", 9, true, "The service failed or answered garbage: retry later."},
    {ErrorKind::Network, "network", 10, true,
     "The service was not reached or the answer broke off: check the base URL and retry."},
    {ErrorKind::InsufficientCredits, "insufficient_credits", 11, false,
     "The balance does not cover the cost: top up the credits, or lower the request (a cheaper model, resolution "
     "or duration)."},
};

// The report of a kind (every kind has one).
const KindReport& ReportOf(ErrorKind kind);

// The hint of a credits_mismatch whose whole difference is the TikTok/Douyin download surcharge.
std::string SurchargeHint(int64_t surcharge);

// The JSON error object: what failed, its kind, the service's code and HTTP status when it
// answered (0: none), whether the same request may simply be made again, what to do, its data.
nlohmann::json ErrorObject(const std::string& message, std::string_view kind, bool retryable, const std::string& hint,
                           const nlohmann::json& data = nullptr, std::optional<int64_t> serviceCode = std::nullopt,
                           long httpStatus = 0);

// A failure's error object (the text the user would see is `message`), and its kind's report.
struct ErrorDoc {
  nlohmann::json doc;
  const KindReport& kind;
};
ErrorDoc ErrorDocOf(const std::exception& e);

struct ErrorReport {
  std::string line;  // the JSON object, without a newline
  int status = 1;
};

// The report of a failure: its error object as one line, and the exit status of its kind.
ErrorReport ReportError(const std::exception& e);

}  // namespace vidrune::cmd
