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
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

// The strings as the null-ended array exec takes; it points into `strings`.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The pipes that feed the child's captured output streams, one per stream. The process's own
// standard output and error are handed over as they are.
class OutputPipes {
 public:
  OutputPipes() = default;
  ~OutputPipes() { CloseAll(); }
  OutputPipes(const OutputPipes&) = delete;
  OutputPipes& operator=(const OutputPipes&) = delete;

  // The descriptor the child writes this stream to.
  int DescriptorFor(std::ostream* s) {
    if (s == &std::cout || s == &ProcessStdout()) return 1;
    if (s == &std::cerr) return 2;
    for (auto& p : pipes_)
      if (p.stream == s) return p.w;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw LocalError("pipe: " + ErrnoText(errno));
    pipes_.push_back({fds[0], fds[1], s});
    return fds[1];
  }

  void CloseWriteEnds() {
    for (auto& p : pipes_) closeFd(p.w);
  }

  void CloseAll() {
    for (auto& p : pipes_) {
      closeFd(p.r);
      closeFd(p.w);
    }
  }

  // Copies what arrives into the streams until the child has closed every pipe.
  void Drain() {
    std::vector<pollfd> fds;
    for (auto& p : pipes_) fds.push_back({p.r, POLLIN, 0});
    std::size_t open = fds.size();
    while (open > 0) {
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !copy(fds[i].fd, pipes_[i].stream)) {
          fds[i].fd = -1;
          --open;
        }
      }
    }
  }

 private:
  struct Pipe {
    int r = -1, w = -1;
    std::ostream* stream = nullptr;
  };

  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // One read from the pipe into the stream; false at its end (or on an error).
  static bool copy(int fd, std::ostream* to) {
    char buf[16384];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    to->write(buf, n);
    return true;
  }

  std::vector<Pipe> pipes_;
};

// Starts the program with its output on the given descriptors. Returns posix_spawn's result.
int startChild(const std::vector<char*>& argv, const std::vector<char*>& envp, int out, int err, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != 1) posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (err != 2) posix_spawn_file_actions_adddup2(&actions, err, 2);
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
  int rc = ::posix_spawn(pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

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
      throw LocalError("exec: \"" + name + "\": cannot run executable found relative to current directory");
    return candidate;
  }
  throw LocalError("exec: \"" + name + "\": executable file not found in $PATH");
}

void Spawn(const SpawnRequest& req) {
  std::vector<std::string> argStrings = req.argv, envStrings = req.env;
  std::vector<char*> argv = cStrings(argStrings), envp = cStrings(envStrings);
  OutputPipes pipes;
  int childOut = pipes.DescriptorFor(req.out);
  int childErr = pipes.DescriptorFor(req.err);
  IgnoreInterrupts ignoring;
  pid_t pid = -1;
  int rc = startChild(argv, envp, childOut, childErr, &pid);
  pipes.CloseWriteEnds();
  if (rc != 0) throw LocalError("fork/exec " + req.argv[0] + ": " + ErrnoText(rc));
  pipes.Drain();
  pipes.CloseAll();  // a child still writing (poll failed) gets an error rather than blocking the wait

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw LocalError("wait: " + ErrnoText(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw LocalError(exitText(status));
}

}  // namespace vidrune::platform
