/*
 * Builds requests to an HTTP API, sends them and turns each reply into a decoded envelope or a
 * typed error. Get and PostJSON differ in how they fill the request; both end in do_, which adds
 * the key and the provenance headers, sends through Fetch with the client's connection and sorts
 * the outcome. A reply whose envelope has a nonzero Code is thrown as an APIError, so a returned
 * APIResponse has Code 0. The client keeps a pointer to the Context, which must therefore outlive
 * it.
 */
#include "client/client.hpp"

#include <fmt/format.h>

#include <string_view>

#include "client/transport.hpp"
#include "client/url_check.hpp"
#include "platform/context.hpp"
#include "platform/text.hpp"

namespace vidrune::client {

namespace {

// Sets a header, replacing every earlier value of the same name.
void setHeader(HttpRequest& req, const std::string& name, const std::string& value) {
  // Header names are compared without regard to case, as HTTP treats them.
  std::erase_if(req.headers, [&](const auto& h) { return text::AsciiEqualFold(h.first, name); });
  req.headers.emplace_back(name, value);
}

// application/x-www-form-urlencoded escaping of one key or value.
std::string formEscape(std::string_view s) {
  // Works on bytes, so a multi-byte UTF-8 character gets one escape per byte: "a b/é" becomes
  // "a+b%2F%C3%A9". The unsigned loop variable keeps the index into hex from going negative.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

// Trailing slashes are cut because paths are appended as they stand; a path has to bring its own
// leading slash.
Client::Client(const Context& ctx, std::string baseURL, std::string apiKey)
    : BaseURL(std::move(baseURL)), APIKey(std::move(apiKey)), ctx_(&ctx), conn_(std::make_shared<Connection>()) {
  while (!BaseURL.empty() && BaseURL.back() == '/') BaseURL.pop_back();
}

Client New(const Context& ctx, const std::string& baseURL, const std::string& apiKey) {
  return Client(ctx, baseURL, apiKey);
}

// Parameters with an empty value are left out: a="" and b="x y" give "?b=x+y". The path isn't
// escaped.
std::string Client::buildURL(const std::string& path, const Params& params) const {
  std::string url = BaseURL + path;
  if (params.empty()) return url;
  // std::map keeps the keys in ascending byte order already.
  std::string query;
  for (const auto& [key, value] : params) {
    if (value.empty()) continue;
    if (!query.empty()) query += '&';
    query += formEscape(key);
    query += '=';
    query += formEscape(value);
  }
  return url + "?" + query;
}

namespace {

// X-Vidrune-Source, X-Vidrune-Chat-Id and X-Vidrune-Message-Id from VIDRUNE_SOURCE,
// VIDRUNE_CHAT_ID and VIDRUNE_MESSAGE_ID of the run's environment (trimmed; unset when blank).
void applyProvenanceHeaders(const Context& ctx, HttpRequest& req) {
  static const std::pair<const char*, const char*> kProvenance[] = {
      {"VIDRUNE_SOURCE", "X-Vidrune-Source"},
      {"VIDRUNE_CHAT_ID", "X-Vidrune-Chat-Id"},
      {"VIDRUNE_MESSAGE_ID", "X-Vidrune-Message-Id"},
  };
  for (const auto& [var, header] : kProvenance) {
    std::string value = text::TrimSpace(ctx.Env(var));
    if (!value.empty()) setHeader(req, header, value);
  }
}

}  // namespace

APIResponse Client::Get(const std::string& path, const Params& params,
                        std::optional<std::chrono::milliseconds> timeout) const {
  // Passes no cancellation check, so the other Get falls back on the run's own token.
  return Get(path, params, RequestOptions{timeout});
}

APIResponse Client::Get(const std::string& path, const Params& params, const RequestOptions& opts) const {
  HttpRequest req;
  req.method = "GET";
  req.url = buildURL(path, params);
  req.timeout = opts.timeout;
  req.cancelled = opts.cancelled;
  // A question may be given up on with its run; a submission (POST) once sent is read to its
  // end, so a paid task is never left unrecorded.
  if (!req.cancelled && ctx_->cancel) req.cancelled = [token = ctx_->cancel] { return token->Cancelled(); };
  return do_(std::move(req));
}

// Sends the body as given, so it must already be JSON text. With no timeout of its own, the
// request gets the client's.
APIResponse Client::PostJSON(const std::string& path, const std::string& body) const {
  HttpRequest req;
  req.method = "POST";
  req.url = BaseURL + path;
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = body;
  return do_(std::move(req));
}

APIResponse Client::do_(HttpRequest req) const {
  // Given up on before it went out: nothing is asked, and nothing paid for.
  if (ctx_->cancel && ctx_->cancel->Cancelled()) throw LocalError("request failed: cancelled");
  setHeader(req, "Authorization", "Bearer " + APIKey);
  applyProvenanceHeaders(*ctx_, req);

  FetchOptions opts;
  opts.timeout = req.timeout.value_or(timeout);
  HttpResult res = Fetch(*ctx_, req, opts, conn_.get());
  // Every outcome but OK throws here, so the decoding below has a response body to work on.
  switch (res.outcome) {
    case HttpResult::Outcome::OK: break;
    case HttpResult::Outcome::BadURL: throw UsageError(res.error);
    case HttpResult::Outcome::RequestFailed:
      if (res.localCause) throw LocalError("request failed", res.error);
      throw NetworkError("request failed", res.error);
    case HttpResult::Outcome::ReadFailed: {
      NetworkError e("failed to read response", res.error);
      // The status is known although the body couldn't be read, so the error carries it.
      e.info.httpStatus = res.status;
      throw e;
    }
  }

  APIResponse env;
  try {
    env = DecodeEnvelope(res.status, std::move(res.body));
  } catch (Error& e) {
    // Adds the retry delay to an error from decoding; the bare throw then passes on the same
    // object with its type intact.
    e.info.retryAfter = res.retryAfter;
    throw;
  }
  if (env.Code == 0) return env;
  std::string message = env.Message;
  // Names the server that refused the key. A URL can carry credentials before its host, hence
  // WithoutUserinfo.
  if (res.status == 401 || res.status == 403)
    message = fmt::format("{} (base URL: {})", message, WithoutUserinfo(BaseURL));
  APIError refusal(env.Code, std::move(message), std::move(env.Data), res.status);
  refusal.info.retryAfter = res.retryAfter;
  throw refusal;
}

}  // namespace vidrune::client
