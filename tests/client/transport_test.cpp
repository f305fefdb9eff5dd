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

// The system's trust roots are tried folder first (OpenSSL looks a hashed folder up for the
// certificates a chain needs, but parses every one of a bundle), then with the bundle too.
TEST_F(FetchTest, SystemTrustRootsAreReadFolderFirstThenWithTheBundle) {
  FakeService tls(FakeService::Scheme::Https);
  FakeService stranger(FakeService::Scheme::Https);  // its certificate is not the service's
  tls.Offer("GET", "/p", Reply::Envelope("1"));
  struct Case {
    const char* what;
    TrustRoots system;
    std::string certFileEnv;
    bool ok;
  };
  const Case cases[] = {
      {"the folder alone verifies: the bundle is never read", {"/nonexistent/bundle.pem", tls.CertDir()}, "", true},
      {"the folder lacks the root: the bundle has it", {tls.CertFile(), stranger.CertDir()}, "", true},
      {"neither has it", {stranger.CertFile(), stranger.CertDir()}, "", false},
      {"a bundle named by SSL_CERT_FILE is always read", {tls.CertFile(), tls.CertDir()}, "/nonexistent/b.pem", false},
  };
  for (const Case& c : cases) {
    tls.Clear();
    SetEnv("SSL_CERT_FILE", c.certFileEnv);
    FetchOptions opts;
    opts.systemRoots = c.system;
    HttpResult res = Fetch({"GET", tls.URL() + "/p", {}, ""}, opts);
    EXPECT_EQ(res.ok(), c.ok) << c.what << ": " << res.error;
    EXPECT_EQ(tls.Requests().size(), c.ok ? 1u : 0u) << c.what;  // a failed handshake sends nothing
  }

  // A GET redirected to a host that only the bundle vouches for is asked again with the bundle.
  FakeService other(FakeService::Scheme::Https);
  tls.Clear();
  tls.On("GET", "/moved", Reply::Redirect(302, other.URL() + "/here"));
  other.On("GET", "/here", Reply::Envelope("2"));
  SetEnv("SSL_CERT_FILE", "");
  FetchOptions redirected;
  redirected.systemRoots = TrustRoots{other.CertFile(), tls.CertDir()};
  HttpResult moved = Fetch({"GET", tls.URL() + "/moved", {}, ""}, redirected);
  ASSERT_TRUE(moved.ok()) << moved.error;
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(tls.Requests().size(), 2u);   // the first attempt reached it before the redirect
  EXPECT_EQ(other.Requests().size(), 1u);  // and failed to verify the second host

  // When nothing verifies, the error is the bundle's, as it was before the folder was tried.
  FetchOptions folderFirst;
  folderFirst.systemRoots = TrustRoots{stranger.CertFile(), stranger.CertDir()};
  FetchOptions bundleOnly;
  bundleOnly.systemRoots = TrustRoots{stranger.CertFile(), ""};
  std::string viaFolder = Fetch({"GET", tls.URL() + "/p", {}, ""}, folderFirst).error;
  EXPECT_NE(viaFolder.find("certificate"), std::string::npos) << viaFolder;
  EXPECT_EQ(viaFolder, Fetch({"GET", tls.URL() + "/p", {}, ""}, bundleOnly).error);
}

TEST(PlanTrust, FolderFirstOnlyWhenTheSystemBundleWouldBeRead) {
  const TrustRoots system{"/sys/bundle.pem", "/sys/certs"};
  struct Case {
    const char* what;
    std::string certFile, certDir;  // SSL_CERT_FILE, SSL_CERT_DIR
    TrustRoots systemRoots;
    bool openssl, https, folderFailed;
    TrustRoots roots;
    bool folderFirst;
  };
  const Case cases[] = {
      {"the system's roots over https", "", "", system, true, true, false, system, true},
      {"plain http verifies nothing", "", "", system, true, false, false, system, false},
      {"another TLS library", "", "", system, false, true, false, system, false},
      {"the folder already failed on this connection", "", "", system, true, true, true, system, false},
      {"no folder", "", "", {"/sys/bundle.pem", ""}, true, true, false, {"/sys/bundle.pem", ""}, false},
      {"another bundle is always read", "/my.pem", "", system, true, true, false, {"/my.pem", "/sys/certs"}, false},
      {"the system's bundle named again", "/sys/bundle.pem", "", system, true, true, false, system, true},
      {"the first folder of a list", "", "/a:/b", system, true, true, false, {"/sys/bundle.pem", "/a"}, true},
      {"an empty first folder keeps the system's", "", ":/b", system, true, true, false, system, true},
      {"a folder where the system has none", "", "/d", {"/sys/bundle.pem", ""}, true, true, false,
       {"/sys/bundle.pem", "/d"}, true},
  };
  for (const Case& c : cases) {
    Context ctx;
    ctx.env["SSL_CERT_FILE"] = c.certFile;
    ctx.env["SSL_CERT_DIR"] = c.certDir;
    TrustPlan plan = PlanTrust(ctx, c.systemRoots, c.openssl, c.https, c.folderFailed);
    EXPECT_EQ(plan.roots.file, c.roots.file) << c.what;
    EXPECT_EQ(plan.roots.dir, c.roots.dir) << c.what;
    EXPECT_EQ(plan.folderFirst, c.folderFirst) << c.what;
  }
}

TEST(CurlLoader, MissingLibraryIsReported) {
  std::string err;
  EXPECT_FALSE(LoadCurlFrom("libvidrune-no-such-curl.so.9", &err));
  EXPECT_EQ(err.rfind("cannot load libcurl: ", 0), 0u) << err;
  EXPECT_NE(err.find("libvidrune-no-such-curl.so.9"), std::string::npos) << err;
}

}  // namespace
}  // namespace vidrune::client
