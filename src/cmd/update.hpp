#pragma once
// Pieces of the `update` command that its tests reach.
#include <string>
#include <vector>

#include "cmd/installer_url.hpp"
#include "platform/context.hpp"

namespace vidrune::cmd {

struct InstallerRunner {
  std::string interpreter;        // full path, found in PATH
  std::vector<std::string> args;  // leading arguments, before the script's path
  std::string pattern;            // temporary-file name; "*" becomes a random text
};

// The interpreter for the platform's installer, looked up in the given PATH value. Throws Error.
InstallerRunner resolveInstallerRunner(const std::string& pathVar, bool windows);

}  // namespace vidrune::cmd
