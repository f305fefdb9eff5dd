// Quoting and number parsing with the exact texts of Go's strconv and fmt, because the
// command layer's messages are expected to read like those of Go command-line tools.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/internal.hpp"
#include "output/output.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace vidrune::cli::detail {
namespace {

// Go's %q of one ASCII byte in single quotes (shorthand flag letters).
std::string quoteByte(unsigned char c) {
  switch (c) {
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    case '\a': return "'\\a'";
    case '\b': return "'\\b'";
    case '\f': return "'\\f'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\v': return "'\\v'";
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  std::string out = "'";
  // Go quotes a byte as the rune of the same number: Latin-1 letters print, the rest escape.
  if (c >= 0xA1 && c != 0xAD) {
    utf8::Append(out, c);
  } else {
    out += c < 0x80 ? "\\x" : "\\u";
    text::AppendHex(out, c, c < 0x80 ? 2 : 4);
  }
  return out + "'";
}

// Gives texts such as: strconv.ParseInt: parsing "x": invalid syntax. SetFlag catches the error
// and puts this text at the end of its own.
[[noreturn]] void numError(std::string_view fn, std::string_view num, std::string_view what) {
  std::string msg = "strconv.";
  msg += fn;
  msg += ": parsing ";
  msg += GoQuote(num);
  msg += ": ";
  msg += what;
  throw LocalError(msg);
}

// Setting bit 0x20 lowers ASCII letters and may alter other characters, but none of those lands
// between 'a' and 'z', so the range checks here still hold.
char lower(char c) { return static_cast<char>(c | 0x20); }

// Go's rule for "_" digit separators (allowed only with base prefix detection).
bool underscoreOK(std::string_view s) {
  // The kind of the last character: '^' for none yet, '0' for a digit or base prefix, '_' for a
  // separator, '!' for anything else. A separator needs '0' before it and a digit after it, so
  // "1_000" and "0x_1F" pass while "_1", "1__0" and "1_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if ((s[i] >= '0' && s[i] <= '9') || (hex && lower(s[i]) >= 'a' && lower(s[i]) <= 'f')) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

enum class NumErr { None, Syntax, Range };

// strconv.ParseUint(s, 0, bitSize) without the message: value and error class.
uint64_t parseUint(std::string_view s, int bitSize, NumErr& err) {
  err = NumErr::None;
  if (s.empty()) {
    err = NumErr::Syntax;
    return 0;
  }
  std::string_view s0 = s;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character after it. A bare "0x" falls through to octal, where
    // 'x' is no valid digit, and "0" alone leaves nothing to loop over and gives 0. "010" is 8,
    // and "08" is a syntax error.
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  // Shifting a 64-bit value by 64 is undefined, so the full width is handled apart.
  const uint64_t maxVal = bitSize >= 64 ? UINT64_MAX : (uint64_t{1} << bitSize) - 1;
  // The smallest n for which n * base no longer fits 64 bits; the loop tests it before
  // multiplying.
  const uint64_t cutoff = UINT64_MAX / base + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      err = NumErr::Syntax;
      return 0;
    }
    if (d >= base) {
      err = NumErr::Syntax;
      return 0;
    }
    if (n >= cutoff) {
      err = NumErr::Range;
      return maxVal;
    }
    n *= base;
    uint64_t n1 = n + d;
    // The first test catches the addition wrapping round, the second a limit narrower than 64
    // bits.
    if (n1 < n || n1 > maxVal) {
      err = NumErr::Range;
      return maxVal;
    }
    n = n1;
  }
  // Judged on s0, because the prefix already cut from s counts as a digit for the separator rule.
  if (underscores && !underscoreOK(s0)) {
    err = NumErr::Syntax;
    return 0;
  }
  return n;
}

}  // namespace

std::string GoQuote(std::string_view s) { return output::Quote(s); }

std::string GoQuoteRune(unsigned char c) { return quoteByte(c); }

// One character that can't stand in a raw Go string, such as a back quote or a newline, sends the
// whole text to GoQuote. A tab is allowed.
std::string GoBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    utf8::Rune r = utf8::Decode(s, i);
    i += r.size;
    if (r.cp == utf8::kInvalid || r.cp == 0xFEFF || (r.cp < ' ' && r.cp != '\t') || r.cp == '`' || r.cp == 0x7F) {
      return GoQuote(s);
    }
  }
  return "`" + std::string(s) + "`";
}

// Strips one sign and leaves the digits to parseUint, which accepts no sign, so "+-5" and a lone
// "-" are syntax errors. Messages quote s0, the text with its sign.
int64_t ParseInt(std::string_view s, int bitSize) {
  constexpr std::string_view fn = "ParseInt";
  if (s.empty()) numError(fn, s, "invalid syntax");
  std::string_view s0 = s;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  NumErr err;
  uint64_t un = parseUint(s, bitSize, err);
  if (err == NumErr::Syntax) numError(fn, s0, "invalid syntax");
  // The negative side reaches one further: for 32 bits the cutoff is 2147483648, so "-2147483648"
  // passes and "2147483648" is out of range.
  const uint64_t cutoff = uint64_t{1} << (bitSize - 1);
  if (err == NumErr::Range || (!neg && un >= cutoff) || (neg && un > cutoff)) {
    numError(fn, s0, "value out of range");
  }
  // The lowest value is made by shifting INT64_MIN, since at 64 bits the cutoff itself doesn't fit
  // int64_t and couldn't be negated.
  if (neg) return un == cutoff ? INT64_MIN >> (64 - bitSize) : -static_cast<int64_t>(un);
  return static_cast<int64_t>(un);
}

// Only these spellings count; "yes" or "tRUE" throws.
bool ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  numError("ParseBool", s, "invalid syntax");
}

}  // namespace vidrune::cli::detail
