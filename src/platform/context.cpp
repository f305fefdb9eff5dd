/*
 * Gathers what a run needs from its surroundings (streams, terminal facts, environment, clock and
 * sleep) into one Context value. FromProcess reads them from the real process and ends with
 * Completed, which fills whatever is still unset. Code that asks the Context for these things can
 * therefore be given others in their place.
 */
#include "platform/context.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/fd_stream.hpp"

namespace vidrune {

std::optional<std::string> Context::Getenv(std::string_view name) const {
  auto it = env.find(std::string(name));
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// An unset variable and an empty one look the same here; Getenv tells them apart.
std::string Context::Env(std::string_view name) const {
  auto v = Getenv(name);
  return v ? *v : std::string();
}

std::string Context::Home() const {
  std::string home = Env("HOME");
  if (home.empty()) throw LocalError("cannot find home directory", "$HOME is not defined");
  return home;
}

Context Context::FromProcess(char** envp, bool stdoutClosed) {
  Context c;
  c.out = stdoutClosed ? &platform::ClosedStdout() : &platform::ProcessStdout();
  c.err = &std::cerr;
  c.in = &platform::ProcessStdin();
  c.inTerminal = ::isatty(0) == 1;
  c.stderrTerminal = ::isatty(2) == 1;
  // When the size can't be read, the column count keeps its default.
  if (struct winsize ws{}; c.stderrTerminal && ::ioctl(2, TIOCGWINSZ, &ws) == 0) c.errColumns = ws.ws_col;
  c.outTerminal = !stdoutClosed && ::isatty(1) == 1;
  if (struct winsize ws{}; c.outTerminal && ::ioctl(1, TIOCGWINSZ, &ws) == 0) c.outColumns = ws.ws_col;
  for (char** e = envp; e && *e; ++e) {
    std::string_view kv(*e);
    // Splits at the first "=", so a value may hold more of them: "A=b=c" gives A the value "b=c".
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    c.env.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return c.Completed();  // the real clock and sleep
}

// Works on a copy and replaces only empty members, so streams or a clock set by the caller stay.
Context Context::Completed() const {
  Context c = *this;
  if (!c.out) c.out = &std::cout;
  if (!c.err) c.err = &std::cerr;
  if (!c.in) c.in = &std::cin;
  if (!c.now) c.now = [] { return std::chrono::system_clock::now(); };
  if (!c.sleep) c.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return c;
}

std::vector<std::string> EnvStrings(const Context& c) {
  std::vector<std::string> out;
  out.reserve(c.env.size());
  for (const auto& [k, v] : c.env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace vidrune
