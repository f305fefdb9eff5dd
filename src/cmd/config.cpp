/*
 * Shows or changes the saved API key and base URL. configRun loads the stored settings first, then
 * either prints them with the key masked or replaces the given fields and saves the whole record,
 * so a field that was not given keeps its loaded value.
 */
#include <nlohmann/json.hpp>

#include "cmd/commands.hpp"
#include "config/config.hpp"
#include "output/output.hpp"

namespace vidrune::cmd {

namespace {

// Long keys keep their first and last four bytes; short ones reveal nothing.
std::string maskKey(const std::string& key) {
  if (key.empty()) return "";
  // Two four-byte ends would show all of an 8-byte key; a 12-byte abcd1234wxyz gives abcd****wxyz.
  if (key.size() <= 8) return "****";
  return key.substr(0, 4) + "****" + key.substr(key.size() - 4);
}

void show(output::Output& out, const config::Config& c) {
  const std::string masked = maskKey(c.APIKey);
  if (out.IsJSON()) {
    out.JSON(nlohmann::json{{"apiKey", masked}, {"baseURL", c.BaseURL}});
    return;
  }
  output::Table t({"Field", "Value"});
  t.AddRow({"API Key", masked});
  t.AddRow({"Base URL", c.BaseURL});
  t.Print(out);
}

}  // namespace

void configRun(const ConfigOptions& o, Deps& d) {
  config::Config c = config::Load(d.ctx);
  // Showing wins: with --show and --api-key together, nothing is saved.
  if (o.show) {
    show(d.out, c);
    return;
  }
  // An empty value counts as not given, so these flags cannot blank a saved setting.
  if (o.apiKey.empty() && o.baseURL.empty()) {
    throw UsageError("specify --api-key or --base-url (use --show to view current config)");
  }
  if (!o.apiKey.empty()) c.APIKey = o.apiKey;
  if (!o.baseURL.empty()) c.BaseURL = o.baseURL;
  config::Save(d.ctx, c);
  if (d.out.IsJSON()) {
    // The key is left out, so setting one does not echo it.
    d.out.JSON(nlohmann::json{{"baseURL", c.BaseURL}, {"saved", true}});
  } else {
    d.out.Line("Config saved to ~/.vidrune/config.toml");
  }
}

void registerConfig(cli::Command& root, Deps& d) {
  root.AddLazyCommand("config", "Configure Vidrune CLI (API key, base URL)", [&d](cli::Command& cmd) {
    auto opts = std::make_shared<ConfigOptions>();
    cmd.longHelp =
        "Save your API key and optional base URL locally in ~/.vidrune/config.toml.\n\n"
        "Examples:\n"
        "  vidrune config --api-key vr_xxxxxxxxxxxxxxxx\n"
        "  vidrune config --show";
    // What it saves, not the global overrides of one run.
    cmd.Flags().String("api-key", &opts->apiKey, "", "Set API key").Shadows();
    cmd.Flags().String("base-url", &opts->baseURL, "", "Set base URL").Shadows();
    cmd.Flags().Bool("show", &opts->show, false, "Show current config");
    cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { configRun(*opts, d); };
    // The pre-run must not demand a key here, since this command is how one gets saved.
    cmd.needsClient = [](const auto&) { return false; };
  });
}

}  // namespace vidrune::cmd
