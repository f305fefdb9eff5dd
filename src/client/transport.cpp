#include "client/transport.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "client/curl_loader.hpp"
#include "client/early_answer.hpp"
#include "client/headers.hpp"
#include "client/proxy.hpp"
#include "client/transfer.hpp"
#include "client/trust.hpp"
#include "client/url_check.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"

namespace vidrune::client {

namespace {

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

// What the caller learns of the finished transfer (the status aside).
HttpResult outcomeOf(const CurlApi& api, CURLcode rc, Exchange& x) {
  using Outcome = HttpResult::Outcome;
  if (!x.t.uploadError.empty()) return failure(Outcome::RequestFailed, x.t.uploadError);
  if ((rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR) && TakeEarlyAnswer(x.t)) rc = CURLE_OK;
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

// Settles what the exchange is told besides the request: the reply limit, the proxies, the
// trust roots and the header list. Returns why it cannot go ahead, if it cannot.
std::string prepare(const Context& ctx, const CurlApi& api, const ParsedURL& url, bool folderFailed, Exchange& x) {
  x.limit = ReplyLimit(ctx);
  x.proxies = ProxiesFor(ctx, url.host, x.https);
  const CurlBuild build = BuiltWith(api);
  x.trust = PlanTrust(ctx, x.opts.systemRoots.value_or(build.roots), build.openssl, x.https, folderFailed);
  if (x.https)
    if (std::string bad = UnusableTrustFile(x.trust.roots.file); !bad.empty()) return bad;
  x.headers = HeaderList(api, x.req);
  return "";
}

// The trust folder alone first when the plan says so, then with the bundle too when that did
// not verify the service (remembered for the connection's next exchanges).
CURLcode perform(const CurlApi& api, CURL* handle, Exchange& x, bool* folderFailed) {
  const CURLcode rc = Attempt(api, handle, x, x.trust.folderFirst);
  if (!x.trust.folderFirst) return rc;
  if (!AskAgainWithBundle(rc, x.t.head.responses > 0, !x.t.uploadError.empty(), x.req.method)) return rc;
  *folderFailed = true;
  return Attempt(api, handle, x, false);
}

// The result, with the status libcurl saw last. Every pointer into this call's locals is
// dropped before the handle outlives them.
HttpResult finish(const CurlApi& api, CURL* handle, CURLcode rc, Exchange& x) {
  HttpResult r = outcomeOf(api, rc, x);
  if (long code = 0; api.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code != 0) r.status = code;
  api.easy_reset(handle);
  api.slist_free_all(x.headers);
  return r;
}

}  // namespace

int Connection::closeSocket(void* self, int fd) {
  auto* c = static_cast<Connection*>(self);
  if (c->unread_) KeepUnread(fd, c->unread_);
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
  if (std::string bad = prepare(ctx, *api, url, c.folderFailed_, x); !bad.empty()) return localFailure(bad);
  c.unread_ = req.stream ? &x.t.unread : nullptr;  // where an answer left in the socket is kept
  const CURLcode rc = perform(*api, handle, x, &c.folderFailed_);
  c.unread_ = nullptr;
  return finish(*api, handle, rc, x);
}

}  // namespace vidrune::client
