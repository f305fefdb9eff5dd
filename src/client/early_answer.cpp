/*
 * Recovers a complete reply after sending the request has failed. KeepUnread must have drained the
 * socket into a buffer first; TakeEarlyAnswer parses it only if no status line was read, and
 * accepts only a body of the announced length.
 */
#include "client/early_answer.hpp"

#include <sys/socket.h>

#include <new>
#include <optional>
#include <string_view>
#include <utility>

namespace vidrune::client {

namespace {

bool wholeAnswer(const Transfer& t) {
  // Without a Content-Length this is false, since an empty optional equals no size.
  return t.head.finalHeaders && !t.head.encoded && t.head.bodyLength == t.body.size();
}

std::optional<Transfer> answerLeftIn(std::string_view raw) {
  Transfer t;
  while (!t.head.finalHeaders) {  // interim answers (100 Continue) come first
    const std::size_t end = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.") || end == std::string_view::npos) return std::nullopt;
    for (std::size_t at = 0; at < end + 4;) {
      std::string_view line = raw.substr(at, raw.find('\n', at) + 1 - at);
      // With follow set, a redirect carrying a Location is not final and so is not taken.
      ReadHeaderLine(line, true, &t.head);
      at += line.size();
    }
    raw.remove_prefix(end + 4);
  }
  if (!t.head.bodyLength || raw.size() < *t.head.bodyLength) return std::nullopt;
  t.body = raw.substr(0, *t.head.bodyLength);
  return t;
}

}  // namespace

void KeepUnread(int fd, std::string* unread) {
  constexpr std::size_t kMost = 1 << 20;
  char buf[16384];
  while (unread->size() < kMost) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // 0 means the peer closed, -1 nothing waiting or an error; bytes already gathered stay.
    if (n <= 0) break;
    try {
      unread->append(buf, static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

bool TakeEarlyAnswer(Transfer& t) {
  if (t.head.responses == 0)
    if (std::optional<Transfer> left = answerLeftIn(t.unread)) t = std::move(*left);
  return wholeAnswer(t);
}

}  // namespace vidrune::client
