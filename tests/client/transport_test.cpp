#include "client/transport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/curl_loader.hpp"
#include "client_env.hpp"
#include "support/fake_service.hpp"

namespace vidrune::client {
namespace {

using vidrune::testing::FakeService;
using vidrune::testing::Reply;

// Reads a request's head, answers at once, waits a moment (so the client reads the answer while
// it is still sending) and closes without reading the body: the client's send then fails.
class EarlyAnswer {
 public:
  explicit EarlyAnswer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EarlyAnswer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    // Take some of the body first, so the client is busy sending when the answer comes.
    for (std::size_t taken = 0; taken < (std::size_t{1} << 20);) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      taken += static_cast<std::size_t>(n);
    }
    (void)!::write(c, answer_.data(), answer_.size());
    const linger reset{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(c);
  }
  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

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

// Which proxy variable wins, and which hosts never go through one: curl's order (lower case
// first, then all_proxy), and loopback decided on the name alone.
TEST_F(FetchTest, ProxyVariablesAndLoopback) {
  FakeService a, b;
  for (FakeService* proxy : {&a, &b})
    for (const char* target : {"http://example.invalid/p", "http://127.example.invalid/p"})
      proxy->Offer("GET", target, Reply::Envelope("1"));
  svc.Offer("GET", "/p", Reply::Envelope("1"));
  const std::string direct = svc.URL() + "/p";
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string url;
    FakeService* via;  // nullptr: sent directly
  } cases[] = {
      {"lower case wins", {{"http_proxy", a.URL()}, {"HTTP_PROXY", b.URL()}}, "http://example.invalid/p", &a},
      {"upper case alone", {{"HTTP_PROXY", b.URL()}}, "http://example.invalid/p", &b},
      {"all_proxy", {{"all_proxy", a.URL()}}, "http://example.invalid/p", &a},
      {"ALL_PROXY after the scheme's own", {{"ALL_PROXY", a.URL()}, {"http_proxy", b.URL()}},
       "http://example.invalid/p", &b},
      {"a name that starts with 127.", {{"http_proxy", a.URL()}}, "http://127.example.invalid/p", &a},
      {"an IPv4 loopback literal", {{"http_proxy", a.URL()}, {"all_proxy", b.URL()}}, direct, nullptr},
  };
  for (const Case& c : cases) {
    for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) SetEnv(v, "");
    for (const auto& [k, v] : c.env) SetEnv(k, v);
    a.Clear();
    b.Clear();
    svc.Clear();
    HttpResult res = Fetch({"GET", c.url, {}, ""});
    ASSERT_TRUE(res.ok()) << c.what << ": " << res.error;
    EXPECT_EQ(a.Requests().size(), c.via == &a ? 1u : 0u) << c.what;
    EXPECT_EQ(b.Requests().size(), c.via == &b ? 1u : 0u) << c.what;
    EXPECT_EQ(svc.Requests().size(), c.via ? 0u : 1u) << c.what;
  }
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

// A FIFO named as the trust bundle would block the TLS library for good.
TEST_F(FetchTest, TrustFileThatIsNotAFileIsRefusedAtOnce) {
  FakeService tls(FakeService::Scheme::Https);
  tls.Offer("GET", "/p", Reply::Envelope("1"));
  vidrune::testing::TempHome dir;
  const std::string fifo = dir.str() + "/bundle.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file : {fifo, dir.str()}) {
    SetEnv("SSL_CERT_FILE", file);
    HttpResult res = Fetch({"GET", tls.URL() + "/p", {}, ""});
    EXPECT_FALSE(res.ok());
    EXPECT_TRUE(res.localCause);
    EXPECT_EQ(res.error, "trust file \"" + file + "\" is not a regular file");
  }
  EXPECT_TRUE(tls.Requests().empty());
}

TEST_F(FetchTest, RetryAfterInSecondsOrAsADate) {
  struct Case {
    std::string header;
    std::optional<std::chrono::seconds> want;
  } cases[] = {
      {"7", std::chrono::seconds(7)},
      {"  0 ", std::chrono::seconds(0)},
      {"99999999999999999999999", std::chrono::seconds(1'000'000'000)},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::chrono::seconds(0)},  // already past
      {"soon", std::nullopt},
      {"-3", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    Reply busy = Reply::Text("busy", 503);
    busy.headers.emplace_back("Retry-After", c.header);
    const std::string path = "/busy" + std::to_string(++n);
    svc.On("GET", path, busy);
    HttpResult res = Fetch({"GET", svc.URL() + path, {}, ""});
    ASSERT_TRUE(res.ok()) << res.error;
    EXPECT_EQ(res.retryAfter, c.want) << c.header;
  }
}

// A service that answers before the upload is over and hangs up: the answer is the result,
// not the failed send that follows.
TEST_F(FetchTest, AnAnswerWhileTheBodyIsSentWins) {
  struct Zeros final : BodyStream {
    uint64_t size = uint64_t{256} << 20, pos = 0;
    uint64_t Size() const override { return size; }
    bool Seek(uint64_t offset) override { return (pos = offset) <= size; }
    long long Read(char* buf, std::size_t n, std::string*) override {
      const auto k = static_cast<std::size_t>(std::min<uint64_t>(n, size - pos));
      std::memset(buf, 0, k);
      pos += k;
      return static_cast<long long>(k);
    }
  };
  // libcurl mostly reads the answer before its next send fails; the race that loses it is
  // rare, hence many rounds.
  for (int round = 0; round < 300; ++round) {
    const int status = round % 2 ? 413 : 200;
    const std::string body = status == 200 ? R"({"code":0,"data":{"taskId":7}})" : R"({"code":413,"message":"too big"})";
    EarlyAnswer server(fmt::format("HTTP/1.1 {} X\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                                   "Connection: close\r\n\r\n{}",
                                   status, body.size(), body));
    HttpRequest req{"POST", server.URL() + "/upload", {{"Content-Type", "application/octet-stream"}}, ""};
    req.stream = std::make_shared<Zeros>();
    FetchOptions opts;
    opts.timeout = std::chrono::seconds(20);
    HttpResult res = Fetch(req, opts);
    ASSERT_TRUE(res.ok()) << status << " (round " << round << "): " << res.error;
    EXPECT_EQ(res.status, status);
    EXPECT_EQ(res.body, body);
  }
}

// A caller that gives up (an MCP call cancelled) stops an exchange in flight within about a
// second; one that never does leaves it alone, uploads still reporting what went out.
TEST_F(FetchTest, CancelledExchangeStopsInFlight) {
  Reply slow = Reply::Text("late");
  slow.delay = std::chrono::seconds(30);
  svc.Offer("GET", "/slow", slow);
  std::atomic<bool> cancel{false};
  HttpRequest req{"GET", svc.URL() + "/slow", {}, ""};
  req.cancelled = [&cancel] { return cancel.load(); };
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  HttpResult res = Fetch(req);
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(res.outcome, HttpResult::Outcome::RequestFailed);
  EXPECT_LT(took, std::chrono::seconds(5));

  svc.On("POST", "/up", Reply::Text("ok"));
  HttpRequest up{"POST", svc.URL() + "/up", {{"Content-Type", "text/plain"}}, ""};
  up.stream = MultipartStream({{"a", std::string(5000, 'x')}}, {}, {}).stream;
  uint64_t reported = 0;
  up.sent = [&reported](uint64_t sent, uint64_t) { reported = sent; };
  up.cancelled = [] { return false; };
  res = Fetch(up);
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(res.body, "ok");
  EXPECT_EQ(reported, up.stream->Size());
}

TEST(CurlLoader, MissingLibraryIsReported) {
  std::string err;
  EXPECT_FALSE(LoadCurlFrom("libvidrune-no-such-curl.so.9", &err));
  EXPECT_EQ(err.rfind("cannot load libcurl: ", 0), 0u) << err;
  EXPECT_NE(err.find("libvidrune-no-such-curl.so.9"), std::string::npos) << err;
}

}  // namespace
}  // namespace vidrune::client
