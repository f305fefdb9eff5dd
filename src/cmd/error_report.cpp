/*
 * Turns a caught exception into the JSON error object and exit status that a calling program
 * reads. ReportError calls ErrorDocOf, which takes the details of an Error, fills a missing hint
 * from the kind's row in kErrorKinds, and has ErrorObject assemble the document. ErrorDoc refers
 * to that row instead of copying it, which is sound because the table is constant and lasts for
 * the whole run.
 */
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
  // A kind without a row is reported as the first one, local: status 1, not retryable. The order
  // of the table matters for this.
  return kErrorKinds[0];
}

nlohmann::json ErrorObject(const std::string& message, std::string_view kind, bool retryable, const std::string& hint,
                           const nlohmann::json& data, std::optional<int64_t> serviceCode, long httpStatus) {
  // Every key is present in each error object. A service code of 0 stays 0 when given, while an
  // HTTP status of 0 becomes null.
  return {
      {"message", message},
      {"kind", kind},
      {"serviceCode", serviceCode ? nlohmann::json(*serviceCode) : nlohmann::json(nullptr)},
      {"httpStatus", httpStatus != 0 ? nlohmann::json(httpStatus) : nlohmann::json(nullptr)},
      {"retryable", retryable},
      {"hint", hint},
      {"data", data},
  };
}

ErrorDoc ErrorDocOf(const std::exception& e) {
  const auto* ours = dynamic_cast<const Error*>(&e);
  // Only our errors know their kind; anything else (out of memory, a library's own) is local.
  const ErrorInfo info = ours ? ours->info : ErrorInfo{};
  nlohmann::json data = nullptr;
  if (!info.data.empty()) data = output::DecodePayload(info.data);
  const KindReport& k = ReportOf(info.kind);
  return {ErrorObject(info.summary.empty() ? ErrorText(e) : info.summary, k.name, k.retryable,
                      info.hint.empty() ? k.hint : info.hint, data, info.serviceCode, info.httpStatus),
          k};
}

ErrorReport ReportError(const std::exception& e) {
  const ErrorDoc d = ErrorDocOf(e);
  return {output::EncodeCompact(d.doc), d.kind.status};
}

std::string SurchargeHint(int64_t surcharge) {
  return fmt::format(
      "The difference is the TikTok/Douyin download surcharge (+{} credits), which a quote without --url leaves "
      "out: confirm data.actual with the user, then resubmit with --expected-credits <actual>.",
      surcharge);
}

}  // namespace vidrune::cmd
