#pragma once
// Text bound for a terminal. Service replies are outside input: an escape sequence in a task's
// error or a model's name could clear the screen, set the window title or write the clipboard
// (OSC 52), and a bidi override could make one text read as another. Such characters are shown
// as visible escapes instead; JSON output never goes through here.
#include <cstddef>
#include <string>
#include <string_view>

namespace vidrune::output {

// C0 controls other than tab and newline, DEL, C1 controls and the bidi controls become
// "\u001b"-style escapes. Everything else, bytes that are not UTF-8 included, is kept.
std::string TerminalSafe(std::string_view text);

// The columns the text takes on a terminal: CJK, fullwidth forms and emoji take two, combining
// marks and zero-width characters none, everything else (a byte that is not UTF-8 too) one.
size_t DisplayWidth(std::string_view text);
// The longest start of the text that takes at most `width` columns; no character is split.
std::string_view StartWithin(std::string_view text, size_t width);
// The text when it fits in `width` columns; otherwise its start cut to width - 1 columns and "…".
std::string CutToWidth(std::string_view text, size_t width);

}  // namespace vidrune::output
