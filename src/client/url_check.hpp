#pragma once
// The checks a request URL passes before libcurl is loaded, with the messages the user sees,
// and the form of the URL libcurl is given. A refused URL sends nothing.
#include <optional>
#include <string>
#include <string_view>

namespace vidrune::client {

struct ParsedURL {
  std::string scheme;     // lower case; "" when the URL has none
  std::string authority;  // as written: [userinfo@]host[:port]
  std::string host;       // without port and brackets, lower case
  std::string rest;       // path and query as written; the fragment is never sent
};

// Why a URL is not sent. `malformed`: it can't be formed at all, and the message is whole
// (parse "URL": why); otherwise it is no URL of an HTTP service.
struct URLRefusal {
  bool malformed = false;
  std::string message;
};

// Splits and checks `url` into *out. Returns the refusal, if any.
std::optional<URLRefusal> CheckURL(const std::string& url, ParsedURL* out);

// The message for a URL that can't be formed; a password in it is never shown back.
std::string MalformedURL(std::string_view url, std::string_view why);

// The URL as libcurl is given it: the bytes it refuses in a path or query are escaped.
std::string SentURL(const ParsedURL& url);

// The URL with any "user:password@" removed from its authority, for messages.
std::string WithoutUserinfo(std::string_view url);

}  // namespace vidrune::client
