// --table as a person sees it: the real program against the sandbox, its standard output on a
// pseudo-terminal 80 columns wide, then piped.
#include <gtest/gtest.h>
#include <algorithm>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/sandbox_process.hpp"
#include "output/terminal.hpp"
#include "support/harness.hpp"
#include "support/pty.hpp"

namespace vidrune::testing {
namespace {

// What the program wrote to a terminal of `columns` columns (stdout and stderr), with the
// terminal's "\r\n" turned back into "\n".
std::string onTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       unsigned short columns) {
  // Each carriage return is dropped, wherever it stands, so the text can be split at line feeds
  // alone.
  std::string lines;
  for (char c : PtyRun(args, env, columns).Screen())
    if (c != '\r') lines += c;
  return lines;
}

// Blank lines inside the text are kept, which the check for the empty line above the table relies
// on; a final newline adds no extra line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty pieces are dropped, so the padding between columns counts as one separator. With a tab an
// empty cell would vanish as well, which is why only the header row is split that way.
std::vector<std::string> wordsOf(const std::string& line, char sep = ' ') {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; std::getline(in, w, sep);)
    if (!w.empty()) words.push_back(w);
  return words;
}

std::map<std::string, std::string> sandboxEnv(const SandboxProcess& sb, const TempHome& home) {
  std::map<std::string, std::string> env = sb.UserEnv(home.str());
  // Names the terminal type for the runs on the pseudo-terminal; the piped runs get the same
  // environment.
  env["TERM"] = "xterm";
  return env;
}

TEST(Tables, ProductRankReadsAt80ColumnsInTheQuerysOrderAndPipesAsTSV) {
  SandboxProcess sb;
  TempHome home;
  const std::map<std::string, std::string> env = sandboxEnv(sb, home);
  // Last week's ranking: within the service's window whatever the day.
  const std::time_t weekAgo = std::time(nullptr) - 7 * 86400;
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&weekAgo));
  const std::vector<std::string> rank = {"product",      "rank", "--date",      date, "--region", "US",
                                         "--rank-field", "1",    "--rank-type", "2",  "--table"};
  std::vector<std::string> chosen = rank;
  chosen.insert(chosen.end(), {"--query", "list[].{Rank: rank, Title: title, Price: avg_price}"});

  const std::vector<std::string> table = linesOf(onTerminal(rank, env, 80));
  ASSERT_GE(table.size(), 6u);
  // Lines of general information come before the table, so the header is searched for by its first
  // column name and the gap of two spaces after it.
  size_t header = 0;
  while (header < table.size() && table[header].rfind("rank  ", 0) != 0) ++header;
  ASSERT_LT(header, table.size()) << table.front();
  const std::vector<std::string> shown = wordsOf(table[header]);
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
            (std::vector<std::string>{"rank", "title", "price", "sales"}));
  EXPECT_EQ(table[header - 1], "");
  EXPECT_EQ(table.front().rfind("has_more: ", 0), 0u);
  EXPECT_EQ(table.size() - header, 12u);  // header, ten products, the other columns' names
  // The service's rows have 27 columns, and those that did not fit must be counted: with 4 shown,
  // the line would begin with "(23 more columns: ".
  EXPECT_EQ(table.back().rfind("(" + std::to_string(27 - shown.size()) + " more columns: ", 0), 0u) << table.back();
  // The ellipsis takes three bytes in UTF-8, hence the last three of the string.
  EXPECT_EQ(table.back().substr(table.back().size() - 3), "…") << table.back();  // the names go on past 80
  // Measured in terminal cells, because the byte length of a line with characters outside ASCII
  // exceeds the width it takes up.
  for (const auto& line : table) EXPECT_LE(output::DisplayWidth(line), 80u) << line;
  EXPECT_EQ(wordsOf(table[header + 1]).front(), "1");

  const std::vector<std::string> picked = linesOf(onTerminal(chosen, env, 80));
  // The header and ten products; a query that picks its own columns leaves neither the information
  // lines nor a list of further columns.
  ASSERT_EQ(picked.size(), 11u);
  EXPECT_EQ(wordsOf(picked[0]), (std::vector<std::string>{"Rank", "Title", "Price"}));
  // Numbers are right-aligned: under the four letters of "Rank" a 1 gets three spaces before it,
  // then the gap of two.
  EXPECT_EQ(picked[1].rfind("   1  ", 0), 0u) << picked[1];

  // Piped: tab-separated values, every column, the same rows.
  const RunResult tsv = RunBinary(rank, env);
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  const std::vector<std::string> rows = linesOf(tsv.out);
  ASSERT_EQ(rows.size(), 11u);
  const size_t columns = wordsOf(rows[0], '\t').size();
  EXPECT_EQ(columns, 27u);
  // 27 columns need 26 tabs. Counting tabs instead of words keeps empty cells in the count.
  for (const auto& row : rows) EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 26) << row;
  // The header line has 17 characters: 4 + 5 + 5 letters, two tabs and the newline.
  EXPECT_EQ(RunBinary(chosen, env).out.substr(0, 17), "Rank\tTitle\tPrice\n");
}

TEST(Tables, CreatorListReadsAt80ColumnsWithFollowersEngagementAndGMV) {
  SandboxProcess sb;
  TempHome home;
  const std::vector<std::string> table =
      linesOf(onTerminal({"creator", "list", "--region", "US", "--table"}, sandboxEnv(sb, home), 80));
  const auto header =
      std::find_if(table.begin(), table.end(), [](const std::string& line) { return line.rfind("name  ", 0) == 0; });
  ASSERT_NE(header, table.end()) << (table.empty() ? "" : table.front());
  // Fixes the length so that the loop below can treat the last line as the list of other columns
  // and everything between as creators.
  ASSERT_EQ(table.end() - header, 12) << table.back();  // header, ten creators, the other columns' names
  const std::vector<std::string> shown = wordsOf(*header);
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
            (std::vector<std::string>{"name", "handle", "followers", "engagement", "gmv"}));
  // Right-aligned under their names: every engagement a percentage, every GMV with two decimals.
  const size_t engagementEnd = header->find("engagement") + 10, gmvEnd = header->find("gmv") + 3;
  for (auto row = header + 1; row != table.end() - 1; ++row) {
    // Fatal, as the next two lines index into the row up to this position.
    ASSERT_GE(row->size(), gmvEnd) << *row;
    EXPECT_EQ((*row)[engagementEnd - 1], '%') << *row;
    // With two decimals the point is the third character from the right edge, as in "12.50".
    EXPECT_EQ((*row)[gmvEnd - 3], '.') << *row;
  }
  EXPECT_EQ(table.back().rfind("(", 0), 0u) << table.back();
  for (const auto& line : table) EXPECT_LE(output::DisplayWidth(line), 80u) << line;
}

}  // namespace
}  // namespace vidrune::testing
