#pragma once
// What the four completion scripts share: the visible command tree flattened into entries,
// and the small text helpers of the generators. Internal to the command layer.
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace vidrune::cli::completion {

struct Item {
  std::string name;
  std::string desc;
};

// What completion needs to know about one visible command.
struct Entry {
  std::string path;
  std::vector<Item> cmds;               // subcommands offered
  std::vector<Item> flags;              // "--name" and "-x" forms of the visible flags
  std::vector<std::string> valueFlags;  // forms that take the next word (hidden ones too)
};

// Every visible command below the root (the root included), parents before children.
std::vector<Entry> entriesOf(Command& root);
// A name usable inside shell function names.
std::string ident(const std::string& name);
// POSIX-shell single quoting (bash, zsh).
std::string shq(const std::string& s);
// The comment block that opens every script.
std::string header(const std::string& shell, const std::string& name);
// The names of the items, separated by spaces.
std::string joinWords(const std::vector<Item>& items);
// Every occurrence of `from` replaced by `to` (placeholders of the script templates).
void replaceAll(std::string& s, const std::string& from, const std::string& to);

}  // namespace vidrune::cli::completion
