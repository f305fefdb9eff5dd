// Finding the command, parsing its flags, and the run order (help, pre-run, handler); also
// the `help` command.
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/internal.hpp"

namespace vidrune::cli {

// Reaches into the tree without building lazy subtrees.
class Runner {
 public:
  static void ResetFlags(Command& c) {
    c.local_.ResetAll();
    c.persistent_.ResetAll();
    for (const auto& sub : c.children_) ResetFlags(*sub);
  }
};

namespace detail {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Whether a word in flag position takes the next word (at `next`) as its value, judged with the
// flags the command knows so far (an unknown flag is assumed to take one, as cobra does).
bool takesNext(const Flag* f, const std::vector<std::string>& args, size_t next) {
  return !(f && (!TakesValue(*f) || GivenBare(*f, args, next)));
}
// Whether args[i] is a flag word without "=" whose value is the word after it.
bool valueFollows(const std::vector<Flag*>& flags, const std::vector<std::string>& args, size_t i) {
  const std::string& s = args[i];
  if (s.find('=') != std::string::npos) return false;
  if (startsWith(s, "--")) return takesNext(FindByName(flags, std::string_view(s).substr(2)), args, i + 1);
  if (s.size() == 2 && s[0] == '-') return takesNext(FindByShorthand(flags, s[1]), args, i + 1);
  return false;
}

// Index of the first word that is neither a flag nor a flag's value, or npos.
size_t firstCommandWord(const std::vector<std::string>& args, Command& c) {
  std::vector<Flag*> flags = MergedFlags(c);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (valueFollows(flags, args, i)) {
      ++i;  // skip the value
    } else if (!s.empty() && s[0] != '-') {
      return i;
    }
  }
  return std::string::npos;
}

// pflag's parsing of one command's flags; returns the positional words.
class FlagParser {
 public:
  explicit FlagParser(Command& c) : flags_(MergedFlags(c)) {}

  std::vector<std::string> Parse(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    size_t i = 0;
    while (i < args.size()) {
      const std::string& s = args[i++];
      if (s.size() < 2 || s[0] != '-') {
        positional.push_back(s);
        continue;
      }
      if (s[1] == '-') {
        if (s.size() == 2) {  // "--" ends the flags
          positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
          break;
        }
        parseLong(s, args, i);
      } else {
        parseShort(s, args, i);
      }
    }
    return positional;
  }

 private:
  void parseLong(const std::string& s, const std::vector<std::string>& args, size_t& i) {
    std::string_view name = std::string_view(s).substr(2);
    if (name.empty() || name[0] == '-' || name[0] == '=') throw UsageError("bad flag syntax: " + s);
    size_t eq = name.find('=');
    std::string_view flagName = name.substr(0, eq);
    Flag* f = FindByName(flags_, flagName);
    if (!f) throw UsageError("unknown flag: --" + std::string(flagName));
    if (eq != std::string_view::npos) {
      SetFlag(*f, name.substr(eq + 1));
    } else if (!TakesValue(*f)) {
      SetFlag(*f, "true");
    } else if (GivenBare(*f, args, i)) {
      SetBare(*f);
    } else if (i < args.size()) {
      SetFlag(*f, args[i++]);
    } else {
      throw UsageError("flag needs an argument: " + s);
    }
  }

  void parseShort(const std::string& s, const std::vector<std::string>& args, size_t& i) {
    // "-abc" may be several shorthands; a value-taking one ends the group.
    std::string_view shorthands = std::string_view(s).substr(1);
    while (!shorthands.empty()) {
      char c = shorthands[0];
      Flag* f = FindByShorthand(flags_, c);
      if (!f) {
        throw UsageError("unknown shorthand flag: " + GoQuoteRune(static_cast<unsigned char>(c)) + " in -" +
                         std::string(shorthands));
      }
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        SetFlag(*f, shorthands.substr(2));
        shorthands = {};
      } else if (!TakesValue(*f)) {
        SetFlag(*f, "true");
        shorthands.remove_prefix(1);
      } else if (shorthands.size() > 1) {
        SetFlag(*f, shorthands.substr(1));
        shorthands = {};
      } else if (GivenBare(*f, args, i)) {
        SetBare(*f);
        shorthands = {};
      } else if (i < args.size()) {
        SetFlag(*f, args[i++]);
        shorthands = {};
      } else {
        throw UsageError("flag needs an argument: " + GoQuoteRune(static_cast<unsigned char>(c)) + " in -" +
                         std::string(shorthands));
      }
    }
  }

  std::vector<Flag*> flags_;
};

// `args` without the first occurrence of the command word `x` (flag values skipped).
std::vector<std::string> argsMinusFirst(const std::vector<std::string>& args, Command& c, const std::string& x) {
  std::vector<Flag*> flags = MergedFlags(c);
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (valueFollows(flags, args, pos)) {
      ++pos;
    } else if (!startsWith(s, "-") && s == x) {
      std::vector<std::string> out;
      out.reserve(args.size() - 1);
      out.insert(out.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

bool helpRequested(Command& c) {
  Flag* f = c.LookupFlag("help");
  return f && f->kind == FlagKind::Bool && f->boolValue;
}

void addHelpCommand(Command& root) {
  auto help = std::make_unique<Command>("help [command]", "Help about any command",
                                        "Help provides help for any command in the application.\nSimply type " +
                                            root.Name() + " help [path to command] for full details.");
  help->run = [](Command& self, const std::vector<std::string>& args) {
    Command& root = *self.Root();
    if (args.size() == 1) {
      if (auto topic = root.helpTopics.find(args[0]); topic != root.helpTopics.end()) {
        self.Out() << topic->second();
        return;
      }
    }
    Command* target = nullptr;
    std::vector<std::string> rest;
    try {
      target = Find(root, args, rest);
    } catch (const Error&) {
      target = nullptr;
    }
    if (!target) {
      std::string topics = "[";
      for (size_t i = 0; i < args.size(); ++i) {
        if (i) topics += ' ';
        topics += GoBackquote(args[i]);
      }
      topics += "]";
      // The root's usage as it stands: its help flag is only added once it runs.
      self.Err() << "Unknown help topic " << topics << "\n" << UsageString(root);
      return;
    }
    self.Out() << target->HelpText();
  };
  // A topic is text the program carries; help about a command keeps the default.
  help->needsClient = [&root](const std::vector<std::string>& args) {
    return !(args.size() == 1 && root.helpTopics.count(args[0]) != 0);
  };
  root.AddCommand(std::move(help));
}

}  // namespace

Command* Find(Command& root, const std::vector<std::string>& args, std::vector<std::string>& rest) {
  Command* c = &root;
  rest = args;
  for (;;) {
    size_t idx = firstCommandWord(rest, *c);
    if (idx == std::string::npos) break;
    Command* next = c->FindChild(rest[idx]);
    if (!next) break;
    next->EnsureBuilt();
    rest = argsMinusFirst(rest, *c, rest[idx]);
    c = next;
  }
  // Only the root refuses an unknown word; groups print their help and leaves ignore extras.
  if (!c->noArgs && !c->Commands().empty() && !c->Parent()) {
    size_t idx = firstCommandWord(rest, *c);
    if (idx != std::string::npos) {
      throw UsageError("unknown command " + GoQuote(rest[idx]) + " for " + GoQuote(c->CommandPath()) +
                       SuggestionsText(*c, rest[idx]));
    }
  }
  return c;
}

}  // namespace detail

void AddDefaultCommands(Command& root) {
  if (root.Commands().empty()) return;
  if (!root.FindChild("help")) detail::addHelpCommand(root);
  if (!root.FindChild("completion")) detail::AddCompletionCommand(root);
}

void Execute(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The streams stay on the root only for this run.
  struct Streams {
    Command& root;
    ~Streams() { root.out_ = root.err_ = nullptr; }
  } streams{root};
  root.out_ = &out;
  root.err_ = &err;
  AddDefaultCommands(root);
  Runner::ResetFlags(root);

  std::vector<std::string> rest;
  Command* cmd = detail::Find(root, args, rest);
  cmd->checkShadowing();  // flags added since it was built would be parsed wrongly
  detail::InitDefaultHelpFlag(*cmd);

  std::vector<std::string> positional;
  try {
    positional = detail::FlagParser(*cmd).Parse(rest);
  } catch (const Error& e) {
    for (Command* c = cmd; c; c = c->Parent()) {
      if (c->flagErrorFunc) throw c->flagErrorFunc(*cmd, e);
    }
    throw;
  }

  if (detail::helpRequested(*cmd) || !cmd->run) {
    out << cmd->HelpText();
    return;
  }
  if (cmd->noArgs && !positional.empty()) {
    throw UsageError("unknown command " + detail::GoQuote(positional[0]) + " for " +
                     detail::GoQuote(cmd->CommandPath()));
  }
  for (Command* c = cmd; c; c = c->Parent()) {
    if (c->persistentPreRun) {
      c->persistentPreRun(*cmd, positional);
      break;
    }
  }
  if (cmd->preRun) cmd->preRun(*cmd, positional);
  detail::CheckRequirements(*cmd);
  cmd->run(*cmd, positional);
}

}  // namespace vidrune::cli
