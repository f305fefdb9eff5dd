#pragma once
// What `replicate` and `product_video` share: their common flags, the common parts of their
// long help, and the submission itself (request body, error rewriting, recording in the task
// cache, the printed lines and optional polling).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/deps.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd::video {

// Help texts that differ between the two commands.
struct FlagHelp {
  std::string defaultPrompt;
  std::string duration;
  std::string expectedCredits;
  std::string poll;
};

// Registers every flag but `--url`, in the order the commands declare them.
void addCommonFlags(cli::Command& cmd, VideoOptions& opts, const FlagHelp& help);

// The sections both long helps share: the enhance section, "Available models:" with the model
// table, and "Examples:" with the given example lines (each indented by two spaces; "" gives a
// blank line between groups). Starts with the enhance heading, ends without a newline.
std::string enhanceModelsAndExamples(const std::vector<std::string>& examples);

// One submission after the checks.
struct Job {
  std::string path;           // endpoint
  std::string linkField;      // "tiktok_douyin_url" or "video_url"; empty when there is no link
  std::string link;           // the normalised reference link
  std::string taskType;       // "replicate" or "product"
  std::string command;        // the cache's `command`: "replicate" or "product_video"
  taskstore::Args args;       // the cache's `args`
  std::string defaultPrompt;  // the --prompt default (a dry run's ready command leaves it out)
};

// With --dry-run: prints the request and its quote instead (nothing paid, nothing uploaded).
// At a terminal without --expected-credits (confirm.hpp): asks the person to approve the quoted
// cost, which then becomes the ceiling; a refusal submits nothing.
// Without --expected-credits where a ceiling is required: refuses before anything is sent.
// Otherwise builds and sends the request (multipart with local images, JSON otherwise), records the
// task, prints the reply or the submitted / enhance / resume lines, or polls. Throws the
// (rewritten) request error.
void submit(const VideoOptions& o, const Job& job, Deps& d);

}  // namespace vidrune::cmd::video
