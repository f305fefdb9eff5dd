/*
 * Prints the version compiled into the binary, as a JSON object in JSON mode and as one line of
 * text otherwise; the command is registered as needing no client.
 */
#include <nlohmann/json.hpp>

#include "build_config.hpp"
#include "cmd/commands.hpp"
#include "output/output.hpp"

namespace vidrune::cmd {

void versionRun(Deps& d) {
  if (d.out.IsJSON()) {
    d.out.JSON(nlohmann::json{{"version", build::kVersion}});
  } else {
    d.out.Text(std::string("vidrune ") + build::kVersion + "\n");
  }
}

void registerVersion(cli::Command& root, Deps& d) {
  root.AddLazyCommand("version", "Print version information", [&d](cli::Command& cmd) {
    cmd.run = [&d](cli::Command&, const std::vector<std::string>&) { versionRun(d); };
    cmd.needsClient = [](const auto&) { return false; };
  });
}

}  // namespace vidrune::cmd
