// The README's examples run as written: every `vidrune ...` command of its sandbox session and
// every complete one quoted in its text, against the real programs. A --query example must find
// every field it names (a misspelt field prints null without an error).
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "e2e/sandbox_process.hpp"
#include "support/harness.hpp"

namespace vidrune::testing {
namespace {

namespace fs = std::filesystem;

// Shell words of one command line: quotes group and are removed, nothing is expanded.
std::vector<std::string> shellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// A command to run, not a pattern: no [optional] parts, no placeholder words, nothing that
// changes the machine or reaches the real service.
bool runnable(const std::vector<std::string>& words) {
  if (words.size() < 2) return false;
  for (const char* skip : {"config", "update", "mcp"})
    if (words[1] == skip) return false;
  static const std::set<std::string> placeholders = {"N",       "T",   "S",   "ID",   "TYPE",
                                                     "SECONDS", "DIR", "KEY", "EXPR", "LIST"};
  return std::none_of(words.begin() + 1, words.end(), [](const std::string& w) {
    return w.front() == '[' || w.front() == '<' || placeholders.count(w) > 0;
  });
}

// The commands of the sandbox session's code blocks (continued lines joined), then the
// complete ones quoted in the text, in the order they appear.
std::vector<std::vector<std::string>> readmeCommands(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line, joined;
  bool block = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      block = !block;
      continue;
    }
    if (block) {
      joined += line;
      if (!joined.empty() && joined.back() == '\\') {
        joined.pop_back();
        continue;
      }
      if (joined.rfind("./build/vidrune ", 0) == 0) out.push_back(shellWords(joined.substr(8)));
      joined.clear();
      continue;
    }
    static const std::regex span("`(vidrune [^`]*--[^`]*)`");
    for (std::sregex_iterator m(line.begin(), line.end(), span), end; m != end; ++m) {
      std::vector<std::string> words = shellWords((*m)[1]);
      if (runnable(words)) out.push_back(words);
    }
  }
  return out;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%F", &tm);
  return buf;
}

TEST(Readme, ItsExamplesRunAsWrittenOnTheSandbox) {
  std::ifstream f(fs::path(VIDRUNE_SOURCE_DIR) / "README.md");
  std::stringstream text;
  text << f.rdbuf();
  const auto commands = readmeCommands(text.str());
  ASSERT_GE(commands.size(), 5u);

  SandboxProcess sb;
  TempHome home;
  for (std::vector<std::string> args : commands) {
    const std::string shown = [&] {
      std::string s;
      for (const auto& w : args) s += w + " ";
      return s;
    }();
    args.erase(args.begin());  // "vidrune"
    for (std::string& a : args) {
      if (a.front() != '-' && fs::exists(fs::path(VIDRUNE_SOURCE_DIR) / a))
        a = (fs::path(VIDRUNE_SOURCE_DIR) / a).string();
      if (a == "$(date +%F)") a = today();  // the one expansion the examples use
    }
    auto r = RunBinary(args, sb.UserEnv(home.str()));
    EXPECT_EQ(r.status, 0) << shown << "\n" << r.err;
    EXPECT_NE(r.out, "") << shown;
    if (std::find(args.begin(), args.end(), "--query") != args.end()) {
      EXPECT_EQ(r.out.find("null"), std::string::npos) << shown << "\n" << r.out;
    }
  }
}

}  // namespace
}  // namespace vidrune::testing
