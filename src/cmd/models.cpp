#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerModels(cli::Command&) {}

}  // namespace vidrune::cmd
