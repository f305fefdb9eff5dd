#include "client/transport.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string_view>

#include "client/curl_loader.hpp"
#include "output/output.hpp"
#include "output/padding.hpp"
#include "platform/context.hpp"
#include "platform/text.hpp"

namespace vidrune::client {

namespace {

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::AsciiEqualFold(s.substr(0, prefix.size()), prefix);
}

}  // namespace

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

namespace {

// Characters a host may hold besides letters, digits and percent escapes.
bool hostCharAllowed(unsigned char c) {
  if (isAlpha(c) || isDigit(c) || c >= 0x80) return true;
  return std::strchr("!$&'()*+,;=:[]<>\"-_.~", c) != nullptr && c != '\0';
}

// Checks percent escapes (and, in a host, the characters). Returns the reason or "".
std::string checkEscapes(std::string_view s, bool host) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || text::HexValue(s[i + 1]) < 0 || text::HexValue(s[i + 2]) < 0)
        return "invalid URL escape " + output::Quote(s.substr(i, 3));
      // Only non-ASCII bytes (and "%" itself) may be escaped in a host: a first digit of 8 or more.
      if (host && s[i + 1] < '8' && s.substr(i, 3) != "%25")
        return "invalid URL escape " + output::Quote(s.substr(i, 3));
      i += 2;
    } else if (host && !hostCharAllowed(c)) {
      return "invalid character " + output::Quote(s.substr(i, 1)) + " in host name";
    }
  }
  return "";
}

bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1))
    if (!isDigit(c)) return false;
  return true;
}

struct ParsedURL {
  std::string scheme;     // lower case; "" when the URL has none
  std::string authority;  // as written: [userinfo@]host[:port]
  std::string host;       // without port and brackets
  std::string rest;       // path and query as written; the fragment is never sent
};

bool schemeChar(unsigned char c, bool first) {
  return isAlpha(c) || (!first && (isDigit(c) || c == '+' || c == '-' || c == '.'));
}

// Takes the scheme off when the URL starts with one and a ":". Returns the complaint, if any.
std::string splitScheme(std::string_view u, ParsedURL* out, std::string_view* rest) {
  std::size_t n = 0;
  while (n < u.size() && schemeChar(u[n], n == 0)) ++n;
  *rest = u;
  if (n == u.size() || u[n] != ':') return "";
  if (n == 0) return "missing protocol scheme";
  out->scheme = text::AsciiLower(u.substr(0, n));
  *rest = u.substr(n + 1);
  return "";
}

// Checks and keeps [userinfo@]host[:port]. Returns the complaint, if any.
std::string parseAuthority(std::string_view authority, ParsedURL* out) {
  std::string_view host = authority;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    for (unsigned char c : authority.substr(0, at))
      if (!isAlpha(c) && !isDigit(c) && !std::strchr("-._:~!$&'()*+,;=%@", c)) return "invalid userinfo";
    host = authority.substr(at + 1);
  }
  std::string_view name = host, port;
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
  out->authority = std::string(authority);
  out->host = text::AsciiLower(name);
  return "";
}

// Splits and checks a URL. Returns the parser's complaint ("" when the URL can be formed).
std::string parseURL(const std::string& url, ParsedURL* out) {
  // A password in the URL is never shown back.
  auto fail = [&](const std::string& why) { return "parse " + output::Quote(WithoutUserinfo(url)) + ": " + why; };
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");

  std::string_view u(url);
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
    if (c >= 0x80 || std::strchr(" \"<>\\^`{|}", c)) out += fmt::format("%{:02X}", c);
    else out += static_cast<char>(c);
  }
  return out;
}

// Decided on the name itself: a DNS name that merely starts with "127." may resolve anywhere.
bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The first of the variables that is set, in the order curl reads them: the lower-case name
// before the upper-case one.
std::string envFirst(const Context& ctx, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::string v = ctx.Env(name); !v.empty()) return v;
  return "";
}

std::string proxyFor(const Context& ctx, bool https) {
  return https ? envFirst(ctx, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
               : envFirst(ctx, {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
}

// A bundle that is not a regular file (a FIFO, a device) would hang or flood the TLS library.
std::string unusableTrustFile(const std::string& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  return "trust file " + output::Quote(file) + " is not a regular file";
}

struct Transfer {
  std::string body;
  std::size_t maxBytes = 0;
  bool truncated = false;
  std::size_t limit = 0;  // a body larger than this fails the exchange
  bool tooLarge = false;
  bool outOfMemory = false;
  bool follow = true;
  int responses = 0;  // status lines seen (redirects included)
  long status = 0;    // of the response whose headers are being read
  bool sawLocation = false;
  std::optional<std::chrono::seconds> retryAfter;
  std::optional<std::size_t> bodyLength;  // the body's announced length, when sent as is
  bool encoded = false;
  bool finalHeaders = false;  // the headers of the answer itself are complete
  BodyStream* upload = nullptr;
  // Told how much of `upload` went out.
  const std::function<void(uint64_t, uint64_t)>* sent = nullptr;
  // The request's, when it may be cancelled.
  const std::function<bool()>* cancelled = nullptr;
  std::string uploadError;  // why the body could not be sent to the end
  std::string unread;       // what a socket closed after a failed send still held
};

size_t onRead(char* buf, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long long n = t->upload->Read(buf, size * count, &t->uploadError);
  return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

int onSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  return t->upload->Seek(static_cast<uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  try {
    (*t->sent)(static_cast<uint64_t>(ulnow), t->upload->Size());
  } catch (const std::exception&) {
    // Only a display: the transfer goes on without it.
  }
  return 0;
}

// The progress callback of an exchange that may be cancelled: non-zero aborts it.
int onProgressOrCancel(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if ((*t->cancelled)()) return 1;
  return t->sent && t->upload ? onProgress(user, dltotal, dlnow, ultotal, ulnow) : 0;
}

// Returning less than len stops the transfer. No exception may cross libcurl's C frames.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * count;
  try {
    if (t->maxBytes) {
      std::size_t room = t->maxBytes - t->body.size();
      if (len > room) {
        t->body.append(data, room);
        t->truncated = true;
        return 0;  // Fetch treats this as the normal end
      }
    }
    // A small compressed reply can expand without end; stop at the limit.
    if (len > t->limit - t->body.size()) {
      t->tooLarge = true;
      return 0;
    }
    t->body.append(data, len);
  } catch (const std::bad_alloc&) {
    t->outOfMemory = true;
    return 0;
  }
  return len;
}

// The largest reply body read: VIDRUNE_MAX_REPLY_BYTES when set to a positive number, else 1 GiB.
std::size_t replyLimit(const Context& ctx) {
  std::string v = ctx.Env("VIDRUNE_MAX_REPLY_BYTES");
  if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos && v.size() < 19) {
    std::size_t n = std::stoull(v);
    if (n > 0) return n;
  }
  return std::size_t{1} << 30;
}

// Retry-After holds seconds or an HTTP date; an unreadable value counts as none.
std::optional<std::chrono::seconds> retryAfterValue(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  constexpr std::int64_t kLongest = 1'000'000'000;  // about 30 years: "not in this run"
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec == std::errc::result_out_of_range && end == v.data() + v.size()) return std::chrono::seconds(kLongest);
  if (ec == std::errc() && end == v.data() + v.size() && n >= 0) return std::chrono::seconds(std::min(n, kLongest));
  const std::string date(v);
  std::tm tm{};
  const char* rest = ::strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!rest || *rest != '\0') return std::nullopt;
  const std::int64_t wait = ::timegm(&tm) - std::time(nullptr);
  return std::chrono::seconds(std::clamp<std::int64_t>(wait, 0, kLongest));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * count;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    ++t->responses;
    t->finalHeaders = false;
    t->sawLocation = false;
    t->retryAfter.reset();
    t->bodyLength.reset();
    t->encoded = false;
    t->status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos && sp + 3 < line.size() && isDigit(line[sp + 1]) && isDigit(line[sp + 2]) &&
        isDigit(line[sp + 3]))
      t->status = (line[sp + 1] - '0') * 100 + (line[sp + 2] - '0') * 10 + (line[sp + 3] - '0');
  } else if (line == "\r\n" || line == "\n") {
    bool followed = t->follow && t->status >= 300 && t->status < 400 && t->status != 304 && t->sawLocation;
    if (t->status >= 200 && !followed) t->finalHeaders = true;
  } else if (startsWithNoCase(line, "location:")) {
    t->sawLocation = true;
  } else if (startsWithNoCase(line, "content-encoding:") || startsWithNoCase(line, "transfer-encoding:")) {
    t->encoded = true;  // the announced length is then not the length of what we keep
  } else if (startsWithNoCase(line, "retry-after:")) {
    t->retryAfter = retryAfterValue(line.substr(12));
  } else if (startsWithNoCase(line, "content-length:")) {
    // Room for a large body up front spares copying it over and over while it grows.
    std::string_view v = line.substr(15);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    std::size_t cap = t->maxBytes ? std::min(t->maxBytes, t->limit) : t->limit;
    if (ec == std::errc() && end != v.data()) t->bodyLength = n;
    if (ec == std::errc() && end != v.data() && n <= cap && n > t->body.capacity()) {
      try {
        // The padding lets the JSON printer parse the reply's data where it lies.
        t->body.reserve(n + output::kPayloadPadding);
      } catch (const std::bad_alloc&) {
      }
    }
  }
  return len;
}

bool validHeaderValue(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

HttpResult failure(HttpResult::Outcome outcome, std::string error) {
  HttpResult r;
  r.outcome = outcome;
  r.error = std::move(error);
  return r;
}

HttpResult localFailure(std::string error) {
  HttpResult r = failure(HttpResult::Outcome::RequestFailed, std::move(error));
  r.localCause = true;
  return r;
}

// What libcurl was built with: the trust roots it uses by default, and whether OpenSSL does its TLS.
struct CurlBuild {
  TrustRoots roots;
  bool openssl = false;
};

CurlBuild curlBuild(const CurlApi& api) {
  CurlBuild b;
  const curl_version_info_data* info = api.version_info(CURLVERSION_NOW);
  if (!info) return b;
  b.openssl = info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL/");
  if (info->age >= CURLVERSION_SEVENTH) {
    if (info->cainfo) b.roots.file = info->cainfo;
    if (info->capath) b.roots.dir = info->capath;
  }
  return b;
}

// libcurl's message for a failed transfer: the detail of the error buffer when there is one
// (it already names the problem precisely), else the generic text; never the URL.
std::string describe(const CurlApi& api, CURLcode rc, const char* errbuf, const std::string& url,
                     const std::string& sentURL) {
  std::string generic = api.easy_strerror(rc);
  std::string detail = errbuf;
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  if (detail.empty() || (!url.empty() && detail.find(url) != std::string::npos) ||
      (!sentURL.empty() && detail.find(sentURL) != std::string::npos))
    return generic;
  return detail;
}

// The checks made before libcurl is loaded; a refused request sends nothing.
std::optional<HttpResult> refusal(const HttpRequest& req, ParsedURL* url) {
  using Outcome = HttpResult::Outcome;
  if (auto e = parseURL(req.url, url); !e.empty()) return failure(Outcome::BadURL, e);
  if (url->scheme != "http" && url->scheme != "https")
    return failure(Outcome::RequestFailed, "unsupported protocol scheme " + output::Quote(url->scheme));
  if (url->host.empty()) return failure(Outcome::RequestFailed, "no Host in request URL");
  for (const auto& [name, value] : req.headers)
    if (!validHeaderValue(value))
      return failure(Outcome::RequestFailed, "invalid header field value for " + output::Quote(name));
  return std::nullopt;
}

curl_slist* headerList(const CurlApi& api, const HttpRequest& req) {
  curl_slist* headers = nullptr;
  bool hasContentType = false;
  for (const auto& [name, value] : req.headers) {
    hasContentType = hasContentType || text::AsciiEqualFold(name, "content-type");
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = api.slist_append(headers, line.c_str());
  }
  headers = api.slist_append(headers, "Expect:");  // no 100-continue round trip
  if (req.method == "POST" && !hasContentType) headers = api.slist_append(headers, "Content-Type:");
  return headers;
}

// One call of Fetch: what libcurl points into while the transfer runs.
struct Exchange {
  Exchange(const HttpRequest& r, const FetchOptions& o, const ParsedURL& url, Connection& c)
      : req(r),
        opts(o),
        conn(c),
        sentURL(url.scheme + "://" + url.authority + escapeLoose(url.rest)),
        https(url.scheme == "https") {}
  const HttpRequest& req;
  const FetchOptions& opts;
  Connection& conn;
  std::string sentURL;
  bool https;
  std::size_t limit = 0;
  std::string proxy;
  std::string noProxy;
  TrustPlan trust;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
};

void setBody(auto& set, const std::string& body) {
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(CURLOPT_POSTFIELDS, body.data());
}

void setMethod(auto& set, const HttpRequest& req, Transfer& t) {
  if (req.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (req.method == "POST") {
    // Not a custom request: a 301/302/303 then turns into a GET without the body.
    set(CURLOPT_POST, 1L);
    if (!t.upload) {
      setBody(set, req.body);
    } else {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.upload->Size()));
      set(CURLOPT_READFUNCTION, &onRead);
      set(CURLOPT_READDATA, static_cast<void*>(&t));
      set(CURLOPT_SEEKFUNCTION, &onSeek);
      set(CURLOPT_SEEKDATA, static_cast<void*>(&t));
      if (t.sent) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &onProgress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
      }
    }
  } else {
    set(CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty()) setBody(set, req.body);
  }
}

// The options of one attempt; folderOnly: the trust folder alone verifies the service. Once
// libcurl refuses an option, the rest are skipped and that refusal is the result.
CURLcode setOptions(const CurlApi& api, CURL* handle, Exchange& x, bool folderOnly) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = api.easy_setopt(handle, option, value);
  };
  set(CURLOPT_ERRORBUFFER, x.errbuf);
  set(CURLOPT_URL, x.sentURL.c_str());
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, x.https && x.opts.httpsOnlyRedirects ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, x.opts.followRedirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, x.opts.maxRedirects);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(x.opts.timeout.count()));
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY, x.proxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!x.noProxy.empty()) set(CURLOPT_NOPROXY, x.noProxy.c_str());
  if (folderOnly || !x.trust.roots.file.empty())
    set(CURLOPT_CAINFO, folderOnly ? static_cast<const char*>(nullptr) : x.trust.roots.file.c_str());
  if (!x.trust.roots.dir.empty()) set(CURLOPT_CAPATH, x.trust.roots.dir.c_str());
  set(CURLOPT_HTTPHEADER, x.headers);
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&x.t));
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&x.t));
  // Kept by each connection libcurl opens, which may outlive this exchange: the connection
  // object lives as long as the handle.
  set(CURLOPT_CLOSESOCKETFUNCTION, &Connection::closeSocket);
  set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&x.conn));
  setMethod(set, x.req, x.t);
  if (x.t.cancelled) {
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &onProgressOrCancel);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&x.t));
  }
  return rc;
}

// One attempt on a freshly reset handle.
CURLcode attempt(const CurlApi& api, CURL* handle, Exchange& x, bool folderOnly) {
  x.t = Transfer{};
  x.t.maxBytes = x.opts.maxBytes;
  x.t.limit = x.limit;
  x.t.follow = x.opts.followRedirects;
  x.t.upload = x.req.stream.get();
  if (x.req.sent) x.t.sent = &x.req.sent;
  if (x.req.cancelled) x.t.cancelled = &x.req.cancelled;
  if (x.t.upload) x.t.upload->Seek(0);
  x.errbuf[0] = '\0';
  api.easy_reset(handle);
  CURLcode rc = setOptions(api, handle, x, folderOnly);
  return rc == CURLE_OK ? api.easy_perform(handle) : rc;
}

// After an attempt with the trust folder alone: whether to ask again with the bundle too. That
// is safe when nothing reached a server (verification comes before the request) or when the
// request is a GET that was redirected to a host the folder can't verify.
bool askAgainWithBundle(CURLcode rc, const Transfer& t, const std::string& method) {
  bool unverified = rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE;
  bool repeatable = t.responses == 0 || method == "GET";
  return unverified && repeatable && t.uploadError.empty();
}

// A service may answer before the whole body is sent (a refusal, or an early acceptance) and
// hang up; sending then fails, but the answer is what the caller must see: the one libcurl read,
// or, when it gave up first, the one left in the socket. Only a whole answer of announced
// length, sent as is, counts.
bool wholeAnswer(const Transfer& t) { return t.finalHeaders && !t.encoded && t.bodyLength == t.body.size(); }

std::optional<Transfer> answerLeftIn(std::string_view raw) {
  Transfer t;
  while (!t.finalHeaders) {  // interim answers (100 Continue) come first
    const std::size_t end = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.") || end == std::string_view::npos) return std::nullopt;
    for (std::size_t at = 0; at < end + 4;) {
      std::string line(raw.substr(at, raw.find('\n', at) + 1 - at));
      onHeader(line.data(), 1, line.size(), &t);
      at += line.size();
    }
    raw.remove_prefix(end + 4);
  }
  if (!t.bodyLength || raw.size() < *t.bodyLength) return std::nullopt;
  t.body = raw.substr(0, *t.bodyLength);
  return t;
}

void answeredWhileSending(CURLcode& rc, Transfer& t) {
  if (rc != CURLE_SEND_ERROR && rc != CURLE_RECV_ERROR) return;
  if (t.responses == 0)
    if (std::optional<Transfer> left = answerLeftIn(t.unread)) t = std::move(*left);
  if (wholeAnswer(t)) rc = CURLE_OK;
}

// What the caller learns of the finished transfer (the status aside).
HttpResult outcomeOf(const CurlApi& api, CURLcode rc, Exchange& x) {
  using Outcome = HttpResult::Outcome;
  if (!x.t.uploadError.empty()) return failure(Outcome::RequestFailed, x.t.uploadError);
  answeredWhileSending(rc, x.t);
  const Transfer& t = x.t;
  if (rc == CURLE_WRITE_ERROR && t.truncated) rc = CURLE_OK;  // onBody stopped at maxBytes
  if (rc == CURLE_WRITE_ERROR && t.tooLarge)
    return failure(Outcome::ReadFailed, fmt::format("reply too large (more than {} bytes)", t.limit));
  if (rc == CURLE_WRITE_ERROR && t.outOfMemory)
    return failure(Outcome::ReadFailed, "out of memory while reading the reply");
  // Only a redirect can lead to a scheme outside the allowed ones.
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && t.responses > 0)
    return failure(Outcome::RequestFailed, x.https && x.opts.httpsOnlyRedirects
                                               ? "refused to follow a redirect away from https"
                                               : "refused to follow a redirect to an unsupported protocol");
  if (rc != CURLE_OK) {
    std::string cause = describe(api, rc, x.errbuf, x.req.url, x.sentURL);
    if (rc == CURLE_URL_MALFORMAT && t.responses == 0)
      return failure(Outcome::BadURL, "parse " + output::Quote(WithoutUserinfo(x.req.url)) + ": " + cause);
    return failure(t.finalHeaders ? Outcome::ReadFailed : Outcome::RequestFailed, cause);
  }
  HttpResult r;
  r.status = t.status;
  r.body = std::move(x.t.body);
  r.truncated = t.truncated;
  r.retryAfter = t.retryAfter;
  return r;
}

}  // namespace

TrustPlan PlanTrust(const Context& ctx, const TrustRoots& system, bool openssl, bool https, bool folderFailed) {
  TrustPlan plan;
  plan.roots = system;
  if (std::string file = ctx.Env("SSL_CERT_FILE"); !file.empty()) plan.roots.file = file;
  // A ':' list, as OpenSSL reads it; empty entries are dropped.
  const std::string list = ctx.Env("SSL_CERT_DIR");
  std::string dirs;
  for (std::string_view rest = list; !rest.empty();) {
    const std::string_view dir = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(rest.size(), dir.size() + 1));
    if (!dir.empty()) dirs += (dirs.empty() ? "" : ":") + std::string(dir);
  }
  if (!dirs.empty()) plan.roots.dir = dirs;
  plan.folderFirst = openssl && https && !folderFailed && !plan.roots.dir.empty() && plan.roots.file == system.file;
  return plan;
}

int Connection::closeSocket(void* self, int fd) {
  auto* c = static_cast<Connection*>(self);
  constexpr std::size_t kMost = 1 << 20;  // an early answer is an envelope, not a download
  char buf[16384];
  while (c->unread_ && c->unread_->size() < kMost) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    try {
      c->unread_->append(buf, static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  return ::close(fd);
}

Connection::~Connection() {
  if (!handle_) return;
  if (const CurlApi* api = Curl(nullptr)) api->easy_cleanup(static_cast<CURL*>(handle_));
}

HttpResult Fetch(const Context& ctx, const HttpRequest& req, const FetchOptions& opts, Connection* conn) {
  ParsedURL url;
  if (auto refused = refusal(req, &url)) return *refused;
  std::string loadError;
  const CurlApi* api = Curl(&loadError);
  if (!api) return localFailure(loadError);
  Connection own;
  Connection& c = conn ? *conn : own;
  if (!c.handle_) c.handle_ = api->easy_init();
  CURL* handle = static_cast<CURL*>(c.handle_);
  if (!handle) return failure(HttpResult::Outcome::RequestFailed, "cannot start a transfer");

  Exchange x(req, opts, url, c);
  x.limit = replyLimit(ctx);
  if (!isLoopback(url.host)) x.proxy = proxyFor(ctx, x.https);
  x.noProxy = envFirst(ctx, {"no_proxy", "NO_PROXY"});
  const CurlBuild build = curlBuild(*api);
  x.trust = PlanTrust(ctx, opts.systemRoots.value_or(build.roots), build.openssl, x.https, c.folderFailed_);
  if (x.https)
    if (std::string bad = unusableTrustFile(x.trust.roots.file); !bad.empty()) return localFailure(bad);
  x.headers = headerList(*api, req);

  c.unread_ = req.stream ? &x.t.unread : nullptr;
  CURLcode rc = attempt(*api, handle, x, x.trust.folderFirst);
  if (x.trust.folderFirst && askAgainWithBundle(rc, x.t, req.method)) {
    c.folderFailed_ = true;
    rc = attempt(*api, handle, x, false);
  }
  c.unread_ = nullptr;
  HttpResult r = outcomeOf(*api, rc, x);
  if (long code = 0; api->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code != 0) r.status = code;
  // Drop every pointer into this call's locals before the handle outlives them.
  api->easy_reset(handle);
  api->slist_free_all(x.headers);
  return r;
}

}  // namespace vidrune::client
