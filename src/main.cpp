#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "cmd/root.hpp"
#include "platform/context.hpp"

extern char** environ;

int main(int argc, char** argv) {
  // A closed stdout (`vidrune ... | head -c1`) must not kill the process: writes just fail.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = vidrune::cmd::Execute(args, vidrune::Context::FromProcess(environ));
#if VIDRUNE_QUICK_EXIT
  // Everything the run made is written and closed by now: Execute's objects are gone, the
  // connection among them. What exit() would still do is free memory (libcrypto's tables, the
  // command registry, the destructors of thirty libraries): some 0.7 M instructions and a dozen
  // page faults per request. The streams are flushed as exit() would flush them.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(status);
#else
  return status;
#endif
}
