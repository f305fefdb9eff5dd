/*
 * Checks how the header lines of an HTTP exchange are gathered into one ResponseHead, and which
 * characters a header value may hold. Literal response heads are cut into lines and given to
 * ReadHeaderLine in order, as they would arrive. The same ResponseHead stays in use across interim
 * answers and redirects, so anything left over from an earlier answer shows up in the final
 * fields.
 */
#include "client/headers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vidrune::client {
namespace {

using std::chrono::seconds;

// Which answer's headers count: interim answers and followed redirects are passed over, and
// nothing of theirs is kept for the answer that follows.
TEST(ReadHeaderLine, TheAnswersOwnHeaders) {
  const auto none = std::nullopt;
  // Here follow says whether redirects are being followed, and responses counts the status lines
  // seen: a 100 Continue and then a 413 make 2.
  struct Case {
    const char* what;
    std::string head;  // read line by line
    bool follow;
    int responses;
    long status;
    bool final;
    std::optional<std::size_t> length;
    bool encoded;
    std::optional<seconds> retryAfter;
  };
  const Case cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nRetry-After: 7\r\n\r\n", true, 1, 200, true, 12, false,
       seconds(7)},
      {"after 100 Continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 413 Too Big\r\ncontent-length:3\r\n\r\n", true, 2,
       413, true, 3, false, none},
      {"100 Continue alone", "HTTP/1.1 100 Continue\r\n\r\n", true, 1, 100, false, none, false, none},
      {"a redirect followed", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 5\r\n\r\n", true, 1, 302, false, 5,
       false, none},
      {"a redirect not followed", "HTTP/1.1 302 Found\r\nlocation: /x\r\n\r\n", false, 1, 302, true, none, false, none},
      {"a redirect without Location", "HTTP/1.1 302 Found\r\n\r\n", true, 1, 302, true, none, false, none},
      {"304 is an answer", "HTTP/1.1 304 Not Modified\r\nLocation: /x\r\n\r\n", true, 1, 304, true, none, false, none},
      {"nothing of a redirect stays",
       "HTTP/1.1 301 Moved\r\nLocation: /y\r\nRetry-After: 5\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n"
       "HTTP/2 200\r\n\r\n",
       true, 2, 200, true, none, false, none},
      {"encoded, bare line feeds", "HTTP/1.1 200 OK\nCONTENT-LENGTH: \t 7\nContent-Encoding: gzip\n\n", true, 1, 200,
       true, 7, true, none},
      {"no status digits", "HTTP/1.1 2x0 Odd\r\nContent-Length: x\r\n\r\n", true, 1, 0, false, none, false, none},
  };
  for (const Case& c : cases) {
    ResponseHead head;
    std::optional<std::size_t> announced;
    for (std::size_t at = 0; at < c.head.size();) {
      // Takes one line with its line feed: for "HTTP/1.1 200 OK\n" the feed is at 15, so 16
      // characters are cut. Every head in the table must end in a line feed, because the position
      // is not checked for a failed search.
      const std::string line = c.head.substr(at, c.head.find('\n', at) + 1 - at);
      if (auto n = ReadHeaderLine(line, c.follow, &head)) announced = n;
      at += line.size();
    }
    EXPECT_EQ(head.responses, c.responses) << c.what;
    EXPECT_EQ(head.status, c.status) << c.what;
    EXPECT_EQ(head.finalHeaders, c.final) << c.what;
    EXPECT_EQ(head.bodyLength, c.length) << c.what;
    EXPECT_EQ(head.encoded, c.encoded) << c.what;
    EXPECT_EQ(head.retryAfter, c.retryAfter) << c.what;
    // The variable announced keeps the last length returned and is not cleared when another answer
    // begins, so it is compared only where the final head has a length.
    if (c.length) {
      EXPECT_EQ(announced, c.length) << c.what;
    }
  }
}

// A carriage return or line feed would end the header line early, so both are refused, as is DEL.
// Bytes above ASCII and an empty value are accepted.
TEST(ValidHeaderValue, OnlyTabAmongControlCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {"a\tb", true}, {"caf\xC3\xA9", true}, {"a\rb", false}, {"a\nb", false}, {"a\x7f", false}, {"", true},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(ValidHeaderValue(value), want) << testing::PrintToString(value);
}

}  // namespace
}  // namespace vidrune::client
