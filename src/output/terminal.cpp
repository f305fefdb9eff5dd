#include "output/terminal.hpp"

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace vidrune::output {
namespace {

bool unsafe(char32_t cp) {
  if (cp < 0x20) return cp != '\t' && cp != '\n';
  if (cp >= 0x7F && cp <= 0x9F) return true;
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {  // the common case: plain ASCII
      ++i;
      continue;
    }
    utf8::Rune r = utf8::Decode(text, i);
    // A byte that is not UTF-8 stays as it is (a prompt cut inside a character shows so): a
    // UTF-8 terminal reads it as a replacement character, never as a control.
    if (r.cp != utf8::kInvalid && unsafe(r.cp)) {
      if (out.empty()) out.reserve(text.size() + 16);
      out.append(text.data() + copied, i - copied);
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(r.cp));
      copied = i + r.size;
    }
    i += r.size;
  }
  if (copied == 0) return std::string(text);
  out.append(text.data() + copied, text.size() - copied);
  return out;
}

}  // namespace vidrune::output
