/*
 * Opens local files and reads them whole under a byte limit, handing failures back as text. An
 * open descriptor belongs to the caller until the read function takes it over and closes it. The
 * limit is tested against the announced size when a file is opened for sending, and again against
 * the bytes that really arrive.
 */
#include "platform/localfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/error.hpp"

namespace vidrune::localfile {

int OpenRead(const std::string& path, std::string& error) {
  // c_str() ends at the first NUL, so such a path would open another, shorter name.
  if (path.find('\0') != std::string::npos) {
    error = "open " + path + ": " + ErrnoText(EINVAL);
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) error = "open " + path + ": " + ErrnoText(errno);
  return fd;
}

int OpenToSend(const std::string& path, uint64_t maxBytes, std::string& error) {
  if (path.find('\0') != std::string::npos) {
    error = "open " + path + ": " + ErrnoText(EINVAL);
    return -1;
  }
  int fd;
  do {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before fstat can
    // refuse it.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = "open " + path + ": " + ErrnoText(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "open " + path + ": " + ErrnoText(errno);
  } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    error = "open " + path + ": not a regular file";
  } else if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes) {
    error = path + " is " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
            " a file may have (VIDRUNE_MAX_UPLOAD_BYTES)";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

uint64_t MaxSendBytes(const Context& ctx) {
  const std::string v = ctx.Env("VIDRUNE_MAX_UPLOAD_BYTES");
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // "10MB" leaves the unit unread and "0" is no limit; both fall back to 2 << 30, or 2147483648
  // bytes.
  if (ec == std::errc() && end == v.data() + v.size() && n > 0) return n;
  return uint64_t{2} << 30;
}

std::string ReadAndClose(int fd, const std::string& path, std::string& out, uint64_t maxBytes) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= maxBytes)
    out.reserve(out.size() + static_cast<size_t>(st.st_size));
  std::string error;
  char buf[65536];
  // The size a file announces is no bound: /proc files say 0 and are endless, others grow.
  uint64_t read = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "read " + path + ": " + ErrnoText(errno);
      break;
    }
    read += static_cast<uint64_t>(n);
    // Tested before the append: with a limit of 100,000, a first read of 65,536 is kept, and a
    // second one of the same size is dropped whole, leaving 65,536 bytes in `out` beside the
    // error.
    if (read > maxBytes) {
      error =
          path + " has more than the " + std::to_string(maxBytes) + " bytes a file may have (VIDRUNE_MAX_UPLOAD_BYTES)";
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return error;
}

}  // namespace vidrune::localfile
