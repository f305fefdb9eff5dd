// The `completion` command. The scripts are generated from the command tree and hold all
// they need, so pressing TAB never starts the program. Each script walks the words typed so
// far the way the parser does (flags that take a value skip the next word, the first unknown
// word stops the descent, `--` ends flags, `help` descends from the root again) and then
// offers either the flags of the command reached or its subcommands.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cli/internal.hpp"

namespace vidrune::cli {

namespace detail {

void AddCompletionCommand(Command& root) {
  const std::string name = root.Name();
  auto completion = std::make_unique<Command>(
      "completion [bash|zsh|fish|powershell]", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + name +
          " for the specified shell.\nSee each sub-command's help for details on how to use the generated script.\n");
  completion->noArgs = true;

  struct Shell {
    const char* name;
    std::string longHelp;
    std::string (*generate)(Command&, bool);
  };
  // The help texts are laid out as they print.
  // clang-format off
  const Shell shells[] = {
      {"bash",
       "Generate the autocompletion script for the bash shell.\n\n"
       "This script depends on the 'bash-completion' package.\n"
       "If it is not installed already, you can install it via your OS's package manager.\n\n"
       "To load completions in your current shell session:\n\n"
       "\tsource <(" + name + " completion bash)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "#### Linux:\n\n"
       "\t" + name + " completion bash > /etc/bash_completion.d/" + name + "\n\n"
       "#### macOS:\n\n"
       "\t" + name + " completion bash > $(brew --prefix)/etc/bash_completion.d/" + name + "\n\n"
       "You will need to start a new shell for this setup to take effect.\n",
       [](Command& r, bool) { return BashCompletion(r); }},
      {"zsh",
       "Generate the autocompletion script for the zsh shell.\n\n"
       "If shell completion is not already enabled in your environment you will need\n"
       "to enable it.  You can execute the following once:\n\n"
       "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
       "To load completions in your current shell session:\n\n"
       "\tsource <(" + name + " completion zsh)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "#### Linux:\n\n"
       "\t" + name + " completion zsh > \"${fpath[1]}/_" + name + "\"\n\n"
       "#### macOS:\n\n"
       "\t" + name + " completion zsh > $(brew --prefix)/share/zsh/site-functions/_" + name + "\n\n"
       "You will need to start a new shell for this setup to take effect.\n",
       &ZshCompletion},
      {"fish",
       "Generate the autocompletion script for the fish shell.\n\n"
       "To load completions in your current shell session:\n\n"
       "\t" + name + " completion fish | source\n\n"
       "To load completions for every new session, execute once:\n\n"
       "\t" + name + " completion fish > ~/.config/fish/completions/" + name + ".fish\n\n"
       "You will need to start a new shell for this setup to take effect.\n",
       &FishCompletion},
      {"powershell",
       "Generate the autocompletion script for powershell.\n\n"
       "To load completions in your current shell session:\n\n"
       "\t" + name + " completion powershell | Out-String | Invoke-Expression\n\n"
       "To load completions for every new session, add the output of the above command\n"
       "to your powershell profile.\n",
       &PowerShellCompletion},
  };
  // clang-format on
  for (const Shell& sh : shells) {
    auto cmd = std::make_unique<Command>(sh.name, std::string("Generate the autocompletion script for ") + sh.name,
                                         sh.longHelp);
    cmd->noArgs = true;
    if (std::string_view(sh.name) == "bash") cmd->disableFlagsInUseLine = true;
    auto noDescriptions = std::make_shared<bool>(false);
    cmd->Flags().Bool("no-descriptions", noDescriptions.get(), false, "disable completion descriptions");
    auto generate = sh.generate;
    cmd->run = [generate, noDescriptions](Command& self, const std::vector<std::string>&) {
      self.Out() << generate(*self.Root(), !*noDescriptions);
    };
    completion->AddCommand(std::move(cmd));
  }
  root.AddCommand(std::move(completion));
}

}  // namespace detail
}  // namespace vidrune::cli
