#include "client/proxy.hpp"

#include <arpa/inet.h>

#include <initializer_list>

namespace vidrune::client {

namespace {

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

}  // namespace

Proxies ProxiesFor(const Context& ctx, const std::string& host, bool https) {
  Proxies p;
  if (!isLoopback(host)) p.proxy = proxyFor(ctx, https);
  p.noProxy = envFirst(ctx, {"no_proxy", "NO_PROXY"});
  return p;
}

}  // namespace vidrune::client
