#include "sandbox/listener.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace vidrune::sandbox {
namespace {

// Enough workers that a few slow uploads never hold up the quick requests of other clients.
constexpr std::size_t kWorkers = 32;
constexpr auto kPause = std::chrono::milliseconds(100);

// Passes the jobs of each accept loop to the one pool of Serve: the library shuts down the queue
// of a loop it ends, which would wait for every open connection before accepting again.
class PoolQueue : public httplib::TaskQueue {
 public:
  explicit PoolQueue(httplib::ThreadPool& pool) : pool_(pool) {}
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override {}

 private:
  httplib::ThreadPool& pool_;
};

// A failure of only the connection being accepted is over; any other (out of descriptors or
// memory, a broken socket) would come back at once.
bool passes(int err) { return err == ECONNABORTED || err == EPROTO; }

}  // namespace

void Listener::Serve(std::FILE* log) {
  httplib::ThreadPool pool(kWorkers);
  new_task_queue = [&pool] { return new PoolQueue(pool); };
  const socket_t bound = svr_sock_;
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
  pool.shutdown();
  ::close(bound);
  svr_sock_ = INVALID_SOCKET;
}

void Listener::Stop() {
  stopping_ = true;
  stop();
}

}  // namespace vidrune::sandbox
