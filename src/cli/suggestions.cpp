// "Did you mean this?" candidates for a mistyped command name.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/internal.hpp"
#include "platform/text.hpp"

namespace vidrune::cli::detail {
namespace {

constexpr size_t kSuggestionsMinimumDistance = 2;

// Levenshtein distance over bytes, ignoring ASCII case.
size_t distance(std::string_view a, std::string_view b) {
  // Lowering both names up front makes "LIST" and "list" zero edits apart.
  std::string s = text::AsciiLower(a), t = text::AsciiLower(b);
  // Two rows stand in for the whole table: while row i is filled, prev[j] is the distance from the
  // first i-1 bytes of s to the first j bytes of t.
  std::vector<size_t> prev(t.size() + 1), cur(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= s.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= t.size(); ++j) {
      size_t cost = s[i - 1] == t[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // The finished row moves to prev, so the result is read from there, even when s is empty and
    // the loop never runs.
    std::swap(prev, cur);
  }
  return prev[t.size()];
}

}  // namespace

std::vector<std::string> SuggestionsFor(const Command& c, std::string_view typed) {
  std::vector<std::string> out;
  const std::string lowTyped = text::AsciiLower(typed);
  for (const auto& sub : c.Commands()) {
    if (!IsAvailableCommand(*sub)) continue;
    std::string name = sub->Name();
    bool close = distance(typed, name) <= kSuggestionsMinimumDistance;
    // Catches abbreviations too short for the distance test: "gen" is five edits from "generate"
    // but begins it. An empty typed name is a prefix of every name.
    bool prefix = std::string_view(text::AsciiLower(name)).starts_with(lowTyped);
    if (close || prefix) out.push_back(std::move(name));
  }
  return out;
}

std::string SuggestionsText(const Command& c, std::string_view typed) {
  std::vector<std::string> names = SuggestionsFor(c, typed);
  if (names.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const std::string& n : names) out += "\t" + n + "\n";
  return out;
}

}  // namespace vidrune::cli::detail
