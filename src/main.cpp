#include <csignal>

#include "cmd/root.hpp"
#include "platform/context.hpp"
#include "platform/fd_stream.hpp"

extern char** environ;

int main(int argc, char** argv) {
  const bool stdoutClosed = vidrune::platform::ReopenClosedStandardDescriptors();
  // A closed stdout (`vidrune ... | head -c1`) must not kill the process: writes just fail.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return vidrune::cmd::Execute(args, vidrune::Context::FromProcess(environ, stdoutClosed));
}
