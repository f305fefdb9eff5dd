#include "sandbox/listener.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "sandbox/connection.hpp"
#include "sandbox/header_gate.hpp"

namespace vidrune::sandbox {
namespace {

constexpr auto kPause = std::chrono::milliseconds(100);

// Runs each job of an accept loop at once, on the loop's thread: the job only hands its new
// connection to the gate. The library shuts down the queue of a loop it ends; nothing waits here.
class AdmitQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

std::chrono::microseconds duration(time_t sec, time_t usec) {
  return std::chrono::seconds(sec) + std::chrono::microseconds(usec);
}

// A failure of only the connection being accepted is over; any other (out of descriptors or
// memory, a broken socket) would come back at once.
bool passes(int err) { return err == ECONNABORTED || err == EPROTO; }

}  // namespace

Listener::Listener(std::chrono::milliseconds headerDeadline) : headerDeadline_(headerDeadline) {
  // What replies announce as the time a kept connection may stay idle.
  set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(headerDeadline).count()));
}

bool Listener::process_and_close_socket(socket_t sock) {
  const Connection::Timeouts timeouts = {duration(read_timeout_sec_, read_timeout_usec_),
                                         duration(write_timeout_sec_, write_timeout_usec_)};
  auto conn = std::make_shared<Connection>(sock, timeouts);
  if (gate_ == nullptr) {  // run by the library's listen() instead of Serve: no gate to wait in
    while (serveRequest(*conn)) {
    }
    return true;
  }
  gate_->Admit(std::move(conn));
  return true;
}

bool Listener::serveRequest(Connection& conn) {
  const bool last = conn.CountRequest() >= keep_alive_max_count_;
  bool closed = false;
  const bool ok = process_request(conn, last, closed, nullptr);
  return ok && !closed && !last && !stopping_;
}

void Listener::Serve(std::FILE* log) {
  httplib::ThreadPool pool(kWorkers);
  HeaderGate gate(headerDeadline_, [this, &pool](std::shared_ptr<Connection> conn) {
    pool.enqueue([this, conn = std::move(conn)] {
      if (serveRequest(*conn)) gate_->Admit(conn);
    });
  });
  gate_ = &gate;
  new_task_queue = [] { return new AdmitQueue; };
  const socket_t bound = svr_sock_;
  // The library listens with a backlog of 5: in a burst of new connections the ones past it have
  // their handshake dropped, and each waits a second or more before it is accepted.
  ::listen(bound, SOMAXCONN);
  while (!stopping_) {
    const char* what = "accepting a connection";
    svr_sock_ = ::fcntl(bound, F_DUPFD_CLOEXEC, 0);
    if (svr_sock_ == INVALID_SOCKET) {
      what = "listening again";
    } else if (listen_after_bind()) {
      break;  // ended by stop()
    }
    // After its failed accept() the library only closes its descriptor: errno is still accept()'s.
    const int err = errno;
    if (stopping_) break;
    std::fprintf(log, "%s failed: %s\n", what, std::generic_category().message(err).c_str());
    std::fflush(log);
    if (!passes(err)) std::this_thread::sleep_for(kPause);
  }
  gate.Stop();
  pool.shutdown();
  gate_ = nullptr;
  ::close(bound);
  svr_sock_ = INVALID_SOCKET;
}

void Listener::Stop() {
  stopping_ = true;
  stop();
}

}  // namespace vidrune::sandbox
