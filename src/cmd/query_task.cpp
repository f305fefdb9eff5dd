#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerQueryTask(cli::Command&) {}

}  // namespace vidrune::cmd
