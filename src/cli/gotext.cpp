// Quoting and number parsing with the exact texts of Go's strconv and fmt, because the
// command layer's messages are expected to read like those of Go command-line tools.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/internal.hpp"

namespace vidrune::cli::detail {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr uint32_t kRuneError = 0xFFFD;

// Decodes one UTF-8 sequence like Go's utf8.DecodeRuneInString: invalid input gives
// (RuneError, 1).
uint32_t decodeRune(std::string_view s, size_t& width) {
  auto b0 = static_cast<unsigned char>(s[0]);
  width = 1;
  if (b0 < 0x80) return b0;
  auto cont = [&](size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i]) & 0x3F); };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return kRuneError;
    width = 2;
    return (static_cast<uint32_t>(b0 & 0x1F) << 6) | at(1);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return kRuneError;
    uint32_t r = (static_cast<uint32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
    width = 3;
    return r;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return kRuneError;
    uint32_t r = (static_cast<uint32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    if (r < 0x10000 || r > 0x10FFFF) return kRuneError;
    width = 4;
    return r;
  }
  return kRuneError;
}

// Close to Go's unicode.IsPrint for the characters that plausibly occur: controls, the
// non-ASCII spaces and the invisible format characters are not printable.
bool isPrint(uint32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r <= 0xA0 || r == 0xAD) return false;
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF || r == 0xFFFE || r == 0xFFFF) {
    return false;
  }
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  return true;
}

void appendUtf8(std::string& out, uint32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

void appendHex(std::string& out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

void appendEscapedRune(std::string& out, uint32_t r, char quote) {
  if (r == static_cast<uint32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrint(r)) {
    appendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

[[noreturn]] void numError(std::string_view fn, std::string_view num, std::string_view what) {
  std::string msg = "strconv.";
  msg += fn;
  msg += ": parsing ";
  msg += GoQuote(num);
  msg += ": ";
  msg += what;
  throw Error(msg);
}

char lower(char c) { return static_cast<char>(c | 0x20); }

// Go's rule for "_" digit separators (allowed only with base prefix detection).
bool underscoreOK(std::string_view s) {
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
  const uint64_t maxVal = bitSize >= 64 ? UINT64_MAX : (uint64_t{1} << bitSize) - 1;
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
    if (n1 < n || n1 > maxVal) {
      err = NumErr::Range;
      return maxVal;
    }
    n = n1;
  }
  if (underscores && !underscoreOK(s0)) {
    err = NumErr::Syntax;
    return 0;
  }
  return n;
}

}  // namespace

std::string GoQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t width;
    uint32_t r = decodeRune(s.substr(i), width);
    if (width == 1 && r == kRuneError) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      appendEscapedRune(out, r, '"');
    }
    i += width;
  }
  out += '"';
  return out;
}

std::string GoQuoteRune(unsigned char c) {
  std::string out = "'";
  appendEscapedRune(out, c, '\'');
  out += '\'';
  return out;
}

std::string GoBackquote(std::string_view s) {
  size_t i = 0;
  bool can = true;
  while (i < s.size() && can) {
    size_t width;
    uint32_t r = decodeRune(s.substr(i), width);
    i += width;
    if (width > 1) {
      if (r == 0xFEFF) can = false;
      continue;
    }
    if (r == kRuneError || (r < ' ' && r != '\t') || r == '`' || r == 0x7F) can = false;
  }
  if (!can) return GoQuote(s);
  std::string out = "`";
  out += s;
  out += '`';
  return out;
}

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
  const uint64_t cutoff = uint64_t{1} << (bitSize - 1);
  if (err == NumErr::Range || (!neg && un >= cutoff) || (neg && un > cutoff)) {
    numError(fn, s0, "value out of range");
  }
  if (neg) return un == cutoff ? INT64_MIN >> (64 - bitSize) : -static_cast<int64_t>(un);
  return static_cast<int64_t>(un);
}

bool ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  numError("ParseBool", s, "invalid syntax");
}

}  // namespace vidrune::cli::detail
