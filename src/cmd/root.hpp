#pragma once
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "client/client.hpp"
#include "platform/context.hpp"

namespace vidrune::cmd {

// Runs one command line (without the program name) in the given context and returns the exit
// status: 0 on success or help, 1 after printing "Error: <text>" on standard error.
int Execute(const std::vector<std::string>& args, const Context& ctx);

// The shared client of the run; throws when the pre-run step has not created one.
const client::Client& SharedClient();

// First non-empty of --base-url, VIDRUNE_BASE_URL, the saved base_url, the default origin.
std::string resolveBaseURL();

// Builds the whole command tree (start-up registration).
std::unique_ptr<cli::Command> NewRootCommand();

}  // namespace vidrune::cmd
