// Preloaded into the program by a test (LD_PRELOAD): notes each connect() that passes through it
// in the file VIDRUNE_TEST_CONNECT_LOG names, then makes the real call.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int connect(int fd, const struct sockaddr* addr, socklen_t len) {
  using Connect = int (*)(int, const struct sockaddr*, socklen_t);
  static const auto real = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
  if (const char* log = std::getenv("VIDRUNE_TEST_CONNECT_LOG")) {
    const int f = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (f >= 0) {
      [[maybe_unused]] auto n = ::write(f, "connect\n", 8);
      ::close(f);
    }
  }
  return real(fd, addr, len);
}
