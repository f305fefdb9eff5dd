#pragma once
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/deps.hpp"
#include "platform/context.hpp"

namespace vidrune::cmd {

// Runs one command line (without the program name) in the given context and returns the exit
// status: 0 on success or help, 1 after printing "Error: <text>" on standard error. Everything
// the run keeps lives in this call; nothing survives it.
int Execute(const std::vector<std::string>& args, const Context& ctx);

// The root's persistent flags.
struct RootOptions {
  std::string apiKey;
  std::string baseURL;
  std::string output = "json";
  bool outputGiven = false;
  bool pretty = false;
  std::string query;     // JMESPath applied to the reply's data before printing
  bool compact = false;  // JSON on one line
  bool table = false;    // the data as a table when it holds a list of objects
};

// First non-empty of the --base-url value, VIDRUNE_BASE_URL, the saved base_url, the default
// origin.
std::string resolveBaseURL(const Context& ctx, const std::string& flagValue);

// Builds the whole command tree (start-up registration). Every run handler and the root's
// pre-run step use `d`, which must outlive the tree; the pre-run step sets its output mode,
// base URL and client factory.
std::unique_ptr<cli::Command> NewRootCommand(Deps& d);

}  // namespace vidrune::cmd
