// vidrune-gendocs OUTDIR: writes the manual pages, the shell completion files and the agent
// skill file of the command tree into OUTDIR/share/..., laid out as they are installed. Run at build time, so
// the installed documents always match the program's own --help and `completion` output.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "build_config.hpp"
#include "cli/completion.hpp"
#include "cli/manpage.hpp"
#include "cmd/commands.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vidrune-gendocs OUTDIR\n";
    return 2;
  }
  try {
    const fs::path share = fs::path(argv[1]) / "share";
    // Building the tree runs nothing, so the run's dependencies can stay empty.
    const vidrune::Context ctx;
    vidrune::output::Output out(nullptr, nullptr);
    vidrune::cmd::Deps deps{ctx, out};
    auto root = vidrune::cmd::NewRootCommand(deps);
    const std::string name = root->Name();

    const fs::path man = share / "man" / "man1";
    fs::remove_all(man);  // pages of commands that no longer exist must not linger
    for (const auto& p : vidrune::cli::ManPages(*root, name + " " + vidrune::build::kVersion)) {
      write(man / p.fileName, p.text);
    }
    write(share / "bash-completion" / "completions" / name, vidrune::cli::BashCompletion(*root));
    write(share / "zsh" / "site-functions" / ("_" + name), vidrune::cli::ZshCompletion(*root, true));
    write(share / "fish" / "vendor_completions.d" / (name + ".fish"), vidrune::cli::FishCompletion(*root, true));
    write(share / name / "SKILL.md", vidrune::cmd::SkillText(*root));
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
