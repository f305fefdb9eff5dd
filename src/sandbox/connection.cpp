#include "sandbox/connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vidrune::sandbox {
namespace {

// The address and port of one end of `fd`; empty and 0 when it has none.
void endpoint(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* any = reinterpret_cast<sockaddr*>(&addr);
  ip.clear();
  port = 0;
  if ((peer ? ::getpeername(fd, any, &len) : ::getsockname(fd, any, &len)) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

}  // namespace

Connection::Connection(int fd, Timeouts timeouts) : fd_(fd), timeouts_(timeouts), buf_(kBuffer) {}

Connection::~Connection() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
}

bool Connection::TakeAvailable() {
  if (begin_ > 0) {  // room at the end for what comes
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < buf_.size()) {
    const ssize_t n = receive(buf_.data() + end_, buf_.size() - end_, MSG_DONTWAIT);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    end_ += static_cast<std::size_t>(n);
  }
  return true;
}

void Connection::SendNow(std::string_view reply) {
  [[maybe_unused]] const ssize_t sent = ::send(fd_, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void Connection::EndOutput() { ::shutdown(fd_, SHUT_WR); }

bool Connection::wait(short events, std::chrono::microseconds timeout) const {
  // Rounded up: a time-out below a millisecond still waits for one.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  pollfd p = {fd_, events, 0};
  int n = 0;
  do {
    n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(ms, INT32_MAX)));
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

ssize_t Connection::receive(char* ptr, std::size_t size, int flags) const {
  ssize_t n = 0;
  do {
    n = ::recv(fd_, ptr, size, flags);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool Connection::is_readable() const { return begin_ < end_ || wait(POLLIN, timeouts_.read); }

bool Connection::is_writable() const { return wait(POLLOUT, timeouts_.write); }

ssize_t Connection::read(char* ptr, std::size_t size) {
  if (begin_ == end_) {
    begin_ = end_ = 0;
    if (!wait(POLLIN, timeouts_.read)) return -1;
    // A read as large as the buffer (a body) goes straight to the caller. The library reads a
    // head a byte at a time, so smaller reads are served from one larger receive.
    if (size >= buf_.size()) return receive(ptr, size, 0);
    const ssize_t n = receive(buf_.data(), buf_.size(), 0);
    if (n <= 0) return n;
    end_ = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(ptr, buf_.data() + begin_, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t Connection::write(const char* ptr, std::size_t size) {
  if (!wait(POLLOUT, timeouts_.write)) return -1;
  ssize_t n = 0;
  do {
    n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const { endpoint(fd_, true, ip, port); }

void Connection::get_local_ip_and_port(std::string& ip, int& port) const { endpoint(fd_, false, ip, port); }

}  // namespace vidrune::sandbox
