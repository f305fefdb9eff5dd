#pragma once
// A clean run environment for client tests: the real one (proxies, trust stores) must not
// leak into requests to the fake service.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/client.hpp"
#include "client/transport.hpp"
#include "platform/context.hpp"
#include "support/harness.hpp"

namespace vidrune::client {

using vidrune::testing::ErrorOf;

class CleanEnv : public ::testing::Test {
 protected:
  void SetEnv(const std::string& name, const std::string& value) { ctx.env[name] = value; }
  // A client / an exchange in this test's context.
  Client New(const std::string& baseURL, const std::string& apiKey) const { return client::New(ctx, baseURL, apiKey); }
  HttpResult Fetch(const HttpRequest& req, const FetchOptions& opts = {}) const { return client::Fetch(ctx, req, opts); }

  Context ctx;  // starts with an empty environment
};

}  // namespace vidrune::client
