#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "platform/error.hpp"
#include "platform/fd_stream.hpp"

namespace vidrune::platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Where one of the child's output streams goes: straight to a real descriptor of this process,
// or through a pipe into a captured stream.
struct Sink {
  std::ostream* stream = nullptr;
  int directFd = -1;  // 1 or 2 when the stream is the process's own stdout or stderr
};

Sink sinkFor(std::ostream* s) {
  if (s == &std::cout || s == &ProcessStdout()) return {s, 1};
  if (s == &std::cerr) return {s, 2};
  return {s, -1};
}

std::string exitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    std::string text = name ? name : "signal " + std::to_string(WTERMSIG(status));
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return "signal: " + text;
  }
  return "wait status " + std::to_string(status);
}

// While the child runs, an interrupt from the terminal reaches it (same process group) and
// ends it; this process stays to clean up and report the outcome.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt_);
    ::sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~IgnoreInterrupts() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction oldInt_ {}, oldQuit_ {};
};

}  // namespace

std::string LookPath(const std::string& path, const std::string& name) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? path.size() + 1 : colon + 1;
    if (dir.empty()) dir = ".";
    std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    if (!isExecutableFile(candidate)) continue;
    if (candidate[0] != '/')
      throw Error("exec: \"" + name + "\": cannot run executable found relative to current directory");
    return candidate;
  }
  throw Error("exec: \"" + name + "\": executable file not found in $PATH");
}

void Spawn(const SpawnRequest& req) {
  std::vector<std::string> argStrings = req.argv, envStrings = req.env;
  std::vector<char*> argv, envp;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  Sink out = sinkFor(req.out), err = sinkFor(req.err);

  struct Pipe {
    int r = -1, w = -1;
    std::ostream* stream = nullptr;
  };
  std::vector<Pipe> pipes;
  auto closeAll = [&] {
    for (auto& p : pipes) {
      if (p.r >= 0) ::close(p.r);
      if (p.w >= 0) ::close(p.w);
      p.r = p.w = -1;
    }
  };
  auto pipeFor = [&](std::ostream* s) -> int {
    for (auto& p : pipes)
      if (p.stream == s) return p.w;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      int e = errno;
      closeAll();
      throw Error("pipe: " + ErrnoText(e));
    }
    pipes.push_back({fds[0], fds[1], s});
    return fds[1];
  };
  int childOut = out.directFd >= 0 ? out.directFd : pipeFor(out.stream);
  int childErr = err.directFd >= 0 ? err.directFd : pipeFor(err.stream);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (childOut != 1) posix_spawn_file_actions_adddup2(&actions, childOut, 1);
  if (childErr != 2) posix_spawn_file_actions_adddup2(&actions, childErr, 2);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
  // The child gets the three standard streams and none of our sockets or files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // Ignored signals survive exec: give the child the default handling back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  IgnoreInterrupts ignoring;
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  for (auto& p : pipes) {
    ::close(p.w);
    p.w = -1;
  }
  if (rc != 0) {
    closeAll();
    throw Error("fork/exec " + req.argv[0] + ": " + ErrnoText(rc));
  }

  std::vector<pollfd> fds;
  for (auto& p : pipes) fds.push_back({p.r, POLLIN, 0});
  std::size_t open = fds.size();
  char buf[16384];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
      } else {
        pipes[i].stream->write(buf, n);
      }
    }
  }
  closeAll();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error("wait: " + ErrnoText(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Error(exitText(status));
}

}  // namespace vidrune::platform
