#include "client/headers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vidrune::client {
namespace {

using std::chrono::seconds;

// Which answer's headers count: interim answers and followed redirects are passed over, and
// nothing of theirs is kept for the answer that follows.
TEST(ReadHeaderLine, TheAnswersOwnHeaders) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool follow;
    int responses;
    long status;
    bool final;
    std::optional<std::size_t> length;
    bool encoded;
    std::optional<seconds> retryAfter;
  };
  const Case cases[] = {
      {"plain",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n", "Retry-After: 7\r\n", "\r\n"},
       true,
       1,
       200,
       true,
       12,
       false,
       seconds(7)},
      {"after 100 Continue",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 413 Too Big\r\n", "content-length:3\r\n", "\r\n"},
       true,
       2,
       413,
       true,
       3,
       false,
       std::nullopt},
      {"100 Continue alone",
       {"HTTP/1.1 100 Continue\r\n", "\r\n"},
       true,
       1,
       100,
       false,
       std::nullopt,
       false,
       std::nullopt},
      {"a redirect followed",
       {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "Content-Length: 5\r\n", "\r\n"},
       true,
       1,
       302,
       false,
       5,
       false,
       std::nullopt},
      {"a redirect not followed",
       {"HTTP/1.1 302 Found\r\n", "location: /x\r\n", "\r\n"},
       false,
       1,
       302,
       true,
       std::nullopt,
       false,
       std::nullopt},
      {"a redirect without Location",
       {"HTTP/1.1 302 Found\r\n", "\r\n"},
       true,
       1,
       302,
       true,
       std::nullopt,
       false,
       std::nullopt},
      {"304 is an answer",
       {"HTTP/1.1 304 Not Modified\r\n", "Location: /x\r\n", "\r\n"},
       true,
       1,
       304,
       true,
       std::nullopt,
       false,
       std::nullopt},
      {"nothing of a redirect stays",
       {"HTTP/1.1 301 Moved\r\n", "Location: /y\r\n", "Retry-After: 5\r\n", "Transfer-Encoding: chunked\r\n",
        "Content-Length: 9\r\n", "\r\n", "HTTP/2 200\r\n", "\r\n"},
       true,
       2,
       200,
       true,
       std::nullopt,
       false,
       std::nullopt},
      {"encoded, bare line feeds",
       {"HTTP/1.1 200 OK\n", "CONTENT-LENGTH: \t 7\n", "Content-Encoding: gzip\n", "\n"},
       true,
       1,
       200,
       true,
       7,
       true,
       std::nullopt},
      {"no status digits",
       {"HTTP/1.1 2x0 Odd\r\n", "Content-Length: x\r\n", "\r\n"},
       true,
       1,
       0,
       false,
       std::nullopt,
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    ResponseHead head;
    std::optional<std::size_t> announced;
    for (const std::string& line : c.lines)
      if (auto n = ReadHeaderLine(line, c.follow, &head)) announced = n;
    EXPECT_EQ(head.responses, c.responses) << c.what;
    EXPECT_EQ(head.status, c.status) << c.what;
    EXPECT_EQ(head.finalHeaders, c.final) << c.what;
    EXPECT_EQ(head.bodyLength, c.length) << c.what;
    EXPECT_EQ(head.encoded, c.encoded) << c.what;
    EXPECT_EQ(head.retryAfter, c.retryAfter) << c.what;
    if (c.length) {
      EXPECT_EQ(announced, c.length) << c.what;
    }
  }
}

TEST(ValidHeaderValue, OnlyTabAmongControlCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {"a\tb", true}, {"caf\xC3\xA9", true}, {"a\rb", false}, {"a\nb", false}, {"a\x7f", false}, {"", true},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(ValidHeaderValue(value), want) << testing::PrintToString(value);
}

}  // namespace
}  // namespace vidrune::client
