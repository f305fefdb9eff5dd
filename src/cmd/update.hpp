#pragma once
// Pieces of the `update` command, open for tests.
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

// Downloads the installer script (30-second limit, no API key or provenance headers).
std::string fetchInstaller(const Context& ctx, const std::string& url);

}  // namespace vidrune::cmd
