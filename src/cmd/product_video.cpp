#include "cmd/commands.hpp"

namespace vidrune::cmd {

// Not built yet.
void registerProductVideo(cli::Command&) {}

}  // namespace vidrune::cmd
