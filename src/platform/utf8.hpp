#pragma once
// UTF-8 decoding shared by every part that reads or writes text: each byte that does not start a
// well-formed sequence (overlong forms, surrogates, values above U+10FFFF, truncated sequences,
// stray continuation bytes) is one invalid unit of its own, so every caller treats bad input the
// same way and counts it the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vidrune::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Rune {
  char32_t cp;  // kInvalid for an invalid byte
  size_t size;  // bytes consumed, at least 1
};

inline Rune Decode(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char b0 = b(0);
  if (b0 < 0x80) return {b0, 1};
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // accepted range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {kInvalid, 1};
  }
  if (s.size() - i < n) return {kInvalid, 1};
  if (b(1) < lo || b(1) > hi) return {kInvalid, 1};
  cp = (cp << 6) | (b(1) & 0x3F);
  for (size_t k = 2; k < n; ++k) {
    if (b(k) < 0x80 || b(k) > 0xBF) return {kInvalid, 1};
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  return {cp, n};
}

// The longest length up to `most` at which `s` can be cut without splitting a character: it
// backs off over continuation bytes.
inline size_t CutPoint(std::string_view s, size_t most) {
  if (most >= s.size()) return s.size();
  while (most > 0 && (static_cast<unsigned char>(s[most]) & 0xC0) == 0x80) --most;
  return most;
}

// Characters in the text, an invalid byte counting as one.
inline size_t Count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += Decode(s, i).size) ++n;
  return n;
}

inline void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace vidrune::utf8
