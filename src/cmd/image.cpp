#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerImage(cli::Command&) {}

}  // namespace vidrune::cmd
