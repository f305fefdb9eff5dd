#pragma once
// The commerce data commands: one group per registry entity under the root, one command per
// registry entry, all run by the same generic handler.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "client/client.hpp"
#include "cmd/deps.hpp"
#include "korvane/registry.hpp"

namespace vidrune::cmd {

// What the user gave for one data command: the registry's flags by name, the paging flags and
// the mode override.
struct KorvaneOptions {
  struct Value {
    std::string text;    // string flags; file flags: the path
    int64_t number = 0;  // int flags
    bool flag = false;   // bool flags
    bool given = false;  // typed on the command line
  };
  std::map<std::string, Value> values;
  int64_t page = 1;
  int64_t pageSize = 10;
  int64_t maxPages = 1;
  std::string cursor;
  std::string offset;
  std::string scrollParam;
  std::string mode;
  // Typed on the line: the paging flags (a notice names those the selected mode does not use).
  bool pageGiven = false, pageSizeGiven = false, cursorGiven = false, offsetGiven = false, scrollGiven = false;
};

// One data command's run: the registry entry's flags arrive bound to a KorvaneOptions. The
// groups (registerKorvaneCommands in commands.hpp) cost only a name and a help line; the
// registry document is decoded (once per process) when a group's commands are first needed.
void korvaneRun(const KorvaneOptions& o, const korvane::CommandSpec& entry, Deps& d);
// The body of one data command (long help, flags and their requirements, run), made when it is
// first needed.
void buildKorvaneCommand(cli::Command& cmd, const korvane::CommandSpec& entry, Deps& d);

// Help texts and the paging style of an entry.
std::string flagUsage(const korvane::FlagSpec& flag);
std::string buildKorvaneLong(const std::vector<std::string>& modes, const korvane::CommandSpec& entry);
korvane::Paging paginationStyle(const korvane::CommandSpec& entry);

}  // namespace vidrune::cmd
