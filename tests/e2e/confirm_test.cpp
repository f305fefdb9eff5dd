// A person at a terminal approves what a paid video spends: the real program on a pseudo-terminal
// against the sandbox, answered as a person would type.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/sandbox_process.hpp"
#include "support/harness.hpp"
#include "support/pty.hpp"

namespace vidrune::testing {
namespace {

using Env = std::map<std::string, std::string>;

// Runs the program on a new pseudo-terminal; once the screen shows a question ("[y/N] "),
// `answer` is typed. A run still going after 20 s is killed.
TerminalSession answering(const std::vector<std::string>& args, const Env& env, const std::string& answer) {
  bool typed = false;
  return RunOnTerminal(args, env, std::chrono::seconds(20), [&](PtyRun& run, const std::string& screen) {
    if (!typed && screen.find("[y/N] ") != std::string::npos) typed = run.Type(answer);
  });
}

TEST(ConfirmOnTerminal, NoSpendsNothingYesSpendsTheQuoteAndYesFlagAsksNothing) {
  SandboxProcess sb({"--latest-version", "99.0.0"});
  TempHome home;
  const Env quiet = sb.UserEnv(home.str());
  Env person = quiet;
  person.erase("VIDRUNE_NO_UPDATE_CHECK");  // the day's notice of a newer release comes first
  const std::filesystem::path tasks = home.vidrune() / "tasks.json";
  auto balance = [&] {
    const RunResult r = RunBinary({"models"}, quiet);
    return nlohmann::json::parse(r.out).at("remainingCredits").get<int64_t>();
  };
  const std::vector<std::string> video = {"product_video", "--image", VIDRUNE_SOURCE_DIR "/samples/product.png",
                                          "--pretty"};
  const std::vector<std::string> dry = {"product_video", "--image", VIDRUNE_SOURCE_DIR "/samples/product.png",
                                        "--dry-run"};
  const RunResult preview = RunBinary(dry, quiet);
  ASSERT_EQ(preview.status, 0) << preview.err;
  const int64_t cost = nlohmann::json::parse(preview.out).at("quote").at("totalCredits").get<int64_t>();
  const int64_t before = balance();

  const TerminalSession no = answering(video, person, "n\r");
  EXPECT_EQ(no.status, 1) << no.screen;
  const std::regex question("This will spend (\\d+) credits of your (\\d+): [^\r\n]*\\. Submit\\? \\[y/N\\] ");
  std::smatch asked;
  ASSERT_TRUE(std::regex_search(no.screen, asked, question)) << no.screen;
  EXPECT_EQ(std::stoll(asked[1]), cost);
  EXPECT_EQ(std::stoll(asked[2]), before);
  // The notice is whole, above the question; the answer's echo, then the refusal on a row of its own.
  EXPECT_NE(no.screen.find("Run: vidrune update\r\n\r\n" + asked.str(0) + "n\r\nError: not submitted\r\n"),
            std::string::npos)
      << no.screen;
  EXPECT_EQ(balance(), before);
  EXPECT_FALSE(std::filesystem::exists(tasks));

  const TerminalSession yes = answering(video, person, "y\r");
  EXPECT_EQ(yes.status, 0) << yes.screen;
  EXPECT_NE(yes.screen.find(asked.str(0) + "y\r\nTask submitted: id="), std::string::npos) << yes.screen;
  EXPECT_EQ(balance(), before - cost);
  EXPECT_TRUE(std::filesystem::exists(tasks));

  std::vector<std::string> assumed = video;
  assumed.push_back("--yes");
  const TerminalSession skipped = answering(assumed, person, "n\r");
  EXPECT_EQ(skipped.status, 0) << skipped.screen;
  EXPECT_EQ(skipped.screen.find("Submit?"), std::string::npos) << skipped.screen;
  EXPECT_NE(skipped.screen.find("Task submitted: id="), std::string::npos) << skipped.screen;
  EXPECT_EQ(balance(), before - 2 * cost);
}

}  // namespace
}  // namespace vidrune::testing
