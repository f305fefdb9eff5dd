// The real program against a broken network, a broken service and a broken disk: each fault
// ends in one clear "Error: ..." line and status 1, and the files in HOME stay whole.
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "client/client.hpp"
#include "cmd/deps.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fixture for runs of the built program. GoogleTest makes a new fixture object for each test, so
// no settings file, cached task or prepared reply passes from one test to the next.
class FaultTest : public ::testing::Test {
 protected:
  // `base` may carry a path prefix such as "/reset", which the program puts before its own
  // "/api/quarvine/models"; this lets one service hold many faults side by side. The map is
  // returned by value, so a test can add variables for a single run.
  std::map<std::string, std::string> env(const std::string& base) const {
    return {{"HOME", home.str()},
            {"PATH", "/usr/bin:/bin"},
            {"VIDRUNE_NO_UPDATE_CHECK", "1"},
            {"VIDRUNE_API_KEY", "k"},
            {"VIDRUNE_BASE_URL", base}};
  }
  RunResult models(const std::map<std::string, std::string>& e) { return RunBinary({"models"}, e); }
  TempHome home;
  FakeService svc;
};

// A port nothing listens on: bound, then closed.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0 here, which makes bind pick a free one; getsockname then tells which it was.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // getsockname reads this as the size of the buffer and overwrites it with the size of the
  // address, so it has to be set before the call.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Compresses a run of zero bytes with the system's head and gzip and returns the raw gzip stream.
// Zeros shrink about a thousandfold, so 8 MiB of them becomes a body of only some kilobytes. The
// stream holds NUL bytes, hence the append with a length.
std::string gzipOfZeros(size_t bytes) {
  std::string cmd = "head -c " + std::to_string(bytes) + " /dev/zero | gzip -9";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Each case reaches its fault through its own base URL: a path prefix on the shared service, the
// HTTPS service, or a closed port. All must end the same way: status 1, nothing on standard output
// and a single line on standard error.
TEST_F(FaultTest, NetworkAndServiceFaults) {
  FakeService tls(FakeService::Scheme::Https);
  tls.Offer("GET", "/api/quarvine/models", Reply::Envelope("{}"));  // the handshake fails first

  Reply reset = Reply::Envelope(R"({"models":[]})");
  // The body is a few bytes long, so the connection closes while the client still waits for the
  // rest. The headers did arrive, hence "failed to read response" and not "request failed". The
  // announced 100000 is below the 1048576 limit set for the runs, so the size limit can't be what
  // stops it.
  reset.contentLength = 100000;  // announces more than it sends, then hangs up
  svc.On("GET", "/reset/api/quarvine/models", reset);
  Reply html;
  html.status = 502;
  html.contentType = "text/html";
  html.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  svc.On("GET", "/html/api/quarvine/models", html);
  Reply notJSON;
  // An object cut off after its first member: the HTTP status is fine and only parsing can fail.
  notJSON.body = "{\"code\":0,";
  svc.On("GET", "/broken/api/quarvine/models", notJSON);
  // Eleven hops: /loop0 leads to /loop1, and so on until /loop10 leads to /loop11. No reply is set
  // up for /loop11, because the run should fail on the number of redirects and not on what lies at
  // their end.
  for (int i = 0; i < 11; ++i) {
    svc.On("GET", "/loop" + std::to_string(i) + "/api/quarvine/models",
           Reply::Redirect(302, "/loop" + std::to_string(i + 1) + "/api/quarvine/models"));
  }
  Reply bomb;
  // 8 << 20 is 8388608 bytes once unpacked, eight times the limit below, while the compressed body
  // is far under it. The case passes only if the limit counts unpacked bytes.
  bomb.body = gzipOfZeros(8 << 20);
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  svc.On("GET", "/bomb/api/quarvine/models", bomb);

  struct Case {
    std::string name, base;
    std::string errPrefix;
  } cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(closedPort()), "Error: request failed: "},
      {"reset mid-body", svc.URL() + "/reset", "Error: failed to read response: "},
      {"502 html", svc.URL() + "/html", "Error: invalid response (status 502): <html>"},
      {"invalid JSON", svc.URL() + "/broken", "Error: invalid response (status 200): {\"code\":0,"},
      {"11 redirects", svc.URL() + "/loop0", "Error: request failed: "},
      {"untrusted certificate", tls.URL(), "Error: request failed: "},
      {"gzip bomb", svc.URL() + "/bomb", "Error: failed to read response: reply too large (more than 1048576 bytes)"},
  };
  for (const auto& c : cases) {
    auto e = env(c.base);
    // Set for every case, though only the unpacked gzip body goes over it; the other replies are
    // small and must fail for their own reasons.
    e["VIDRUNE_MAX_REPLY_BYTES"] = "1048576";
    auto r = models(e);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_THAT(r.err, StartsWith(c.errPrefix)) << c.name;
    // Exactly one newline: neither a page nor a library's message may spread the error over
    // several lines.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
  }

  // A service answering with megabytes: the line shows the first 2 KB and the size of the body.
  Reply huge = Reply::Text(std::string(3 << 20, 'x'), 500);
  svc.On("GET", "/huge/api/quarvine/models", huge);
  // A fresh environment without the 1048576 limit, which this 3145728-byte body would exceed; it
  // would then be refused for its size instead of being quoted.
  auto r = models(env(svc.URL() + "/huge"));
  EXPECT_EQ(r.status, 1);
  const std::string size = "... (" + std::to_string(3 << 20) + " bytes)";
  // The text after "Error: " is exactly 2048 bytes, suffix included. The suffix "... (3145728
  // bytes)" takes 19, which leaves 2029 for the message: 31 for "invalid response (status 500): "
  // and 1998 of the x's.
  EXPECT_EQ(r.err, "Error: " + ("invalid response (status 500): " + std::string(3 << 20, 'x')).substr(0, 2048 - size.size()) +
                       size + "\n");
}

// Only regular files are sent, and only up to the upload limit; a FIFO is never waited on.
// A preview refuses what the submission would, and neither sends anything.
TEST_F(FaultTest, LocalFilesAreCheckedBeforeAnythingIsSent) {
  const std::string fifo = home.str() + "/pipe.png", dir = home.str() + "/dir.png", big = home.str() + "/big.png";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. Mode 0600
  // lets the owner read it, so the refusal has to come from the file's type and not from its
  // permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir);
  // The temporary stream is destroyed at the end of this statement, so the five bytes are on disk
  // before the program starts. Five is one more than the limit of 4 set below.
  std::ofstream(big) << "12345";
  // A submission that slipped through would get a good reply and show up in the list of requests
  // checked at the end.
  svc.Offer("POST", "/api/quarvine/image", Reply::Envelope(R"({"taskId":1})"));
  struct Case {
    std::string file, err;
  } cases[] = {
      {fifo, "open file \"" + fifo + "\": open " + fifo + ": not a regular file"},
      {"/dev/zero", "open file \"/dev/zero\": open /dev/zero: not a regular file"},
      {dir, "copy file \"" + dir + "\": read " + dir + ": is a directory"},
      {big, "open file \"" + big + "\": " + big +
                " is 5 bytes, more than the 4 a file may have (VIDRUNE_MAX_UPLOAD_BYTES)"},
  };
  for (const auto& c : cases) {
    // The same message is expected both ways, so a preview can't approve a file that the real
    // submission would then refuse.
    for (bool preview : {false, true}) {
      std::vector<std::string> args{"image", "--prompt", "p", "--image", c.file};
      if (preview) args.push_back("--dry-run");
      auto e = env(svc.URL());
      e["VIDRUNE_MAX_UPLOAD_BYTES"] = "4";
      auto r = RunBinary(args, e);
      EXPECT_EQ(r.status, 1) << c.file << (preview ? " (preview)" : "");
      EXPECT_EQ(r.out, "") << c.file;
      EXPECT_EQ(r.err, "Error: " + c.err + "\n") << (preview ? " (preview)" : "");
    }
  }
  EXPECT_TRUE(svc.Requests().empty());
}

// A libcurl that cannot be loaded is this machine's problem: kind local, not worth retrying.
TEST_F(FaultTest, AMissingLibcurlIsALocalFailure) {
  const std::string lib = home.str() + "/lib";
  fs::create_directories(lib);
  // The loader searches LD_LIBRARY_PATH before the system's folders, so it meets this text file
  // first and fails on it. The program can only report that itself because it loads libcurl while
  // running; a library linked at start-up would stop it before main.
  std::ofstream(lib + "/libcurl.so.4") << "not a library";
  auto e = env(svc.URL());
  e["LD_LIBRARY_PATH"] = lib;
  e["VIDRUNE_ERROR_FORMAT"] = "json";
  svc.Offer("GET", "/api/quarvine/models", Reply::Envelope("{}"));
  auto r = models(e);
  EXPECT_EQ(r.status, 1) << r.err;
  // parse throws on anything but a single JSON document, so a stray warning beside the error line
  // fails the test too.
  const auto line = nlohmann::json::parse(r.err);
  EXPECT_EQ(line["kind"], "local");
  EXPECT_EQ(line["retryable"], false);
  EXPECT_THAT(line["message"].get<std::string>(), StartsWith("request failed: cannot load libcurl: "));
  EXPECT_TRUE(svc.Requests().empty());
}

TEST_F(FaultTest, LargeAndNonUTF8RepliesArePrinted) {
  std::string big = "[";
  // Each entry takes 43 bytes (40 letters, two quotes, a comma), 10320001 in all with the
  // brackets. That is less than the 10 << 20 = 10485760 checked below; only the indented form,
  // with a newline and two spaces more per entry, gets past it at about 11.04 million. A reply cut
  // short or printed without indentation fails.
  for (int i = 0; i < 240000; ++i) big += (i ? ",\"" : "\"") + std::string(40, 'a' + i % 26) + "\"";
  big += "]";  // ~10 MB of data, ~11 MB printed
  svc.On("GET", "/big/api/quarvine/models", Reply::Envelope(big));
  auto r = models(env(svc.URL() + "/big"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(r.out.size(), 10u << 20);

  // Neither 0xFF nor 0xFE can occur in UTF-8. Each bad byte becomes a replacement character of its
  // own, so two are expected and not one for the pair.
  svc.On("GET", "/bytes/api/quarvine/models", Reply::Envelope("{\"name\":\"ok\xff\xfe\"}"));
  r = models(env(svc.URL() + "/bytes"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"name\": \"ok\uFFFD\uFFFD\"\n}\n");
}

// Runs the program with every file write failing as on a full disk (ulimit -f 0, SIGXFSZ
// ignored so the write just fails).
RunResult onFullDisk(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  // bash takes the first argument after the script as $0 and the rest as "$@", so the program's
  // path lands in $0 and its arguments pass through unsplit. The limit and the ignored signal both
  // survive exec, and the exit status is the program's own. The limit applies to regular files and
  // not to sockets, so requests still go out.
  std::vector<std::string> a = {"-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"", VIDRUNE_BINARY};
  a.insert(a.end(), args.begin(), args.end());
  return RunBinaryAt("/bin/bash", a, env);
}

// The first save runs normally to give the second something to lose. A save that truncated the
// file in place would leave it empty here, since the limit stops the write but not the truncation.
TEST_F(FaultTest, AFullDiskLeavesTheSettingsFileWhole) {
  auto e = env(svc.URL());
  ASSERT_EQ(RunBinary({"config", "--api-key", "old-key-123"}, e).status, 0);
  const std::string before = home.Read(".vidrune/config.toml");
  // Makes sure there is content to compare, or two empty reads would pass as equal below.
  ASSERT_THAT(before, HasSubstr("old-key-123"));

  auto r = onFullDisk({"config", "--api-key", "new-key-456"}, e);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("Error: "));
  EXPECT_EQ(home.Read(".vidrune/config.toml"), before);
}

// By the time the cache write fails, the service has accepted the task and its cost. The run
// therefore has to succeed and print the id: a failure would invite a second, paid submission.
TEST_F(FaultTest, AFullDiskStillPrintsTheAcceptedTask) {
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(R"({"id":4411,"status":"init","costCredits":12})"));
  auto r = onFullDisk({"image", "--prompt", "p"}, env(svc.URL()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"id\": 4411"));
  EXPECT_EQ(home.Read(".vidrune/tasks.json"), "");
  // The record is lost, so stderr says how to resume the paid task.
  EXPECT_THAT(r.err, StartsWith("Warning: task 4411 was not saved in the local task cache ("));
  // The hint must carry both the id and the type, since no cached record is left to supply them.
  // The reason between the brackets is not pinned.
  EXPECT_THAT(r.err, HasSubstr("); resume it with: vidrune query_task --task-id 4411 --type image\n"));
}

// The program as cmd::Execute runs it, but with the client's time-out for the whole exchange cut
// to `timeout` (the client's own seam; no flag or variable sets it).
RunResult runWithTimeout(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                         std::chrono::milliseconds timeout) {
  // Runs inside the test process, because the time-out can only be changed on the client object.
  // Output goes to string streams and the variables come from `env`, so the caller gets the same
  // RunResult as from a separate process.
  std::ostringstream out, err;
  Context given;
  given.out = &out;
  given.err = &err;
  given.env = env;
  const Context ctx = given.Completed();
  output::Output o(&out, &err);
  RunResult r;
  try {
    cmd::Deps d{ctx, o};
    auto root = cmd::NewRootCommand(d);
    // Wraps the root's own pre-run. `pre` is captured before the assignment takes effect, so it
    // holds the old function and not this one.
    root->persistentPreRun = [&d, pre = root->persistentPreRun, timeout](cli::Command& c,
                                                                        const std::vector<std::string>& a) {
      // Has to run first: the wrapper below takes d.client as the pre-run leaves it, and a client
      // function set afterwards would replace the wrapper and lose the short time-out.
      pre(c, a);
      // Holds the altered client between calls. The lambda below is not mutable and may be copied
      // along with d.client; a shared pointer lets it fill the holder anyway and keeps all copies
      // on the same client.
      auto cut = std::make_shared<std::optional<client::Client>>();
      // `made` is initialised from the old d.client before the new function is stored, so calling
      // it does not recurse.
      d.client = [made = d.client, cut, timeout]() -> const client::Client& {
        if (!*cut) {
          // Copies the real client on first use and changes only the copy's time-out. Later calls
          // return the same object, so the reference stays valid as long as the holder lives.
          cut->emplace(made());
          (*cut)->timeout = timeout;
        }
        return **cut;
      };
    };
    cli::Execute(*root, args, out, err);
  } catch (const std::exception& e) {
    // Any exception becomes an "Error: ..." line and status 1, whatever its kind; the exit status
    // per kind is tested below with the real program.
    o.Error(ErrorText(e));
    r.status = 1;
  }
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Two delays of 1500 ms against a time-out of 200 ms: one before the reply starts, one between
// headers and body. The second shows that the time-out covers the whole exchange and not just the
// wait for the first byte.
TEST_F(FaultTest, ASlowServiceAgainstAShortTimeOut) {
  // One finished task, compared byte for byte after each run: a submission that timed out has no
  // id to record and must leave the cache as it was.
  const std::string cached = R"([{"taskId":7,"type":"image","command":"image","status":"completed",)"
                             R"("createdAt":"2026-01-02T03:04:05Z","args":{"prompt":"old"}}])";
  home.Write(".vidrune/tasks.json", cached);
  Reply slow = Reply::Envelope(R"({"id":4411,"status":"init","costCredits":12})");
  slow.delay = std::chrono::milliseconds(1500);
  svc.Offer("POST", "/api/quarvine/image", slow);
  Reply slowBody = Reply::Envelope(R"({"models":[]})");
  slowBody.bodyDelay = std::chrono::milliseconds(1500);  // the headers come at once, the body late
  svc.Offer("GET", "/api/quarvine/models", slowBody);

  for (const auto& args : {std::vector<std::string>{"image", "--prompt", "p"}, std::vector<std::string>{"models"}}) {
    const auto start = std::chrono::steady_clock::now();
    auto r = runWithTimeout(args, env(svc.URL()), std::chrono::milliseconds(200));
    // Well under the 1500 ms delay, so passing means the client gave up by itself, with a second
    // to spare for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200)) << args[0];
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_THAT(r.err, StartsWith("Error: ")) << args[0];
    EXPECT_THAT(r.err, HasSubstr("timed out")) << args[0] << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(home.Read(".vidrune/tasks.json"), cached) << args[0];
  }
}

// Root is not stopped by file modes: the read-only runs go as the unprivileged user "nobody"
// (setpriv), in a HOME that user may read but not change.
class ReadOnlyHomeTest : public FaultTest {
 protected:
  // GTEST_SKIP returns from SetUp and the test body is then not run, so each check can rely on
  // those before it.
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root to run the program as another user; as a plain user, chmod already covers it";
    }
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    // The other user must be able to enter HOME and read it, while only the owner, root, may
    // create files there.
    fs::permissions(home.path(), fs::perms(0755));
    // The touch must fail, or HOME is writable for that user and the tests would prove nothing. It
    // would also fail if setpriv itself could not switch users, so a run of /bin/true, which must
    // succeed, tells the two apart.
    auto probe = asNobody("/usr/bin/touch", {(home.path() / "probe").string()});
    if (probe.status == 0 || RunBinaryAt("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                              "/bin/true"}, {}).status != 0) {
      GTEST_SKIP() << "cannot run as an unprivileged user with a read-only HOME here: " << probe.err;
    }
  }
  // setpriv switches to uid and gid 65534 and then executes the program, so the status is the
  // program's own. Clearing the supplementary groups matters: root's groups would otherwise be
  // kept and could still grant access.
  RunResult asNobody(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& e = {}) {
    std::vector<std::string> a = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
    a.insert(a.end(), args.begin(), args.end());
    return RunBinaryAt("/usr/bin/setpriv", a, e);
  }
  // The settings folder and its files, readable by all and writable by root alone.
  void readOnlyFiles(const std::map<std::string, std::string>& files) {
    // Files first, then the folder's mode, as the folder may not exist until something is written
    // in it. The folder's mode counts as much as the files': creating a temporary file or renaming
    // over an old one needs write permission on the folder.
    for (const auto& [name, content] : files) home.Write(".vidrune/" + name, content, 0644);
    fs::permissions(home.vidrune(), fs::perms(0755));
  }
};

// Two failures at different steps: making the folder, then writing the file in it. Each must name
// the path the user knows, with the system's reason.
TEST_F(ReadOnlyHomeTest, TheSettingsFileCannotBeSaved) {
  // No settings folder yet: it can't be made.
  auto r = asNobody(VIDRUNE_BINARY, {"config", "--api-key", "new-key-456"}, env(svc.URL()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("Error: failed to create config dir: mkdir " + home.str() + "/.vidrune: permission denied"));
  EXPECT_FALSE(fs::exists(home.vidrune()));

  // A settings file that can be read but not replaced.
  const std::string before = "api_key = \"old-key-123\"\nbase_url = \"\"\n";
  readOnlyFiles({{"config.toml", before}});
  r = asNobody(VIDRUNE_BINARY, {"config", "--api-key", "new-key-456"}, env(svc.URL()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("Error: failed to write config: open " + home.str() + "/.vidrune/config.toml: permission denied"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(home.Read(".vidrune/config.toml"), before);
  // Lists the folder to show that the failed save left nothing beside the settings file, such as a
  // temporary or lock file.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(home.vidrune())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"config.toml"});
}

// The task cache only helps resuming: a paid task the service accepted is printed whatever the
// cache does, and a read-only cache is still read.
TEST_F(ReadOnlyHomeTest, ATaskCacheThatCannotBeWrittenLosesNoTask) {
  const std::string cached = R"([{"taskId":7,"type":"image","command":"image","status":"init",)"
                             R"("createdAt":"2026-01-02T03:04:05Z","args":{"prompt":"old"}}])";
  // The lock file is put there beforehand because this user could not create one in a folder that
  // is read-only to them.
  readOnlyFiles({{"tasks.json", cached}, {"tasks.json.lock", ""}});
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(R"({"id":4411,"status":"init","costCredits":12})"));
  auto r = asNobody(VIDRUNE_BINARY, {"image", "--prompt", "p"}, env(svc.URL()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"id\": 4411"));
  EXPECT_EQ(home.Read(".vidrune/tasks.json"), cached);

  svc.On("GET", "/api/quarvine/image", Reply::Envelope(R"({"id":7,"status":"completed","imageUrl":"https://i"})"));
  // No id is given, so both id and type come from the cache. Task 4411 was never recorded, which
  // leaves task 7 of type image as the latest, and the request goes to the image path.
  r = asNobody(VIDRUNE_BINARY, {"query_task"}, env(svc.URL()));  // the latest task, from the cache
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"imageUrl\": \"https://i\""));
  EXPECT_EQ(home.Read(".vidrune/tasks.json"), cached);
}

}  // namespace
}  // namespace vidrune::testing

namespace vidrune::testing {
namespace {

// VIDRUNE_ERROR_FORMAT=json: each fault as one JSON line with its kind and exit status.
TEST_F(FaultTest, ErrorsAsJSONLinesWithAnExitStatusPerKind) {
  Reply html;
  html.status = 502;
  html.contentType = "text/html";
  // The expected message below shows the page's title and its full length: 16 + 50 + 32 = 98 bytes
  // for the three lines, the two newlines included.
  html.body = "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>\n<body><h1>502</h1></body></html>";
  svc.On("GET", "/html/api/quarvine/models", html);
  Reply busy = Reply::Envelope("", 42901, "too many requests");
  busy.status = 429;
  svc.On("GET", "/busy/api/quarvine/models", busy);
  Reply denied = Reply::Envelope("", 401, "invalid api key");
  denied.status = 401;
  svc.On("GET", "/denied/api/quarvine/models", denied);
  // Sent with HTTP status 200, as checked further down, so the kind has to come from the envelope
  // and not from the HTTP status.
  svc.On("POST", "/api/quarvine/product_video",
         Reply::Envelope(R"({"reason":"credits_mismatch","expected":10,"actual":12})", 4002, "cost changed"));
  svc.On("GET", "/api/quarvine/quote",
         Reply::Envelope(R"({"available":[{"value":"seedance2","label":"Seedance"}]})", 4004, "model unavailable"));
  Reply broke = Reply::Envelope(R"({"reason":"insufficient_credits","required":4,"remainingCredits":1})", 402,
                                "insufficient credits: an image costs 4 credits and the balance is 1");
  broke.status = 402;
  svc.On("POST", "/api/quarvine/image", broke);
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort());

  // Each case has an exit status of its own, so a script can branch on the number alone. Only
  // network, server and rate_limited are retryable: the same command may work later, while the
  // others need something changed first.
  struct Case {
    std::string name, base;
    std::vector<std::string> args;
    int status;
    std::string kind;
    bool retryable;
    std::string message;  // a prefix
  } cases[] = {
      {"network", refused, {"models"}, 10, "network", true, "request failed: "},
      {"html page", svc.URL() + "/html", {"models"}, 9, "server", true,
       "invalid response (status 502): 502 Bad Gateway (HTML page, 98 bytes)"},
      {"rate limited", svc.URL() + "/busy", {"models"}, 8, "rate_limited", true, "too many requests"},
      {"auth", svc.URL() + "/denied", {"models"}, 5, "auth", false, "invalid api key (base URL: "},
      {"usage", svc.URL(), {"models", "--no-such-flag"}, 2, "usage", false, "unknown flag: --no-such-flag\n\nUsage:"},
      {"credits", svc.URL(), {"product_video", "--image-url", "u", "--expected-credits", "10"}, 6, "credits_mismatch",
       false, "cost changed\nRe-confirm the current cost (12 credits)"},
      {"model", svc.URL(), {"quote", "--model", "x"}, 7, "model_unavailable", false, "model unavailable\nAvailable"},
      {"local", svc.URL(), {"image", "--prompt", "p", "--image", "/nonexistent.png"}, 1, "local", false,
       "open file \"/nonexistent.png\""},
      {"insufficient credits", svc.URL(), {"image", "--prompt", "p"}, 11, "insufficient_credits", false,
       "insufficient credits: an image costs 4 credits"},
  };
  for (const auto& c : cases) {
    auto e = env(c.base);
    e["VIDRUNE_ERROR_FORMAT"] = "json";
    auto r = RunBinary(c.args, e);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    // Some messages, such as those for usage and credits, contain newlines. In JSON these are
    // escaped, so the output is still one line; an assertion, since parsing more than one document
    // would throw.
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    const auto line = nlohmann::json::parse(r.err);
    EXPECT_EQ(line["kind"], c.kind) << c.name;
    EXPECT_EQ(line["retryable"], c.retryable) << c.name;
    EXPECT_THAT(line["message"].get<std::string>(), StartsWith(c.message)) << c.name;
    // These keys are present for every kind, with null where there is nothing to tell, such as
    // httpStatus when no reply arrived. A reader of the line need not test for them.
    for (const char* key : {"serviceCode", "httpStatus", "hint", "data"}) EXPECT_TRUE(line.contains(key)) << key;
    if (c.name == "credits") {
      // The service's own data is passed on, so a caller can read the new cost without picking it
      // out of the message.
      EXPECT_EQ(line["data"]["actual"], 12);
      EXPECT_EQ(line["serviceCode"], 4002);
      EXPECT_EQ(line["httpStatus"], 200);
    }
    if (c.name == "model") {
      EXPECT_EQ(line["data"]["available"][0]["value"], "seedance2");
    }
    if (c.name == "network") {
      EXPECT_TRUE(line["httpStatus"].is_null());
    }
  }

  // Without the variable a rate limit is the usual line and status 1.
  svc.On("GET", "/busy/api/quarvine/models", busy);
  // The same reply that gave status 8 above: the statuses per kind apply only with the JSON
  // format, and scripts that expect plain 1 keep working.
  auto r = models(env(svc.URL() + "/busy"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: too many requests\n");
}

}  // namespace
}  // namespace vidrune::testing
