#include "client/transport.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "client/curl_loader.hpp"
#include "client/headers.hpp"
#include "client/proxy.hpp"
#include "client/trust.hpp"
#include "client/url_check.hpp"
#include "output/output.hpp"
#include "output/padding.hpp"
#include "platform/context.hpp"
#include "platform/text.hpp"

namespace vidrune::client {

namespace {

struct Transfer {
  std::string body;
  std::size_t maxBytes = 0;
  bool truncated = false;
  std::size_t limit = 0;  // a body larger than this fails the exchange
  bool tooLarge = false;
  bool outOfMemory = false;
  bool follow = true;
  ResponseHead head;
  BodyStream* upload = nullptr;
  // Told how much of `upload` went out.
  const std::function<void(uint64_t, uint64_t)>* sent = nullptr;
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

// Room for a large body up front spares copying it over and over while it grows.
void makeRoom(Transfer& t, std::size_t n) {
  std::size_t cap = t.maxBytes ? std::min(t.maxBytes, t.limit) : t.limit;
  if (n > cap || n <= t.body.capacity()) return;
  try {
    // The padding lets the JSON printer parse the reply's data where it lies.
    t.body.reserve(n + output::kPayloadPadding);
  } catch (const std::bad_alloc&) {
  }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * count;
  if (std::optional<std::size_t> announced = ReadHeaderLine({data, len}, t->follow, &t->head)) makeRoom(*t, *announced);
  return len;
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
  if (auto bad = CheckURL(req.url, url))
    return failure(bad->malformed ? Outcome::BadURL : Outcome::RequestFailed, bad->message);
  for (const auto& [name, value] : req.headers)
    if (!ValidHeaderValue(value))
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
      : req(r), opts(o), conn(c), sentURL(SentURL(url)), https(url.scheme == "https") {}
  const HttpRequest& req;
  const FetchOptions& opts;
  Connection& conn;
  std::string sentURL;
  bool https;
  std::size_t limit = 0;
  Proxies proxies;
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
  set(CURLOPT_PROXY, x.proxies.proxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!x.proxies.noProxy.empty()) set(CURLOPT_NOPROXY, x.proxies.noProxy.c_str());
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
  if (x.t.upload) x.t.upload->Seek(0);
  x.errbuf[0] = '\0';
  api.easy_reset(handle);
  CURLcode rc = setOptions(api, handle, x, folderOnly);
  return rc == CURLE_OK ? api.easy_perform(handle) : rc;
}

// A service may answer before the whole body is sent (a refusal, or an early acceptance) and
// hang up; sending then fails, but the answer is what the caller must see: the one libcurl read,
// or, when it gave up first, the one left in the socket. Only a whole answer of announced
// length, sent as is, counts.
bool wholeAnswer(const Transfer& t) {
  return t.head.finalHeaders && !t.head.encoded && t.head.bodyLength == t.body.size();
}

std::optional<Transfer> answerLeftIn(std::string_view raw) {
  Transfer t;
  while (!t.head.finalHeaders) {  // interim answers (100 Continue) come first
    const std::size_t end = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.") || end == std::string_view::npos) return std::nullopt;
    for (std::size_t at = 0; at < end + 4;) {
      std::string_view line = raw.substr(at, raw.find('\n', at) + 1 - at);
      ReadHeaderLine(line, true, &t.head);
      at += line.size();
    }
    raw.remove_prefix(end + 4);
  }
  if (!t.head.bodyLength || raw.size() < *t.head.bodyLength) return std::nullopt;
  t.body = raw.substr(0, *t.head.bodyLength);
  return t;
}

void answeredWhileSending(CURLcode& rc, Transfer& t) {
  if (rc != CURLE_SEND_ERROR && rc != CURLE_RECV_ERROR) return;
  if (t.head.responses == 0)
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
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && t.head.responses > 0)
    return failure(Outcome::RequestFailed, x.https && x.opts.httpsOnlyRedirects
                                               ? "refused to follow a redirect away from https"
                                               : "refused to follow a redirect to an unsupported protocol");
  if (rc != CURLE_OK) {
    std::string cause = describe(api, rc, x.errbuf, x.req.url, x.sentURL);
    if (rc == CURLE_URL_MALFORMAT && t.head.responses == 0)
      return failure(Outcome::BadURL, MalformedURL(x.req.url, cause));
    return failure(t.head.finalHeaders ? Outcome::ReadFailed : Outcome::RequestFailed, cause);
  }
  HttpResult r;
  r.status = t.head.status;
  r.body = std::move(x.t.body);
  r.truncated = t.truncated;
  r.retryAfter = t.head.retryAfter;
  return r;
}

}  // namespace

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
  x.proxies = ProxiesFor(ctx, url.host, x.https);
  const CurlBuild build = BuiltWith(*api);
  x.trust = PlanTrust(ctx, opts.systemRoots.value_or(build.roots), build.openssl, x.https, c.folderFailed_);
  if (x.https)
    if (std::string bad = UnusableTrustFile(x.trust.roots.file); !bad.empty()) return localFailure(bad);
  x.headers = headerList(*api, req);

  c.unread_ = req.stream ? &x.t.unread : nullptr;
  CURLcode rc = attempt(*api, handle, x, x.trust.folderFirst);
  if (x.trust.folderFirst && AskAgainWithBundle(rc, x.t.head.responses > 0, !x.t.uploadError.empty(), req.method)) {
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
