// Completion scripts: the bash one is sourced into a real bash and asked for candidates; the
// others (their shells are not installed here) are checked for what they must contain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/completion.hpp"
#include "fixture.hpp"

namespace vidrune::cli::testing {
namespace {

// Renders completion scripts from small command trees and judges the result per shell. For bash,
// bashCandidates writes the script to a temporary file, builds one program that sources it and
// runs a query per test line, and splits the printed answers back into sets that are matched to
// the cases by position. Text placed in that program passes through shellQuote, which closes the
// quoted string at each single quote, adds an escaped one and reopens it, so it's becomes
// 'it'\''s'. The zsh, fish and PowerShell scripts are searched for fragments, and the last test
// calls their generators directly to pin each shell's escaping.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Sources the script into one bash and asks it for the candidates of each line in turn (the
// cursor ends the last word); returns one set per line.
std::vector<std::set<std::string>> bashCandidates(const std::string& script,
                                                  const std::vector<std::vector<std::string>>& lines) {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's script.
  const auto file = std::filesystem::temp_directory_path() /
                    ("vidrune-cli-completion-" + std::to_string(getpid()) + ".bash");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before bash reads it.
  std::ofstream(file) << script;
  // If sourcing fails, bash exits before it prints any end marker, so the caller gets too few sets
  // and its size check fails.
  std::string body = "source " + shellQuote(file.string()) + " || exit 9\n";
  for (const auto& words : lines) {
    std::string quoted, line;
    for (const auto& w : words) {
      quoted += " " + shellQuote(w);
      line += (line.empty() ? "" : " ") + w;
    }
    // Sets the variables bash gives a completion function. COMP_CWORD is the index of the last
    // word, so a line needs at least one word or the subtraction wraps. COMPREPLY is not cleared
    // between queries, which leaves that to the function itself. With no candidates the array
    // expands to nothing and the marker alone is printed.
    body += "COMP_WORDS=(" + quoted + "); COMP_CWORD=" + std::to_string(words.size() - 1) +
            "; COMP_LINE=" + shellQuote(line) + "; COMP_POINT=${#COMP_LINE}; _vidrune_complete; "
            "printf '%s\\n' \"${COMPREPLY[@]}\" '--end--'\n";
  }
  // Startup files and BASH_ENV are kept out so that the user's own setup cannot change the
  // answers. The body already holds quoted words and is quoted once more, because popen hands the
  // command to sh first.
  const std::string cmd = "env -u BASH_ENV HOME=/nonexistent bash --norc --noprofile -c " + shellQuote(body);
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf;
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    pclose(p);
  }
  std::filesystem::remove(file);
  // One set is open from the start and each marker opens the next, so two lines leave three sets
  // and the last, empty one is dropped at the end.
  std::vector<std::set<std::string>> got(1);
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string word = out.substr(start, nl - start);
    if (word == "--end--") {
      got.emplace_back();
    } else if (!word.empty()) {
      got.back().insert(word);
    }
  }
  got.pop_back();
  return got;
}

TEST(BashCompletion, CommandsAndFlags) {
  using S = std::set<std::string>;
  struct Case {
    std::vector<std::string> words;
    S want;
  };
  // Both `--poll` and `--pretty` start with `--p`, and `secret` starts with `se`, so those cases
  // give candidates if hiding fails.
  const Case cases[] = {
      {{"vidrune", "con"}, {"config"}},
      {{"vidrune", "co"}, {"completion", "config"}},
      {{"vidrune", "models", "--o"}, {"--output"}},
      {{"vidrune", "models", "-"}, {"--api-key", "--base-url", "--help", "--output", "-h"}},
      {{"vidrune", "config", "--"}, {"--api-key", "--base-url", "--help", "--output", "--show"}},
      // Hidden flags and commands are not offered.
      {{"vidrune", "replicate", "--p"}, {}},
      {{"vidrune", "se"}, {}},
      // Nested commands, after flags and their values.
      {{"vidrune", "creator", ""}, {"detail", "list"}},
      {{"vidrune", "--output", "json", "cr"}, {"creator"}},
      {{"vidrune", "--pretty", "creator", "--api-key", "k", "li"}, {"list"}},
      {{"vidrune", "--output", "=", "json", "cr"}, {"creator"}},  // "--output=json" split at "="
      {{"vidrune", "creator", "list", "--l"}, {"--limit"}},
      {{"vidrune", "completion", ""}, {"bash", "fish", "powershell", "zsh"}},
      // A flag's value, an unknown word and words after `--` get no candidates.
      {{"vidrune", "replicate", "--url", ""}, {}},
      {{"vidrune", "replicate", "--poll", ""}, {}},
      {{"vidrune", "nope", "cr"}, {}},
      {{"vidrune", "--", "cr"}, {}},
      {{"vidrune", "models", "--", "--o"}, {}},
      // `help` completes command paths from the root.
      {{"vidrune", "help", "cr"}, {"creator"}},
      {{"vidrune", "help", "creator", "d"}, {"detail"}},
  };
  Tree t = MakeTree();
  std::vector<std::vector<std::string>> lines;
  for (const Case& c : cases) lines.push_back(c.words);
  const auto got = bashCandidates(RunTree(*t.root, {"completion", "bash"}).out, lines);
  // Stops here on a mismatch, since the loop below uses positions in `got` to index `cases`.
  ASSERT_EQ(got.size(), lines.size()) << "bash did not answer every line";
  for (size_t i = 0; i < got.size(); ++i) {
    std::string line;
    // Brackets make an empty last word visible in the failure message.
    for (const auto& w : cases[i].words) line += " [" + w + "]";
    EXPECT_EQ(got[i], cases[i].want) << "words:" << line;
  }
}

TEST(CompletionScripts, OtherShellsNameCommandsFlagsAndDescriptions) {
  Tree t = MakeTree();
  Command& root = *t.root;
  const std::string zsh = RunTree(root, {"completion", "zsh"}).out;
  const std::string fish = RunTree(root, {"completion", "fish"}).out;
  const std::string ps = RunTree(root, {"completion", "powershell"}).out;
  EXPECT_EQ(zsh, ZshCompletion(root, true));
  // Searching backwards from position 0 is a starts-with test; zsh looks for the #compdef tag on
  // the first line.
  EXPECT_EQ(zsh.rfind("#compdef vidrune\n", 0), 0u);

  struct Want {
    const std::string* script;
    std::vector<std::string> has;
  };
  // `--poll` is hidden yet takes a value, so the zsh script has to name it to know that the next
  // word is not a command.
  const Want wants[] = {
      {&zsh,
       {"'config:Save settings'", "'vidrune creator')", "'list:List creators'", "'--output:Output mode: json'",
        "'-h:help for models'", "'--limit:Page size'", "'--poll'"}},
      {&fish,
       {"'config\tSave settings'", "'cmds vidrune creator'", "'list\tList creators'", "'--output\tOutput mode: json'",
        "'--limit\tPage size'", "complete -c 'vidrune' -n '__vidrune_prepare'"}},
      {&ps,
       {"Register-ArgumentCompleter -Native -CommandName 'vidrune'", "$entry['vidrune creator list']", "'config'",
        "'Save settings'", "'--output'", "'Output mode: json'", "'--limit'"}},
  };
  for (const Want& w : wants) {
    for (const std::string& s : w.has) EXPECT_NE(w.script->find(s), std::string::npos) << s << "\n" << *w.script;
    // The hidden flag may only appear among the flags that take a value, never as a candidate.
    EXPECT_EQ(w.script->find("--pretty"), std::string::npos);
    EXPECT_EQ(w.script->find("secret"), std::string::npos);
  }

  const std::string plain = RunTree(root, {"completion", "fish", "--no-descriptions"}).out;
  EXPECT_NE(plain.find("'config'"), std::string::npos);
  EXPECT_EQ(plain.find("Save settings"), std::string::npos);
  EXPECT_EQ(RunTree(root, {"completion", "zsh", "--no-descriptions"}).out.find("Save settings"), std::string::npos);
}

TEST(CompletionScripts, QuotesAwkwardTexts) {
  Command root("tool");
  // Holds a straight quote, double quotes, a backslash, curly quotes and a line break. The
  // expected fragments close right after the curly-quoted word, which shows that the first line
  // alone is used.
  auto& c = root.AddCommand(std::make_unique<Command>("say", "It's a \"test\"\\ with ’quotes’\nand a second line"));
  c.run = [](Command&, const std::vector<std::string>&) {};
  AddDefaultCommands(root);
  EXPECT_NE(ZshCompletion(root, true).find("'say:It'\\''s a \"test\"\\ with ’quotes’'"), std::string::npos);
  // Inside fish single quotes a backslash escapes a quote or another backslash, so both get one in
  // front.
  EXPECT_NE(FishCompletion(root, true).find("'say\tIt\\'s a \"test\"\\\\ with ’quotes’'"), std::string::npos);
  // PowerShell escapes a quote by doubling it and treats curly single quotes as quotes too, so
  // they are doubled as well, while the backslash stays as it is.
  EXPECT_NE(PowerShellCompletion(root, true).find("'It''s a \"test\"\\ with ’’quotes’’'"), std::string::npos);
}

}  // namespace
}  // namespace vidrune::cli::testing
