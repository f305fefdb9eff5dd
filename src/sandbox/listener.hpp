#pragma once
// The sandbox's HTTP server: cpp-httplib's, kept accepting. The library retries accept() after
// EMFILE, EINTR and EAGAIN, but any other failure ends its accept loop and closes the listening
// socket; here each loop gets a duplicate of the bound socket, so serving resumes on it.
//
// While Serve runs, a connection waits for each request's headers in a HeaderGate, not on a
// worker: the library would give every peer its own worker from the accept on, and a read
// time-out that starts again with each byte, so a few dozen peers sending a byte now and then
// would hold every worker. Only a request whose headers are in takes a worker, for as long as its
// body and reply need.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>

#include <httplib.h>

namespace vidrune::sandbox {

class Connection;
class HeaderGate;

class Listener : public httplib::Server {
 public:
  // Enough workers that a few slow uploads never hold up the quick requests of other clients.
  static constexpr std::size_t kWorkers = 32;
  // How long a connection has for a request's headers, counted from its accept or from the end
  // of the previous reply on it; it is closed when they are not in by then.
  static constexpr std::chrono::milliseconds kHeaderDeadline{5000};

  explicit Listener(std::chrono::milliseconds headerDeadline = kHeaderDeadline);

  // After bind_to_port or bind_to_any_port: serves until Stop(). Each failed accept is one line
  // on `log`, then a short pause unless only that one connection failed: out of descriptors or
  // memory, it would fail again straight away.
  void Serve(std::FILE* log);
  // Ends Serve. A call that comes just as an accept loop starts may be missed: repeat it until
  // Serve has returned.
  void Stop();

 private:
  // Called by the library's accept loop for each new connection.
  bool process_and_close_socket(socket_t sock) override;
  // Answers the one request whose headers `conn` holds; true when the connection stays open.
  bool serveRequest(Connection& conn);

  const std::chrono::milliseconds headerDeadline_;
  HeaderGate* gate_ = nullptr;  // while Serve runs
  std::atomic<bool> stopping_{false};
};

}  // namespace vidrune::sandbox
