#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerReplicate(cli::Command&) {}

}  // namespace vidrune::cmd
