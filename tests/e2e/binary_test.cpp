// A few whole runs of the built program as a separate process.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

// What a shell line prints on its standard output; `$BIN` names the program, run with a
// temporary HOME and no update check.
std::string shellOutput(const TempHome& home, const std::string& line) {
  const std::string cmd = "HOME='" + home.str() + "' VIDRUNE_NO_UPDATE_CHECK=1 BIN='" + VIDRUNE_BINARY +
                          "' bash -c '" + line + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "<popen failed>";
  std::string out;
  char buf[256];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(Binary, ClosedStdoutDoesNotKillTheProcess) {
  TempHome home;
  // The reader goes away after one byte; the writer must still finish with status 0.
  EXPECT_EQ(shellOutput(home, "\"$BIN\" --help | (head -c1 >/dev/null; sleep 0.2); echo ${PIPESTATUS[0]}"), "0\n");
}

// Output that cannot be written is a failure with its reason; a closed pipe (above) is not.
TEST(Binary, FullDiskOnStdoutIsAnError) {
  TempHome home;
  EXPECT_EQ(shellOutput(home, "\"$BIN\" version 2>&1 >/dev/full; echo status=$?"),
            "Error: write standard output: no space left on device\nstatus=1\n");
}

// A standard output closed by the parent stays closed: nothing opened later (the request's socket)
// may take its number, or the reply would be written to the service and waited on forever.
TEST(Binary, ClosedStdoutAtStartIsAnError) {
  TempHome home;
  FakeService svc;
  svc.On("GET", "/api/quarvine/models", Reply::Envelope(R"({"models":[]})"));
  const std::string service = "VIDRUNE_BASE_URL=" + svc.URL() + " VIDRUNE_API_KEY=k ";
  for (const char* command : {"version", "models"}) {
    EXPECT_EQ(shellOutput(home, service + "timeout 20 \"$BIN\" " + command + " 2>&1 >&-; echo status=$?"),
              "Error: write standard output: bad file descriptor\nstatus=1\n")
        << command;
  }
  // Closed standard input and error are harmless: they read and write nothing.
  EXPECT_EQ(shellOutput(home, service + "timeout 20 \"$BIN\" models --compact <&- 2>&-; echo status=$?"),
            "{\"models\":[]}\nstatus=0\n");
}

// Runs the program with stdout on a non-blocking pipe read slowly, as some parents leave it, and
// returns what arrived.
std::string readSlowlyFromNonBlockingPipe(const std::vector<std::string>& env, int* exitStatus) {
  int fds[2];
  if (::pipe(fds) != 0 || ::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<const char*> envp;
    for (const auto& e : env) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    const char* argv[] = {VIDRUNE_BINARY, "models", "--compact", nullptr};
    ::execve(VIDRUNE_BINARY, const_cast<char**>(argv), const_cast<char**>(envp.data()));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string got;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(chunk, static_cast<size_t>(n));
    if (got.size() % (128 * 1024) < sizeof chunk) ::usleep(2000);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return got;
}

// Every byte arrives on both printing paths: the general one (a reply under 256 KiB) and the
// fast one for large replies, each far larger than the pipe holds.
TEST(Binary, NonBlockingStdoutLosesNothing) {
  TempHome home;
  for (size_t size : {size_t{200} << 10, size_t{3} << 20}) {
    const std::string doc = "{\"blob\":\"" + std::string(size, 'x') + "\"}";
    FakeService svc;
    svc.On("GET", "/api/quarvine/models", Reply::Envelope(doc));
    int status = -1;
    const std::string got = readSlowlyFromNonBlockingPipe(
        {"HOME=" + home.str(), "VIDRUNE_BASE_URL=" + svc.URL(), "VIDRUNE_API_KEY=k", "VIDRUNE_NO_UPDATE_CHECK=1"},
        &status);
    EXPECT_EQ(status, 0) << size;
    EXPECT_EQ(got.size(), doc.size() + 1) << size;
    EXPECT_TRUE(got == doc + "\n") << size;
  }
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

// A large reply (with something to mend, too) prints through the fast printer's module, and
// exactly the same without it: with a copy of the program alone in a folder, or beside a module
// cut short or changed, which is not loaded (the loader would fault where the file ends, or run
// what was not built).
TEST(Binary, LargeReplyPrintsTheSameWithOrWithoutTheModule) {
  namespace fs = std::filesystem;
  TempHome home;
  std::string data = "{\"list\":[";
  for (int i = 0; data.size() < 600000; ++i) {
    if (i) data += ',';
    data += "{\"id\":" + std::to_string(1729382256910270000 + i) + ",\"price\":" + std::to_string(i % 97) +
            ".50,\"title\":\"caf\u00e9 <" + std::to_string(i) + ">\",\"b\":{},\"a\":[]}";
    if (i == 1000) data += ",{\"mended\":\"\\ud800\",\"kept\":1e400}";  // printed as the decoder mends it
  }
  data += "]}";
  FakeService svc;
  svc.On("GET", "/api/quarvine/models", Reply::Envelope(data));
  auto env = baseEnv(home);
  env["VIDRUNE_API_KEY"] = "k";
  env["VIDRUNE_BASE_URL"] = svc.URL();
  const std::string want = output::Encode(output::DecodePayload(data)) + "\n";
  auto required = env;
  required["VIDRUNE_REQUIRE_FAST_PRINT"] = "1";

  auto built = RunBinary({"models"}, required);
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_TRUE(built.out == want);

  const fs::path module = fs::path(VIDRUNE_BINARY).parent_path() / output::kFastModuleFile;
  enum Beside { kNothing, kCopy, kCutShort, kOneByteChanged };
  struct Case {
    const char* name;
    Beside beside;
    const char* refusal;  // why a required module beside it is not loaded
  } cases[] = {
      {"alone", kNothing, ""},
      {"copied", kCopy, ""},
      {"cut-short", kCutShort, ": not the file this program was built with"},
      {"one-byte-changed", kOneByteChanged, ": not the file this program was built with"},
  };
  for (const auto& c : cases) {
    const fs::path dir = home.path() / c.name;
    fs::create_directories(dir);
    fs::copy_file(VIDRUNE_BINARY, dir / "vidrune");
    const fs::path copy = dir / output::kFastModuleFile;
    if (c.beside != kNothing) fs::copy_file(module, copy);
    if (c.beside == kCutShort) fs::resize_file(copy, fs::file_size(copy) / 2);
    if (c.beside == kOneByteChanged) {
      std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(static_cast<std::streamoff>(fs::file_size(copy) / 2));
      const char byte = static_cast<char>(f.get() ^ 0x20);
      f.seekp(static_cast<std::streamoff>(fs::file_size(copy) / 2));
      f.put(byte);
    }
    const bool loads = c.beside == kCopy;
    auto r = RunBinaryAt((dir / "vidrune").string(), {"models"}, loads ? required : env);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(r.out == want) << c.name;
    if (*c.refusal == '\0') continue;
    r = RunBinaryAt((dir / "vidrune").string(), {"models"}, required);  // refused, and why
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(copy.string() + c.refusal), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
}  // namespace vidrune::testing
