#pragma once
// Manual pages generated from a command tree, one per visible command ("vidrune-creator-list.1"),
// so they say exactly what `--help` says and never drift from it.
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace vidrune::cli {

struct ManPage {
  std::string fileName;  // "vidrune-models.1"
  std::string text;      // roff source for the man macros
};

// Every available command below and including the root, in tree order. `source` is the
// footer's program and version ("vidrune 1.0.24").
std::vector<ManPage> ManPages(Command& root, const std::string& source);

}  // namespace vidrune::cli
