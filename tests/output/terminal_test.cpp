#include "output/terminal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vidrune::output {
namespace {

TEST(TerminalSafe, EscapesWhatATerminalWouldObey) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain text, 中文, émoji 😀", "plain text, 中文, émoji 😀"},
      {"tab\tand\nnewline stay", "tab\tand\nnewline stay"},
      {"\x1b[2Jcleared", "\\u001b[2Jcleared"},
      {"\x1b]52;c;ZXZpbA==\x07", "\\u001b]52;c;ZXZpbA==\\u0007"},
      {"over\rwrite\b", "over\\u000dwrite\\u0008"},
      {std::string("nul\0tail", 8), "nul\\u0000tail"},
      {"del\x7f", "del\\u007f"},
      {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},
      {"bidi \xe2\x80\xae" "txt.exe \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f", "bidi \\u202etxt.exe \\u2066x\\u2069 \\u200f"},
      {"raw byte \x9b and \xff kept", "raw byte \x9b and \xff kept"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafe(c.in), c.want) << c.in;
}

TEST(DisplayWidth, CountsColumnsAndCutsToThem) {
  struct Case {
    std::string text;
    size_t width;
    size_t cutTo;
    std::string cut;
  } cases[] = {
      {"plain", 5, 5, "plain"},
      {"plain", 5, 4, "pla…"},
      {"中文标题", 8, 5, "中文…"},      // a wide character that would pass the edge is left out whole
      {"😀😀x", 5, 4, "😀…"},
      {"e\u0301te\u0301", 3, 2, "e\u0301…"},  // combining accents take no column
      {"caf\xff", 4, 4, "caf\xff"},            // a byte that is not UTF-8 shows as one replacement character
      {"", 0, 0, ""},
      {"ab", 2, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
    EXPECT_EQ(CutToWidth(c.text, c.cutTo), c.cut) << c.text;
  }
}

}  // namespace
}  // namespace vidrune::output
