/*
 * Tests the update notice from version parsing up to a whole command run. The fixture joins a
 * temporary home, a fake HTTP service and a fake clock, and its helper runs one check and returns
 * what went to standard error. The stamp file's modification time decides whether a check is due,
 * so tests remove it, backdate it or move the clock between calls. Request counts tell a check
 * that was skipped from one that ran and stayed silent.
 */
#include "updatecheck/updatecheck.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kNotice125 = "\n\u2B06 vidrune 1.0.25 is available (current 1.0.24). Run: vidrune update\n\n";

// Each of the three parts is read as a signed 64-bit integer, so signs and leading zeros pass,
// while 9223372036854775808 is one too large and fails. Nothing may precede or follow the numbers,
// not even a newline.
TEST(VersionText, IsSemver) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"1.0.24", true},        {"0.0.0", true},          {"+1.-2.3", true},
      {"01.002.3", true},      {"9223372036854775807.0.0", true},
      {"-9223372036854775808.0.0", true},                {"9223372036854775808.0.0", false},
      {"1.0", false},          {"1.0.0.0", false},       {"v1.0.25", false},
      {"1.0.25-beta", false},  {"1..3", false},          {"1.0.", false},
      {"", false},             {" 1.0.0", false},        {"1.0.0\n", false},
      {"+.1.1", false},        {"1.0.x", false},         {"1.0.0+build", false},
  };
  for (const auto& c : cases) EXPECT_EQ(updatecheck::IsSemver(c.text), c.want) << c.text;
}

TEST(VersionText, CompareAndIsNewer) {
  struct Case {
    std::string a, b;
    int cmp;
  } cases[] = {
      {"1.0.24", "1.0.24", 0}, {"1.0.25", "1.0.24", 1}, {"1.0.100", "1.0.25", 1},  // numbers, not text
      {"1.0.9", "1.1.0", -1},  {"2.0.0", "1.99.99", 1}, {"01.0.0", "1.0.0", 0},
      {"-1.0.0", "0.0.0", -1}, {"+3.0.0", "3.0.0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updatecheck::Compare(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, which also pins the result to exactly -1, 0 or 1.
    EXPECT_EQ(updatecheck::Compare(c.b, c.a), -c.cmp) << c.b << " vs " << c.a;
    EXPECT_EQ(updatecheck::IsNewer(c.a, c.b), c.cmp > 0) << c.a << " vs " << c.b;
  }
  // A text that does not parse on either side is never newer, even where its leading numbers are
  // higher, as with 1.1.
  EXPECT_FALSE(updatecheck::IsNewer("1.1", "1.0.24"));
  EXPECT_FALSE(updatecheck::IsNewer("1.0.25", "dev"));
}

class NoticeTest : public ::testing::Test {
 protected:
  // MaybeNotify in a run with the temporary HOME and the fake clock; returns standard error.
  std::string notify(const std::string& version = "1.0.24", std::map<std::string, std::string> env = {},
                     std::string baseURL = "", std::chrono::milliseconds timeout = updatecheck::kCheckTimeout) {
    std::ostringstream out, err;
    Context c;
    c.out = &out;
    c.err = &err;
    c.env = std::move(env);
    // HOME is filled in only when the caller left it out, so a test can pass an empty HOME and
    // have it stay empty.
    if (!c.env.count("HOME")) c.env["HOME"] = home.str();
    c.now = [this] { return clock.now; };
    updatecheck::MaybeNotify(c, baseURL.empty() ? svc.URL() : baseURL, version, timeout);
    // Standard output belongs to the command's result, so every call also checks that the notice
    // code wrote nothing there.
    EXPECT_EQ(out.str(), "");
    return err.str();
  }

  fs::path stampFile() const { return home.vidrune() / "last_update_check"; }

  // Writing the file gives it the real time, so the modification time is set afterwards to match
  // the fake clock. Both access and modification times get the same value, split into seconds and
  // nanoseconds.
  void writeStamp(TimePoint mtime) {
    home.Write(".vidrune/last_update_check", "vidrune update check\n");
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = ns / 1'000'000'000;
    t[0].tv_nsec = t[1].tv_nsec = ns % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, stampFile().c_str(), t, 0), 0);
  }

  TimePoint stampTime() const {
    struct stat st {};
    EXPECT_EQ(::stat(stampFile().c_str(), &st), 0);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  }

  // Counts only GETs with exactly this path, so a doubled slash or another method would show up as
  // a missing request.
  std::size_t versionRequests() const {
    std::size_t n = 0;
    for (const auto& r : svc.Requests()) n += r.method == "GET" && r.path == "/cli/version";
    return n;
  }

  TempHome home;
  FakeService svc;
  FakeClock clock;
};

TEST_F(NoticeTest, NoticeOnlyForANewerVersionText) {
  struct Case {
    std::string body;
    int status;
    std::string want;
  } cases[] = {
      {"1.0.24", 200, ""},
      {"1.0.25", 200, kNotice125},
      {"1.0.100", 200, "\n\u2B06 vidrune 1.0.100 is available (current 1.0.24). Run: vidrune update\n\n"},
      {"1.0.3", 200, ""},
      {"1.1", 200, ""},
      {"v1.0.25", 200, ""},
      {"1.0.25-beta", 200, ""},
      {"  1.0.25 \r\n", 200, kNotice125},
      {"\u00a01.0.25\t", 200, kNotice125},
      // Only the first 64 bytes count: the tail that would spoil the version is never read.
      {"1.0.25" + std::string(58, ' ') + "junk", 200, kNotice125},
      {"1.0.25", 500, ""},
  };
  Reply current;
  // The handler reads the reply by reference, so one registration serves each case's body in turn.
  svc.OnHandler("GET", "/cli/version", [&](const Recorded&) { return current; });
  for (const auto& c : cases) {
    current = Reply::Text(c.body, c.status);
    // The previous call left a fresh stamp, which would suppress the next request and make the
    // silent cases pass for the wrong reason. The request count after the loop confirms that every
    // case asked the service.
    fs::remove(stampFile());
    EXPECT_EQ(notify(), c.want) << c.body;
  }
  EXPECT_EQ(versionRequests(), std::size(cases));
}

// The environment holds a key, a source and a chat id, yet none may travel as a header with the
// version request. The two slashes ending the base URL must be dropped for the path to match.
TEST_F(NoticeTest, RequestIsPlainAndFollowsTheBaseURL) {
  svc.On("GET", "/cli/version", Reply::Text("1.0.25"));
  EXPECT_EQ(notify("1.0.24",
                   {{"VIDRUNE_API_KEY", "secret"}, {"VIDRUNE_SOURCE", "agent"}, {"VIDRUNE_CHAT_ID", "c1"}},
                   svc.URL() + "//"),
            kNotice125);
  ASSERT_EQ(versionRequests(), 1u);
  auto req = svc.Last();
  EXPECT_FALSE(req.HasHeader("authorization"));
  EXPECT_FALSE(req.HasHeader("x-vidrune-source"));
  EXPECT_FALSE(req.HasHeader("x-vidrune-chat-id"));
}

// The limit is inclusive: a stamp 23 hours old suppresses the check, one exactly 24 hours old
// allows it. A stamp one hour in the future counts as recent.
TEST_F(NoticeTest, OnceADayByTheStampsTime) {
  svc.On("GET", "/cli/version", Reply::Text("1.0.25"));
  struct Case {
    const char* name;
    std::optional<std::chrono::hours> age;  // nullopt: no stamp file
    bool checks;
  } cases[] = {
      {"missing", std::nullopt, true}, {"23h", 23h, false}, {"24h", 24h, true},
      {"25h", 25h, true},              {"future", -1h, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(home.vidrune());
    if (c.age) writeStamp(clock.now - *c.age);
    // Clears the recorded requests so each count starts at zero; the reply registered above stays
    // in force.
    svc.Clear();
    EXPECT_EQ(notify(), c.checks ? kNotice125 : "") << c.name;
    EXPECT_EQ(versionRequests(), c.checks ? 1u : 0u) << c.name;
    if (c.checks) {
      // A check moves the stamp to the fake clock's time and leaves the file readable and writable
      // by its owner alone. A directory created on the way is likewise closed to others.
      EXPECT_EQ(stampTime(), clock.now) << c.name;
      EXPECT_EQ(home.Read(".vidrune/last_update_check"), "vidrune update check\n");
      EXPECT_EQ(fs::status(stampFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
      if (!c.age) {
        EXPECT_EQ(fs::status(home.vidrune()).permissions() & fs::perms::all, fs::perms::owner_all);
      }
    } else {
      // A skipped check must leave the stamp alone, or frequent runs would keep pushing the next
      // check back.
      EXPECT_EQ(stampTime(), clock.now - *c.age) << c.name;
    }
  }
}

TEST_F(NoticeTest, SwitchedOffOrNotAReleaseBuild) {
  svc.On("GET", "/cli/version", Reply::Text("1.0.25"));
  EXPECT_EQ(notify("dev"), "");
  EXPECT_EQ(notify("1.0.24-dev"), "");
  EXPECT_EQ(notify("1.0.24", {{"VIDRUNE_NO_UPDATE_CHECK", "1"}}), "");
  // Any non-empty value switches the check off, even the word no.
  EXPECT_EQ(notify("1.0.24", {{"VIDRUNE_NO_UPDATE_CHECK", "no"}}), "");
  EXPECT_EQ(notify("1.0.24", {{"HOME", ""}}), "");
  EXPECT_EQ(versionRequests(), 0u);
  // These early exits come before any file work, so not even the directory appears.
  EXPECT_FALSE(fs::exists(home.vidrune()));
  // An empty value does not switch it off.
  EXPECT_EQ(notify("1.0.24", {{"VIDRUNE_NO_UPDATE_CHECK", ""}}), kNotice125);
}

// The stamp is written even when the connection fails, so an unreachable service is not retried on
// every run. After 23 hours the call is still silent; one more hour makes 24 and the check runs
// again.
TEST_F(NoticeTest, FailedCheckIsSilentAndWaitsADay) {
  EXPECT_EQ(notify("1.0.24", {}, "http://127.0.0.1:1"), "");
  EXPECT_EQ(stampTime(), clock.now);
  svc.On("GET", "/cli/version", Reply::Text("1.0.25"));
  clock.now += 23h;
  EXPECT_EQ(notify(), "");
  EXPECT_EQ(versionRequests(), 0u);
  clock.now += 1h;
  EXPECT_EQ(notify(), kNotice125);
}

TEST_F(NoticeTest, GivesUpAtTheTimeLimit) {
  EXPECT_EQ(updatecheck::kCheckTimeout, 2000ms);
  Reply slow = Reply::Text("1.0.25");
  slow.delay = 1000ms;
  svc.On("GET", "/cli/version", slow);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(notify("1.0.24", {}, "", 150ms), "");  // the answer would have produced a notice
  // The lower bound shows that the call really waited for its limit instead of failing at once; 10
  // ms of slack allows for timer differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
  EXPECT_EQ(versionRequests(), 1u);
}

TEST_F(NoticeTest, NoticeOnStandardErrorBeforeTheCommandsOutput) {
  svc.On("GET", "/cli/version", Reply::Text("1.0.25"));
  RunOptions o;
  o.home = &home;
  o.clock = &clock;
  o.env = {{"VIDRUNE_NO_UPDATE_CHECK", ""}, {"VIDRUNE_BASE_URL", svc.URL()}};
  auto r = vidrune::testing::Run({"version"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"version\": \"1.0.24\"\n}\n");
  EXPECT_EQ(r.err, kNotice125);
  // The first run stamped the home directory, so without this the second run would print no
  // notice.
  fs::remove(stampFile());
  r = vidrune::testing::Run({"version", "--pretty"}, o);
  EXPECT_EQ(r.out, "vidrune 1.0.24\n");
  EXPECT_EQ(r.err, kNotice125);
}

}  // namespace
}  // namespace vidrune::testing
