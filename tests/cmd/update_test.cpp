/*
 * Exercises the update command from three sides: runs through the command fixture, direct calls to
 * the interpreter lookup and the URL check, and runs of the built binary. A fake service hands out
 * a small bash script as the installer; update asks for the latest version, downloads the script
 * into a temporary file, runs it and deletes it. The script leaves files in the temporary home, so
 * the tests can tell from those files, the service's request log, both output streams and the
 * temporary directory which steps took place. Routes have to be set before a run, and the log is
 * cleared between runs whose requests are compared exactly.
 */
#include "cmd/update.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "cmd/command_fixture.hpp"
#include "platform/error.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

namespace fs = std::filesystem;

// A harmless installer: records its own path, its arguments and the script's mode, writes one
// line to each stream and ends with $INSTALLER_EXIT.
const std::string kScript =
    "#!/bin/bash\n"
    "printf '%s\\n' \"$0\" \"$@\" \"mode=$(stat -c %a \"$0\")\" > \"$HOME/installer-ran\"\n"
    "printf '%s %s' \"${VIDRUNE_API_KEY-unset}\" \"$VIDRUNE_SOURCE\" > \"$HOME/installer-env\"\n"
    "echo 'installer says hello'\n"
    "echo 'installer warning' >&2\n"
    "exit ${INSTALLER_EXIT:-0}\n";

// The installer is run by the machine's own bash and calls stat, so the tests need a working PATH;
// the fallback covers an environment that has none.
std::string realPath() {
  const char* p = std::getenv("PATH");
  return p ? p : "/usr/bin:/bin";
}

class UpdateTest : public CommandTest {
 protected:
  // TMPDIR points into the temporary home, so a script left behind shows up in tmpEmpty(). The
  // directory has to exist first, as is_empty throws on a missing path. The API key is set so that
  // a test can show it being withheld from the installer, while VIDRUNE_SOURCE is expected to pass
  // through.
  UpdateTest() {
    fs::create_directories(tmp());
    realTime = true;  // the installer is a real child process
    env = {{"PATH", realPath()}, {"TMPDIR", tmp().string()}, {"VIDRUNE_API_KEY", "secret-key"},
           {"VIDRUNE_SOURCE", "agent"}};
  }

  fs::path tmp() const { return home.path() / "tmp"; }
  // The installer's record: its path, its arguments and "mode=..." lines.
  std::vector<std::string> record() const {
    std::vector<std::string> lines;
    std::istringstream in(home.Read("installer-ran"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Flattens the request log to entries such as "GET /cli" in order of arrival, so one comparison
  // checks both which requests were made and their sequence.
  std::vector<std::string> paths(FakeService& s) const {
    std::vector<std::string> out;
    for (const auto& r : s.Requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  bool tmpEmpty() const { return fs::is_empty(tmp()); }

};

using Paths = std::vector<std::string>;

// The handler captures version by reference, so each pass changes the reply without a new route.
// "1.0.3" sorts after "1.0.24" as text but is older as numbers, which pins a numeric comparison;
// the last value shows that surrounding whitespace is ignored. The script is on offer throughout,
// so a mistaken download would run and leave installer-ran behind.
TEST_F(UpdateTest, AlreadyCurrentSkipsTheInstaller) {
  svc.Offer("GET", "/cli", Reply::Text(kScript));
  Reply version;
  svc.OnHandler("GET", "/cli/version", [&](const Recorded&) { return version; });
  for (const char* latest : {"1.0.24", "1.0.3", " 1.0.24\n"}) {
    version = Reply::Text(latest);
    // Empties the request log but keeps the routes, which the next run still needs.
    svc.Clear();
    // The notice is not shown for update, even when it is switched on.
    auto r = run({"update"}, {{"VIDRUNE_NO_UPDATE_CHECK", ""}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"upToDate\": true,\n  \"updated\": false,\n  \"version\": \"1.0.24\"\n}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(paths(svc), Paths{"GET /cli/version"});
  }
  EXPECT_EQ(run({"update", "--pretty"}).out, "vidrune is already up to date (1.0.24).\n");
  EXPECT_FALSE(fs::exists(home.vidrune()));
  EXPECT_TRUE(tmpEmpty());
  EXPECT_FALSE(fs::exists(home.path() / "installer-ran"));
}

TEST_F(UpdateTest, InstallsEndToEnd) {
  svc.On("GET", "/cli/version", Reply::Text("1.0.25"));
  svc.On("GET", "/cli", Reply::Text(kScript));
  auto r = run({"update", "--pretty"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updating vidrune from " + svc.URL() +
                       "/cli (current: 1.0.24)\n"
                       "installer says hello\n"
                       "\n"
                       "vidrune updated. Run 'vidrune version' to confirm.\n");
  EXPECT_EQ(r.err, "installer warning\n");

  auto rec = record();
  // The script's printf writes one line per operand: its path, then any arguments, then the mode.
  // Exactly two lines therefore means no arguments.
  ASSERT_EQ(rec.size(), 2u) << "the script gets no arguments";
  // The script's ${VIDRUNE_API_KEY-unset} yields "unset" only for a variable that is absent; an
  // empty one would print nothing. The key must be removed from the child's environment, not
  // blanked.
  EXPECT_EQ(home.Read("installer-env"), "unset agent") << "the API key never reaches the installer";
  fs::path script = rec[0];
  EXPECT_EQ(script.parent_path(), tmp());
  std::string name = script.filename().string();
  // The prefix has 16 characters and the suffix 3, so a length above 19 proves that something
  // fills the gap between them.
  EXPECT_TRUE(name.starts_with("vidrune-install-") && name.ends_with(".sh") && name.size() > 19) << name;
  // Only the owner may read or write the file, and nobody may execute it, so it has to be passed
  // to bash as an argument rather than started directly.
  EXPECT_EQ(rec[1], "mode=600");
  EXPECT_FALSE(fs::exists(script));
  EXPECT_TRUE(tmpEmpty());

  EXPECT_EQ(paths(svc), (Paths{"GET /cli/version", "GET /cli"}));
  // The run's environment holds an API key and a source, yet neither may travel as a header on the
  // version request or the download.
  for (const auto& req : svc.Requests()) {
    EXPECT_FALSE(req.HasHeader("authorization"));
    EXPECT_FALSE(req.HasHeader("x-vidrune-source"));
  }
}

TEST_F(UpdateTest, JSONModeKeepsStandardOutputForTheResult) {
  svc.On("GET", "/cli", Reply::Text(kScript));
  auto r = run({"update", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"fromVersion\": \"1.0.24\",\n  \"source\": \"" + svc.URL() +
                       "/cli\",\n  \"updated\": true\n}\n");
  // Without --pretty, standard output must stay parseable as a single JSON object, so the
  // installer's own standard output is moved to standard error.
  EXPECT_EQ(r.err, "installer says hello\ninstaller warning\n");
  EXPECT_EQ(paths(svc), Paths{"GET /cli"}) << "--force asks for no version";
}

// With the JSON error format, lines from both installer streams are wrapped one by one as notice
// objects, so standard error stays machine-readable too.
TEST_F(UpdateTest, WithJSONErrorsTheInstallersLinesAreNotices) {
  svc.On("GET", "/cli", Reply::Text(kScript));
  auto r = run({"update", "--force"}, {{"VIDRUNE_ERROR_FORMAT", "json"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"fromVersion\": \"1.0.24\",\n  \"source\": \"" + svc.URL() +
                       "/cli\",\n  \"updated\": true\n}\n");
  EXPECT_EQ(r.err,
            "{\"kind\":\"notice\",\"message\":\"installer says hello\"}\n"
            "{\"kind\":\"notice\",\"message\":\"installer warning\"}\n");
}

TEST_F(UpdateTest, WhenTheVersionIsUnknownItInstalls) {
  svc.On("GET", "/cli", Reply::Text(kScript));
  Reply version;
  svc.OnHandler("GET", "/cli/version", [&](const Recorded&) { return version; });
  // A newer version installs, and so does a failed version request. The last case carries the
  // current version in a 404 body: the status has to be judged before the body, or the run would
  // wrongly end as up to date.
  for (Reply v : {Reply::Text("1.0.25"), Reply::Text("1.1"), Reply::Text("oops", 500), Reply::Text("1.0.24", 404)}) {
    version = v;
    svc.Clear();
    auto r = run({"update"});
    EXPECT_EQ(r.status, 0) << v.body << ": " << r.err;
    EXPECT_EQ(paths(svc), (Paths{"GET /cli/version", "GET /cli"})) << v.body;
  }
  // Nothing listening: the installer URL on the same dead base fails to download.
  auto r = run({"update"}, {{"VIDRUNE_BASE_URL", "http://127.0.0.1:1/"}});
  // The failed version request does not end the run; the error comes from the download that
  // follows. The base's trailing slash is dropped, giving ":1/cli" and not ":1//cli".
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: failed to download installer from http://127.0.0.1:1/cli: ")) << r.err;
}

TEST_F(UpdateTest, SourceAndBaseURLChooseTheInstaller) {
  svc.On("GET", "/somewhere/installer.txt", Reply::Text(kScript));
  auto r = run({"update", "--source", svc.URL() + "/somewhere/installer.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(paths(svc), Paths{"GET /somewhere/installer.txt"}) << "--source asks for no version";
  EXPECT_NE(r.out.find("\"source\": \"" + svc.URL() + "/somewhere/installer.txt\""), std::string::npos);

  svc.Clear();
  svc.On("GET", "/cli", Reply::Text(kScript));
  // Both trailing slashes are stripped before "/cli" is appended, in the request as well as in the
  // reported source.
  r = run({"update", "--force", "--base-url", svc.URL() + "//"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(paths(svc), Paths{"GET /cli"});
  EXPECT_NE(r.out.find("\"source\": \"" + svc.URL() + "/cli\""), std::string::npos);
}

TEST_F(UpdateTest, DownloadFailures) {
  // 404: nothing written, nothing run.
  auto r = run({"update", "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: installer download returned HTTP 404 from " + svc.URL() + "/cli\n");
  EXPECT_TRUE(tmpEmpty());

  // Plain http to anything but a loopback host is refused before any request. 0.0.0.0 would
  // reach this machine's service if the rule let it through.
  std::string url = "http://0.0.0.0:" + std::to_string(svc.Port()) + "/cli";
  svc.Offer("GET", "/cli", Reply::Text(kScript));
  svc.Clear();
  r = run({"update", "--source", url});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: refusing to download the installer over plain http from " + url +
                       ": use an https URL (http is allowed only for localhost, 127.0.0.0/8 and ::1)\n");
  EXPECT_TRUE(svc.Requests().empty());

  // A loopback http URL is not redirected elsewhere.
  svc.On("GET", "/moved", Reply::Redirect(302, "/cli"));
  // The 302 is reported as a plain failure. Its target serves the script by now, so following the
  // redirect would create installer-ran.
  r = run({"update", "--source", svc.URL() + "/moved"});
  EXPECT_EQ(r.err, "Error: installer download returned HTTP 302 from " + svc.URL() + "/moved\n");
  EXPECT_FALSE(fs::exists(home.path() / "installer-ran"));
}

TEST_F(UpdateTest, HTTPSIsVerified) {
  FakeService tls(FakeService::Scheme::Https);
  tls.On("GET", "/cli", Reply::Text(kScript));
  // The two runs differ only in SSL_CERT_FILE: the fake service's certificate is rejected until
  // that variable names it as trusted.
  auto r = run({"update", "--force"}, {{"VIDRUNE_BASE_URL", tls.URL()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: failed to download installer from " + tls.URL() + "/cli: ")) << r.err;
  EXPECT_FALSE(fs::exists(home.path() / "installer-ran"));

  r = run({"update", "--force"}, {{"VIDRUNE_BASE_URL", tls.URL()}, {"SSL_CERT_FILE", tls.CertFile()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(record().size(), 2u);
}

TEST_F(UpdateTest, FailingInstallerLeavesNoScript) {
  svc.On("GET", "/cli", Reply::Text(kScript));
  // INSTALLER_EXIT reaches the script through the inherited environment and becomes its exit
  // status. A failed install prints no JSON result, ends with status 1 whatever the script
  // returned, and still deletes the script.
  auto r = run({"update", "--force"}, {{"INSTALLER_EXIT", "3"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "installer says hello\ninstaller warning\nError: installer failed: exit status 3\n");
  auto rec = record();
  ASSERT_FALSE(rec.empty()) << "the installer ran with the run's environment";
  EXPECT_FALSE(fs::exists(rec[0]));
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(UpdateTest, NoInterpreterMeansNoDownload) {
  svc.Offer("GET", "/cli", Reply::Text(kScript));
  fs::create_directories(home.path() / "empty");
  // PATH names an existing but empty directory. The interpreter is looked up before any network
  // use, so the request log stays empty, without even a version request.
  auto r = run({"update", "--force"}, {{"PATH", (home.path() / "empty").string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: bash is required to run the installer but was not found in PATH: exec: \"bash\": "
            "executable file not found in $PATH\n");
  EXPECT_TRUE(svc.Requests().empty());
}

TEST_F(UpdateTest, HelpAndFlags) {
  auto r = run({"update", "--help"});
  EXPECT_EQ(r.status, 0);
  // The expected help text is built from the configured origin, so it follows a build that sets
  // another one.
  const std::string origin = build::kDefaultOrigin;
  EXPECT_TRUE(r.out.starts_with(
      "Upgrade the vidrune binary and refresh the SKILL.md installed for your AI\n"
      "agents by re-running the official installer."))
      << r.out;
  EXPECT_NE(r.out.find("  - macOS / Linux: <base-url>/cli      (bash)        curl -fsSL " + origin +
                       "/cli | bash\n  - native Windows: <base-url>/cli.ps1 (PowerShell)  irm " + origin +
                       "/cli.ps1 | iex\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("  vidrune update --force\n  vidrune update --source " + origin + "/cli\n\nUsage:"),
            std::string::npos);
  EXPECT_NE(r.out.find("Reinstall even if already on the latest version"), std::string::npos);
  EXPECT_NE(r.out.find("Override installer URL (default: <base-url>/cli on macOS/Linux, <base-url>/cli.ps1 on "
                       "Windows)"),
            std::string::npos);
}

// Tests the interpreter lookup alone. The platform is a parameter, so the Windows choice can be
// checked on any machine that runs these tests.
class InstallerRunnerTest : public ::testing::Test {
 protected:
  // The stubs are looked up but not run here; their name and executable bit are what count.
  void program(const std::string& name, int mode = 0755) { home.Write("bin/" + name, "#!/bin/sh\n", mode); }

  cmd::InstallerRunner resolve(bool windows, const std::string& path) {
    return cmd::resolveInstallerRunner(path, windows);
  }

  // Returns the message, or "no error" when nothing is thrown, so a missing exception shows up as
  // a readable mismatch. Exceptions of other types pass through and fail the test.
  std::string error(bool windows, const std::string& path) {
    try {
      resolve(windows, path);
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }

  std::string bin() const { return (home.path() / "bin").string(); }
  TempHome home;
};

TEST_F(InstallerRunnerTest, BothPlatforms) {
  const std::string none = (home.path() / "nothing").string();
  EXPECT_EQ(error(true, none),
            "PowerShell is required to run the Windows installer but neither powershell.exe nor pwsh was found "
            "in PATH");
  EXPECT_EQ(error(false, none),
            "bash is required to run the installer but was not found in PATH: exec: \"bash\": executable file not "
            "found in $PATH");

  program("powershell.exe", 0644);  // not executable: skipped
  program("pwsh");
  program("bash");
  // The first PATH entry does not exist and must be skipped, not treated as an error.
  auto win = resolve(true, none + ":" + bin());
  EXPECT_EQ(win.interpreter, bin() + "/pwsh");
  // -File comes last because PowerShell takes the argument after it as the script's path.
  EXPECT_EQ(win.args, (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-File"}));
  EXPECT_EQ(win.pattern, "vidrune-install-*.ps1");
  // Once both are executable in the same directory, powershell.exe is preferred over pwsh.
  program("powershell.exe");
  EXPECT_EQ(resolve(true, bin()).interpreter, bin() + "/powershell.exe");

  auto unix = resolve(false, bin());
  EXPECT_EQ(unix.interpreter, bin() + "/bash");
  EXPECT_TRUE(unix.args.empty());
  EXPECT_EQ(unix.pattern, "vidrune-install-*.sh");
}

TEST(InstallerURL, PlainHTTPOnlyForLoopback) {
  for (const char* ok : {"https://example.com/cli", "HTTPS://example.com", "http://127.0.0.1:8080/cli",
                         "http://127.9.9.9/x", "HTTP://LocalHost/cli", "http://localhost", "http://[::1]:80/cli",
                         "http://user:pw@127.0.0.1/cli"}) {
    EXPECT_NO_THROW(cmd::checkInstallerURL(ok)) << ok;
  }
  for (const char* bad : {"http://example.com/cli", "http://127.0.0.1.example.com/cli", "http://127.evil/",
                          "http://localhost.example.com/", "http://127.0.0.1@example.com/",
                          "http://a@127.0.0.1@example.com/", "http://example.com#@127.0.0.1",
                          "http://example.com?x=@127.0.0.1", "http://[::ffff:8.8.8.8]/", "http://0.0.0.0/",
                          "http:127.0.0.1/cli", "http://[::1/"}) {
    EXPECT_THROW(cmd::checkInstallerURL(bad), Error) << bad;
  }
}

// Repeats the JSON and pretty runs with the built program and a real child process. In pretty mode
// both write to standard output, so the heading has to be out before the installer's line; one
// held back in a buffer would appear too late.
TEST(UpdateBinary, RealStreamsInBothModes) {
  TempHome home;
  FakeService svc;
  svc.On("GET", "/cli", Reply::Text(kScript));
  fs::create_directories(home.path() / "tmp");
  std::map<std::string, std::string> env = {{"HOME", home.str()},
                                            {"PATH", realPath()},
                                            {"TMPDIR", (home.path() / "tmp").string()},
                                            {"VIDRUNE_BASE_URL", svc.URL()},
                                            {"VIDRUNE_NO_UPDATE_CHECK", "1"}};
  auto r = RunBinary({"update", "--force"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"fromVersion\": \"1.0.24\",\n  \"source\": \"" + svc.URL() + "/cli\",\n  \"updated\": true\n}\n");
  EXPECT_EQ(r.err, "installer says hello\ninstaller warning\n");

  r = RunBinary({"update", "--force", "--pretty"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updating vidrune from " + svc.URL() +
                       "/cli (current: 1.0.24)\ninstaller says hello\n\nvidrune updated. Run 'vidrune version' to "
                       "confirm.\n");
  EXPECT_EQ(r.err, "installer warning\n");
  EXPECT_TRUE(fs::is_empty(home.path() / "tmp"));
}

}  // namespace
}  // namespace vidrune::testing
