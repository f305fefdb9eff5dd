#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerKorvaneCommands(cli::Command&) {}

}  // namespace vidrune::cmd
