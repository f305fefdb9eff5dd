#include "client/transport.hpp"

#include <gtest/gtest.h>

#include "client/curl_loader.hpp"
#include "client_env.hpp"
#include "support/fake_service.hpp"

namespace vidrune::client {
namespace {

using vidrune::testing::FakeService;
using vidrune::testing::Reply;

class FetchTest : public CleanEnv {
 protected:
  FakeService svc;
};

TEST_F(FetchTest, ReadLimitCutsTheBodyWithoutAnError) {
  Reply r;
  r.body = std::string(64, 'v') + std::string(100000, 'x');
  r.contentType = "text/plain";
  svc.On("GET", "/cli/version", r);
  FetchOptions opts;
  opts.maxBytes = 64;
  opts.timeout = std::chrono::seconds(2);
  HttpResult res = Fetch({"GET", svc.URL() + "/cli/version", {}, ""}, opts);
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, std::string(64, 'v'));
  EXPECT_TRUE(res.truncated);
  EXPECT_TRUE(svc.Last().headers.count("authorization") == 0);
}

TEST_F(FetchTest, ReportsStatusAndWholeBodyOfAnyReply) {
  Reply r;
  r.status = 404;
  r.body = "not here";
  r.contentType = "text/plain";
  svc.On("GET", "/x", r);
  HttpResult res = Fetch({"GET", svc.URL() + "/x", {}, ""});
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "not here");
  EXPECT_FALSE(res.truncated);
}

TEST_F(FetchTest, ProxyFromTheRunEnvironmentIsUsedButNotForLoopback) {
  // The "proxy" is a second fake service: a request sent through it arrives there with the
  // full URL as its target.
  FakeService proxy;
  proxy.On("GET", "http://example.invalid/p", Reply::Envelope("1"));
  SetEnv("HTTP_PROXY", proxy.URL());
  HttpResult res = Fetch({"GET", "http://example.invalid/p", {}, ""});
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(proxy.Last().path, "http://example.invalid/p");

  svc.On("GET", "/direct", Reply::Envelope("2"));
  res = Fetch({"GET", svc.URL() + "/direct", {}, ""});
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST(CurlLoader, MissingLibraryIsReported) {
  std::string err;
  EXPECT_FALSE(LoadCurlFrom("libvidrune-no-such-curl.so.9", &err));
  EXPECT_EQ(err.rfind("cannot load libcurl: ", 0), 0u) << err;
  EXPECT_NE(err.find("libvidrune-no-such-curl.so.9"), std::string::npos) << err;
}

}  // namespace
}  // namespace vidrune::client
