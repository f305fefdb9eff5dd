// The guard before a paid MCP call, with the tools of the real command tree and a recorded
// runner and host in place of the session.
#include "cmd/mcp_spend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cmd/root.hpp"
#include "support/harness.hpp"

namespace vidrune::cmd::mcpspend {
namespace {

using Json = nlohmann::json;

// A call of `name` through the guard: what the host was asked and which command lines ran.
struct Guarding {
  Context ctx;
  std::ostringstream out, err;
  output::Output o{&out, &err};
  Deps d{ctx, o};
  std::unique_ptr<cli::Command> root = NewRootCommand(d);
  std::vector<mcp::Tool> tools = mcp::MakeTools(*root, {"all"});
  std::vector<std::string> questions;
  std::vector<std::vector<std::string>> lines;

  Guarded guard(const std::string& name, const Json& arguments, Budget& budget) {
    const auto tool = std::find_if(tools.begin(), tools.end(), [&](const mcp::Tool& t) { return t.name == name; });
    mcp::Call call;
    call.ask = [this](const std::string& message) {
      questions.push_back(message);
      return mcp::Answer{"accept", Json::object()};
    };
    return Guard(*tool, arguments, call, budget, [this](const std::vector<std::string>& line) {
      lines.push_back(line);
      mcp::CallResult quoted;
      quoted.text = R"({"fields":{"model":"veo3.1fast"},"quote":{"totalCredits":30,"remainingCredits":100}})";
      return quoted;
    });
  }
};

// Arguments that make no command line are the call's own failure to report: the user is not
// asked about a submission that cannot be made, and nothing is held.
TEST(McpSpend, ACallThatCannotBeMadeIsNeitherPutToTheUserNorHeld) {
  for (const Json& arguments :
       {Json{{"nope", 1}}, Json{{"image", "relative.png"}}, Json{{"expected_credits", "lots"}}}) {
    Guarding g;
    Budget budget(100);
    const Guarded r = g.guard("product_video", arguments, budget);
    EXPECT_FALSE(r.instead) << arguments;
    EXPECT_FALSE(r.guarded) << arguments;
    EXPECT_TRUE(g.questions.empty()) << arguments;
    EXPECT_TRUE(g.lines.empty()) << arguments;
    EXPECT_EQ(budget.Hold(100), std::nullopt) << arguments;  // all of it still free
  }
}

TEST(McpSpend, AVideoIsQuotedPutToTheUserAndHeld) {
  Guarding g;
  Budget budget(100);
  const Guarded r = g.guard("product_video", {{"image_url", {"https://i/1.jpg"}}}, budget);
  EXPECT_FALSE(r.instead);
  EXPECT_TRUE(r.approved);
  EXPECT_EQ(r.held, 30);
  EXPECT_EQ(r.arguments["expected_credits"], 30);
  ASSERT_EQ(g.questions.size(), 1u);
  EXPECT_NE(g.questions[0].find("This costs 30 credits of your 100, leaving 70"), std::string::npos) << g.questions[0];
  ASSERT_EQ(g.lines.size(), 1u);
  EXPECT_EQ(g.lines[0].back(), "--dry-run");
}

}  // namespace
}  // namespace vidrune::cmd::mcpspend
