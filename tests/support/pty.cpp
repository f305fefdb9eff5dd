/*
 * Runs the built binary under forkpty and collects what it shows. The constructor forks and execs,
 * Screen reads the terminal until it closes or time runs out, Type writes to the same descriptor,
 * and Status reaps the child. RunOnTerminal joins these steps, and its callback can type answers
 * while Screen is still reading. Status clears pid_, after which Started is false, so Screen has
 * to come first.
 */
#include "support/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vidrune::testing {

PtyRun::PtyRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               unsigned short columns, const std::string& errFile) {
  // Everything the child needs is built before the fork: it only opens, duplicates and execs.
  std::vector<std::string> words = {VIDRUNE_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> vars;
  for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& w : words) argv.push_back(w.data());
  for (auto& v : vars) envp.push_back(v.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  struct winsize size {};
  size.ws_col = columns;
  size.ws_row = 24;
  pid_ = ::forkpty(&terminal_, nullptr, nullptr, columns ? &size : nullptr);
  // The parent and a failed fork both return here; after a failure pid_ is -1 and Started is
  // false.
  if (pid_ != 0) return;
  if (!errFile.empty()) {
    const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

PtyRun::~PtyRun() {
  // Reaps the child if nobody has yet; after an earlier call this does nothing.
  Status();
  if (terminal_ >= 0) ::close(terminal_);
}

std::string PtyRun::Screen(std::chrono::seconds deadline, const std::function<void(const std::string&)>& seen) {
  std::string screen;
  if (!Started()) return "<forkpty failed>";
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    struct pollfd p = {terminal_, POLLIN, 0};
    // The short timeout lets a silent program still meet the deadline, which is rechecked about
    // every 100 ms.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(terminal_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    screen.append(buf, static_cast<std::size_t>(n));
    if (seen) seen(screen);
  }
  return screen;
}

bool PtyRun::Type(const std::string& text) {
  return ::write(terminal_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

int PtyRun::Status() {
  if (!Started()) return -1;
  int wstatus = 0;
  // A program whose terminal is gone is ending: it gets five seconds before it counts as hung.
  pid_t got = 0;
  for (int i = 0; i < 500 && (got = ::waitpid(pid_, &wstatus, WNOHANG)) == 0; ++i) ::usleep(10 * 1000);
  if (got == 0) {
    ::kill(pid_, SIGKILL);
    got = ::waitpid(pid_, &wstatus, 0);
  }
  const bool exited = got == pid_ && WIFEXITED(wstatus);
  // Makes a second call return -1 at once rather than wait on, or signal, a pid that may belong to
  // another process.
  pid_ = -1;
  return exited ? WEXITSTATUS(wstatus) : -1;
}

TerminalSession RunOnTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                              std::chrono::seconds deadline,
                              const std::function<void(PtyRun&, const std::string&)>& seen, unsigned short columns,
                              const std::string& errFile) {
  PtyRun run(args, env, columns, errFile);
  std::function<void(const std::string&)> told;
  // Wrapped only when set: Screen tests `told` for emptiness, and a wrapper around an empty
  // callback would throw when called.
  if (seen) told = [&](const std::string& screen) { seen(run, screen); };
  TerminalSession s;
  s.screen = run.Screen(deadline, told);
  s.status = run.Status();
  return s;
}

}  // namespace vidrune::testing
