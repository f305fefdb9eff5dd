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

// The run itself, as Execute and each call of the MCP server make it: the output (mode, JSON
// errors, progress line, fast printer), the command tree, the command, and the check that what
// it wrote arrived. A failure is thrown (Error, or ExitStatus after the command has printed
// what it had to say) for the caller to report. A caller that runs many lines passes the same
// client slot to each, so they share the client and its connection.
void RunLine(const std::vector<std::string>& args, const Context& ctx,
             std::shared_ptr<std::optional<client::Client>> clientSlot = nullptr);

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

// Builds the whole command tree (start-up registration). Every run handler and the root's
// pre-run step use `d`, which must outlive the tree; the pre-run step sets its output mode,
// base URL and client factory.
std::unique_ptr<cli::Command> NewRootCommand(Deps& d);

// --query on an output: what it prints becomes the expression's result. Compiled here, so a
// mistyped expression fails (UsageError) before anything is asked. True when the expression
// names its result's members (a multi-select hash: a table takes its columns from it).
bool SetQuery(output::Output& out, const std::string& expression);

}  // namespace vidrune::cmd
