/*
 * Takes a URL apart by hand, refuses what can't be formed or isn't an HTTP address, and puts the
 * accepted parts together again for libcurl. CheckURL runs the parser first, which cuts the
 * fragment, scheme and authority off in that order and checks each, and only then looks at scheme
 * and host. SentURL relies on the fields CheckURL filled in. The message helpers work on the raw
 * text instead, since they must also serve URLs that failed to parse.
 */
#include "client/url_check.hpp"

#include <fmt/format.h>

#include <cstring>

#include "output/output.hpp"
#include "platform/text.hpp"

namespace vidrune::client {

namespace {

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Characters a host may hold besides letters, digits and percent escapes.
bool hostCharAllowed(unsigned char c) {
  if (isAlpha(c) || isDigit(c) || c >= 0x80) return true;
  // strchr also finds the string's closing NUL, so a zero byte needs its own test to be refused.
  return std::strchr("!$&'()*+,;=:[]<>\"-_.~", c) != nullptr && c != '\0';
}

// Checks percent escapes (and, in a host, the characters). Returns the reason or "".
std::string checkEscapes(std::string_view s, bool host) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Both hex digits must lie inside the string: "%4" at the end is refused, and substr then
      // quotes just the bytes that are there.
      if (i + 2 >= s.size() || text::HexValue(s[i + 1]) < 0 || text::HexValue(s[i + 2]) < 0)
        return "invalid URL escape " + output::Quote(s.substr(i, 3));
      // Only non-ASCII bytes (and "%" itself) may be escaped in a host: a first digit of 8 or more.
      if (host && s[i + 1] < '8' && s.substr(i, 3) != "%25")
        return "invalid URL escape " + output::Quote(s.substr(i, 3));
      // Steps over the two digits; the loop's own ++i moves past the last of them.
      i += 2;
    } else if (host && !hostCharAllowed(c)) {
      return "invalid character " + output::Quote(s.substr(i, 1)) + " in host name";
    }
  }
  return "";
}

bool validOptionalPort(std::string_view port) {
  // Nothing at all and a bare ":" both pass. Only the form is checked, not the range of the
  // number.
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1))
    if (!isDigit(c)) return false;
  return true;
}

bool schemeChar(unsigned char c, bool first) {
  return isAlpha(c) || (!first && (isDigit(c) || c == '+' || c == '-' || c == '.'));
}

// Takes the scheme off when the URL starts with one and a ":". Returns the complaint, if any.
std::string splitScheme(std::string_view u, ParsedURL* out, std::string_view* rest) {
  std::size_t n = 0;
  while (n < u.size() && schemeChar(u[n], n == 0)) ++n;
  *rest = u;
  // Without a ':' right after the scheme characters, the URL counts as having no scheme and *rest
  // stays whole. "localhost:8080/x" does match, giving the scheme "localhost", which CheckURL then
  // refuses as unsupported.
  if (n == u.size() || u[n] != ':') return "";
  if (n == 0) return "missing protocol scheme";
  out->scheme = text::AsciiLower(u.substr(0, n));
  *rest = u.substr(n + 1);
  return "";
}

// Checks and keeps [userinfo@]host[:port]. Returns the complaint, if any.
std::string parseAuthority(std::string_view authority, ParsedURL* out) {
  std::string_view host = authority;
  // The last '@' is the divider, so in "a@b@host" the userinfo is "a@b" and the host is "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    for (unsigned char c : authority.substr(0, at))
      if (!isAlpha(c) && !isDigit(c) && !std::strchr("-._:~!$&'()*+,;=%@", c)) return "invalid userinfo";
    host = authority.substr(at + 1);
  }
  std::string_view name = host, port;
  // Brackets are handled before the search for a colon because an IPv6 address has colons of its
  // own: "[::1]:8080" gives the name "::1" and the port ":8080".
  if (host.starts_with("[")) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    name = host.substr(1, close - 1);
    port = host.substr(close + 1);
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
  }
  if (!validOptionalPort(port)) return "invalid port " + output::Quote(port) + " after host";
  if (auto e = checkEscapes(host, true); !e.empty()) return e;
  // Kept with its userinfo and port, since SentURL builds the outgoing URL from this field and not
  // from host.
  out->authority = std::string(authority);
  out->host = text::AsciiLower(name);
  return "";
}

// Splits and checks a URL. Returns the parser's complaint ("" when the URL can be formed).
std::string parseURL(const std::string& url, ParsedURL* out) {
  auto fail = [&](const std::string& why) { return MalformedURL(url, why); };
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");

  std::string_view u(url);
  // The fragment goes first, so a '?' or '/' inside it is not taken for part of the path or query.
  // Its escapes are still checked, and a bad one refuses the URL.
  if (auto hash = u.find('#'); hash != std::string_view::npos) {
    if (auto e = checkEscapes(u.substr(hash + 1), false); !e.empty()) return fail(e);
    u = u.substr(0, hash);
  }
  std::string_view rest;
  if (auto e = splitScheme(u, out, &rest); !e.empty()) return fail(e);

  std::string_view pathAndQuery = rest;
  std::string_view path = rest.substr(0, rest.find('?'));
  if (out->scheme.empty() && !path.starts_with("/") &&
      path.substr(0, path.find('/')).find(':') != std::string_view::npos)
    return fail("first path segment in URL cannot contain colon");
  if (path.starts_with("//")) {
    // The search starts at 2 to skip the leading slashes. For "//h:80/p?q" end is 6, so the
    // authority is "h:80", pathAndQuery is "/p?q" and path becomes "/p".
    std::size_t end = rest.find_first_of("/?", 2);
    std::string_view authority = rest.substr(2, end == std::string_view::npos ? rest.size() - 2 : end - 2);
    pathAndQuery = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    path = pathAndQuery.substr(0, pathAndQuery.find('?'));
    if (auto e = parseAuthority(authority, out); !e.empty()) return fail(e);
  }
  if (auto e = checkEscapes(path, false); !e.empty()) return fail(e);
  out->rest = std::string(pathAndQuery);
  return "";
}

// libcurl refuses a few bytes that a URL parser tolerates in a path or query; send them escaped.
std::string escapeLoose(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // '%' is not in this list, so escapes already in the URL are not escaped twice. A UTF-8 "é"
    // goes out as "%C3%A9".
    if (c >= 0x80 || std::strchr(" \"<>\\^`{|}", c)) out += fmt::format("%{:02X}", c);
    else out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::optional<URLRefusal> CheckURL(const std::string& url, ParsedURL* out) {
  if (auto e = parseURL(url, out); !e.empty()) return URLRefusal{true, e};
  if (out->scheme != "http" && out->scheme != "https")
    return URLRefusal{false, "unsupported protocol scheme " + output::Quote(out->scheme)};
  if (out->host.empty()) return URLRefusal{false, "no Host in request URL"};
  return std::nullopt;
}

std::string MalformedURL(std::string_view url, std::string_view why) {
  return "parse " + output::Quote(WithoutUserinfo(url)) + ": " + std::string(why);
}

std::string SentURL(const ParsedURL& url) { return url.scheme + "://" + url.authority + escapeLoose(url.rest); }

std::string WithoutUserinfo(std::string_view url) {
  std::size_t start = url.find("//");
  if (start == std::string_view::npos) return std::string(url);
  start += 2;
  std::size_t end = url.find_first_of("/?#", start);
  std::string_view authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

}  // namespace vidrune::client
