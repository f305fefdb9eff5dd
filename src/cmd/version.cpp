#include <nlohmann/json.hpp>

#include "build_config.hpp"
#include "cmd/commands.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"

namespace vidrune::cmd {

void registerVersion(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>("version", "Print version information");
  cmd->run = [](cli::Command&, const std::vector<std::string>&) {
    if (output::IsJSON()) {
      output::JSON(nlohmann::json{{"version", build::kVersion}});
    } else {
      *Ctx().out << "vidrune " << build::kVersion << "\n";
    }
  };
  root.AddCommand(std::move(cmd));
}

}  // namespace vidrune::cmd
