#pragma once
// Everything a run takes from the outside world, behind one seam: the standard streams, the
// environment, the clock and sleeping. `main` fills it from the process; tests fill it with
// captured streams, a temporary HOME and a fake clock, so no test reads the real HOME or sleeps.
// It is passed down explicitly to whatever needs it; there is no process-wide copy.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancel.hpp"

namespace vidrune {

using TimePoint = std::chrono::system_clock::time_point;

struct Context {
  std::ostream* out = nullptr;                           // standard output
  std::ostream* err = nullptr;                           // standard error
  std::istream* in = nullptr;                            // standard input (`mcp`, a person's answers)
  bool inTerminal = false;                               // standard input is a terminal (a person may be asked)
  bool outTerminal = false;                              // standard output is a terminal
  int outColumns = 0;                                    // and its width (0 when unknown)
  std::map<std::string, std::string> env;                // environment variables of this run
  std::function<TimePoint()> now;                        // local clock
  std::function<void(std::chrono::milliseconds)> sleep;  // blocking wait
  bool stderrTerminal = false;                           // standard error is a terminal (progress shows there)
  int errColumns = 0;                                    // and its width (0 when unknown)
  // Set by a caller that may give up on the run (an MCP call): waits end and requests in flight
  // are aborted once it is cancelled; a paid submission already sent is still read to its end.
  const CancelToken* cancel = nullptr;
  // Told each state of a task being waited for: its status and the task's own percentage when
  // the answer has one (an MCP call reports them as progress).
  std::function<void(const std::string& status, std::optional<double> percent)> taskState;
  // Told the data of a commerce reply as it came, before --query shapes it (an MCP call says
  // when it holds only part of a list).
  std::function<void(std::string_view data)> replyData;

  // The value of an environment variable, or nullopt when it is not set at all.
  std::optional<std::string> Getenv(std::string_view name) const;
  // The value, or "" when unset.
  std::string Env(std::string_view name) const;
  // The user's home folder ($HOME), where the settings, the task cache and the skill go;
  // LocalError "cannot find home directory: $HOME is not defined" when it is unset or empty.
  std::string Home() const;
  // VIDRUNE_ERROR_FORMAT=json: a program reads standard error, so every line there is one JSON object.
  bool JSONErrors() const { return Env("VIDRUNE_ERROR_FORMAT") == "json"; }

  // A context for the real process: its standard input and output (platform/fd_stream.hpp),
  // std::cerr, the given environment block, the system clock and a real sleep. A standard output
  // that was closed at start stays closed.
  static Context FromProcess(char** envp, bool stdoutClosed = false);
  // This context with whatever is unset filled from the real process (streams, clock, sleep);
  // the environment is kept as given.
  Context Completed() const;
};

// Converts the environment map back to "NAME=value" strings (for a child process).
std::vector<std::string> EnvStrings(const Context& c);

}  // namespace vidrune
