#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerUpdate(cli::Command&) {}

}  // namespace vidrune::cmd
