#include <nlohmann/json.hpp>

#include "cmd/commands.hpp"
#include "config/config.hpp"
#include "output/output.hpp"

namespace vidrune::cmd {

namespace {

// Long keys keep their first and last four bytes; short ones reveal nothing.
std::string maskKey(const std::string& key) {
  if (key.empty()) return "";
  if (key.size() <= 8) return "****";
  return key.substr(0, 4) + "****" + key.substr(key.size() - 4);
}

void show(const config::Config& c) {
  const std::string masked = maskKey(c.APIKey);
  if (output::IsJSON()) {
    output::JSON(nlohmann::json{{"apiKey", masked}, {"baseURL", c.BaseURL}});
    return;
  }
  output::Table t({"Field", "Value"});
  t.AddRow({"API Key", masked});
  t.AddRow({"Base URL", c.BaseURL});
  t.Print();
}

void runConfig(cli::Command& cmd, const std::vector<std::string>&) {
  bool showFlag = false;
  try {
    showFlag = cmd.Flags().GetBool("show");
  } catch (const std::exception&) {
    showFlag = false;
  }
  config::Config c = config::Load();
  if (showFlag) {
    show(c);
    return;
  }
  const std::string key = cmd.Flags().GetString("api-key");
  const std::string base = cmd.Flags().GetString("base-url");
  if (key.empty() && base.empty()) {
    throw Error("specify --api-key or --base-url (use --show to view current config)");
  }
  if (!key.empty()) c.APIKey = key;
  if (!base.empty()) c.BaseURL = base;
  config::Save(c);
  if (output::IsJSON()) {
    output::JSON(nlohmann::json{{"baseURL", c.BaseURL}, {"saved", true}});
  } else {
    output::Line("Config saved to ~/.vidrune/config.toml");
  }
}

}  // namespace

void registerConfig(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>(
      "config", "Configure Vidrune CLI (API key, base URL)",
      "Save your API key and optional base URL locally in ~/.vidrune/config.toml.\n\n"
      "Examples:\n"
      "  vidrune config --api-key vr_xxxxxxxxxxxxxxxx\n"
      "  vidrune config --show");
  cmd->Flags().String("api-key", "", "Set API key");
  cmd->Flags().String("base-url", "", "Set base URL");
  cmd->Flags().Bool("show", false, "Show current config");
  cmd->run = runConfig;
  root.AddCommand(std::move(cmd));
}

}  // namespace vidrune::cmd
