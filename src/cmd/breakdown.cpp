#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerBreakdown(cli::Command&) {}

}  // namespace vidrune::cmd
