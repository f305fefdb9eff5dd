#include "cmd/error_report.hpp"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "output/output.hpp"
#include "platform/error.hpp"

namespace vidrune::cmd {

const KindReport& ReportOf(ErrorKind kind) {
  for (const KindReport& k : kErrorKinds) {
    if (k.kind == kind) return k;
  }
  return kErrorKinds[0];
}

ErrorReport ReportError(const std::exception& e) {
  const auto* ours = dynamic_cast<const Error*>(&e);
  // Only our errors know their kind; anything else (out of memory, a library's own) is local.
  const ErrorInfo info = ours ? ours->info : ErrorInfo{};
  const std::string text = ErrorText(e);
  nlohmann::json data = nullptr;
  if (!info.data.empty()) data = output::DecodePayload(info.data);
  const KindReport& k = ReportOf(info.kind);
  nlohmann::json doc = {
      {"message", info.summary.empty() ? text : info.summary},
      {"kind", k.name},
      {"serviceCode", info.serviceCode ? nlohmann::json(*info.serviceCode) : nlohmann::json(nullptr)},
      {"httpStatus", info.httpStatus != 0 ? nlohmann::json(info.httpStatus) : nlohmann::json(nullptr)},
      {"retryable", k.retryable},
      {"hint", info.hint.empty() ? k.hint : info.hint},
      {"data", data},
  };
  return {output::EncodeCompact(doc), k.status};
}

std::string SurchargeHint(int64_t surcharge) {
  return fmt::format(
      "The difference is the TikTok/Douyin download surcharge (+{} credits), which a quote without --url leaves "
      "out: confirm data.actual with the user, then resubmit with --expected-credits <actual>.",
      surcharge);
}

}  // namespace vidrune::cmd
