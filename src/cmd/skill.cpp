// The agent skill file (SKILL.md): when an assistant should reach for vidrune and how to use it
// safely. The command and option lists are read from the command tree, so the file cannot
// drift from the program; the protocol around them is prose.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/commands.hpp"
#include "cmd/error_report.hpp"
#include "output/output.hpp"
#include "platform/atomic_file.hpp"
#include "platform/error.hpp"

namespace vidrune::cmd {

namespace {

// YAML between two `---` lines. The continuation lines of the description must stay indented, or
// they would be read as new keys, and its text must not hold a colon followed by a space, which an
// unquoted value can't contain. The closing blank line separates it from the Markdown.
const char* const kFrontMatter =
    "---\n"
    "name: vidrune\n"
    "description: Make short e-commerce product videos and images with AI models, quote their exact\n"
    "  credit cost, follow the generation tasks, and research TikTok Shop data (products, creators,\n"
    "  sellers, videos, lives, categories, search) with the vidrune command-line client. Use it when\n"
    "  the user asks for a product video or image, what one costs, how a generation is going, or for\n"
    "  TikTok Shop rankings, trends, details and search results.\n"
    "---\n\n";

// Written by hand: the commands, flags and exit statuses named here are plain text and must be
// changed along with the code. The Research section comes last on purpose of order: the list of
// groups from commandLists follows directly and belongs under its heading.
const char* const kProtocol =
    "# vidrune\n\n"
    "Every command prints the service's reply as JSON on stdout. A failure is one line on stderr,\n"
    "`Error: <message>`, with exit status 1 (see Errors for a form a program can read). The API key\n"
    "comes from `--api-key`, `VIDRUNE_API_KEY` or `vidrune config --api-key KEY`; never print it.\n\n"
    "## Paid work: spend only what the user approved\n\n"
    "1. `vidrune models` lists the models with their exact credit costs.\n"
    "2. `vidrune quote --model M --resolution R --duration D` gives the exact `totalCredits`.\n"
    "3. Tell the user the cost and wait for their approval.\n"
    "4. Submit with the approved cost as the ceiling: `vidrune product_video ... --expected-credits N`\n"
    "   (or `vidrune replicate ...`). If the real cost is higher, the service refuses and charges\n"
    "   nothing: quote again and ask again. Add `--dry-run` to preview a submission without\n"
    "   sending, uploading or paying anything.\n"
    "5. Generation is asynchronous: the reply holds the task id. Follow it with\n"
    "   `vidrune query_task --task-id ID --type TYPE --wait 600` (exit 0 completed, 3 failed,\n"
    "   4 still running: run the same command again).\n\n"
    "## Research\n\n"
    "Data commands are `vidrune <group> <verb> [flags]`; `vidrune <group> <verb> --help` lists the\n"
    "flags. Keep replies small with `--query 'JMESPath'` (e.g. `--query 'list[].{id: product_id}'`)\n"
    "and `--compact`.\n\n";

// The visible children of a command, each built so its help is known.
std::vector<cli::Command*> visibleChildren(cli::Command& cmd) {
  cmd.EnsureChildren();
  // The pointers are borrowed from the tree and hold as long as cmd keeps its children.
  std::vector<cli::Command*> out;
  for (const auto& child : cmd.Commands())
    if (!child->hidden && child->Name() != "help" && child->Name() != "completion") out.push_back(child.get());
  return out;
}

std::string commandLists(cli::Command& root) {
  std::string groups, commands;
  for (cli::Command* c : visibleChildren(root)) {
    // A command with visible children is listed as a group with its verbs beneath it; one without,
    // even if it has hidden children, goes to the plain commands. Two levels are shown, so
    // children of a verb would not appear.
    std::vector<cli::Command*> verbs = visibleChildren(*c);
    if (verbs.empty()) {
      commands += fmt::format("- `vidrune {}`: {}\n", c->Name(), c->shortHelp);
      continue;
    }
    groups += fmt::format("- `{}`: {}\n", c->Name(), c->shortHelp);
    for (cli::Command* v : verbs) groups += fmt::format("  - `{}`: {}\n", v->Name(), v->shortHelp);
  }
  // The groups come first, without a heading of their own, because they continue the Research
  // section that ends kProtocol.
  return groups + "\n## Commands\n\n" + commands;
}

// Every option made for programs: the root's, then each command's own, with the commands that
// take it.
std::string assistantOptions(cli::Command& root) {
  std::string out;
  for (const auto& f : root.PersistentFlags().All())
    if (f->assistant) out += fmt::format("- `--{}`: {}\n", f->name, f->usage);
  std::vector<std::pair<std::string, std::vector<std::string>>> local;  // "`--x`: usage", commands
  for (cli::Command* c : visibleChildren(root)) {
    // A command added lazily gets its flags when its builder runs, as registerSkill below shows,
    // so without this call its list of flags could be empty.
    c->EnsureBuilt();
    for (const auto& f : c->Flags().All()) {
      if (!f->assistant) continue;
      const std::string line = fmt::format("`--{}`: {}", f->name, f->usage);
      // Entries are matched on name and usage together. Two commands whose `--x` has the same
      // usage share one line ending in "(a, b)"; if the usage differs, each wording gets its own
      // line. The linear search over a vector keeps the order in which the options were first met.
      auto it = std::find_if(local.begin(), local.end(), [&](const auto& e) { return e.first == line; });
      // insert returns an iterator to the new entry, which the next line needs: the old one may be
      // invalid once the vector has grown.
      if (it == local.end()) it = local.insert(local.end(), {line, {}});
      it->second.push_back(c->Name());
    }
  }
  for (const auto& [line, commands] : local) out += fmt::format("- {} ({})\n", line, fmt::join(commands, ", "));
  return out;
}

std::string errorKinds() {
  std::string out =
      "\n## Errors\n\n"
      "With `VIDRUNE_ERROR_FORMAT=json` a failure is one JSON line on stderr (message, kind,\n"
      "serviceCode, httpStatus, retryable, hint, data) and the exit status tells the kind:\n\n";
  // Taken from the kErrorKinds table, so a kind added there appears here too. The member names in
  // the paragraph above are fixed text.
  for (const KindReport& k : kErrorKinds)
    out += fmt::format("- {} `{}`{}: {}\n", k.status, k.name, k.retryable ? " (retryable)" : "", k.hint);
  return out;
}

}  // namespace

std::string SkillText(cli::Command& root) {
  // One of the first two operands has to be a std::string, since two C strings can't be added. The
  // root is not const because gathering the lists builds lazily added commands on the way.
  return kFrontMatter + std::string(kProtocol) + commandLists(root) +
         "\n## Options for assistants\n\n"
         "Hidden from `--help`; `vidrune help agents` explains them with the rest of what is made for\n"
         "programs.\n\n" +
         assistantOptions(root) + errorKinds() +
         "\n## MCP server\n\n"
         "`vidrune mcp` serves the same commands as typed MCP tools over stdio, for assistants that\n"
         "speak the Model Context Protocol.\n";
}

namespace {

struct SkillOptions {
  std::string dir;    // --install DIR
  bool home = false;  // --install alone: where hosts look for the user's skills
};

// ~/.agents/skills: the folder of the user's own skills that agent hosts read.
std::string hostsFolder(const Context& ctx) {
  const std::string home = ctx.Home();
  // Avoids a doubled slash: "/home/u" gives "/home/u/.agents/skills" and "/" gives
  // "/.agents/skills".
  return (home.back() == '/' ? home : home + "/") + ".agents/skills";
}

}  // namespace

void registerSkill(cli::Command& root, Deps& d) {
  cli::Command& skill =
      root.AddLazyCommand("skill", "Print the agent skill file (SKILL.md), or install it", [&d](cli::Command& cmd) {
        // Shared by the flag, which writes into it, and the run handler, which captures it and so
        // keeps it alive after this builder returns.
        auto o = std::make_shared<SkillOptions>();
        cmd.Flags()
            .String("install", &o->dir, "", "Write DIR/vidrune/SKILL.md instead of printing it")
            .OptionalValue(&o->home);
        // With false, the root's preRun returns before it looks for an API key, so the skill file
        // can be printed or installed before one is configured.
        cmd.needsClient = [](const auto&) { return false; };
        cmd.noArgs = true;
        cmd.run = [&d, o](cli::Command& self, const std::vector<std::string>&) {
          const std::string text = SkillText(*self.Root());
          // A bare --install sets home, which wins over dir. Without the flag both keep their
          // defaults, dir is empty and the text is printed.
          const std::string dir = o->home ? hostsFolder(d.ctx) : o->dir;
          if (dir.empty()) {
            d.out.Text(text);
            return;
          }
          // The fixed subfolder keeps the file apart from other skills in the same folder:
          // `--install` with "skills" as DIR writes skills/vidrune/SKILL.md, relative to the
          // working directory.
          const std::string path = dir + "/vidrune/SKILL.md";
          // A file for other programs to read, in a folder of the user's: none of the key file's rules.
          if (auto e = platform::WriteFileAtomic(path, text, std::nullopt, platform::Access::Shared)) {
            throw LocalError("install skill: " + e->Text());
          }
          // Reached only after the write succeeded, as a failure has thrown above.
          d.out.Notice("Installed " + path);
        };
      });
  // Hidden commands are skipped by visibleChildren, so the skill file does not list the command
  // that prints it.
  skill.hidden = true;
}

}  // namespace vidrune::cmd
