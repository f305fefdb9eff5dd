#pragma once
// Starting other programs: finding one in PATH and running it to its end with chosen streams.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace vidrune::platform {

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0]: the program's full path
  std::vector<std::string> env;   // "NAME=value", the child's whole environment
  // Where the child's standard output and error go. The process's own std::cout / std::cerr
  // hand over the descriptor itself (a terminal stays a terminal); any other stream is fed
  // through a pipe. Both on one stream share one pipe, so their order is kept.
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

// Runs the program and waits for it, with SIGINT/SIGQUIT ignored here meanwhile (they reach
// the child, which gets default handling back). The child sees only the three standard
// streams. Throws Error: "fork/exec <program>: <reason>", "pipe: ...", "wait: ...", or the
// end of an unsuccessful child ("exit status 3", "signal: killed").
void Spawn(const SpawnRequest& req);
using Spawner = std::function<void(const SpawnRequest&)>;

// Finds a program in the given PATH value. A match in a relative folder (".", or an empty
// entry) is refused rather than run from wherever the user happens to be. Throws Error with
// the texts of the usual exec errors.
std::string LookPath(const std::string& pathVar, const std::string& name);

}  // namespace vidrune::platform
