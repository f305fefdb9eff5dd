/*
 * Byte-level string helpers that need no locale: case folding touches only A to Z, and trimming
 * compares against a fixed list of UTF-8 sequences. They share no mutable state.
 */
#include "platform/text.hpp"

namespace vidrune::text {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the white-space character that starts (or, with fromEnd, ends) s; 0 if none.
std::size_t spaceAt(std::string_view s, bool fromEnd) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(fromEnd ? s.back() : s.front());
  // Tab to carriage return is the range 9 to 13. Bytes of a multi-byte character are 0x80 or
  // above, so none can match here by mistake.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  static constexpr std::string_view kWide[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                               "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                               "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  for (std::string_view w : kWide)
    if (fromEnd ? s.ends_with(w) : s.starts_with(w)) return w.size();
  return 0;
}

}  // namespace

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Strips one white-space character per pass, so runs that mix one-, two- and three-byte spaces go
// too.
std::string TrimSpace(std::string_view s) {
  while (std::size_t n = spaceAt(s, false)) s.remove_prefix(n);
  while (std::size_t n = spaceAt(s, true)) s.remove_suffix(n);
  return std::string(s);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works from the highest digit down, so leading zeros are kept and bits above the requested width
// are dropped: 0x12345 with 4 digits uses shifts 12, 8, 4 and 0 and gives "2345".
void AppendHex(std::string& out, char32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += "0123456789abcdef"[(v >> shift) & 0xF];
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace vidrune::text
