#pragma once
// The commerce data commands: one group per registry entity under the root, one command per
// registry entry, all run by the same generic handler.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "client/client.hpp"
#include "korvane/registry.hpp"

namespace vidrune::cmd {

// Adds the entity groups to the root. The groups cost only a name and a help line; the registry
// document is decoded (once per process) when a group's commands are first needed.
void registerKorvaneCommands(cli::Command& root);

// The pieces of the builder and runner, declared for tests.
std::unique_ptr<cli::Command> buildKorvaneVerbCmd(const korvane::CommandSpec& entry);
std::string flagUsage(const korvane::FlagSpec& flag);
std::string buildKorvaneLong(const std::vector<std::string>& modes, const korvane::CommandSpec& entry);
std::string paginationStyle(const korvane::CommandSpec& entry);
void addPaginationFlags(cli::Command& cmd, const korvane::CommandSpec& entry);
void runKorvaneCommand(cli::Command& cmd, const std::vector<std::string>& modes,
                       const korvane::CommandSpec& entry);
// The text to send for a registry flag, or nullopt when the flag has nothing to send.
std::optional<std::string> korvaneFlagValue(cli::Command& cmd, const korvane::FlagSpec& flag);
void addKorvanePaginationParams(cli::Command& cmd, client::Params& params, const korvane::CommandSpec& entry);
void runKorvanePost(cli::Command& cmd, const std::string& mode, const std::string& path,
                    const client::Params& params, const korvane::CommandSpec& entry);

// Standard Base64 (RFC 4648): padded with "=", no line breaks.
std::string Base64Encode(std::string_view bytes);

}  // namespace vidrune::cmd
