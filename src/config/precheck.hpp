#pragma once
// Checks made on the settings text before the TOML reader sees it, for inputs it does not survive:
// - It builds one table per part of a dotted key ("a.b.c = 1", "[a.b.c]") and frees them
//   recursively, so a few dozen kilobytes of "a.a.a..." exhaust the stack. The depth at any
//   point is the parts of the table header, plus those of the key of each open inline table or
//   array, plus those of the key being read; past 256 the file is refused.
// - Its test for non-ASCII whitespace runs into undefined behaviour for many characters
//   (U+00A1 among them). TOML allows non-ASCII text only in strings and comments, so any
//   elsewhere is refused here.
// Strings (where the reader would start one: a key part or a value) and comments are skipped.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vidrune::config {

struct Refusal {
  std::size_t line;  // from 1
  std::string why;
};

std::optional<Refusal> Precheck(std::string_view text);

}  // namespace vidrune::config
