#include "client/client.hpp"

#include <fmt/format.h>

#include <string_view>

#include "client/transport.hpp"
#include "platform/context.hpp"

namespace vidrune::client {

namespace {

// Length of the white-space character at s[i] (ASCII or a Unicode space in UTF-8), or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
  auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  switch (static_cast<unsigned char>(s[i])) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return 1;
    case 0xC2:
      return is("\xC2\x85") || is("\xC2\xA0") ? 2 : 0;
    case 0xE1:
      return is("\xE1\x9A\x80") ? 3 : 0;
    case 0xE2:
      if (i + 2 < s.size() && s[i + 1] == '\x80') {
        unsigned char c = static_cast<unsigned char>(s[i + 2]);
        if (c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF) return c >= 0x80 ? 3 : 0;
      }
      return is("\xE2\x81\x9F") ? 3 : 0;
    case 0xE3:
      return is("\xE3\x80\x80") ? 3 : 0;
    default:
      return 0;
  }
}

// Removes leading and trailing white space, Unicode spaces included.
std::string trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t n = spaceAt(s, begin);
    if (!n) break;
    begin += n;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    std::size_t n = spaceAt(s, i);
    if (n) {
      i += n;
    } else {
      end = ++i;
    }
  }
  return std::string(s.substr(begin, end - begin));
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Sets a header, replacing every earlier value of the same name.
void setHeader(HttpRequest& req, const std::string& name, const std::string& value) {
  std::erase_if(req.headers, [&](const auto& h) { return sameName(h.first, name); });
  req.headers.emplace_back(name, value);
}

// application/x-www-form-urlencoded escaping of one key or value.
std::string formEscape(std::string_view s) {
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

Client::Client(std::string baseURL, std::string apiKey) : BaseURL(std::move(baseURL)), APIKey(std::move(apiKey)) {
  while (!BaseURL.empty() && BaseURL.back() == '/') BaseURL.pop_back();
}

Client New(const std::string& baseURL, const std::string& apiKey) { return Client(baseURL, apiKey); }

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

void applyProvenanceHeaders(HttpRequest& req) {
  static const std::pair<const char*, const char*> kProvenance[] = {
      {"VIDRUNE_SOURCE", "X-Vidrune-Source"},
      {"VIDRUNE_CHAT_ID", "X-Vidrune-Chat-Id"},
      {"VIDRUNE_MESSAGE_ID", "X-Vidrune-Message-Id"},
  };
  for (const auto& [var, header] : kProvenance) {
    std::string value = trimSpace(Ctx().Env(var));
    if (!value.empty()) setHeader(req, header, value);
  }
}

APIResponse Client::Get(const std::string& path, const Params& params) const {
  HttpRequest req;
  req.method = "GET";
  req.url = buildURL(path, params);
  return do_(std::move(req));
}

APIResponse Client::PostJSON(const std::string& path, const std::string& body) const {
  HttpRequest req;
  req.method = "POST";
  req.url = BaseURL + path;
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = body;
  return do_(std::move(req));
}

APIResponse Client::do_(HttpRequest req) const {
  setHeader(req, "Authorization", "Bearer " + APIKey);
  applyProvenanceHeaders(req);

  FetchOptions opts;
  opts.timeout = std::chrono::seconds(timeoutSeconds);
  HttpResult res = Fetch(req, opts);
  switch (res.outcome) {
    case HttpResult::Outcome::OK:
      break;
    case HttpResult::Outcome::BadURL:
      throw Error(res.error);
    case HttpResult::Outcome::RequestFailed:
      throw Error::Wrap("request failed", res.error);
    case HttpResult::Outcome::ReadFailed:
      throw Error::Wrap("failed to read response", res.error);
  }

  APIResponse env = DecodeEnvelope(res.status, res.body);
  if (env.Code == 0) return env;
  std::string message = env.Message;
  if (res.status == 401 || res.status == 403) message = fmt::format("{} (base URL: {})", message, WithoutUserinfo(BaseURL));
  throw APIError(env.Code, std::move(message), std::move(env.Data));
}

}  // namespace vidrune::client
