#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerListImages(cli::Command&) {}

}  // namespace vidrune::cmd
