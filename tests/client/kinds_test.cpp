// The kind of each answer of the service: by HTTP status for what is not the envelope, by code,
// reason and status for a refusal in it.
#include <gtest/gtest.h>

#include "client/client.hpp"

namespace vidrune::client {
namespace {

TEST(Kinds, AnAnswerOutsideTheEnvelopeByItsStatus) {
  const std::pair<long, ErrorKind> cases[] = {
      {401, ErrorKind::Auth},   {403, ErrorKind::Auth},   {429, ErrorKind::RateLimited},
      {402, ErrorKind::Server},  // a proxy's page says nothing of the balance
      {502, ErrorKind::Server}, {200, ErrorKind::Server}, {404, ErrorKind::Server},
  };
  for (const auto& [status, kind] : cases) EXPECT_EQ(AnswerKind(status), kind) << status;
}

TEST(Kinds, ARefusalByItsCodeReasonAndStatus) {
  struct Case {
    long status;
    int64_t code;
    const char* message;
    const char* data;
    ErrorKind kind;
  } cases[] = {
      {402, 4002, "refused", "", ErrorKind::InsufficientCredits},
      {200, 402, "refused", "", ErrorKind::InsufficientCredits},
      {200, 4002, "refused", R"({"reason":"insufficient_credits"})", ErrorKind::InsufficientCredits},
      {200, 4002, "insufficient credits", "", ErrorKind::InsufficientCredits},
      {200, 4002, "refused", R"({"reason":"premium_required"})", ErrorKind::Usage},
      {200, 4002, "refused", "not json", ErrorKind::Usage},
      {401, 4010, "bad key", "", ErrorKind::Auth},
      {429, 4290, "slow down", "", ErrorKind::RateLimited},
      {503, 5000, "busy", "", ErrorKind::Server},
      {400, 4000, "prompt is required", "", ErrorKind::Usage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefusalKind(c.status, c.code, c.message, c.data), c.kind) << c.status << " " << c.code << " " << c.data;
    EXPECT_EQ(APIError(c.code, c.message, c.data, c.status).Kind(), c.kind);
  }
}

}  // namespace
}  // namespace vidrune::client
