#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerListTasks(cli::Command&) {}

}  // namespace vidrune::cmd
