// The HTTP layer over a real socket: hostile requests are refused at once, before a body is
// read or a tree is built.
#include "sandbox/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "sandbox/encoding.hpp"
#include "sandbox/state.hpp"

namespace vidrune::sandbox {
namespace {

using Json = nlohmann::json;

const std::string kAuth = "Authorization: Bearer sk_test_sandbox\r\n";

struct Served {
  Sandbox sb{Settings{}, [] { return std::chrono::system_clock::from_time_t(1767225600); }};
  httplib::Server http;
  int port = 0;
  std::thread thread;
  explicit Served(std::chrono::milliseconds latency = {}) {
    ServerConfig cfg;
    cfg.logRequests = false;
    cfg.latency = latency;
    Install(http, sb, cfg);
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Served() {
    http.stop();
    thread.join();
  }

  // Sends `request` as it stands and returns the reply read within two seconds: a refusal that
  // waits for a body that never comes shows up as an empty reply.
  std::string exchange(const std::string& request) const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      pollfd p = {fd, POLLIN, 0};
      char buf[4096];
      while (!complete(reply) && std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 100) >= 0) {
        if (!(p.revents & POLLIN)) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    return reply;
  }

  // True once the head and the body its Content-Length announces are in.
  static bool complete(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const auto at = reply.find("Content-Length: ");
    if (at == std::string::npos || at > end) return true;
    return reply.size() >= end + 4 + std::stoul(reply.substr(at + 16));
  }
};

// The status code and the body of a reply.
std::pair<int, std::string> split(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 ", 0) != 0) return {0, reply};
  const auto end = reply.find("\r\n\r\n");
  return {std::stoi(reply.substr(9, 3)), end == std::string::npos ? "" : reply.substr(end + 4)};
}

TEST(Server, ABadOrOversizedContentLengthIsRefusedWithoutWaitingForTheBody) {
  Served s;
  struct Case {
    std::string path, headers;
    int status;
    std::string body;  // the message of an envelope on the API paths, the text elsewhere
  } cases[] = {
      {"/api/quarvine/image", "Content-Length: -5\r\n", 400, "invalid Content-Length"},
      {"/api/quarvine/image", "Content-Length: +2\r\n", 400, "invalid Content-Length"},
      {"/api/quarvine/image", "Content-Length: 0x10\r\n", 400, "invalid Content-Length"},
      {"/api/quarvine/image", "Content-Length: 1e3\r\n", 400, "invalid Content-Length"},
      {"/api/quarvine/image", "Content-Length: abc\r\n", 400, "invalid Content-Length"},
      {"/api/quarvine/image", "Content-Length: 2\r\nContent-Length: 3\r\n", 400, "invalid Content-Length"},
      {"/api/quarvine/image", "Content-Length: 67108865\r\n", 413, "request body too large"},
      {"/api/quarvine/image", "Content-Length: 99999999999999999999999999\r\n", 413, "request body too large"},
      // A client that asks before sending is told no instead of "100 Continue".
      {"/api/quarvine/image", "Content-Length: 67108865\r\nExpect: 100-continue\r\n", 413, "request body too large"},
      {"/api/quarvine/image", "Content-Length: -1\r\nExpect: 100-continue\r\n", 400, "invalid Content-Length"},
      {"/cli", "Content-Length: -5\r\n", 400, "invalid Content-Length\n"},
      {"/cli", "Content-Length: 67108865\r\n", 413, "request body too large\n"},
  };
  for (const auto& c : cases) {
    const std::string request = "POST " + c.path + " HTTP/1.1\r\nHost: x\r\n" + kAuth +
                                "Content-Type: application/json\r\n" + c.headers + "\r\n";
    const auto [status, body] = split(s.exchange(request));
    EXPECT_EQ(status, c.status) << c.headers;
    if (c.path == "/cli") {
      EXPECT_EQ(body, c.body) << c.headers;
    } else {
      EXPECT_EQ(Json::parse(body, nullptr, false), Json({{"code", c.status}, {"message", c.body}})) << c.headers;
    }
  }
  // A plain length at the limit is taken as usual: the body is read and the request answered.
  const auto [status, body] = split(s.exchange("POST /api/quarvine/models HTTP/1.1\r\nHost: x\r\n" + kAuth +
                                               "Content-Type: application/json\r\nContent-Length: 0002\r\n\r\n{}"));
  EXPECT_EQ(status, 405) << body;
}

// A request without Content-Length or chunks has an empty body: it is answered at once, not
// after the client hangs up.
TEST(Server, ARequestWithoutALengthHasNoBody) {
  Served s;
  const struct {
    std::string method, path;
    int status;
    std::string message;
  } cases[] = {
      {"POST", "/api/quarvine/models", 405, "POST is not allowed on /api/quarvine/models; use GET"},
      {"POST", "/api/quarvine/image", 400, ""},
      {"DELETE", "/api/quarvine/models", 405, ""},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto [status, body] =
        split(s.exchange(c.method + " " + c.path + " HTTP/1.1\r\nHost: x\r\n" + kAuth + "\r\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.method << " " << c.path;
    EXPECT_EQ(status, c.status) << c.method << " " << c.path << ": " << body;
    if (!c.message.empty()) {
      EXPECT_EQ(Json::parse(body, nullptr, false)["message"], c.message);
    }
  }
}

TEST(Server, AJsonBodyNestedDeeperThanTheClientAcceptsIsRefusedBeforeParsing) {
  Served s;
  httplib::Client http("127.0.0.1", s.port);
  const httplib::Headers auth = {{"Authorization", "Bearer sk_test_sandbox"}};
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string objects;
  for (int i = 0; i < 10001; ++i) objects += "{\"a\":";
  const std::string tooDeep = "the request body is nested deeper than 10000 levels";
  const struct {
    std::string body;
    int status;
    std::string message;
  } cases[] = {
      {nested(10001), 400, tooDeep},
      {objects + "1" + std::string(10001, '}'), 400, tooDeep},
      {std::string(1'000'000, '['), 400, tooDeep},
      {nested(10000), 400, "the request body must be a JSON object"},
      // Brackets inside strings are text; the body is read and the method refused as usual.
      {"{\"a\":\"" + std::string(20000, '[') + "\"}", 405, "POST is not allowed on /api/quarvine/models; use GET"},
  };
  for (const auto& c : cases) {
    auto res = http.Post("/api/quarvine/models", auth, c.body, "application/json");
    ASSERT_TRUE(res) << c.body.substr(0, 20);
    EXPECT_EQ(res->status, c.status) << c.body.substr(0, 20);
    EXPECT_EQ(Json::parse(res->body, nullptr, false)["message"], c.message) << c.body.substr(0, 20);
  }
}

TEST(Server, AcceptEncodingTakesGzip) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"deflate, gzip, br, zstd", true}, {"GZIP", true},      {" gzip ;q=0.5", true}, {"gzip;q=1.0", true},
      {"gzip;q=0", false},               {"gzip; q=0.000", false}, {"br, zstd", false}, {"", false},
      {"x-gzip", false},                 {"*", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
}

// A long reply goes gzipped to a client that takes gzip, as it is to one that does not, and
// never in the library's slow brotli; the body is the same JSON either way.
TEST(Server, RepliesAreGzippedWhenTheClientTakesIt) {
  Served s;
  httplib::Client http("127.0.0.1", s.port);
  http.set_decompress(false);
  const std::string path = "/api/quarvine/korvane/creator/list?region=US&page=1";
  auto plain = http.Get(path, {{"Authorization", "Bearer sk_test_sandbox"}});
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->status, 200) << plain->body;
  ASSERT_GE(plain->body.size(), 1024u);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(plain->get_header_value_count("Content-Type"), 1u);

  auto packed = http.Get(path, {{"Authorization", "Bearer sk_test_sandbox"}, {"Accept-Encoding", "deflate, gzip, br"}});
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->status, 200);
  EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
  EXPECT_LT(packed->body.size(), plain->body.size());
  httplib::Client inflating("127.0.0.1", s.port);
  auto inflated = inflating.Get(path, {{"Authorization", "Bearer sk_test_sandbox"}, {"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(inflated);
  EXPECT_EQ(inflated->body, plain->body);

  // Short replies and refusals go as they are, with their status.
  auto refused = http.Get("/api/quarvine/models", {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_FALSE(refused->has_header("Content-Encoding"));
  EXPECT_EQ(Json::parse(refused->body, nullptr, false)["code"], 401);
}

// --latency makes the sandbox answer like a service far away: every reply waits that long.
TEST(Server, LatencyComesBeforeEveryReply) {
  Served s(std::chrono::milliseconds(150));
  for (const char* target : {"/api/quarvine/models", "/cli/version"}) {
    const auto start = std::chrono::steady_clock::now();
    const auto [status, body] = split(s.exchange(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n" + kAuth +
                                                 "Connection: close\r\n\r\n"));
    EXPECT_EQ(status, 200) << target << body;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << target;
  }
}

}  // namespace
}  // namespace vidrune::sandbox
