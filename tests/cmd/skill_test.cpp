// The agent skill file: read from the command tree (every command, data verb and assistant
// option is named), printed by a hidden command and installed whole.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cmd/commands.hpp"
#include "cmd/root.hpp"
#include "command_fixture.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"

namespace vidrune::testing {
namespace {

class SkillTest : public CommandTest {};

TEST_F(SkillTest, NamesEveryCommandVerbAndAssistantOption) {
  auto r = run({"skill"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("---\nname: vidrune\ndescription: ", 0), 0u);
  EXPECT_NE(r.out.find("\n---\n\n# vidrune\n"), std::string::npos);

  // A second command tree is built here only to be walked: none of its commands is run, so the
  // output object can do without streams. Deriving the expected lines from the tree means a
  // command added later is checked without touching this test.
  const Context ctx;
  output::Output out(nullptr, nullptr);
  cmd::Deps deps{ctx, out};
  auto root = cmd::NewRootCommand(deps);
  int verbs = 0;
  for (const auto& c : root->Commands()) {
    // These three kinds must be absent from the skill text, not merely unchecked.
    if (c->hidden || c->Name() == "help" || c->Name() == "completion") {
      EXPECT_EQ(r.out.find("- `vidrune " + c->Name() + "`"), std::string::npos) << c->Name();
      continue;
    }
    // Has to come before Commands() is read; a group whose verbs are not yet built would look like
    // a single command and be checked for the wrong form of line.
    c->EnsureChildren();
    if (c->Commands().empty()) {
      EXPECT_NE(r.out.find("- `vidrune " + c->Name() + "`: " + c->shortHelp + "\n"), std::string::npos) << c->Name();
      continue;
    }
    EXPECT_NE(r.out.find("- `" + c->Name() + "`: " + c->shortHelp + "\n"), std::string::npos) << c->Name();
    for (const auto& v : c->Commands()) {
      EXPECT_NE(r.out.find("  - `" + v->Name() + "`: " + v->shortHelp + "\n"), std::string::npos) << v->Name();
      ++verbs;
    }
  }
  // A fixed total, so the loop can't pass by finding no verbs; adding or removing one means
  // changing this number.
  EXPECT_EQ(verbs, 46);
  for (const char* option : {"`--query`", "`--compact`"}) EXPECT_NE(r.out.find(option), std::string::npos);
  EXPECT_NE(r.out.find("`credits_mismatch`"), std::string::npos);

  // Hidden: the root's help does not list it.
  EXPECT_EQ(run({"--help"}).out.find("\n  skill "), std::string::npos);
}

TEST_F(SkillTest, InstallWritesTheSameTextAndReplacesAnOldOne) {
  const std::string printed = run({"skill"}).out;
  const std::filesystem::path dir = home.path() / "agents";
  // The first round creates the directories; the second installs over the file just written, where
  // appending would double the text.
  for (int round = 0; round < 2; ++round) {
    auto r = run({"skill", "--install", dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::ifstream f(dir / "vidrune" / "SKILL.md");
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), printed);
  }
  // A regular file stands where the target directory should be, so creating the folder below it
  // fails.
  home.Write("file", "x");
  auto r = run({"skill", "--install", (home.path() / "file").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: install skill: mkdir ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace vidrune::testing
