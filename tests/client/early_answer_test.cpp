#include "client/early_answer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vidrune::client {
namespace {

// What counts as the answer when sending failed. The race itself is run against a real
// socket in transport_test.cpp.
TEST(TakeEarlyAnswer, OnlyAWholeAnswerOfAnnouncedLength) {
  struct Case {
    const char* what;
    std::string unread;  // what the socket still held
    bool libcurlReadHeaders;
    bool want;
    long status;  // and body: of the answer taken, when there is one
    std::string body;
  };
  const std::string head413 = "HTTP/1.1 413 X\r\nContent-Length: 3\r\n\r\n";
  const Case cases[] = {
      {"left in the socket", head413 + "abc", false, true, 413, "abc"},
      {"after 100 Continue", "HTTP/1.1 100 Continue\r\n\r\n" + head413 + "abc", false, true, 413, "abc"},
      {"bytes past the length", head413 + "abcdef", false, true, 413, "abc"},
      {"body cut short", head413 + "ab", false, false, 0, ""},
      {"no length", "HTTP/1.1 413 X\r\n\r\nabc", false, false, 0, ""},
      {"headers cut short", "HTTP/1.1 413 X\r\nContent-Length: 3\r\n", false, false, 0, ""},
      {"not HTTP/1", "HTTP/2 413\r\ncontent-length: 3\r\n\r\nabc", false, false, 0, ""},
      {"encoded", "HTTP/1.1 413 X\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", false, false, 0, ""},
      {"libcurl read it: the socket's rest is no answer", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz", true, true,
       201, "abc"},
  };
  for (const Case& c : cases) {
    Transfer t;
    t.unread = c.unread;
    if (c.libcurlReadHeaders) {
      for (const char* line : {"HTTP/1.1 201 Created\r\n", "Content-Length: 3\r\n", "\r\n"})
        ReadHeaderLine(line, true, &t.head);
      t.body = "abc";
    }
    ASSERT_EQ(TakeEarlyAnswer(t), c.want) << c.what;
    if (!c.want) continue;
    EXPECT_EQ(t.head.status, c.status) << c.what;
    EXPECT_EQ(t.body, c.body) << c.what;
  }
}

TEST(KeepUnread, TakesWhatIsThereWithoutWaiting) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string unread = "x";
  KeepUnread(fds[0], &unread);  // nothing sent yet: returns at once
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  KeepUnread(fds[0], &unread);
  EXPECT_EQ(unread, "xabc");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vidrune::client
