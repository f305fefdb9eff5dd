#pragma once
// The sandbox's HTTP server: cpp-httplib's, kept accepting. The library retries accept() after
// EMFILE, EINTR and EAGAIN, but any other failure ends its accept loop and closes the listening
// socket; here each loop gets a duplicate of the bound socket, so serving resumes on it.
#include <atomic>
#include <cstdio>

#include <httplib.h>

namespace vidrune::sandbox {

class Listener : public httplib::Server {
 public:
  // After bind_to_port or bind_to_any_port: serves until Stop(). Each failed accept is one line
  // on `log`, then a short pause unless only that one connection failed: out of descriptors or
  // memory, it would fail again straight away.
  void Serve(std::FILE* log);
  // Ends Serve. A call that comes just as an accept loop starts may be missed: repeat it until
  // Serve has returned.
  void Stop();

 private:
  std::atomic<bool> stopping_{false};
};

}  // namespace vidrune::sandbox
