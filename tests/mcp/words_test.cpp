// The protocol's own words for what the command line words for a shell.
#include "mcp/words.hpp"

#include <gtest/gtest.h>

namespace vidrune::mcp {
namespace {

// A flag loses its leading dashes and its inner hyphens become underscores, so --expected-credits
// 337 reads expected_credits 337. A whole command line becomes the tool's name, "with" and its
// arguments parted by commas. Dashes inside a word or standing alone are no flag and stay, and the
// usage block after a blank line is cut off.
TEST(Words, FlagsAndCommandLinesBecomeArgumentsAndTools) {
  const std::pair<const char*, const char*> cases[] = {
      {"--type is required (replicate | product)", "type is required (replicate | product)"},
      {"Re-confirm the current cost (337 credits) with the user, then resubmit with --expected-credits 337.",
       "Re-confirm the current cost (337 credits) with the user, then resubmit with expected_credits 337."},
      {"--image or --image-url is required", "image or image_url is required"},
      {"Resume with: vidrune query_task --task-id 880001 --type product --wait 600",
       "Resume with: query_task with task_id 880001, type product, wait 600"},
      {"run vidrune models to see them.", "run models to see them."},
      {"invalid argument \"x\" for \"--task-id\" flag: strconv.ParseInt\n\nUsage:\n  vidrune query_task [flags]",
       "invalid argument \"x\" for \"task_id\" flag: strconv.ParseInt"},
      {"a-b--c and -- alone stay", "a-b--c and -- alone stay"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ProtocolWords(in), want) << in;
}

TEST(Words, HintsForTheKindsThatNameTheCommandLine) {
  for (const char* kind : {"usage", "auth", "credits_mismatch", "model_unavailable"}) {
    // No hint may hold a double dash, since a caller of tools has no flags to type. A kind without
    // a hint, such as local, gives an empty string.
    const std::string hint = ToolHint(kind);
    EXPECT_FALSE(hint.empty()) << kind;
    EXPECT_EQ(hint.find("--"), std::string::npos) << kind;
  }
  EXPECT_EQ(ToolHint("local"), "");
}

}  // namespace
}  // namespace vidrune::mcp
