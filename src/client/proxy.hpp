#pragma once
// Which proxy an exchange goes through, from the run's environment and in curl's reading of it:
// the scheme's variable, lower case before upper case, then all_proxy / ALL_PROXY.
#include <string>

#include "platform/context.hpp"

namespace vidrune::client {

struct Proxies {
  std::string proxy;    // "": none, and libcurl then reads no variable of its own
  std::string noProxy;  // hosts never sent through one (no_proxy / NO_PROXY)
};

// The proxies for a request to `host`; a loopback host (decided on the name alone) has none.
Proxies ProxiesFor(const Context& ctx, const std::string& host, bool https);

}  // namespace vidrune::client
