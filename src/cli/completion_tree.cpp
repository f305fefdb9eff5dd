// The command tree as the completion scripts see it.
#include "cli/completion_tree.hpp"

#include <algorithm>

#include "cli/internal.hpp"

namespace vidrune::cli::completion {
namespace {

// First line, tabs made spaces: shells show one line per candidate.
std::string oneLine(const std::string& s) {
  // Without a newline `find` returns npos and the whole string is kept.
  std::string out = s.substr(0, s.find('\n'));
  std::replace(out.begin(), out.end(), '\t', ' ');
  // Text with CRLF line ends leaves a carriage return behind after the cut: "Run\r\nMore" gives
  // "Run".
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

// Appends the entry for `c`, then recurses into the children it offers. A command that is filtered
// out therefore hides its whole subtree.
void collect(Command& c, std::vector<Entry>& out) {
  // Must precede MergedFlags below, so that a help flag added here is among the flags collected.
  // This can change the command, which is why the tree is not const.
  detail::InitDefaultHelpFlag(c);
  Entry s;
  s.path = c.CommandPath();
  std::vector<Command*> children = detail::SortedChildren(c);
  std::vector<Command*> visible;
  for (Command* sub : children) {
    // The help command is let in by its own test, since the scripts treat the path `app help`
    // specially and must find it among the root's names.
    if (detail::IsAvailableCommand(*sub) || detail::IsHelpCommand(*sub)) {
      s.cmds.push_back({sub->Name(), oneLine(sub->shortHelp)});
      visible.push_back(sub);
    }
  }
  std::vector<Flag*> flags = detail::MergedFlags(c);
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : flags) {
    std::string desc = oneLine(f->usage);
    if (!f->hidden) s.flags.push_back({"--" + f->name, desc});
    if (!f->hidden && f->shorthand) s.flags.push_back({std::string("-") + f->shorthand, desc});
    // Hidden flags count here although they are not offered: if a user types one, the scripts must
    // still skip its value rather than take it for a subcommand.
    if (detail::TakesValue(*f)) {
      s.valueFlags.push_back("--" + f->name);
      if (f->shorthand) s.valueFlags.push_back(std::string("-") + f->shorthand);
    }
  }
  // `s` is moved from here, so the recursion relies on `visible` instead.
  out.push_back(std::move(s));
  for (Command* sub : visible) collect(*sub, out);
}

}  // namespace

std::vector<Entry> entriesOf(Command& root) {
  std::vector<Entry> out;
  collect(root, out);
  return out;
}

std::string ident(const std::string& name) {
  // Works on bytes: `my-app` becomes `my_app`, and a two-byte UTF-8 letter becomes two
  // underscores.
  std::string out = name;
  for (char& ch : out) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) ch = '_';
  }
  return out;
}

std::string shq(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, a quote added with a
      // backslash, and the string reopened: `it's` becomes `'it'\''s'`.
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  out += '\'';
  return out;
}

std::string header(const std::string& shell, const std::string& name) {
  return "# " + shell + " completion for " + name + "                              -*- shell-script -*-\n#\n" +
         "# Generated from the command tree of " + name + ": completing never runs " + name + ".\n\n";
}

std::string joinWords(const std::vector<Item>& items) {
  std::string out;
  for (const Item& it : items) {
    if (!out.empty()) out += ' ';
    out += it.name;
  }
  return out;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not expanded
  // again and the loop ends. `from` must not be empty, as an empty string is found at every
  // position.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

}  // namespace vidrune::cli::completion
