#pragma once
// Holds connections while a request's headers arrive, on one thread for all of them: a peer that
// is slow to send its headers, or idle between requests, costs a descriptor and not a worker.
// Each connection gets its deadline as it comes in (just accepted, or back after a reply). With
// its headers complete it goes on to `ready`; still without them at the deadline it is closed,
// with a 408 if it had begun a request. Headers that fill a connection's buffer get a 431. After
// either reply the connection stays one more deadline, its input read and dropped, so that closing
// it with bytes unread does not reset it before the peer has read the reply.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sandbox/connection.hpp"

namespace vidrune::sandbox {

// Follows what a peer sends until it holds all the server reads before it answers: the request
// line and the header lines up to the blank one, or a request line without its CR (the server
// refuses that as it stands). Each byte is looked at once, however it is split into pieces.
class HeadScan {
 public:
  // `head`: everything the peer has sent so far, what earlier calls saw first.
  bool Complete(std::string_view head);

 private:
  std::size_t seen_ = 0;  // bytes of `head` already looked at
  bool lineDone_ = false;
};

class HeaderGate {
 public:
  using Ready = std::function<void(std::shared_ptr<Connection>)>;

  // `ready` runs on the gate's thread: it should only pass the connection on.
  HeaderGate(std::chrono::milliseconds deadline, Ready ready);
  ~HeaderGate();
  HeaderGate(const HeaderGate&) = delete;
  HeaderGate& operator=(const HeaderGate&) = delete;

  // Takes a connection in, from any thread. After Stop it is closed at once.
  void Admit(std::shared_ptr<Connection> conn);
  // Closes every connection held and ends the gate's thread.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    std::shared_ptr<Connection> conn;
    Clock::time_point deadline;
    bool closing = false;  // refused: waiting for the peer to hang up
    HeadScan scan;
  };

  void run();
  bool takeArrived(std::vector<Held>& held);
  bool advance(Held& h) const;
  void refuse(Held& h, const std::string& reply) const;
  Clock::time_point expire(std::vector<Held>& held, Clock::time_point now) const;
  void wake() const;

  const std::chrono::milliseconds deadline_;
  const Ready ready_;
  const int wake_;  // an eventfd: Admit and Stop end the gate's poll
  std::mutex mu_;
  std::vector<Held> arrived_;  // by mu_
  bool stopped_ = false;       // by mu_
  std::thread thread_;
};

}  // namespace vidrune::sandbox
