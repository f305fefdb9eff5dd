// Which kind of failure each answer of the service is: the one place HTTP statuses and the
// envelope's codes are read for it.
#include <nlohmann/json.hpp>

#include "client/client.hpp"

namespace vidrune::client {
namespace {

struct StatusKind {
  long status;
  ErrorKind kind;
  bool refusalOnly;  // said only by the service's own envelope, never by a proxy's page
};

constexpr StatusKind kStatusKinds[] = {
    {401, ErrorKind::Auth, false},
    {403, ErrorKind::Auth, false},
    {429, ErrorKind::RateLimited, false},
    {402, ErrorKind::InsufficientCredits, true},  // Payment Required
};

const StatusKind* byStatus(long status, bool refusal) {
  for (const StatusKind& s : kStatusKinds) {
    if (s.status == status && (refusal || !s.refusalOnly)) return &s;
  }
  return nullptr;
}

// The balance, as a refusal may say it besides its status: its code, data.reason, or its words.
bool aboutTheBalance(int64_t code, std::string_view message, std::string_view data) {
  if (code == 402 || message.starts_with("insufficient credits")) return true;
  const nlohmann::json doc = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (!doc.is_object()) return false;
  const auto reason = doc.find("reason");
  return reason != doc.end() && *reason == "insufficient_credits";
}

}  // namespace

ErrorKind AnswerKind(long httpStatus) {
  const StatusKind* s = byStatus(httpStatus, false);
  return s ? s->kind : ErrorKind::Server;
}

ErrorKind RefusalKind(long httpStatus, int64_t code, std::string_view message, std::string_view data) {
  if (aboutTheBalance(code, message, data)) return ErrorKind::InsufficientCredits;
  if (const StatusKind* s = byStatus(httpStatus, true)) return s->kind;
  return httpStatus >= 500 ? ErrorKind::Server : ErrorKind::Usage;
}

}  // namespace vidrune::client
