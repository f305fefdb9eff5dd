/*
 * Turns header lines, fed in order one at a time, into the state of the current answer. A status
 * line resets that state, named fields fill it, and the blank line decides whether these headers
 * are final or belong to an interim answer or a followed redirect. A separate check vets values
 * for outgoing headers.
 */
#include "client/headers.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/text.hpp"

namespace vidrune::client {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::AsciiEqualFold(s.substr(0, prefix.size()), prefix);
}

// Retry-After holds seconds or an HTTP date; an unreadable value counts as none.
std::optional<std::chrono::seconds> retryAfterValue(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  constexpr std::int64_t kLongest = 1'000'000'000;  // about 30 years: "not in this run"
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // On overflow from_chars still stops after the last digit, so a twenty-digit wait becomes
  // kLongest instead of unreadable.
  if (ec == std::errc::result_out_of_range && end == v.data() + v.size()) return std::chrono::seconds(kLongest);
  // "120" gives 120 seconds; "120x" and "-5" fall through to the date, which rejects them.
  if (ec == std::errc() && end == v.data() + v.size() && n >= 0) return std::chrono::seconds(std::min(n, kLongest));
  const std::string date(v);
  std::tm tm{};
  const char* rest = ::strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!rest || *rest != '\0') return std::nullopt;
  const std::int64_t wait = ::timegm(&tm) - std::time(nullptr);
  // A date already past gives 0, so no wait is negative.
  return std::chrono::seconds(std::clamp<std::int64_t>(wait, 0, kLongest));
}

// Only the count survives a new status line, so a redirect's Location or length cannot leak into
// the next answer. "HTTP/1.1 502 Bad Gateway" gives 5*100 + 0*10 + 2 = 502; without three digits
// the status stays 0.
void startAnswer(std::string_view line, ResponseHead* head) {
  const int responses = head->responses + 1;
  *head = ResponseHead{};
  head->responses = responses;
  auto sp = line.find(' ');
  if (sp != std::string_view::npos && sp + 3 < line.size() && isDigit(line[sp + 1]) && isDigit(line[sp + 2]) &&
      isDigit(line[sp + 3]))
    head->status = (line[sp + 1] - '0') * 100 + (line[sp + 2] - '0') * 10 + (line[sp + 3] - '0');
}

void endHeaders(bool follow, ResponseHead* head) {
  const long s = head->status;
  bool followed = follow && s >= 300 && s < 400 && s != 304 && head->sawLocation;
  // A 1xx is not final, nor is a 302 with Location when following; a 304, or a 302 without
  // Location, is.
  if (s >= 200 && !followed) head->finalHeaders = true;
}

std::optional<std::size_t> contentLength(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The end of the value is not checked because the line break is still there: "1234\r\n" gives
  // 1234.
  if (ec != std::errc() || end == v.data()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::size_t> ReadHeaderLine(std::string_view line, bool follow, ResponseHead* head) {
  if (line.starts_with("HTTP/")) {
    startAnswer(line, head);
  } else if (line == "\r\n" || line == "\n") {
    endHeaders(follow, head);
  } else if (startsWithNoCase(line, "location:")) {
    head->sawLocation = true;
  } else if (startsWithNoCase(line, "content-encoding:") || startsWithNoCase(line, "transfer-encoding:")) {
    head->encoded = true;  // the announced length is then not the length of what we keep
  } else if (startsWithNoCase(line, "retry-after:")) {
    head->retryAfter = retryAfterValue(line.substr(12));
  } else if (startsWithNoCase(line, "content-length:")) {
    std::optional<std::size_t> n = contentLength(line.substr(15));
    if (n) head->bodyLength = n;
    return n;
  }
  return std::nullopt;
}

bool ValidHeaderValue(std::string_view v) {
  // Unsigned, so that UTF-8 bytes from 0x80 up pass instead of comparing as negative.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

}  // namespace vidrune::client
