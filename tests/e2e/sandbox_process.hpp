#pragma once
// The built vidrune-sandbox as a child process on a free port of 127.0.0.1, stopped (SIGTERM)
// when the object goes away.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vidrune::testing {

class SandboxProcess {
 public:
  // Extra arguments after "--port 0 --speed 1000" (a later --port or --speed wins).
  explicit SandboxProcess(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {VIDRUNE_SANDBOX_BINARY, "--port", "0", "--speed", "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    firstLine_ = readLine(out[0]);
    ::close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    if (firstLine_.rfind(prefix, 0) != 0) {
      Stop();
      throw std::runtime_error("sandbox did not start: \"" + firstLine_ + "\"");
    }
    port_ = std::stoi(firstLine_.substr(prefix.size()));
  }
  ~SandboxProcess() { Stop(); }
  SandboxProcess(const SandboxProcess&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // What a user of this sandbox has set, living in `home`: its address, its key, no daily
  // version question, and the system's programs only.
  std::map<std::string, std::string> UserEnv(const std::string& home) const {
    return {{"HOME", home},
            {"PATH", "/usr/bin:/bin"},
            {"VIDRUNE_NO_UPDATE_CHECK", "1"},
            {"VIDRUNE_BASE_URL", URL()},
            {"VIDRUNE_API_KEY", "sk_test_sandbox"}};
  }
  int Port() const { return port_; }
  const std::string& FirstLine() const { return firstLine_; }

  // Sends the signal and waits; the exit status, or -1 when the process died of a signal.
  int Stop(int sig = SIGTERM) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, sig);
    // A sandbox that does not stop within ten seconds is killed, so a fault never hangs the suite.
    int st = 0;
    pid_t done = 0;
    for (int i = 0; i < 1000 && (done = ::waitpid(pid_, &st, WNOHANG)) == 0; ++i) ::usleep(10000);
    if (done == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
      pid_ = -1;
      return status_ = -2;
    }
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

 private:
  static std::string readLine(int fd) {
    std::string line;
    char c;
    struct pollfd p = {fd, POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::string firstLine_;
};

}  // namespace vidrune::testing
