/*
 * Makes text fit for a terminal in two separate ways: by replacing characters that would steer it,
 * and by measuring and cutting text in columns instead of bytes. Both walk the text one decoded
 * character at a time. The width functions share runeWidth, which looks a character up in two
 * sorted range tables, so what DisplayWidth measures and where StartWithin and CutToWidth cut
 * agree. They do not escape anything themselves.
 */
#include "output/terminal.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace vidrune::output {
namespace {

// Carriage return counts as unsafe along with the other controls, since it would let later text
// overwrite the start of the line.
bool unsafe(char32_t cp) {
  if (cp < 0x20) return cp != '\t' && cp != '\n';
  if (cp >= 0x7F && cp <= 0x9F) return true;
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string out;
  // Everything before this offset is already in `out`; harmless stretches are copied in one go
  // when the next escape, or the end, is reached.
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
  // Still zero only when nothing was replaced, because each escape moves it past the character it
  // stands for.
  if (copied == 0) return std::string(text);
  out.append(text.data() + copied, text.size() - copied);
  return out;
}

namespace {

// Both ends belong to the range.
struct Range {
  char32_t lo, hi;
};

// East Asian wide and fullwidth blocks and the emoji shown as pictures (Unicode 15, in blocks:
// a terminal's own table differs in a few rare characters).
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
    {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks that follow a letter, zero-width spaces and joiners, variation selectors.
constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},   {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0000, 0xE007F}, {0xE0100, 0xE01EF},
};

// The table must be sorted and free of overlaps: the search finds the first range starting after
// `cp`, so only the one before it can hold it. For 0x1F600 that first range starts at 0x1F680, and
// the one before, 0x1F5FB to 0x1F64F, matches.
template <size_t N>
bool within(const Range (&ranges)[N], char32_t cp) {
  const Range* it = std::upper_bound(ranges, ranges + N, cp, [](char32_t c, const Range& r) { return c < r.lo; });
  return it != ranges && cp <= (it - 1)->hi;
}

size_t runeWidth(char32_t cp) {
  // Both tables start at 0x300 or above, so lower characters skip the search. Tab and newline also
  // count as one column here.
  if (cp == utf8::kInvalid || cp < 0x300) return 1;
  if (within(kZero, cp)) return 0;
  return within(kWide, cp) ? 2 : 1;
}

}  // namespace

// Characters are added up singly, so two emoji joined by a zero-width joiner count as four columns
// even where a terminal draws one picture.
size_t DisplayWidth(std::string_view text) {
  size_t w = 0;
  for (size_t i = 0; i < text.size();) {
    utf8::Rune r = utf8::Decode(text, i);
    w += runeWidth(r.cp);
    i += r.size;
  }
  return w;
}

std::string_view StartWithin(std::string_view text, size_t width) {
  size_t used = 0, end = 0;
  for (size_t i = 0; i < text.size();) {
    utf8::Rune r = utf8::Decode(text, i);
    used += runeWidth(r.cp);
    // Stops only at a character that goes over, so combining marks after the last one that fits
    // stay with it. The result points into `text`.
    if (used > width) break;
    i += r.size;
    end = i;
  }
  return text.substr(0, end);
}

std::string CutToWidth(std::string_view text, size_t width) {
  if (DisplayWidth(text) <= width) return std::string(text);
  // Without this, width - 1 would wrap around to a huge number and the whole text would come back.
  if (width == 0) return {};
  // One column is kept for the "…". Three wide characters cut to 5 columns keep two of them; cut
  // to 4 they keep one and fill only 3.
  return std::string(StartWithin(text, width - 1)) + "…";
}

}  // namespace vidrune::output
