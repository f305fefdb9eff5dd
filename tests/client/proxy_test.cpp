/*
 * Feeds environment maps to ProxiesFor and checks the proxy and the no-proxy list it returns for a
 * host over http or https. Each case gets a fresh Context, so no variable carries over.
 */
#include "client/proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vidrune::client {
namespace {

// The http cases are also sent through real proxies in transport_test.cpp.
TEST(ProxiesFor, CurlsOrderAndLoopbackByName) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string host;
    bool https;
    std::string proxy, noProxy;
  };
  const Case cases[] = {
      {{{"https_proxy", "a"}, {"HTTPS_PROXY", "b"}, {"http_proxy", "c"}}, "example.com", true, "a", ""},
      {{{"HTTPS_PROXY", "b"}, {"http_proxy", "c"}}, "example.com", true, "b", ""},
      {{{"http_proxy", "c"}, {"all_proxy", "d"}}, "example.com", true, "d", ""},
      {{{"https_proxy", "a"}}, "example.com", false, "", ""},
      {{{"all_proxy", "d"}}, "128.0.0.1", false, "d", ""},
      {{{"all_proxy", "d"}, {"no_proxy", "x"}, {"NO_PROXY", "y"}}, "localhost", false, "", "x"},
      {{{"all_proxy", "d"}, {"NO_PROXY", "y"}}, "127.0.0.2", true, "", "y"},
      {{{"all_proxy", "d"}}, "::1", true, "", ""},
  };
  for (const Case& c : cases) {
    Context ctx;
    ctx.env = c.env;
    Proxies p = ProxiesFor(ctx, c.host, c.https);
    EXPECT_EQ(p.proxy, c.proxy) << c.host << (c.https ? " https" : " http");
    EXPECT_EQ(p.noProxy, c.noProxy) << c.host;
  }
}

}  // namespace
}  // namespace vidrune::client
