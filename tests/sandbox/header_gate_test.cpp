// Connections wait in the gate until their request's headers are in, without a worker.
#include "sandbox/header_gate.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace vidrune::sandbox {
namespace {

using std::chrono::seconds;

TEST(HeadScan, IsCompleteOnceTheServerCanAnswerWithoutWaiting) {
  const struct {
    std::string_view head;
    bool complete;
  } cases[] = {
      {"", false},
      {"GET / HTTP/1.1", false},
      {"GET / HTTP/1.1\r\nHost: a\r\n", false},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r", false},
      {"GET / HTTP/1.1\r\nHost: a\n\n", false},  // the server waits for a blank line with its CR
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: a\n\r\n", true},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi", true},
      {"GET / HTTP/1.1\nHost: a", true},  // a request line without its CR is refused as it stands
      {"\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeadScan().Complete(c.head), c.complete) << c.head;
    HeadScan piecewise;  // the same bytes a byte at a time
    bool complete = false;
    for (std::size_t n = 1; n <= c.head.size() && !complete; ++n) complete = piecewise.Complete(c.head.substr(0, n));
    EXPECT_EQ(complete, c.complete) << "a byte at a time: " << c.head;
  }
}

// Everything the peer end `fd` receives until the other end is closed, within two seconds.
std::string untilClosed(int fd) {
  std::string got;
  char buf[4096];
  pollfd p = {fd, POLLIN, 0};
  ssize_t n = 0;
  while (::poll(&p, 1, 2000) > 0 && (n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  return got;
}

TEST(HeaderGate, PassesOnCompleteHeadersAndClosesTheRest) {
  std::string endless = "GET / HTTP/1.1\r\n";
  while (endless.size() <= Connection::kBuffer) endless += "X-Filler: 0123456789abcdef\r\n";
  const struct {
    const char* name;
    std::string sent;
    bool hangUp;  // the peer shuts its side after sending
    bool passed;
    std::string reply;  // what the peer gets before the gate closes a connection it keeps
  } cases[] = {
      {"complete headers", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", false, true, ""},
      {"complete headers, then the peer's side shut", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", true, true, ""},
      {"part of the headers, then the peer's side shut", "GET / HTTP/1.1\r\nHost: a\r\n", true, false, ""},
      {"headers larger than the buffer", endless, false, false, "HTTP/1.1 431 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::shared_ptr<Connection>> passed;
    auto passedOn = passed.get_future();
    HeaderGate gate(seconds(5), [&](std::shared_ptr<Connection> conn) { passed.set_value(std::move(conn)); });
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    gate.Admit(std::make_shared<Connection>(ends[0], Connection::Timeouts{seconds(1), seconds(1)}));
    ASSERT_EQ(::write(ends[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    if (c.hangUp) ::shutdown(ends[1], SHUT_WR);
    if (c.passed) {
      ASSERT_EQ(passedOn.wait_for(seconds(2)), std::future_status::ready);
      EXPECT_EQ(passedOn.get()->Buffered(), c.sent);
    } else {
      EXPECT_EQ(untilClosed(ends[1]).substr(0, c.reply.size()), c.reply);
      EXPECT_EQ(passedOn.wait_for(seconds(0)), std::future_status::timeout);
    }
    ::close(ends[1]);
  }
}

}  // namespace
}  // namespace vidrune::sandbox
