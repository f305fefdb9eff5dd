#pragma once
// A small command tree shaped like the program's, with handlers that record what ran, and a
// runner that captures the streams.
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace vidrune::cli::testing {

struct Tree {
  std::unique_ptr<Command> root;
  std::vector<std::string> log;  // "pre(<path>)", "run <summary>"
};

// "<path> [args] name=value ..." for the flags given on the command line; a changed
// ancestor flag hidden behind a local one of the same name shows as "!shadowed:<name>".
inline std::string Describe(Command& c, const std::vector<std::string>& args) {
  std::string s = c.CommandPath() + " [";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + args[i];
  s += "]";
  std::vector<std::string> names;
  auto collect = [&](FlagSet& set) {
    for (const auto& f : set.All()) {
      if (std::find(names.begin(), names.end(), f->name) == names.end()) names.push_back(f->name);
    }
  };
  collect(c.Flags());
  for (Command* p = &c; p; p = p->Parent()) collect(p->PersistentFlags());
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    Flag* f = c.LookupFlag(n);
    if (!f->changed) continue;
    if (f->bare) {
      s += " " + n + "(bare)";
      continue;
    }
    s += " " + n + "=";
    switch (f->kind) {
      case FlagKind::String: s += f->strValue; break;
      case FlagKind::Int:
      case FlagKind::Int64: s += std::to_string(f->intValue); break;
      case FlagKind::Bool: s += f->boolValue ? "true" : "false"; break;
      case FlagKind::StringArray:
        s += "[";
        for (size_t i = 0; i < f->arrayValue.size(); ++i) s += (i ? "|" : "") + f->arrayValue[i];
        s += "]";
        break;
    }
  }
  for (Command* p = c.Parent(); p; p = p->Parent()) {
    for (const auto& f : p->PersistentFlags().All()) {
      if (f->changed && c.LookupFlag(f->name) != f.get()) s += " !shadowed:" + f->name;
    }
  }
  return s;
}

// The test tree's root usage, as --help shows it (with its -h line) or as printed before the root
// ever ran (without).
inline std::string RootUsage(bool withHelpFlag) {
  return std::string(
             "Usage:\n"
             "  vidrune [command]\n"
             "\n"
             "Available Commands:\n"
             "  completion  Generate the autocompletion script for the specified shell\n"
             "  config      Save settings\n"
             "  creator     Creator data\n"
             "  help        Help about any command\n"
             "  models      List models and prices\n"
             "  replicate   Remake a reference video\n"
             "  version     Print the version\n"
             "\n"
             "Flags:\n"
             "      --api-key string    Override API key\n"
             "      --base-url string   Override base URL\n") +
         (withHelpFlag ? "  -h, --help              help for vidrune\n" : "") +
         "      --output string     Output mode: json (default \"json\")\n"
         "\n"
         "Use \"vidrune [command] --help\" for more information about a command.\n";
}

inline Tree MakeTree() {
  Tree t;
  auto* log = &t.log;
  auto record = [log](Command& c, const std::vector<std::string>& args) { log->push_back("run " + Describe(c, args)); };

  t.root = std::make_unique<Command>("vidrune", "Vidrune test tree", "The root of the test tree.\n\n");
  Command& root = *t.root;
  auto& pf = root.PersistentFlags();
  pf.String("api-key", "", "Override API key");
  pf.String("base-url", "", "Override base URL");
  pf.String("output", "json", "Output mode: json");
  pf.Bool("pretty", false, "");
  pf.MarkHidden("pretty");
  pf.String("trace", "", "Write a trace to `folder` (or the default one)").OptionalValue();
  pf.MarkHidden("trace");
  root.persistentPreRun = [log](Command& c, const std::vector<std::string>&) { log->push_back("pre(" + c.CommandPath() + ")"); };
  root.flagErrorFunc = [](Command& c, const Error& e) { return UsageError("flagerr(" + c.CommandPath() + "): " + e.what()); };

  // Made on first need, as the program does for every command.
  root.AddLazyCommand("config", "Save settings", [record](Command& config) {
    config.Flags().String("api-key", "", "API key to save").Shadows();
    config.Flags().String("base-url", "", "Base URL to save").Shadows();
    config.Flags().Bool("show", false, "Show the saved settings");
    config.run = record;
  });

  auto& models = root.AddCommand(std::make_unique<Command>("models", "List models and prices"));
  models.run = record;

  auto& rep = root.AddCommand(std::make_unique<Command>("replicate", "Remake a reference video"));
  rep.Flags().String("url", "", "Reference video `link`").shorthand = 'u';
  rep.Flags().StringArray("image", "Product image (repeatable)");
  rep.Flags().Int("poll", 0, "Poll budget in seconds");
  rep.Flags().MarkHidden("poll");
  rep.Flags().Int64("expected-credits", 0, "Approved credit ceiling");
  rep.Flags().Bool("fast", false, "Use the fast tier");
  rep.Flags().String("aspect", "9:16", "Aspect ratio");
  rep.Flags().Int("count", 1, "Number of videos");
  rep.run = record;

  // A group with its own pre-run hook and flag-error hook, to show that the nearest wins.
  auto& creator = root.AddCommand(std::make_unique<Command>("creator", "Creator data"));
  creator.persistentPreRun = [log](Command& c, const std::vector<std::string>&) {
    log->push_back("grouppre(" + c.CommandPath() + ")");
  };
  creator.flagErrorFunc = [](Command& c, const Error& e) { return UsageError("creatorerr(" + c.CommandPath() + "): " + e.what()); };
  // Built on first need, as the program does for its large data groups.
  creator.lazyChildren = [record](Command& g) {
    auto& list = g.AddCommand(std::make_unique<Command>("list", "List creators"));
    list.Flags().Int("limit", 15, "Page size");
    list.run = record;
    auto& detail = g.AddCommand(std::make_unique<Command>("detail", "One creator"));
    detail.run = record;
  };

  auto& secret = root.AddCommand(std::make_unique<Command>("secret", "Not listed"));
  secret.hidden = true;
  secret.run = record;

  auto& version = root.AddCommand(std::make_unique<Command>("version", "Print the version"));
  version.run = record;

  AddDefaultCommands(root);
  return t;
}

struct Captured {
  std::string out;
  std::string err;
  std::string error;  // text of the thrown Error, "" when none
};

// Runs the tree with captured streams.
inline Captured RunTree(Command& root, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Captured c;
  try {
    Execute(root, args, out, err);
  } catch (const Error& e) {
    c.error = e.what();
  }
  c.out = out.str();
  c.err = err.str();
  return c;
}

// Finds a command by its path below the root ("creator list").
inline Command* At(Command& root, const std::string& path) {
  Command* c = &root;
  std::istringstream words(path);
  std::string w;
  while (words >> w) {
    c = c->FindChild(w);
    if (!c) return nullptr;
  }
  return c;
}

}  // namespace vidrune::cli::testing
