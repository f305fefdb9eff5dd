#pragma once
// One HTTP exchange through libcurl, shared by the API client, the update check and the
// self-update download. Settings come from the run's environment (the context's env): proxies
// (HTTP_PROXY, HTTPS_PROXY, NO_PROXY and their lower-case forms) and extra trust roots
// (SSL_CERT_FILE, SSL_CERT_DIR). Certificates are always verified; with OpenSSL the trust
// folder is tried alone before the bundle is read as well (client/trust.hpp).
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "client/client.hpp"

namespace vidrune::client {

// Where trust roots are kept: a bundle file and a folder of certificates named by hash.
struct TrustRoots {
  std::string file;
  std::string dir;
};

struct FetchOptions {
  std::chrono::milliseconds timeout{120'000};  // the whole exchange, body included
  std::size_t maxBytes = 0;                    // 0: read the whole body; otherwise keep at most this many bytes
  bool followRedirects = true;
  long maxRedirects = 10;
  bool httpsOnlyRedirects = true;  // an exchange begun on https never follows a redirect to http
  // The system's trust roots, used where SSL_CERT_FILE / SSL_CERT_DIR name none; unset: the
  // ones libcurl was built with.
  std::optional<TrustRoots> systemRoots;
};

struct HttpResult {
  enum class Outcome {
    OK,             // a response arrived and its body was read (up to maxBytes)
    BadURL,         // the URL can't be formed; nothing was sent; `error` is the whole message
    RequestFailed,  // no response: resolve, connect, TLS, time-out, redirects, bad scheme
    ReadFailed,     // the response arrived but its body could not be read to the end
  };
  Outcome outcome = Outcome::OK;
  std::string error;  // the cause; never contains the request URL (BadURL excepted)
  long status = 0;    // HTTP status of the final response (0 when none arrived)
  std::string body;
  bool truncated = false;  // the body was cut at maxBytes
  // RequestFailed for a cause on this machine (no usable libcurl, a trust file that is not a
  // file): asking again will not help.
  bool localCause = false;
  std::optional<std::chrono::seconds> retryAfter;  // the answer's Retry-After, when it had one

  bool ok() const { return outcome == Outcome::OK; }
};

// A libcurl handle kept between exchanges, so requests sent through it reuse their connection
// (polling asks the same service again and again). One thread at a time.
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // libcurl's way of closing this connection's sockets. It hangs up one whose send failed
  // without reading what the service had already answered; while an upload runs, what the
  // socket still holds is kept in unread_.
  static int closeSocket(void* self, int fd);

 private:
  friend HttpResult Fetch(const Context&, const HttpRequest&, const FetchOptions&, Connection*);
  void* handle_ = nullptr;     // CURL*, made on first use
  bool folderFailed_ = false;  // the trust folder alone did not verify the service: skip it
  std::string* unread_ = nullptr;
};

// Sends the request and reads the answer, through `conn` when given (else a handle of its
// own). Never throws for network problems; the outcome says what went wrong. Headers are sent
// as given (none are added but what HTTP needs).
HttpResult Fetch(const Context& ctx, const HttpRequest& req, const FetchOptions& opts = {}, Connection* conn = nullptr);

}  // namespace vidrune::client
