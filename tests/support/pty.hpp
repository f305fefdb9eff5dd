#pragma once
// The built program on a new pseudo-terminal, as a person at a terminal runs it.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vidrune::testing {

class PtyRun {
 public:
  // Starts the program with `args` and only `env`, its three standard streams on the terminal
  // (standard error on `errFile` instead when one is named), `columns` wide when given.
  PtyRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
         unsigned short columns = 0, const std::string& errFile = "");
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;
  ~PtyRun();  // a program still running is killed

  bool Started() const { return pid_ > 0; }
  // Everything the terminal shows until the program and its terminal are gone, or until
  // `deadline`; `seen` is told of the screen so far after each read (to type an answer).
  std::string Screen(std::chrono::seconds deadline = std::chrono::seconds(20),
                     const std::function<void(const std::string&)>& seen = {});
  // Types `text` as a person would.
  bool Type(const std::string& text);
  // The exit status once the program has ended (killed first if it has not): -1 when it did not
  // exit by itself.
  int Status();

 private:
  int terminal_ = -1;
  pid_t pid_ = -1;
};

// A whole run on a terminal: everything it showed (the echo of what was typed included) and
// PtyRun::Status.
struct TerminalSession {
  std::string screen;
  int status = -1;
};

// Runs the program as PtyRun does (`columns`, `errFile`) until it and its terminal are gone or
// `deadline` passes; `seen` gets the run and the screen so far after each read (to type an answer).
TerminalSession RunOnTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                              std::chrono::seconds deadline,
                              const std::function<void(PtyRun&, const std::string&)>& seen = {},
                              unsigned short columns = 0, const std::string& errFile = "");

}  // namespace vidrune::testing
