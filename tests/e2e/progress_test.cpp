// What a person at a terminal sees of long work: the built program on a pseudo-terminal,
// against a service that reads uploads slowly and takes a while to finish a task.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/fake_service.hpp"
#include "support/harness.hpp"
#include "support/pty.hpp"

namespace vidrune::testing {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class ProgressOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    env = {{"HOME", home.str()},
           {"PATH", "/usr/bin:/bin"},
           {"VIDRUNE_NO_UPDATE_CHECK", "1"},
           {"VIDRUNE_API_KEY", "k"},
           {"VIDRUNE_BASE_URL", svc.URL()}};
    env["VIDRUNE_ASSUME_YES"] = "1";  // the paid upload goes without the question a person would get
    // 16 MB read at 4 MB/s: seconds of sending, whatever the socket buffers hold.
    image = (home.path() / "shot.png").string();
    std::ofstream(image, std::ios::binary) << std::string(16'000'000, 'x');
    svc.ReadBodiesAt(4'000'000);
    svc.Offer("POST", "/api/quarvine/image", Reply::Envelope(R"({"id":77,"status":"queued","costCredits":2})"));
    auto asked = std::make_shared<int>(0);
    svc.OnHandler("GET", "/api/quarvine/task", [asked](const Recorded&) {
      return ++*asked < 2 ? Reply::Envelope(R"({"status":"processing","progress":30})")
                          : Reply::Envelope(R"({"status":"completed","taskId":9})");
    });
  }
  // On a new pseudo-terminal, of `columns` columns when given; with `errFile`, standard error goes
  // to that file instead.
  TerminalSession upload(const std::string& errFile = "") {
    return RunOnTerminal({"image", "--prompt", "a cat", "--image", image}, env, std::chrono::seconds(60), {}, 0,
                         errFile);
  }
  TerminalSession wait(const std::string& errFile = "", unsigned short columns = 0) {
    return RunOnTerminal({"query_task", "--task-id", "9", "--type", "replicate", "--wait", "30", "--interval", "1"},
                         env, std::chrono::seconds(60), {}, columns, errFile);
  }

  TempHome home;
  FakeService svc;
  std::map<std::string, std::string> env;
  std::string image;
};

TEST_F(ProgressOnTerminal, UploadShowsBytesSentOnOneLineThenErasesIt) {
  const TerminalSession s = upload();
  EXPECT_EQ(s.status, 0) << s.screen;
  const std::size_t line = s.screen.find("\rUploading ");
  ASSERT_NE(line, std::string::npos) << s.screen;
  EXPECT_NE(s.screen.find(" of 16.0 MB (", line), std::string::npos) << s.screen;
  EXPECT_NE(s.screen.find(" MB/s\x1b[K", line), std::string::npos) << s.screen;
  // Erased before the reply prints, which starts at the beginning of a clean row.
  const std::size_t reply = s.screen.find("{\r\n");
  ASSERT_NE(reply, std::string::npos) << s.screen;
  EXPECT_EQ(s.screen.rfind("\r\x1b[K", reply), reply - 4) << s.screen;
  EXPECT_EQ(svc.Last().path, "/api/quarvine/image");
}

TEST_F(ProgressOnTerminal, WaitShowsTheTaskStatusAndProgress) {
  const TerminalSession s = wait();
  EXPECT_EQ(s.status, 0) << s.screen;
  EXPECT_EQ(s.screen.find("\rTask 9: processing, 30%\x1b[K\r\x1b[K{\r\n"), 0u) << s.screen;
}

// Two columns a character: a line cut by characters instead of columns would wrap, and each redraw
// would leave a row behind.
TEST_F(ProgressOnTerminal, OnANarrowTerminalTheLineFitsInOneRow) {
  auto asked = std::make_shared<int>(0);
  svc.OnHandler("GET", "/api/quarvine/task", [asked](const Recorded&) {
    return ++*asked < 2 ? Reply::Envelope(R"({"status":"正在生成视频，请稍候，马上就好了","progress":30})")
                        : Reply::Envelope(R"({"status":"completed","taskId":9})");
  });
  const TerminalSession s = wait("", 30);
  EXPECT_EQ(s.status, 0) << s.screen;
  EXPECT_EQ(s.screen.find("\rTask 9: 正在生成视频，请稍候\x1b[K\r\x1b[K{\r\n"), 0u) << s.screen;
}

TEST_F(ProgressOnTerminal, NothingWhenStandardErrorIsAFile) {
  const std::string errFile = (home.path() / "err.txt").string();
  for (const TerminalSession& s : {upload(errFile), wait(errFile)}) {
    EXPECT_EQ(s.status, 0) << s.screen;
    EXPECT_EQ(s.screen.find('\x1b'), std::string::npos) << s.screen;
    EXPECT_EQ(s.screen.rfind("{\r\n", 0), 0u) << s.screen;
    EXPECT_EQ(fileText(errFile), "");
  }
}

}  // namespace
}  // namespace vidrune::testing
