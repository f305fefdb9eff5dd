#include "config/precheck.hpp"

#include <gtest/gtest.h>

namespace vidrune::config {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The line of a refusal counts the lines inside strings and arrays; quotes in comments and
// comment signs in strings are neither.
TEST(Precheck, RefusesAtTheRightLine) {
  const std::string outside = "non-ASCII character outside a string or comment";
  const std::string deep = "nested deeper than 256 levels";
  const std::string escape = "non-ASCII character after a backslash in a string";
  struct Case {
    std::string text;
    std::size_t line;  // 0: accepted
    std::string why;
  };
  // Depth counts key parts, not dots: 255 dots make 256 parts and pass, 256 dots make 257 and
  // fail. A table header adds to the keys below it, so 200 parts plus 56 pass and 200 plus 57 do
  // not.
  const Case cases[] = {
      {"", 0, ""},
      {"\xEF\xBB\xBF" "a = 1\n", 0, ""},
      {"a = \"#\xC2\xA1\"\n", 0, ""},
      {"a = 1\nb = '''\n\n'''\nc\xC2\xA1 = 1\n", 5, outside},
      {"a = 1 # \"\nb\xC2\xA1 = 2\n", 2, outside},
      {"x = [\n1,\n2\xC2\xA1]\n", 3, outside},
      {"a = 'x\\' \xC2\xA1\n", 1, outside},
      {"a = \"\"\"\nx\\\n  \xC2\xA1\"\"\"\n", 2, escape},
      {repeat("a.", 255) + "b = 1\n", 0, ""},
      {repeat("a.", 256) + "b = 1\n", 1, deep},
      {"[" + repeat("a.", 199) + "a]\n" + repeat("b.", 55) + "b = 1\n", 0, ""},
      {"[" + repeat("a.", 199) + "a]\n" + repeat("b.", 56) + "b = 1\n", 2, deep},
  };
  for (const Case& c : cases) {
    std::optional<Refusal> got = Precheck(c.text);
    const std::string shown = c.text.substr(0, 40);
    if (c.line == 0) {
      // The message reads got only when the check fails, which is when it holds a value.
      EXPECT_FALSE(got) << shown << ": " << got->why;
      continue;
    }
    ASSERT_TRUE(got) << shown;
    EXPECT_EQ(got->line, c.line) << shown;
    EXPECT_EQ(got->why, c.why) << shown;
  }
}

}  // namespace
}  // namespace vidrune::config
