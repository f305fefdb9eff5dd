#pragma once
// Pieces of the `update` command, open for tests.
#include <string>
#include <vector>

namespace vidrune::cmd {

struct InstallerRunner {
  std::string interpreter;        // full path, found in PATH
  std::vector<std::string> args;  // leading arguments, before the script's path
  std::string pattern;            // temporary-file name; "*" becomes a random text
};

// The interpreter for the platform's installer, looked up in the run's PATH. Throws Error.
InstallerRunner resolveInstallerRunner(bool windows);

// Throws Error unless the URL may carry an installer: https, or plain http to a loopback host
// (127.0.0.0/8, localhost, ::1) for local testing.
void checkInstallerURL(const std::string& url);

// Downloads the installer script (30-second limit, no API key or provenance headers).
std::string fetchInstaller(const std::string& url);

}  // namespace vidrune::cmd
