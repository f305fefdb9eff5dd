#include "platform/json_scan.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace vidrune::jsonscan {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The bytes a string holds as they are: ASCII other than controls, the quote and the backslash.
// A table: strings are most of a payload, and this is their per-byte test.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace

std::size_t Nesting(std::string_view s) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool NameMatches(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  for (const char want : name) {
    if (i >= key.size()) return false;
    const utf8::Rune rune = utf8::Decode(key, i);
    i += rune.size;
    char32_t r = rune.cp;
    if (r >= 'A' && r <= 'Z') r += 'a' - 'A';
    if (r == 0x017F) r = 's';
    if (r == 0x212A) r = 'k';
    if (r == 0x0130 || r == 0x0131) r = 'i';
    if (r != static_cast<unsigned char>(want)) return false;
  }
  return i == key.size();
}

Str Scanner::string(std::string* out) {
  if (!consume('"')) return Str::Bad;
  if (out) out->clear();
  Str got = Str::Exact;
  for (;;) {
    const std::size_t run = i_;
    i_ = keptUntil(i_);
    if (out) out->append(s_.substr(run, i_ - run));
    if (atEnd()) return Str::Bad;
    const unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      ++i_;
      return got;
    }
    if (c < 0x20) return Str::Bad;
    if (c == '\\') {
      if (!escape(out, got)) return Str::Bad;
    } else {  // a byte that starts no well-formed UTF-8 sequence
      got = Str::Replaced;
      if (out) utf8::Append(*out, kReplacement);
      ++i_;
    }
  }
}

// The end of the bytes from `i` on that a string holds as they are: plain ASCII and well-formed
// UTF-8.
std::size_t Scanner::keptUntil(std::size_t i) const {
  const std::size_t n = s_.size();
  while (i < n) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while none is a control character, quote, backslash or non-ASCII
    // byte (negative as a signed byte, so below 0x20 too): a large reply is mostly such text.
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + i));
      const __m128i stop =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                       _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      if (const int mask = _mm_movemask_epi8(stop); mask != 0) {
        i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        break;
      }
      i += 16;
    }
    if (i >= n) break;
#endif
    const auto c = static_cast<unsigned char>(s_[i]);
    if (kPlain[c]) {
      ++i;
      continue;
    }
    if (c < 0x80) break;
    const utf8::Rune r = utf8::Decode(s_, i);
    if (r.cp == utf8::kInvalid) break;
    i += r.size;
  }
  return i;
}

// The escape at the backslash.
bool Scanner::escape(std::string* out, Str& got) {
  if (++i_ >= s_.size()) return false;
  char32_t cp;
  switch (s_[i_++]) {
    case '"': cp = '"'; break;
    case '\\': cp = '\\'; break;
    case '/': cp = '/'; break;
    case 'b': cp = '\b'; break;
    case 'f': cp = '\f'; break;
    case 'n': cp = '\n'; break;
    case 'r': cp = '\r'; break;
    case 't': cp = '\t'; break;
    case 'u':
      if (!unicode(cp, got)) return false;
      break;
    default: return false;
  }
  if (out) utf8::Append(*out, cp);
  return true;
}

// The code point of a \u escape whose "\u" is read: a high surrogate joins an escaped low one
// right after it; any other surrogate stands alone and reads as U+FFFD.
bool Scanner::unicode(char32_t& cp, Str& got) {
  const int first = hex4(i_);
  if (first < 0) return false;
  i_ += 4;
  cp = static_cast<char32_t>(first);
  if (cp < 0xD800 || cp >= 0xE000) return true;
  const int low = cp < 0xDC00 && s_.substr(i_, 2) == "\\u" ? hex4(i_ + 2) : -1;
  if (low >= 0xDC00 && low < 0xE000) {
    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
    i_ += 6;
  } else {
    cp = kReplacement;
    got = Str::Replaced;
  }
  return true;
}

int Scanner::hex4(std::size_t at) const {
  if (at + 4 > s_.size()) return -1;
  int v = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const int d = text::HexValue(s_[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool Scanner::digits() {
  std::size_t i = i_;
  while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9') ++i;
  return std::exchange(i_, i) < i;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
std::string_view Scanner::number() {
  const std::size_t start = i_;
  consume('-');
  bool ok = consume('0') || digits();
  if (ok && consume('.')) ok = digits();
  if (ok && (consume('e') || consume('E'))) {
    if (!consume('+')) consume('-');
    ok = digits();
  }
  if (ok) return s_.substr(start, i_ - start);
  i_ = start;
  return {};
}

bool Scanner::integer(int64_t& out) {
  const std::string_view tok = number();
  if (tok.empty() || tok.find_first_of(".eE") != std::string_view::npos) return false;
  return std::from_chars(tok.data(), tok.data() + tok.size(), out).ec == std::errc();
}

}  // namespace vidrune::jsonscan
