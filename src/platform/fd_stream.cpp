/*
 * Puts iostreams directly on file descriptors and keeps the errno that a failed stream alone would
 * lose. Output collects in a 64 KiB buffer that goes out through one write loop; the first failure
 * sticks, and later output is dropped. Input refills its buffer with one successful read at a
 * time. Closed standard descriptors must be filled before anything else is opened, because a new
 * descriptor takes the lowest free number.
 */
#include "platform/fd_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vidrune::platform {
namespace {

// Waits until a non-blocking descriptor is ready for `events`; false when poll itself fails.
bool waitReady(int fd, short events) {
  struct pollfd pfd {
    fd, events, 0
  };
  // An interrupted poll counts as ready: the caller repeats its read or write and comes back here
  // if that still gives EAGAIN.
  return ::poll(&pfd, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

bool FdStreamBuf::writeAll(const char* p, std::size_t n) {
  while (n > 0 && error_ == 0) {
    const ssize_t written = ::write(fd_, p, n);
    if (written >= 0) {
      p += written;
      n -= static_cast<std::size_t>(written);
      continue;
    }
    if (errno == EINTR) continue;
    // A slow reader: wait until the pipe has room again.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd_, POLLOUT)) continue;
    error_ = errno;
  }
  return error_ == 0;
}

bool FdStreamBuf::drain() {
  const bool ok = writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // Emptied after a failure too, so unsent bytes are dropped and not sent again.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return ok;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
  const auto size = static_cast<std::size_t>(n);
  // With 65,000 bytes buffered, 536 are free: a piece of 536 is copied, while one of 537 sends the
  // buffer first and then goes out directly, which keeps the order.
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    traits_type::copy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
  }
  // Larger than the room left: what is buffered goes first, then the piece itself unbuffered.
  if (!drain() || !writeAll(s, size)) return 0;
  return n;
}

int FdStreamBuf::sync() { return drain() ? 0 : -1; }

FdInStreamBuf::int_type FdInStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (true) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
      return traits_type::to_int_type(*gptr());
    }
    if (got == 0) return traits_type::eof();
    if (errno == EINTR) continue;
    // Nothing written yet: wait for it.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd_, POLLIN)) continue;
    return traits_type::eof();
  }
}

std::ostream& ProcessStdout() {
  static FdStreamBuf buf(STDOUT_FILENO);
  static std::ostream stream(&buf);
  return stream;
}

std::ostream& ClosedStdout() {
  static FdStreamBuf buf(-1);
  static std::ostream stream(&buf);
  return stream;
}

bool ReopenClosedStandardDescriptors() {
  bool stdoutClosed = false;
  // Upward, because with 0 and 1 both closed, open() gives 1 only once 0 is taken.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) continue;
    if (fd == STDOUT_FILENO) stdoutClosed = true;
  }
  return stdoutClosed;
}

std::istream& ProcessStdin() {
  static FdInStreamBuf buf(STDIN_FILENO);
  static std::istream stream(&buf);
  return stream;
}

int WriteError(std::ostream& out) {
  // A short output may still sit in the buffer with no write tried, so its failure shows only
  // after this.
  out.flush();
  if (auto* buf = dynamic_cast<FdStreamBuf*>(out.rdbuf()); buf && buf->Error() != 0) return buf->Error();
  return out.fail() ? EIO : 0;
}

}  // namespace vidrune::platform
