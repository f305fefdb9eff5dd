// A person at a terminal approves what a paid video spends: the real program on a pseudo-terminal
// against the sandbox, answered as a person would type.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/sandbox_process.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

using Env = std::map<std::string, std::string>;

struct Session {
  std::string screen;  // everything the terminal showed, the echo of what was typed included
  int status = -1;
};

// Runs the program with all three standard streams on a new pseudo-terminal; once the screen
// shows a question ("[y/N] "), `answer` is typed. A run still going after 20 s is killed.
Session answering(const std::vector<std::string>& args, const Env& env, const std::string& answer) {
  std::vector<std::string> words = {VIDRUNE_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> vars;
  for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& w : words) argv.push_back(w.data());
  for (auto& v : vars) envp.push_back(v.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return {"<forkpty failed>", -1};
  if (pid == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Session s;
  bool typed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {terminal, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(terminal, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    s.screen.append(buf, static_cast<std::size_t>(n));
    if (!typed && s.screen.find("[y/N] ") != std::string::npos) {
      typed = ::write(terminal, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    }
  }
  ::kill(pid, SIGKILL);  // gone already, unless it hung
  int wstatus = 0;
  if (::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) s.status = WEXITSTATUS(wstatus);
  ::close(terminal);
  return s;
}

TEST(ConfirmOnTerminal, NoSpendsNothingYesSpendsTheQuoteAndYesFlagAsksNothing) {
  SandboxProcess sb({"--latest-version", "99.0.0"});
  TempHome home;
  const Env quiet = {{"HOME", home.str()},
                     {"PATH", "/usr/bin:/bin"},
                     {"VIDRUNE_NO_UPDATE_CHECK", "1"},
                     {"VIDRUNE_BASE_URL", sb.URL()},
                     {"VIDRUNE_API_KEY", "sk_test_sandbox"}};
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

  const Session no = answering(video, person, "n\r");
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

  const Session yes = answering(video, person, "y\r");
  EXPECT_EQ(yes.status, 0) << yes.screen;
  EXPECT_NE(yes.screen.find(asked.str(0) + "y\r\nTask submitted: id="), std::string::npos) << yes.screen;
  EXPECT_EQ(balance(), before - cost);
  EXPECT_TRUE(std::filesystem::exists(tasks));

  std::vector<std::string> assumed = video;
  assumed.push_back("--yes");
  const Session skipped = answering(assumed, person, "n\r");
  EXPECT_EQ(skipped.status, 0) << skipped.screen;
  EXPECT_EQ(skipped.screen.find("Submit?"), std::string::npos) << skipped.screen;
  EXPECT_NE(skipped.screen.find("Task submitted: id="), std::string::npos) << skipped.screen;
  EXPECT_EQ(balance(), before - 2 * cost);
}

}  // namespace
}  // namespace vidrune::testing
