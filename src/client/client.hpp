#pragma once
// The program's only way to the service's HTTP API: bearer key, provenance headers, the
// response envelope and its errors. libcurl is loaded on first use, so commands that never
// talk to the network do not pay for loading it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.hpp"
#include "platform/error.hpp"

namespace vidrune::client {

struct APIResponse {
  int64_t Code = 0;
  std::string Message;
  std::string Data;  // exact bytes of the `data` member's value; empty when absent
};

// The kind of a failure the service answered, from one table of HTTP statuses and codes. An
// answer that is not the envelope: by its HTTP status (server when none says more). A refusal in
// the envelope: by its code and its reason (the balance), then its status (usage when none says
// more: the request as given was refused).
ErrorKind AnswerKind(long httpStatus);
ErrorKind RefusalKind(long httpStatus, int64_t code, std::string_view message, std::string_view data);

// A reply whose envelope code is not 0, answered with `httpStatus`. what() is Message alone; the
// kind, code, status and data are in `info`.
class APIError : public vidrune::Error {
 public:
  APIError(int64_t code, std::string message, std::string data, long httpStatus = 200)
      : vidrune::Error(RefusalKind(httpStatus, code, message, data), message),
        Code(code),
        Message(std::move(message)),
        Data(std::move(data)) {
    info.httpStatus = httpStatus;
    info.serviceCode = Code;
    info.data = Data;
  }
  int64_t Code;
  std::string Message;
  std::string Data;
};

using Params = std::map<std::string, std::string>;                    // query parameters
using Fields = std::map<std::string, std::string>;                    // single-value form fields
using MultiFields = std::map<std::string, std::vector<std::string>>;  // repeated form fields
using Files = std::map<std::string, std::vector<std::string>>;        // field -> local paths

// A request body produced while it is sent (an upload read from its files), of a size known
// before the request starts. Read and Seek are called from inside libcurl: they never throw.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual uint64_t Size() const = 0;
  // Moves to `offset` (a redirect or a retried connection sends the body again).
  virtual bool Seek(uint64_t offset) = 0;
  // Copies up to n bytes into buf. Returns the count (0 at the end), or -1 with *error set.
  virtual long long Read(char* buf, std::size_t n, std::string* error) = 0;
};

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::shared_ptr<BodyStream> stream = nullptr;                     // sent instead of `body` when set
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;  // this exchange's; unset: the client's
  // Told the bytes of `stream` sent so far and its size, from inside the transfer; never throws.
  std::function<void(uint64_t sent, uint64_t total)> sent = nullptr;
  // Asked from inside the transfer (at least about once a second): true abandons the exchange,
  // which then fails like a dropped connection. Never throws.
  std::function<bool()> cancelled = nullptr;
};

// What a request may bring besides its path and parameters.
struct RequestOptions {
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;  // this exchange's; unset: the client's
  std::function<bool()> cancelled = nullptr;                        // HttpRequest::cancelled
};

class Connection;

class Client {
 public:
  // The context gives the environment (proxies, trust roots, provenance); it must outlive the
  // client. A trailing "/" of the base URL is removed.
  Client(const Context& ctx, std::string baseURL, std::string apiKey);

  // `timeout` bounds this one exchange in place of the client's (a wait's time left).
  APIResponse Get(const std::string& path, const Params& params = {},
                  std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
  APIResponse Get(const std::string& path, const Params& params, const RequestOptions& opts) const;
  APIResponse PostJSON(const std::string& path, const std::string& body) const;
  APIResponse PostMultipartMulti(const std::string& path, const Fields& fields, const MultiFields& multiFields,
                                 const Files& files) const;

  std::string buildURL(const std::string& path, const Params& params) const;
  // Signs, adds provenance headers, sends and decodes the envelope. Throws Error / APIError.
  APIResponse do_(HttpRequest req) const;

  std::string BaseURL;
  std::string APIKey;
  std::chrono::milliseconds timeout{120'000};  // the whole exchange
  // Makes the multipart boundary of an upload; empty: a fresh random one each time.
  std::function<std::string()> boundary;
  // Follows each upload of local files (HttpRequest::sent); empty: nobody is watching.
  std::function<void(uint64_t sent, uint64_t total)> uploadProgress;

 private:
  const Context* ctx_;
  std::shared_ptr<Connection> conn_;  // kept alive between requests; copies share it
};

Client New(const Context& ctx, const std::string& baseURL, const std::string& apiKey);

// An HTML reply body on one line for a program reading the error: its title and size; ""
// for a body that is not an HTML page.
std::string PageSummary(std::string_view body);

// Decodes a reply body as an envelope; throws Error("invalid response (status %d): %s").
// Data is cut out of the body in place, so a large reply is held once, not twice.
APIResponse DecodeEnvelope(long status, std::string body);

// A multipart/form-data body whose files are read from disk while it is sent. Every file is
// opened and sized when the body is made, so a missing or unreadable file fails before anything
// goes out. Throws Error.
struct MultipartBody {
  std::shared_ptr<BodyStream> stream;
  std::string contentType;
};
// Files are checked before anything is sent: regular files (or a directory, whose read fails)
// of at most maxBytes each.
MultipartBody MultipartStream(const Fields& fields, const MultiFields& multiFields, const Files& files,
                              const std::string& boundary = "", uint64_t maxBytes = UINT64_MAX);

// The same body read whole into memory. Returns {body, contentType}. Throws Error.
std::pair<std::string, std::string> MultipartFormMulti(const Fields& fields, const MultiFields& multiFields,
                                                       const Files& files, const std::string& boundary = "");

// The Content-Type a file is uploaded with (by its extension; application/octet-stream when
// unknown).
std::string FileMediaType(const std::string& path);

// True when the link contains one of the two social-site domains (plain, case-sensitive).
bool IsSocialURL(const std::string& link);

}  // namespace vidrune::client
