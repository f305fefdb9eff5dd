#pragma once
// The program's real command tree, built on a default context with its output captured, for
// tests that read the tree (or the tools made from it) rather than run it.
#include <memory>
#include <sstream>

#include "cmd/root.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"

namespace vidrune::testing {

struct CommandTree {
  Context ctx;
  std::ostringstream out, err;
  output::Output o{&out, &err};
  cmd::Deps d{ctx, o};
  std::unique_ptr<cli::Command> root = cmd::NewRootCommand(d);
};

}  // namespace vidrune::testing
