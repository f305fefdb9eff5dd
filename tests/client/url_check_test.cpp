/*
 * Pins down which URLs CheckURL refuses and with what text, how SentURL writes an accepted one,
 * and what WithoutUserinfo strips. The ParsedURL that CheckURL fills goes straight into SentURL,
 * while WithoutUserinfo is tried on plain strings with no parsing step before it.
 */
#include "client/url_check.hpp"

#include <gtest/gtest.h>

namespace vidrune::client {
namespace {

TEST(CheckURL, RefusalsAndWhatIsSent) {
  struct Case {
    std::string url;
    std::string refusal;  // "" when the URL is sent
    bool malformed;
    std::string host, sent;
  };
  // The fragment is dropped from what is sent, yet a bad escape inside it ("#%zz") still refuses
  // the URL. The host is compared in lower case and without brackets, while the sent form keeps
  // the letter case as typed.
  const Case cases[] = {
      {"HTTPS://User:pw@[::1]:8443/a b?q=|^#frag", "", false, "::1", "https://User:pw@[::1]:8443/a%20b?q=%7C%5E"},
      {"http://Example.COM?x", "", false, "example.com", "http://Example.COM?x"},
      {"http://h/\xC3\xA9", "", false, "h", "http://h/%C3%A9"},
      {"http://%C3%A9.example%25/p", "", false, "%c3%a9.example%25", "http://%C3%A9.example%25/p"},
      {"http://h/a#%zz", R"(parse "http://h/a#%zz": invalid URL escape "%zz")", true, "", ""},
      {"http://h%41/p", R"(parse "http://h%41/p": invalid URL escape "%41")", true, "", ""},
      {"http://[::1/p", R"(parse "http://[::1/p": missing ']' in host)", true, "", ""},
      {"http://user:pa ss@h/p", R"(parse "http://h/p": invalid userinfo)", true, "", ""},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)", true, "", ""},
      {"mailto:x@y", R"(unsupported protocol scheme "mailto")", false, "", ""},
      {"http:///p", "no Host in request URL", false, "", ""},
      {"http:p", "no Host in request URL", false, "", ""},
  };
  for (const Case& c : cases) {
    ParsedURL url;
    std::optional<URLRefusal> refused = CheckURL(c.url, &url);
    EXPECT_EQ(refused ? refused->message : "", c.refusal) << c.url;
    if (refused) {
      EXPECT_EQ(refused->malformed, c.malformed) << c.url;
      continue;
    }
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(SentURL(url), c.sent) << c.url;
  }
}

TEST(WithoutUserinfo, OnlyTheAuthorityLosesIt) {
  // The last '@' of the authority ends the userinfo: "a@b@h#f@g" loses "a@b@" but keeps the '@' of
  // its fragment. Without "//" there is no authority, so "u:p@h" stays whole.
  const std::pair<std::string, std::string> cases[] = {
      {"https://u:p@h:1/x?y", "https://h:1/x?y"},
      {"http://a@b@h#f@g", "http://h#f@g"},
      {"https://h/x@y", "https://h/x@y"},
      {"u:p@h", "u:p@h"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(WithoutUserinfo(url), want) << url;
}

}  // namespace
}  // namespace vidrune::client
