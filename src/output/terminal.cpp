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
    bool invalid = r.cp == utf8::kInvalid;
    if (invalid || unsafe(r.cp)) {
      if (out.empty()) out.reserve(text.size() + 16);
      out.append(text.data() + copied, i - copied);
      out += invalid ? fmt::format("\\x{:02x}", c) : fmt::format("\\u{:04x}", static_cast<uint32_t>(r.cp));
      copied = i + r.size;
    }
    i += r.size;
  }
  if (copied == 0) return std::string(text);
  out.append(text.data() + copied, text.size() - copied);
  return out;
}

}  // namespace vidrune::output
