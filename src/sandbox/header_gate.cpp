#include "sandbox/header_gate.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace vidrune::sandbox {
namespace {

// A reply of the gate's own, after which it closes the connection.
std::string lastWord(int status, std::string_view reason, std::string_view text) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n\r\n{}\n", status,
      reason, text.size() + 1, text);
}

}  // namespace

bool HeadScan::Complete(std::string_view head) {
  if (!lineDone_) {
    const auto lineEnd = head.find('\n', seen_);
    if (lineEnd == std::string_view::npos) {
      seen_ = head.size();
      return false;
    }
    if (lineEnd == 0 || head[lineEnd - 1] != '\r') return true;
    lineDone_ = true;
    seen_ = lineEnd;
  }
  // The blank line is the "\r\n" after a line's "\n"; the last two bytes may begin it.
  if (head.find("\n\r\n", seen_) != std::string_view::npos) return true;
  seen_ = std::max(seen_, head.size() - std::min<std::size_t>(head.size(), 2));
  return false;
}

HeaderGate::HeaderGate(std::chrono::milliseconds deadline, Ready ready)
    : deadline_(deadline), ready_(std::move(ready)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "creating the header gate");
  thread_ = std::thread([this] { run(); });
}

HeaderGate::~HeaderGate() {
  Stop();
  ::close(wake_);
}

void HeaderGate::Admit(std::shared_ptr<Connection> conn) {
  Held h{std::move(conn), Clock::now() + deadline_, false, HeadScan()};
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;  // `h` closes it, outside the lock
    arrived_.push_back(std::move(h));
  }
  wake();
}

void HeaderGate::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
}

void HeaderGate::wake() const {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

// Moves the connections that came since the last look into `held`; one whose headers were
// already read with the previous request goes on at once. False once stopped.
bool HeaderGate::takeArrived(std::vector<Held>& held) {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
  std::vector<Held> arrived;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return false;
    arrived.swap(arrived_);
  }
  for (Held& h : arrived) {
    if (h.scan.Complete(h.conn->Buffered())) {
      ready_(std::move(h.conn));
    } else {
      held.push_back(std::move(h));
    }
  }
  return true;
}

// Sends the gate's last word on `h` and keeps it a while longer, reading what still comes: closed
// with bytes unread, its socket would reset the connection and the peer could lose the reply.
void HeaderGate::refuse(Held& h, const std::string& reply) const {
  h.conn->SendNow(reply);
  h.conn->EndOutput();
  h.closing = true;
  h.deadline = Clock::now() + deadline_;
}

// Reads what came on `h`. False when it leaves the gate: passed on, or closed.
bool HeaderGate::advance(Held& h) const {
  const bool open = h.conn->TakeAvailable();
  if (h.closing) {
    h.conn->Discard();
    return open;
  }
  if (h.scan.Complete(h.conn->Buffered())) {
    ready_(std::move(h.conn));
    return false;
  }
  if (h.conn->Buffered().size() >= Connection::kBuffer) {
    refuse(h, lastWord(431, "Request Header Fields Too Large", "request headers too large"));
    return true;
  }
  return open;
}

// Closes the connections whose time is up, first answering those that had begun a request.
// Returns the earliest deadline left.
HeaderGate::Clock::time_point HeaderGate::expire(std::vector<Held>& held, Clock::time_point now) const {
  auto next = Clock::time_point::max();
  std::vector<Held> kept;
  for (Held& h : held) {
    if (h.deadline <= now) {
      if (h.closing || h.conn->Buffered().empty()) continue;
      refuse(h, lastWord(408, "Request Timeout", "request headers not complete in time"));
    }
    next = std::min(next, h.deadline);
    kept.push_back(std::move(h));
  }
  held.swap(kept);
  return next;
}

void HeaderGate::run() {
  std::vector<Held> held;
  std::vector<pollfd> fds;
  while (takeArrived(held)) {
    const auto now = Clock::now();
    const auto next = expire(held, now);
    fds.assign(1, pollfd{wake_, POLLIN, 0});
    for (const Held& h : held) fds.push_back(pollfd{h.conn->socket(), POLLIN, 0});
    const int timeout =
        held.empty() ? -1 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    if (::poll(fds.data(), fds.size(), timeout) <= 0) continue;
    std::vector<Held> kept;
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (fds[i + 1].revents == 0 || advance(held[i])) kept.push_back(std::move(held[i]));
    }
    held.swap(kept);
  }
}

}  // namespace vidrune::sandbox
