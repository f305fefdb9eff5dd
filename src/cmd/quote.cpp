#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerQuote(cli::Command&) {}

}  // namespace vidrune::cmd
