// The server goes on accepting after a failed accept() and stops only when told to.
#include "sandbox/listener.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vidrune::sandbox {
namespace {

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

}  // namespace
}  // namespace vidrune::sandbox
