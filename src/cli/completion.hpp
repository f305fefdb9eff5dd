#pragma once
// Shell completion scripts generated from a command tree. They are static: completing never
// starts the program. Descriptions are the commands' short help and the flags' help text.
#include <string>

#include "cli/command.hpp"

namespace vidrune::cli {

std::string BashCompletion(Command& root);
std::string ZshCompletion(Command& root, bool descriptions);
std::string FishCompletion(Command& root, bool descriptions);
std::string PowerShellCompletion(Command& root, bool descriptions);

}  // namespace vidrune::cli
