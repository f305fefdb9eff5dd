#pragma once
// What one run of a command may touch. `cmd::Execute` builds it from the process (or a test's
// fakes); a command's run function gets it and reaches nothing else: no globals, no flags.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/client.hpp"
#include "config/settings.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"
#include "platform/process.hpp"

namespace vidrune::cmd {

struct Deps {
  const Context& ctx;   // environment (HOME, PATH, ...), clock and sleep, the standard streams
  output::Output& out;  // printing, in the run's mode
  // The run's settings (key, base URL, ceiling rule): the pre-run replaces these, read from the
  // environment and the file alone, with the ones its flags give.
  std::shared_ptr<const config::Settings> settings = std::make_shared<config::Settings>(ctx, "", "");
  // The API client, made on first use; commands that never call the service never make one.
  std::function<const client::Client&()> client = []() -> const client::Client& {
    throw LocalError("internal error: no API client for this command");
  };
  // Where the pre-run keeps the client it makes. A caller that runs many commands in one process
  // (the MCP server) passes the same slot to each, so they share the client and its connection.
  std::shared_ptr<std::optional<client::Client>> clientSlot = std::make_shared<std::optional<client::Client>>();
  // Starts a program and waits for it (`update` runs the installer with it).
  platform::Spawner spawn = platform::Spawn;
};

}  // namespace vidrune::cmd
