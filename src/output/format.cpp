/*
 * Turns doubles and byte strings into text for people to read. FormatV spells out NaN and the
 * infinities, which is how FormatNumber names a value it refuses. Quote walks its input one code
 * point at a time and escapes whatever isPrint rejects, so broken UTF-8 still shows byte by byte.
 */
#include <algorithm>
#include <cmath>
#include <iterator>

#include "output/numbers.hpp"
#include "output/output.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace vidrune::output {
namespace {

struct Range {
  char32_t lo, hi;
};

// Letters, marks, numbers, punctuation, symbols and the ASCII space (Unicode 15.0).
constexpr Range kPrintable[] = {
#include "output/unicode_print.inc"
};

bool isPrint(char32_t cp) {
  // Finds the first range starting above cp, so only the one before it can hold cp; the table must
  // stay sorted, without overlaps.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), cp,
                             [](char32_t c, const Range& r) { return c < r.lo; });
  return it != std::begin(kPrintable) && cp <= std::prev(it)->hi;
}

}  // namespace

std::string FormatV(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // signbit also catches negative zero, which gives "-0" here but "0" from FormatNumber.
  std::string sign = std::signbit(v) ? "-" : "";
  if (v == 0) return sign + "0";
  detail::Shortest s = detail::ShortestDigits(v);
  if (s.exponent < -4 || s.exponent >= 6) return sign + detail::Exponent(s, 2);
  return sign + detail::Plain(s);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    utf8::Rune r = utf8::Decode(s, i);
    if (r.cp == utf8::kInvalid) {
      out += "\\x";
      text::AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      // Only one byte is skipped, so a valid character right after it is still decoded.
      i += 1;
      continue;
    }
    char32_t cp = r.cp;
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrint(cp)) {
      out.append(s.data() + i, r.size);
    } else {
      switch (cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (cp < ' ' || cp == 0x7F) {
            out += "\\x";
            text::AppendHex(out, cp, 2);
          } else if (cp < 0x10000) {
            out += "\\u";
            text::AppendHex(out, cp, 4);
          } else {
            out += "\\U";
            text::AppendHex(out, cp, 8);
          }
      }
    }
    i += r.size;
  }
  out += '"';
  return out;
}

}  // namespace vidrune::output
