// A few whole runs of the built program as a separate process.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "output/output.hpp"
#include "support/fake_service.hpp"

#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

std::map<std::string, std::string> baseEnv(const TempHome& home) {
  return {{"HOME", home.str()}, {"PATH", "/usr/bin:/bin"}, {"VIDRUNE_NO_UPDATE_CHECK", "1"}};
}

TEST(Binary, ExitStatusAndStreams) {
  TempHome home;
  auto ok = RunBinary({"version"}, baseEnv(home));
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "{\n  \"version\": \"1.0.24\"\n}\n");
  EXPECT_EQ(ok.err, "");

  auto bad = RunBinary({"help"}, baseEnv(home));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "Error: API key not configured. Run: vidrune config --api-key <key>\n");
}

TEST(Binary, ClosedStdoutDoesNotKillTheProcess) {
  TempHome home;
  // The reader goes away after one byte; the writer must still finish with status 0.
  std::string cmd = std::string("HOME='") + home.str() + "' VIDRUNE_NO_UPDATE_CHECK=1 bash -c \"'" + VIDRUNE_BINARY +
                    "' --help | (head -c1 >/dev/null; sleep 0.2); echo \\${PIPESTATUS[0]}\"";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {0};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  EXPECT_EQ(std::string(buf, n), "0\n");
}

TEST(Binary, SavedSettingsArePrivate) {
  TempHome home;
  auto r = RunBinary({"config", "--api-key", "k-123456789"}, baseEnv(home));
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::stat(home.vidrune().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((home.vidrune() / "config.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The generated bash script, sourced in a real bash, completes command names and flags.
TEST(Binary, BashCompletionOfTheRealTree) {
  TempHome home;
  auto env = baseEnv(home);
  env["VIDRUNE_API_KEY"] = "k";
  auto gen = RunBinary({"completion", "bash"}, env);
  ASSERT_EQ(gen.status, 0) << gen.err;
  home.Write("completion.bash", gen.out);
  struct Case {
    std::string line;
    std::string want;
  } cases[] = {
      {"vidrune con", "config\n"},
      {"vidrune models --o", "--output\n"},
      {"vidrune creator li", "list\nlives\n"},
      {"vidrune replicate --expected-c", "--expected-credits\n"},
  };
  for (const auto& c : cases) {
    std::string script = "source '" + (home.path() / "completion.bash").string() + "'; COMP_LINE='" + c.line +
                         "'; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<< \"$COMP_LINE\"; "
                         "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _vidrune_complete vidrune; "
                         "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
    auto r = RunBinaryAt("/bin/bash", {"-c", script}, env);
    EXPECT_EQ(r.out, c.want) << c.line << "\n" << r.err;
  }
}

// A large reply prints through the fast printer's module, and exactly the same without it (a
// copy of the program alone in a folder): the module only makes it faster.
TEST(Binary, LargeReplyPrintsTheSameWithOrWithoutTheModule) {
  TempHome home;
  std::string data = "{\"list\":[";
  for (int i = 0; data.size() < 600000; ++i) {
    if (i) data += ',';
    data += "{\"id\":" + std::to_string(1729382256910270000 + i) + ",\"price\":" + std::to_string(i % 97) +
            ".50,\"title\":\"caf\u00e9 <" + std::to_string(i) + ">\",\"b\":{},\"a\":[]}";
  }
  data += "]}";
  FakeService svc;
  svc.On("GET", "/api/quarvine/models", Reply::Envelope(data));
  auto env = baseEnv(home);
  env["VIDRUNE_API_KEY"] = "k";
  env["VIDRUNE_BASE_URL"] = svc.URL();
  const std::string want = output::Encode(output::DecodePayload(data)) + "\n";

  auto built = RunBinary({"models"}, env);
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_TRUE(built.out == want);

  const std::filesystem::path alone = home.path() / "bin" / "vidrune";
  std::filesystem::create_directories(alone.parent_path());
  std::filesystem::copy_file(VIDRUNE_BINARY, alone);
  auto without = RunBinaryAt(alone.string(), {"models"}, env);
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_TRUE(without.out == want);
}

// A library the user preloads (a replaced malloc, a proxy shim) still sees the calls libcurl and
// its libraries make, though they are otherwise bound within their own scope for speed.
TEST(Binary, PreloadedLibrarySeesLibcurlsCalls) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime must come first among preloaded libraries";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer's runtime must come first among preloaded libraries";
#endif
#endif
  TempHome home;
  FakeService svc;
  svc.On("GET", "/api/quarvine/models", Reply::Envelope(R"({"models":[]})"));
  auto env = baseEnv(home);
  env["VIDRUNE_API_KEY"] = "k";
  env["VIDRUNE_BASE_URL"] = svc.URL();
  env["LD_PRELOAD"] = VIDRUNE_CONNECT_PROBE;
  env["VIDRUNE_TEST_CONNECT_LOG"] = (home.path() / "connects").string();

  auto r = RunBinary({"models"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"models\": []\n}\n");
  EXPECT_NE(home.Read("connects").find("connect\n"), std::string::npos) << "libcurl's connect() bypassed the preload";
}

}  // namespace
}  // namespace vidrune::testing
