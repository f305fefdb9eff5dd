// The server goes on accepting after a failed accept() and stops only when told to; peers that
// are slow to send a request cost it neither its workers nor, past a deadline, a connection.
#include "sandbox/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vidrune::sandbox {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Shows which descriptor the library's accept loop is using.
struct Watched : Listener {
  int acceptingOn() const { return svr_sock_; }
};

// The next line written to the pipe, waiting at most five seconds for it.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  pollfd p = {fd, POLLIN, 0};
  while (::poll(&p, 1, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(Listener, AFailedAcceptIsLoggedAndServingGoesOnUntilStopped) {
  Watched server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::FILE* log = ::fdopen(pipe[1], "w");
  std::thread serving([&] { server.Serve(log); });
  auto get = [port] { return httplib::Client("127.0.0.1", port).Get("/"); };  // a new connection each
  ASSERT_TRUE(get());

  // The descriptor the loop accepts on becomes a socket that does not listen: its next accept()
  // fails with EINVAL, at once or after one more connection.
  const int notListening = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(::dup2(notListening, server.acceptingOn()), 0);
  ::close(notListening);
  get();
  EXPECT_EQ(readLine(pipe[0]), "accepting a connection failed: Invalid argument");
  for (int i = 0; i < 3; ++i) {
    auto res = get();
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->body, "ok");
  }

  server.Stop();
  serving.join();
  EXPECT_FALSE(get());  // the port is closed
  std::fclose(log);
  ::close(pipe[0]);
}

// A Listener with a short header deadline, serving "ok" on GET / and echoing POST /echo.
struct Serving {
  Listener server;
  int port = 0;
  std::atomic<bool> done{false};
  std::thread thread;
  explicit Serving(milliseconds headerDeadline) : server(headerDeadline) {
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Post("/echo",
                [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] {
      server.Serve(stderr);
      done = true;
    });
    // Serving: connections opened from now on are accepted as they come.
    EXPECT_GT(port, 0);
    while (port > 0 && !httplib::Client("127.0.0.1", port).Get("/")) std::this_thread::sleep_for(milliseconds(1));
  }
  ~Serving() {
    while (!done) {
      server.Stop();
      std::this_thread::sleep_for(milliseconds(5));
    }
    thread.join();
  }
};

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

void sendAll(int fd, std::string_view bytes) {
  EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What the server sent until it closed the connection, or until `until` or `enough` said stop.
struct Received {
  std::string bytes;
  bool closed = false;
  bool enough = false;  // `enough` said so
  Clock::time_point at;
};

template <typename Enough>
Received receive(int fd, Clock::time_point until, Enough enough) {
  Received r;
  char buf[4096];
  pollfd p = {fd, POLLIN, 0};
  while (!(r.enough = enough(r.bytes))) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.closed = true;
      break;
    }
    r.bytes.append(buf, static_cast<std::size_t>(n));
  }
  r.at = Clock::now();
  return r;
}

Received untilClosed(int fd, Clock::time_point until) {
  return receive(fd, until, [](const std::string&) { return false; });
}

// Waits for `count` replies whose bodies are all `body`.
Received replies(int fd, int count, std::string_view body) {
  const std::string end = "\r\n\r\n" + std::string(body);
  return receive(fd, Clock::now() + std::chrono::seconds(2), [&](const std::string& got) {
    int n = 0;
    for (auto at = got.find(end); at != std::string::npos; at = got.find(end, at + 1)) ++n;
    return n >= count;
  });
}

// Sends each peer the next byte of a request's head at every beat, never finishing it; the first
// byte, "G", has been sent as the peer connected.
class Dribbler {
 public:
  explicit Dribbler(std::vector<int> fds) : fds_(std::move(fds)), thread_([this] { run(); }) {}
  ~Dribbler() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    constexpr std::string_view kHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::unique_lock lock(mu_);
    for (std::size_t i = 1; !stop_; i = (i + 1) % kHead.size()) {
      for (int fd : fds_) ::send(fd, &kHead[i], 1, MSG_NOSIGNAL);
      wake_.wait_for(lock, milliseconds(100), [this] { return stop_; });
    }
  }
  std::vector<int> fds_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

TEST(Listener, PeersThatHoldAConnectionWithoutARequestStarveNobodyAndAreClosedAtTheDeadline) {
  constexpr milliseconds kDeadline(800);
  const std::string kGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  enum class Hold { Silent, Dribbling, KeptAlive };
  const struct {
    Hold hold;
    const char* name;
  } cases[] = {
      {Hold::Silent, "sends nothing"},
      {Hold::Dribbling, "sends a byte of its headers every 100 ms"},
      {Hold::KeptAlive, "stays idle after a reply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serving s(kDeadline);
    // More peers than workers, each with the moment its deadline can start at the earliest.
    std::vector<int> fds;
    std::vector<Clock::time_point> since;
    for (std::size_t i = 0; i < Listener::kWorkers + 8; ++i) {
      since.push_back(Clock::now());
      fds.push_back(connectTo(s.port));
      if (c.hold == Hold::Dribbling) sendAll(fds.back(), "G");
      if (c.hold == Hold::KeptAlive) {
        sendAll(fds.back(), kGet);
        ASSERT_TRUE(replies(fds.back(), 1, "ok").enough) << "peer " << i;
      }
    }
    std::optional<Dribbler> dribbler;
    if (c.hold == Hold::Dribbling) dribbler.emplace(fds);

    const auto asked = Clock::now();
    httplib::Client client("127.0.0.1", s.port);
    client.set_read_timeout(std::chrono::seconds(2));
    const auto res = client.Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "ok");
    EXPECT_LT(Clock::now() - asked, kDeadline);  // while every peer still holds its connection

    for (std::size_t i = 0; i < fds.size(); ++i) {
      const Received r = untilClosed(fds[i], since[i] + kDeadline + std::chrono::seconds(2));
      EXPECT_TRUE(r.closed) << "peer " << i;
      EXPECT_GE(r.at - since[i], kDeadline) << "peer " << i;
      if (c.hold == Hold::Dribbling) {
        EXPECT_EQ(r.bytes.substr(0, 13), "HTTP/1.1 408 ") << "peer " << i;
      } else {
        EXPECT_EQ(r.bytes, "") << "peer " << i;
      }
    }
    dribbler.reset();
    for (int fd : fds) ::close(fd);
  }
}

TEST(Listener, OnlyTheHeadersAreHeldToTheDeadline) {
  Serving s(milliseconds(300));
  const int fd = connectTo(s.port);
  // A body may come slower than that: here over twice the deadline.
  sendAll(fd, "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 6\r\n\r\n");
  for (char c : std::string_view("abcdef")) {
    std::this_thread::sleep_for(milliseconds(100));
    sendAll(fd, std::string_view(&c, 1));
  }
  const Received first = replies(fd, 1, "abcdef");
  EXPECT_TRUE(first.enough);
  EXPECT_EQ(first.bytes.substr(0, 13), "HTTP/1.1 200 ");
  // Then two requests in one write on the same connection: the second is answered from the bytes
  // read with the first.
  sendAll(fd,
          "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nhi"
          "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nhi");
  EXPECT_TRUE(replies(fd, 2, "hi").enough);
  ::close(fd);
}

}  // namespace
}  // namespace vidrune::sandbox
