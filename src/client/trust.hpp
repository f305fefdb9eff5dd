#pragma once
// How one exchange verifies the service's certificate. OpenSSL reads every certificate of a
// bundle before the handshake (about 30 ms here, half of an HTTPS request), but looks a hashed
// folder up only for the certificates a chain needs. So the folder is tried alone first, and the
// bundle too only when that fails to verify, which happens before anything is sent.
#include <string>
#include <string_view>

#include "client/curl_loader.hpp"
#include "client/transport.hpp"
#include "platform/context.hpp"

namespace vidrune::client {

struct TrustPlan {
  TrustRoots roots;          // the system's, with SSL_CERT_FILE and SSL_CERT_DIR (a ':' list) in their place
  bool folderFirst = false;  // an attempt with roots.dir alone comes first
};
// The folder goes first only over https with OpenSSL, when there is a folder, when the bundle is
// the system's (another one named by SSL_CERT_FILE is always read) and when the folder alone
// has not already failed on this connection.
TrustPlan PlanTrust(const Context& ctx, const TrustRoots& system, bool openssl, bool https, bool folderFailed);

// What libcurl was built with: the trust roots it uses by default, and whether OpenSSL does its TLS.
struct CurlBuild {
  TrustRoots roots;
  bool openssl = false;
};
CurlBuild BuiltWith(const CurlApi& api);

// Why the bundle can't be given to the TLS library ("" when it can): a FIFO or a device would
// hang or flood it.
std::string UnusableTrustFile(const std::string& file);

// After an attempt with the trust folder alone: whether to ask again with the bundle too. That
// is safe when nothing reached a server (verification comes before the request) or when the
// request is a GET that was redirected to a host the folder can't verify. `answered`: a status
// line arrived; `uploadFailed`: the body could not be read to the end.
bool AskAgainWithBundle(CURLcode rc, bool answered, bool uploadFailed, std::string_view method);

}  // namespace vidrune::client
