#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerDownload(cli::Command&) {}

}  // namespace vidrune::cmd
