#include "cmd/root.hpp"

#include <optional>

#include "build_config.hpp"
#include "cmd/commands.hpp"
#include "config/config.hpp"
#include "output/output.hpp"
#include "updatecheck/updatecheck.hpp"

namespace vidrune::cmd {

namespace {

// Process-wide state of one run; reset by Execute.
cli::Command* g_root = nullptr;
std::optional<client::Client> g_client;

std::string rootFlag(const char* name) {
  if (!g_root) return "";
  return g_root->PersistentFlags().GetString(name);
}

std::string rootLongHelp() {
  return std::string("Vidrune CLI — AI-powered TikTok e-commerce video generation.\n\nGet your API key at ") +
         build::kDefaultOrigin + "/workspace?modal=settings&tab=apikeys\n" +
         "Run 'vidrune config --api-key <key>' to save it locally.";
}

void preRun(cli::Command& cmd, const std::vector<std::string>&) {
  std::string mode = rootFlag("output");
  if (g_root->PersistentFlags().GetBool("pretty")) mode = "pretty";
  output::SetMode(mode);

  const std::string name = cmd.Name();
  if (name != "update") updatecheck::MaybeNotify(resolveBaseURL(), build::kVersion);
  if (name == "config" || name == "version" || name == "update") return;

  std::string key = rootFlag("api-key");
  if (key.empty()) key = Ctx().Env("VIDRUNE_API_KEY");
  if (key.empty()) {
    try {
      key = config::Load().APIKey;
    } catch (const std::exception&) {
      // Only the config command reports an unreadable settings file.
    }
  }
  if (key.empty()) throw Error("API key not configured. Run: vidrune config --api-key <key>");
  g_client = client::New(resolveBaseURL(), key);
}

void setUpRoot(cli::Command& root) {
  auto& pf = root.PersistentFlags();
  pf.String("api-key", "", "Override API key (or set VIDRUNE_API_KEY env var)");
  pf.String("base-url", "",
            std::string("Override base URL (or set VIDRUNE_BASE_URL env var, default: ") +
                build::kDefaultOrigin + ")");
  pf.String("output", "json", "Output mode: json");
  pf.Bool("pretty", false, "");
  pf.MarkHidden("pretty");
  root.flagErrorFunc = [](cli::Command& cmd, const Error& parseError) {
    return Error(std::string(parseError.what()) + "\n\n" + cmd.UsageText());
  };
  registerKorvaneCommands(root);
  root.persistentPreRun = preRun;
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand() {
  auto root = std::make_unique<cli::Command>(
      "vidrune", "Vidrune CLI — TikTok e-commerce video creation", rootLongHelp());
  cli::Command& r = *root;
  registerBreakdown(r);
  registerConfig(r);
  registerDownload(r);
  registerImage(r);
  registerListImages(r);
  registerListTasks(r);
  registerModels(r);
  registerProductVideo(r);
  registerQueryTask(r);
  registerQuote(r);
  registerReplicate(r);
  setUpRoot(r);
  registerUpdate(r);
  registerVersion(r);
  cli::AddDefaultCommands(r);
  return root;
}

std::string resolveBaseURL() {
  std::string v = rootFlag("base-url");
  if (!v.empty()) return v;
  v = Ctx().Env("VIDRUNE_BASE_URL");
  if (!v.empty()) return v;
  try {
    v = config::Load().BaseURL;
  } catch (const std::exception&) {
    v.clear();
  }
  if (!v.empty()) return v;
  return build::kDefaultOrigin;
}

const client::Client& SharedClient() {
  if (!g_client) throw Error("internal error: no API client for this command");
  return *g_client;
}

int Execute(const std::vector<std::string>& args, const Context& ctx) {
  SetCtx(ctx);
  output::ResetMode();
  g_client.reset();
  int status = 0;
  try {
    auto root = NewRootCommand();
    g_root = root.get();
    try {
      cli::Execute(*root, args);
    } catch (const std::exception& e) {
      output::Error(ErrorText(e));
      status = 1;
    }
    g_root = nullptr;
  } catch (const std::exception& e) {
    g_root = nullptr;
    output::Error(ErrorText(e));
    status = 1;
  }
  g_client.reset();
  Ctx().out->flush();
  Ctx().err->flush();
  return status;
}

}  // namespace vidrune::cmd
