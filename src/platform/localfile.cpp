#include "platform/localfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.hpp"

namespace vidrune::localfile {

int OpenRead(const std::string& path, std::string& error) {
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

std::string ReadAndClose(int fd, const std::string& path, std::string& out) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(out.size() + static_cast<size_t>(st.st_size));
  std::string error;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "read " + path + ": " + ErrnoText(errno);
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return error;
}

}  // namespace vidrune::localfile
