/*
 * Checks helpers that report through exceptions: one validates the --enhance value, the others
 * turn a service refusal into advice for the user. Small wrappers catch what is thrown and return
 * it as plain values, so that the tables can compare text. A rewritten refusal changes its type as
 * well as its text, from client::APIError to Error, and both are compared.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "client/client.hpp"
#include "cmd/helpers.hpp"

namespace vidrune::cmd {
namespace {

// The text of the error a check throws, or "" when it passes.
template <class F>
std::string failure(F check, const std::string& value) {
  try {
    check(value);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// The whole value must match once letter case is ignored, so "1080", "2k " with its trailing space
// and "2kk" are refused. The message quotes the value as typed. An empty value passes.
TEST(Checks, EnhanceTargetIgnoresLetterCase) {
  const std::string allowed = "; allowed values: 720p, 1080p, 2k";
  struct Case {
    std::string value, want;
  } cases[] = {
      {"", ""},
      {"720p", ""},
      {"1080P", ""},
      {"2K", ""},
      {"2\u212A", ""},  // Kelvin sign: an upper-case k
      {"4k", "--enhance \"4k\" is not supported" + allowed},
      {"2k ", "--enhance \"2k \" is not supported" + allowed},
      {"1080", "--enhance \"1080\" is not supported" + allowed},
      {"2kk", "--enhance \"2kk\" is not supported" + allowed},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(validateEnhanceTarget, c.value), c.want) << c.value;
}

struct Outcome {
  std::string text;
  bool stillAPIError = false;  // the original error came back unchanged
};

Outcome rewrite(void (*enrich)(std::exception_ptr), const std::exception_ptr& err) {
  try {
    // APIError is caught ahead of Error, so an error that kept its type is told apart from a
    // rewritten one.
    enrich(err);
  } catch (const client::APIError& e) {
    return {e.what(), true};
  } catch (const Error& e) {
    return {e.what(), false};
  }
  // The enrich functions are expected to throw on every input here. One that returned would yield
  // this text, which matches no expected message and so fails the row.
  return {"<returned>", false};
}

TEST(Checks, RefusalsAreRewritten) {
  const std::string M = "Credits changed";
  const std::string reconfirm338 =
      M + "\nRe-confirm the current cost (338 credits) with the user, then resubmit with --expected-credits 338.";
  const std::string list = M +
                           "\nAvailable models (switch with --model <value>):"
                           "\n  - seedance2 — Seedance 2"
                           "\n  - grok_imagine";
  // The second model has an empty label, so its line in `list` is the bare value without the dash.
  const std::string availableJSON =
      R"("available":[{"value":"seedance2","label":"Seedance 2"},{"value":"grok_imagine","label":""}])";
  // Only enrichVideoSubmitError reads the cost reply; enrichModelError looks at nothing but the
  // model list. A fractional cost is cut, not rounded (337.9 gives 337), and a missing one reads
  // as 0. The text "338" is no cost, and the reason must match in letter case. An empty list, or
  // one whose value is not a string, leaves the error unchanged.
  struct Case {
    std::string data;
    std::string videoWant;  // enrichVideoSubmitError; "" = unchanged
    std::string modelWant;  // enrichModelError; "" = unchanged
  } cases[] = {
      {R"({"reason":"credits_mismatch","expected":300,"actual":338})", reconfirm338, ""},
      {R"({"reason":"credits_mismatch","expected":300,"actual":337.9})",
       M + "\nRe-confirm the current cost (337 credits) with the user, then resubmit with --expected-credits 337.", ""},
      {R"({"reason":"credits_mismatch","expected":300})",
       M + "\nRe-confirm the current cost (0 credits) with the user, then resubmit with --expected-credits 0.", ""},
      // A cost reply of another shape or reason falls through to the model list.
      {R"({"reason":"Credits_Mismatch","actual":338,)" + availableJSON + "}", list, list},
      {R"({"reason":"credits_mismatch","actual":"338",)" + availableJSON + "}", list, list},
      {"{" + availableJSON + "}", list, list},
      {R"({"available":[{"value":"only"}]})",
       M + "\nAvailable models (switch with --model <value>):\n  - only",
       M + "\nAvailable models (switch with --model <value>):\n  - only"},
      {R"({"available":[]})", "", ""},
      {R"({"available":[{"value":7}]})", "", ""},
      {R"([{"value":"x"}])", "", ""},
      {R"("credits_mismatch")", "", ""},
      {"null", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto err = std::make_exception_ptr(client::APIError(4001, M, c.data));
    using Enrich = void (*)(std::exception_ptr);
    // Both functions get the same exception, so a row shows where they differ: the cost replies
    // are rewritten by the first and left alone by the second.
    for (auto [enrich, want] : {std::pair<Enrich, std::string>{enrichVideoSubmitError, c.videoWant},
                                std::pair<Enrich, std::string>{enrichModelError, c.modelWant}}) {
      Outcome got = rewrite(enrich, err);
      // Unchanged means the type too: an APIError must come out with its message M intact.
      if (want.empty()) {
        EXPECT_EQ(got.text, M) << c.data;
        EXPECT_TRUE(got.stillAPIError) << c.data;
      } else {
        EXPECT_EQ(got.text, want) << c.data;
        EXPECT_FALSE(got.stillAPIError) << "a rewritten refusal is a plain error: " << c.data;
      }
    }
  }
  // Errors that are no refusal pass through as they are.
  Outcome plain = rewrite(enrichVideoSubmitError, std::make_exception_ptr(NetworkError("request failed", "timeout")));
  // The network error is caught as a plain Error, its two parts joined by ": ".
  EXPECT_EQ(plain.text, "request failed: timeout");
}

}  // namespace
}  // namespace vidrune::cmd
