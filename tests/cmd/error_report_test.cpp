// VIDRUNE_ERROR_FORMAT=json: the kind of a failure, its exit status and its hint.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/client.hpp"
#include "cmd/command_fixture.hpp"
#include "cmd/error_report.hpp"

namespace vidrune::testing {
namespace {

using nlohmann::json;

// A refusal of the service as the client reports it.
client::APIError refusal(int64_t code, long httpStatus, const std::string& message, const std::string& data) {
  return client::APIError(code, message, data, httpStatus);
}

std::string kindHint(std::string_view kind) {
  for (const auto& k : cmd::kErrorKinds)
    if (kind == k.name) return k.hint;
  return "";
}

TEST(ReportError, InsufficientCreditsHaveTheirOwnKind) {
  struct Case {
    std::string name;
    client::APIError error;
    std::string kind;
  } cases[] = {
      {"payment required", refusal(402, 402, "not enough", ""), "insufficient_credits"},
      {"by its reason", refusal(4002, 200, "refused", R"({"reason":"insufficient_credits","required":90})"),
       "insufficient_credits"},
      {"by its message", refusal(4002, 200, "insufficient credits", R"({"need":5})"), "insufficient_credits"},
      {"another reason", refusal(4002, 200, "refused", R"({"reason":"premium_required"})"), "usage"},
      {"a refusal without a cause", refusal(4000, 400, "prompt is required", ""), "usage"},
  };
  for (const auto& c : cases) {
    const json line = json::parse(cmd::ReportError(c.error).line);
    EXPECT_EQ(line["kind"], c.kind) << c.name;
  }
  const cmd::ErrorReport report = cmd::ReportError(cases[0].error);
  EXPECT_EQ(report.status, 11);
  const json line = json::parse(report.line);
  EXPECT_EQ(line["retryable"], false);
  EXPECT_NE(line["hint"].get<std::string>().find("top up"), std::string::npos) << line["hint"];
}

TEST(ReportError, AHintOfItsOwnReplacesTheKinds) {
  Error e(ErrorKind::CreditsMismatch, "cost changed");
  EXPECT_EQ(json::parse(cmd::ReportError(e).line)["hint"], kindHint("credits_mismatch"));
  e.info.hint = cmd::SurchargeHint(10);
  EXPECT_EQ(json::parse(cmd::ReportError(e).line)["hint"], cmd::SurchargeHint(10));
}

// A social replicate refused for its ceiling: the hint names the download surcharge when it is
// the whole difference; the message stays the service's, rewritten as usual.
class ErrorReportTest : public CommandTest {};

TEST_F(ErrorReportTest, ARefusedCeilingNamesTheDownloadSurcharge) {
  svc.Offer("GET", "/api/quarvine/models", Reply::Envelope(R"({"models":[],"socialDownloadSurcharge":10})"));
  struct Case {
    std::vector<std::string> args;
    std::string path;
    int actual;
    bool surcharge;
  } cases[] = {
      {{"replicate", "--url", "https://www.tiktok.com/@a/video/1"}, "/api/quarvine/replicate_from_social", 90, true},
      {{"replicate", "--url", "https://www.tiktok.com/@a/video/1"}, "/api/quarvine/replicate_from_social", 95, false},
      {{"product_video"}, "/api/quarvine/product_video", 90, false},
  };
  for (const auto& c : cases) {
    svc.Offer("POST", c.path,
              Reply::Envelope(R"({"reason":"credits_mismatch","expected":80,"actual":)" + std::to_string(c.actual) + "}",
                              4002, "cost changed"));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--image-url", "u", "--expected-credits", "80"});
    svc.Clear();
    auto r = run(args, {{"VIDRUNE_ERROR_FORMAT", "json"}});
    EXPECT_EQ(r.status, 6) << r.err;
    const json line = json::parse(r.err);
    EXPECT_EQ(line["message"], "cost changed\nRe-confirm the current cost (" + std::to_string(c.actual) +
                                   " credits) with the user, then resubmit with --expected-credits " +
                                   std::to_string(c.actual) + ".");
    EXPECT_EQ(line["hint"], c.surcharge ? cmd::SurchargeHint(10) : kindHint("credits_mismatch")) << c.path << c.actual;

    // Without JSON errors nobody reads a hint: the refusal alone, and no further request.
    svc.Clear();
    r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Error: cost changed\nRe-confirm", 0), 0u) << r.err;
    EXPECT_EQ(svc.Requests().size(), 1u);
  }
}

}  // namespace
}  // namespace vidrune::testing
