/*
 * Refuses an installer URL that uses plain http, unless its host is this machine.
 * checkInstallerURL gets the scheme from urlScheme and, for http, has httpHost extract the host
 * and isLoopbackHost judge it. A host that can't be determined comes back empty, which doesn't
 * count as loopback, so doubt ends in a LocalError.
 */
#include "cmd/installer_url.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd {
namespace {

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  unsigned char addr[16];
  if (::inet_pton(AF_INET, host.c_str(), addr) == 1) return addr[0] == 127;
  if (::inet_pton(AF_INET6, host.c_str(), addr) == 1) {
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(addr, kLoopback6, 16) == 0;
  }
  return false;
}

// The lower-case host of an http URL, or "" when it has none that is certain.
std::string httpHost(const std::string& url) {
  // Called only after urlScheme has returned "http", so a colon is present.
  auto colon = url.find(':');
  std::string_view rest = std::string_view(url).substr(colon + 1);
  if (!rest.starts_with("//")) return "";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto at = authority.find('@');
  if (at != std::string_view::npos) {
    if (authority.find('@', at + 1) != std::string_view::npos) return "";  // ambiguous
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // Brackets are handled before the port, because an IPv6 address has colons of its own:
  // [::1]:8080 yields ::1.
  if (host.starts_with("[")) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return "";
    host = host.substr(1, close - 1);
  } else if (auto port = host.rfind(':'); port != std::string_view::npos) {
    host = host.substr(0, port);
  }
  return text::AsciiLower(host);
}

}  // namespace

std::string urlScheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return "";
  return text::AsciiLower(std::string_view(url).substr(0, colon));
}

void checkInstallerURL(const std::string& url) {
  const std::string scheme = urlScheme(url);
  if (scheme != "http") return;  // https is verified; other schemes are refused by the download
  if (isLoopbackHost(httpHost(url))) return;
  throw LocalError(
      fmt::format("refusing to download the installer over plain http from {}: use an https URL (http is allowed only "
                  "for localhost, 127.0.0.0/8 and ::1)",
                  url));
}

}  // namespace vidrune::cmd
