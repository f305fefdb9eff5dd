#pragma once
// The commands, one unit each. How a command is built:
//
//   struct XxxOptions { ... };                 what the user asked for: one field per flag
//   void registerXxx(cli::Command& root, Deps& d);
//       makes the command, binds every flag to a field of a shared XxxOptions
//       (`f.String("prompt", &opts->prompt, "", "...")`; `.Given(&opts->fooGiven)` when "was
//       it typed" matters), declares what a flag requires (`.Required()`, `.Choices(...)`,
//       `.When(...)`: the command layer checks them before the run) and sets `run` to call
//       xxxRun(*opts, d); a command that never calls the service says so in `needsClient`, so
//       the pre-run asks no API key for it; one served as an MCP tool says how in `tool`.
//   void xxxRun(const XxxOptions& o, Deps& d);
//       reads top to bottom as parse -> check -> request -> render: it checks the options,
//       asks d.client() for the service, prints through d.out (JSON, or lines and tables in
//       pretty mode) and throws vidrune::Error for anything the user must see.
//
// Deps (cmd/deps.hpp) is all a run may touch: the context (environment, HOME, clock, sleep),
// the output with its mode, the base URL, a client factory (commands that never call the
// service never make a client) and process spawning. There is no process-wide state: a test
// can call xxxRun with a hand-made Deps and a fake service, or run the whole program through
// cmd::Execute for the exact texts. Renderers are functions of (Output&, payload bytes).
//
// Where things live: the root, its persistent flags and the pre-run step in root.cpp; shared
// checks and refusal rewriting in checks.cpp; reply readers in reply_fields.hpp; request bodies
// in bodies.hpp; the two paid video commands share video_submit.*; the registry-driven data
// commands are korvane.*; `update` is update.cpp with its URL rules in installer_url.*.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cmd/deps.hpp"

namespace vidrune::cmd {

struct BreakdownOptions {
  std::string url;
  int64_t poll = 0;
};
void registerBreakdown(cli::Command& root, Deps& d);
void breakdownRun(const BreakdownOptions& o, Deps& d);

struct ConfigOptions {
  std::string apiKey;
  std::string baseURL;
  bool show = false;
};
void registerConfig(cli::Command& root, Deps& d);
void configRun(const ConfigOptions& o, Deps& d);

struct DownloadOptions {
  std::string url;
};
void registerDownload(cli::Command& root, Deps& d);
void downloadRun(const DownloadOptions& o, Deps& d);

struct ImageOptions {
  std::string prompt;
  std::string aspectRatio;
  std::vector<std::string> images;
  std::vector<std::string> imageURLs;
  std::string size;
  std::string model;
  int64_t poll = 0;
  int64_t pollInterval = 5;
  bool dryRun = false;  // --dry-run: show the request, send nothing
  bool yes = false;     // --yes: a person at a terminal is not asked first
};
void registerImage(cli::Command& root, Deps& d);
void imageRun(const ImageOptions& o, Deps& d);

struct ListImagesOptions {
  std::string status;
  std::string limit = "20";
  std::string page = "1";
};
void registerListImages(cli::Command& root, Deps& d);
void listImagesRun(const ListImagesOptions& o, Deps& d);

struct ListTasksOptions {
  std::string type;
  std::string status;
  std::string limit = "20";
  std::string page = "1";
  bool local = false;    // --local: the task cache, without the service
  bool pending = false;  // --pending: with --local, only tasks that have not ended
  bool active = false;   // --active: only tasks that have not ended, in either list
};
void registerListTasks(cli::Command& root, Deps& d);
void listTasksRun(const ListTasksOptions& o, Deps& d);

struct McpOptions {
  std::string toolsets;  // comma-separated; empty: mcp::kDefaultToolsets
  int64_t budget = 0;    // --budget: credits the session may spend at most
  bool budgetGiven = false;
  bool readOnly = false;         // --read-only: no tool that spends is served
  std::string confirm = "auto";  // --confirm: ask the user before spending when the host can (auto), or never
};
void registerMcp(cli::Command& root, Deps& d);
void mcpRun(const McpOptions& o, Deps& d);

struct ModelsOptions {};
void registerModels(cli::Command& root, Deps& d);
void modelsRun(const ModelsOptions& o, Deps& d);

// The options of replicate and product_video (product_video has no --url).
struct VideoOptions {
  std::string url;
  std::vector<std::string> images;
  std::vector<std::string> imageURLs;
  // The request's plain fields (--prompt, --model, --duration, ...) by flag name, as the field
  // table of the video commands (video_submit.cpp) declares them.
  std::map<std::string, std::string, std::less<>> text;
  std::string Text(std::string_view flag) const {
    const auto it = text.find(flag);
    return it == text.end() ? std::string() : it->second;
  }
  int64_t expectedCredits = 0;
  bool expectedCreditsGiven = false;
  int64_t poll = 0;
  bool dryRun = false;  // --dry-run: show the request and its quote, send nothing paid
  bool yes = false;     // --yes: a person at a terminal is not asked to approve the cost
};
void registerProductVideo(cli::Command& root, Deps& d);
void productVideoRun(const VideoOptions& o, Deps& d);
void registerReplicate(cli::Command& root, Deps& d);
void replicateRun(const VideoOptions& o, Deps& d);

struct QueryTaskOptions {
  int64_t taskID = 0;
  std::string type;
  int64_t poll = 0;
  int64_t wait = 0;  // --wait: seconds to wait for the end of the task
  bool waitGiven = false;
  int64_t interval = 5;  // --interval: seconds between checks while waiting
};
// Exit statuses of `query_task --wait` when the task did not complete.
inline constexpr int kExitTaskFailed = 3;
inline constexpr int kExitWaitTimedOut = 4;
void registerQueryTask(cli::Command& root, Deps& d);
void queryTaskRun(const QueryTaskOptions& o, Deps& d);

struct QuoteOptions {
  std::string model;
  std::string resolution;
  std::string duration;
  std::string url;
  bool social = false;
  std::string enhance;
};
void registerQuote(cli::Command& root, Deps& d);
void quoteRun(const QuoteOptions& o, Deps& d);

struct UpdateOptions {
  std::string source;
  bool force = false;
};
void registerUpdate(cli::Command& root, Deps& d);
void updateRun(const UpdateOptions& o, Deps& d);

void registerVersion(cli::Command& root, Deps& d);
void versionRun(Deps& d);

// The text of `vidrune help agents` (a help topic, listed nowhere).
std::string AgentsHelpTopic(cli::Command& root);

// SKILL.md for assistants, its command and option lists read from the tree (`vidrune skill`,
// hidden; also written by the build for installation).
std::string SkillText(cli::Command& root);
void registerSkill(cli::Command& root, Deps& d);

// The entity groups of the data commands (korvane.hpp has the pieces).
void registerKorvaneCommands(cli::Command& root, Deps& d);

}  // namespace vidrune::cmd
