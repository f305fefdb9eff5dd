#include "cmd/update.hpp"

#include <arpa/inet.h>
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
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_config.hpp"
#include "client/transport.hpp"
#include "cmd/commands.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"
#include "updatecheck/updatecheck.hpp"

namespace vidrune::cmd {

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

constexpr std::chrono::seconds kDownloadTimeout{30};

// "permission denied": the system's text, starting in lower case.
std::string errnoText(int e) {
  std::string s = std::strerror(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Finds a program in the run's PATH. A match in a relative folder (".", or an empty entry) is
// refused rather than run from wherever the user happens to be.
std::string lookPath(const std::string& name) {
  const std::string path = Ctx().Env("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? path.size() + 1 : colon + 1;
    if (dir.empty()) dir = ".";
    std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    if (!isExecutableFile(candidate)) continue;
    if (candidate[0] != '/')
      throw Error(fmt::format("exec: \"{}\": cannot run executable found relative to current directory", name));
    return candidate;
  }
  throw Error(fmt::format("exec: \"{}\": executable file not found in $PATH", name));
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  unsigned char addr[16];
  if (::inet_pton(AF_INET, host.c_str(), addr) == 1) return addr[0] == 127;
  if (::inet_pton(AF_INET6, host.c_str(), addr) == 1) {
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(addr, kLoopback6, 16) == 0;
  }
  return false;
}

// The lower-case host of an http URL, or "" when it has none that is certain.
std::string httpHost(const std::string& url) {
  auto colon = url.find(':');
  std::string_view rest = std::string_view(url).substr(colon + 1);
  if (!rest.starts_with("//")) return "";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto at = authority.find('@');
  if (at != std::string_view::npos) {
    if (authority.find('@', at + 1) != std::string_view::npos) return "";  // ambiguous
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (host.starts_with("[")) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return "";
    host = host.substr(1, close - 1);
  } else if (auto port = host.rfind(':'); port != std::string_view::npos) {
    host = host.substr(0, port);
  }
  return lower(std::string(host));
}

std::string urlScheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return "";
  return lower(url.substr(0, colon));
}

// The temporary script: created private with an unpredictable name, removed when the command
// ends, whatever the outcome.
class TempScript {
 public:
  explicit TempScript(const std::string& pattern) {
    std::string dir = Ctx().Env("TMPDIR");
    if (dir.empty()) dir = "/tmp";
    auto star = pattern.rfind('*');
    std::string prefix = pattern.substr(0, star), suffix = pattern.substr(star + 1);
    std::string tmpl = dir + "/" + prefix + "XXXXXX" + suffix;
    fd_ = ::mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd_ < 0) {
      int e = errno;
      throw Error::Wrap("failed to create temp file", "open " + dir + "/" + pattern + ": " + errnoText(e));
    }
    path_ = tmpl;
  }
  ~TempScript() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  TempScript(const TempScript&) = delete;
  TempScript& operator=(const TempScript&) = delete;

  const std::string& path() const { return path_; }

  void Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int e = n < 0 ? errno : EIO;
        ::close(fd_);
        fd_ = -1;
        throw Error::Wrap("failed to write installer", "write " + path_ + ": " + errnoText(e));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  void Close() {
    int rc = ::close(fd_);
    int e = errno;
    fd_ = -1;
    if (rc != 0 && e != EINTR)
      throw Error::Wrap("failed to finalize installer", "close " + path_ + ": " + errnoText(e));
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// Where one of the child's output streams goes: straight to a real descriptor of this process
// (so an installer run from a terminal keeps its terminal), or through a pipe into a captured
// stream of the run.
struct Sink {
  std::ostream* stream = nullptr;
  int directFd = -1;  // 1 or 2 when the stream is the process's own stdout or stderr
};

Sink sinkFor(std::ostream* s) {
  if (s == &std::cout) return {s, 1};
  if (s == &std::cerr) return {s, 2};
  return {s, -1};
}

std::string exitText(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    std::string text = name ? name : fmt::format("signal {}", WTERMSIG(status));
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return "signal: " + text;
  }
  return fmt::format("wait status {}", status);
}

// While the installer runs, an interrupt from the terminal reaches it (same process group) and
// ends it; this process stays to remove the script and report the outcome.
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

// Runs the interpreter on the script with the run's environment and waits for it. Its
// standard output goes to `outStream`, its standard error to the run's standard error.
void runInstaller(const InstallerRunner& runner, const std::string& script, std::ostream* outStream) {
  std::vector<std::string> argStrings{runner.interpreter};
  argStrings.insert(argStrings.end(), runner.args.begin(), runner.args.end());
  argStrings.push_back(script);
  std::vector<std::string> envStrings = EnvStrings(Ctx());
  std::vector<char*> argv, envp;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  Sink out = sinkFor(outStream), err = sinkFor(Ctx().err);
  Ctx().out->flush();
  Ctx().err->flush();

  // Pipes for captured streams; both child streams share one pipe when they end in the same
  // stream, so their order is kept.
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
      throw Error::Wrap("installer failed", "pipe: " + errnoText(e));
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
  // The installer gets the three standard streams and none of our sockets or files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // Ignored signals survive exec: give the installer the default handling back.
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
    throw Error::Wrap("installer failed", "fork/exec " + runner.interpreter + ": " + errnoText(rc));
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
    if (errno != EINTR) throw Error::Wrap("installer failed", "wait: " + errnoText(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Error::Wrap("installer failed", exitText(status));
}

void printResult(const nlohmann::json& result, const output::Renderer& render) {
  output::PrintData(result.dump(), render);
}

void runUpdate(cli::Command& cmd, const std::vector<std::string>&) {
  const std::string source = cmd.Flags().GetString("source");
  const bool force = cmd.Flags().GetBool("force");
  const std::string baseURL = resolveBaseURL();
  const std::string current = build::kVersion;

  std::string installerURL = source;
  if (installerURL.empty()) {
    std::string base = baseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    installerURL = base + (kWindows ? "/cli.ps1" : "/cli");
  }

  if (source.empty() && !force) {
    try {
      std::string latest = updatecheck::Latest(baseURL);
      if (updatecheck::IsSemver(latest) && updatecheck::IsSemver(current) &&
          !updatecheck::IsNewer(latest, current)) {
        printResult({{"updated", false}, {"upToDate", true}, {"version", current}}, [&](std::string_view) {
          output::Line(fmt::format("vidrune is already up to date ({}).", current));
        });
        return;
      }
    } catch (const std::exception&) {
      // Without a known latest version the installer decides.
    }
  }

  InstallerRunner runner = resolveInstallerRunner(kWindows);
  std::string script = fetchInstaller(installerURL);
  TempScript file(runner.pattern);
  file.Write(script);
  file.Close();

  output::Line(fmt::format("Updating vidrune from {} (current: {})", installerURL, current));
  // In JSON mode standard output carries only the result object.
  runInstaller(runner, file.path(), output::IsJSON() ? Ctx().err : Ctx().out);

  printResult({{"updated", true}, {"source", installerURL}, {"fromVersion", current}}, [](std::string_view) {
    output::Line("");
    output::Line("vidrune updated. Run 'vidrune version' to confirm.");
  });
}

std::string updateLongHelp() {
  const std::string origin = build::kDefaultOrigin;
  return "Upgrade the vidrune binary and refresh the SKILL.md installed for your AI\n"
         "agents by re-running the official installer. Your saved config\n"
         "(~/.vidrune/config.toml) is never touched — the installer only writes the\n"
         "binary, SKILL.md and PATH.\n"
         "\n"
         "The local version is compared against the latest release first; if already up\n"
         "to date the installer is skipped entirely. Use --force to reinstall regardless.\n"
         "\n"
         "Two installer entry points exist, one per platform:\n"
         "  - macOS / Linux: <base-url>/cli      (bash)        curl -fsSL " +
         origin + "/cli | bash\n" +
         "  - native Windows: <base-url>/cli.ps1 (PowerShell)  irm " + origin + "/cli.ps1 | iex\n" +
         "\n"
         "This command auto-selects the right one for the current OS (Windows uses the\n"
         "PowerShell installer, everything else uses the bash installer) and runs it with\n"
         "the matching interpreter. The installer URL defaults to that OS-appropriate\n"
         "entry point under <base-url>, so a CLI configured against a custom deployment\n"
         "updates from that same deployment.\n"
         "\n"
         "Examples:\n"
         "  vidrune update\n"
         "  vidrune update --force\n"
         "  vidrune update --source " +
         origin + "/cli";
}

}  // namespace

InstallerRunner resolveInstallerRunner(bool windows) {
  if (windows) {
    for (const char* name : {"powershell.exe", "pwsh"}) {
      try {
        return {lookPath(name), {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File"}, "vidrune-install-*.ps1"};
      } catch (const Error&) {
      }
    }
    throw Error(
        "PowerShell is required to run the Windows installer but neither powershell.exe nor pwsh was found in "
        "PATH");
  }
  try {
    return {lookPath("bash"), {}, "vidrune-install-*.sh"};
  } catch (const Error& e) {
    throw Error::Wrap("bash is required to run the installer but was not found in PATH", e.what());
  }
}

void checkInstallerURL(const std::string& url) {
  const std::string scheme = urlScheme(url);
  if (scheme != "http") return;  // https is verified; other schemes are refused by the download
  if (isLoopbackHost(httpHost(url))) return;
  throw Error(fmt::format(
      "refusing to download the installer over plain http from {}: use an https URL (http is allowed only "
      "for localhost, 127.0.0.0/8 and ::1)",
      url));
}

std::string fetchInstaller(const std::string& url) {
  checkInstallerURL(url);
  client::HttpRequest req;
  req.method = "GET";
  req.url = url;
  client::FetchOptions opts;
  opts.timeout = kDownloadTimeout;
  // A plain-http (loopback) download must not be redirected to some other plain-http host.
  opts.followRedirects = urlScheme(url) != "http";
  client::HttpResult res = client::Fetch(req, opts);
  using Outcome = client::HttpResult::Outcome;
  if (res.outcome == Outcome::BadURL || res.outcome == Outcome::RequestFailed)
    throw Error(fmt::format("failed to download installer from {}: {}", url, res.error));
  if (res.status != 200) throw Error(fmt::format("installer download returned HTTP {} from {}", res.status, url));
  if (res.outcome == Outcome::ReadFailed) throw Error::Wrap("failed to read installer response", res.error);
  return std::move(res.body);
}

void registerUpdate(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>("update", "Update the vidrune binary and skill to the latest version",
                                            updateLongHelp());
  cmd->Flags().String("source", "",
                      "Override installer URL (default: <base-url>/cli on macOS/Linux, <base-url>/cli.ps1 on "
                      "Windows)");
  cmd->Flags().Bool("force", false, "Reinstall even if already on the latest version");
  cmd->run = runUpdate;
  root.AddCommand(std::move(cmd));
}

}  // namespace vidrune::cmd
