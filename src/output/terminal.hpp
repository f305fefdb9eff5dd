#pragma once
// Text bound for a terminal. Service replies are outside input: an escape sequence in a task's
// error or a model's name could clear the screen, set the window title or write the clipboard
// (OSC 52), and a bidi override could make one text read as another. Such characters are shown
// as visible escapes instead; JSON output never goes through here.
#include <string>
#include <string_view>

namespace vidrune::output {

// C0 controls other than tab and newline, DEL, C1 controls and the bidi controls become
// "\u001b"-style escapes. Everything else, bytes that are not UTF-8 included, is kept.
std::string TerminalSafe(std::string_view text);

}  // namespace vidrune::output
