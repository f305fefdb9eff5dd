// The API key never leaves config.toml: the real program runs a representative set of commands
// (successes, refusals, broken base URLs, polling, the update check) with a recognisable key,
// and no standard output, standard error or file written under HOME holds it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/sandbox_process.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSavedKey = "sk_live_SAVEDKEY_7f3a9c1e5b";
const std::string kEnvKey = "sk_live_ENVKEY_2d8e4f6a0c";

// Every file under HOME but the settings file, as (path, content).
std::vector<std::pair<std::string, std::string>> writtenFiles(const TempHome& home) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::recursive_directory_iterator(home.path())) {
    if (!e.is_regular_file() || e.path() == home.vidrune() / "config.toml") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files.emplace_back(e.path().string(), s.str());
  }
  return files;
}

class SecretsTest : public ::testing::Test {
 protected:
  // Runs the program and checks that neither stream holds either key.
  RunResult run(const TempHome& home, const std::vector<std::string>& args, const std::string& base,
                const std::string& envKey = "") {
    std::map<std::string, std::string> env = {{"HOME", home.str()}, {"PATH", "/usr/bin:/bin"}};
    if (!base.empty()) env["VIDRUNE_BASE_URL"] = base;
    if (!envKey.empty()) env["VIDRUNE_API_KEY"] = envKey;
    RunResult r = RunBinary(args, env);
    std::string line;
    for (const auto& a : args) line += a + " ";
    for (const std::string& key : {kSavedKey, kEnvKey}) {
      EXPECT_EQ(r.out.find(key), std::string::npos) << line << "\nstdout: " << r.out;
      EXPECT_EQ(r.err.find(key), std::string::npos) << line << "\nstderr: " << r.err;
    }
    return r;
  }
  void expectNoKeyInFiles(const TempHome& home) {
    for (const auto& [path, content] : writtenFiles(home)) {
      for (const std::string& key : {kSavedKey, kEnvKey}) {
        EXPECT_EQ(content.find(key), std::string::npos) << path << ":\n" << content;
      }
    }
  }
};

TEST_F(SecretsTest, TheKeyAppearsNowhereButTheSettingsFile) {
  SandboxProcess saved({"--api-key", kSavedKey, "--speed", "100000"});
  SandboxProcess fromEnv({"--api-key", kEnvKey, "--speed", "100000"});
  SandboxProcess other({"--api-key", "sk_test_someone_else"});  // refuses both keys: 401

  // Every command shape, against a sandbox that accepts the key: JSON and pretty, a paid
  // submission recorded in the task cache, polling, a data command, the daily update check.
  const std::vector<std::vector<std::string>> flows = {
      {"models"},
      {"models", "--pretty"},
      {"quote", "--model", "seedance2", "--resolution", "720p", "--duration", "8", "--pretty"},
      {"image", "--prompt", "a red apple", "--poll", "60", "--poll-interval", "1"},
      {"image", "--prompt", "a green apple", "--pretty"},
      {"query_task"},
      {"query_task", "--pretty"},
      {"list_tasks", "--type", "replicate", "--pretty"},
      {"list_images", "--pretty"},
      {"creator", "list", "--region", "US", "--page", "1"},
      {"config", "--show"},
      {"config", "--show", "--pretty"},
      {"version"},
  };

  TempHome savedHome;  // the key saved by `config --api-key`
  auto r = run(savedHome, {"config", "--api-key", kSavedKey}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_THAT(savedHome.Read(".vidrune/config.toml"), ::testing::HasSubstr(kSavedKey));
  for (const auto& args : flows) {
    r = run(savedHome, args, saved.URL());
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  EXPECT_THAT(savedHome.Read(".vidrune/tasks.json"), ::testing::HasSubstr("\"taskId\""));

  TempHome envHome;  // the key in VIDRUNE_API_KEY, never saved
  for (const auto& args : flows) {
    r = run(envHome, args, fromEnv.URL(), kEnvKey);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  r = run(envHome, {"models", "--api-key", kEnvKey, "--pretty"}, fromEnv.URL());
  EXPECT_EQ(r.status, 0) << r.err;

  // Failures: a refused key, the key inside a base URL (refused, unreachable, unparsable), a
  // mistyped command or flag next to the key.
  const std::string hostPort = other.URL().substr(std::string("http://").size());
  struct Failure {
    std::vector<std::string> args;
    std::string base;
  } failures[] = {
      {{"models"}, other.URL()},
      {{"image", "--prompt", "p", "--pretty"}, other.URL()},
      {{"models"}, "http://user:" + kEnvKey + "@" + hostPort},
      {{"models", "--base-url", "http://" + kEnvKey + "@" + hostPort}, ""},
      {{"models", "--base-url", "http://user:" + kEnvKey + "@127.0.0.1:1"}, ""},
      {{"models", "--base-url", "http://user:" + kEnvKey + "@[::1"}, ""},
      {{"models", "--base-url", "ftp://user:" + kEnvKey + "@127.0.0.1/"}, ""},
      {{"--api-key", kEnvKey, "modles"}, other.URL()},
      {{"models", "--api-key=" + kEnvKey, "--verbose"}, other.URL()},
      {{"query_task", "--task-id", "999999", "--type", "image"}, other.URL()},
  };
  for (const auto& f : failures) {
    r = run(envHome, f.args, f.base, kEnvKey);
    EXPECT_EQ(r.status, 1) << f.args[0] << " " << f.base;
    EXPECT_THAT(r.err, ::testing::StartsWith("Error: ")) << f.base;
  }
  r = run(savedHome, {"models"}, other.URL());
  EXPECT_EQ(r.status, 1);

  expectNoKeyInFiles(savedHome);
  expectNoKeyInFiles(envHome);
  EXPECT_FALSE(envHome.Read(".vidrune/tasks.json").empty());
  EXPECT_EQ(envHome.Read(".vidrune/config.toml"), "");  // an env key is never saved
}

}  // namespace
}  // namespace vidrune::testing
