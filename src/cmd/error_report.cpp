#include "cmd/error_report.hpp"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "output/output.hpp"
#include "platform/error.hpp"

namespace vidrune::cmd {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The kind of a failure whose origin did not say: by its HTTP status, else by the shape of
// the message (flag and value checks all start with the flag or name the command line).
std::string inferKind(const std::string& text, long httpStatus) {
  if (httpStatus == 401 || httpStatus == 403) return "auth";
  if (httpStatus == 429) return "rate_limited";
  if (httpStatus >= 500) return "server";
  if (httpStatus != 0) return "server";  // an answer that was not the service's envelope
  if (startsWith(text, "API key not configured")) return "auth";
  if (startsWith(text, "request failed: ") || startsWith(text, "failed to read response: ")) return "network";
  for (std::string_view usage : {"--", "unknown command", "unknown flag", "unknown shorthand flag", "flag needs",
                                 "invalid argument", "bad flag syntax", "query: ", "too many reference images",
                                 "no local task found", "output must be one of", "specify --"}) {
    if (startsWith(text, usage)) return "usage";
  }
  return "local";
}

// A service refusal without a known cause: by what it says of its reason, its HTTP status
// (402 Payment Required), else the request as given.
std::string refusalKind(const ErrorInfo& info, const std::string& text, const nlohmann::json& data) {
  const long httpStatus = info.httpStatus;
  if (httpStatus == 402 || info.serviceCode == 402 || startsWith(text, "insufficient credits") ||
      (data.is_object() && data.value("reason", nlohmann::json()) == "insufficient_credits")) {
    return "insufficient_credits";
  }
  if (httpStatus == 401 || httpStatus == 403) return "auth";
  if (httpStatus == 429) return "rate_limited";
  if (httpStatus >= 500) return "server";
  return "usage";
}

}  // namespace

ErrorReport ReportError(const std::exception& e) {
  const auto* ours = dynamic_cast<const Error*>(&e);
  const ErrorInfo info = ours ? ours->info : ErrorInfo{};
  const std::string text = ErrorText(e);
  nlohmann::json data = nullptr;
  if (!info.data.empty()) data = output::DecodePayload(info.data);
  std::string kind = info.kind;
  if (kind.empty()) kind = info.serviceCode ? refusalKind(info, text, data) : inferKind(text, info.httpStatus);

  const ErrorKind* k = &kErrorKinds[0];
  for (const ErrorKind& candidate : kErrorKinds) {
    if (kind == candidate.name) k = &candidate;
  }
  nlohmann::json doc = {
      {"message", info.summary.empty() ? text : info.summary},
      {"kind", k->name},
      {"serviceCode", info.serviceCode ? nlohmann::json(*info.serviceCode) : nlohmann::json(nullptr)},
      {"httpStatus", info.httpStatus != 0 ? nlohmann::json(info.httpStatus) : nlohmann::json(nullptr)},
      {"retryable", k->retryable},
      {"hint", info.hint.empty() ? k->hint : info.hint},
      {"data", data},
  };
  return {output::EncodeCompact(doc), k->status};
}

std::string SurchargeHint(int64_t surcharge) {
  return fmt::format(
      "The difference is the TikTok/Douyin download surcharge (+{} credits), which a quote without --url leaves "
      "out: confirm data.actual with the user, then resubmit with --expected-credits <actual>.",
      surcharge);
}

}  // namespace vidrune::cmd
