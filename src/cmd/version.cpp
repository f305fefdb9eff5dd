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
  auto cmd = std::make_unique<cli::Command>("version", "Print version information");
  cmd->run = [&d](cli::Command&, const std::vector<std::string>&) { versionRun(d); };
  root.AddCommand(std::move(cmd));
}

}  // namespace vidrune::cmd
