#pragma once
// Header lines: the ones of an answer, read one at a time as libcurl hands them over (an answer
// left in a socket is taken apart the same way), and the values a request header may carry.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vidrune::client {

// What the header lines read so far tell. A status line starts a new answer.
struct ResponseHead {
  int responses = 0;  // status lines seen (redirects included)
  long status = 0;    // of the answer whose headers are being read
  bool sawLocation = false;
  std::optional<std::chrono::seconds> retryAfter;
  std::optional<std::size_t> bodyLength;  // the body's announced length, when sent as is
  bool encoded = false;
  bool finalHeaders = false;  // the headers of the answer itself are complete
};

// Reads one line, its line break included, into `head`. `follow`: redirects are followed, so
// the headers of one are not the answer's. Returns the length a Content-Length line announces.
std::optional<std::size_t> ReadHeaderLine(std::string_view line, bool follow, ResponseHead* head);

// Whether a request header can carry `v`: no control character that could end the line.
bool ValidHeaderValue(std::string_view v);

}  // namespace vidrune::client
