#pragma once
// The shortest decimal digits of a double that read back as the same double, and its decimal
// exponent: 1500000 -> digits "15", exponent 6. Both number forms we print are built from these.
#include <charconv>
#include <cmath>
#include <string>

namespace vidrune::output::detail {

struct Shortest {
  std::string digits;  // no leading or trailing zeros; "0" for zero
  int exponent = 0;    // value = 0.d1d2d3... * 10^(exponent+1)
};

inline Shortest ShortestDigits(double v) {
  Shortest r;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = s.find('e');
  for (char c : s.substr(0, e))
    if (c != '.') r.digits += c;
  std::string_view ex = s.substr(e + 1);
  bool neg = ex[0] == '-';
  int n = 0;
  for (char c : ex.substr(1)) n = n * 10 + (c - '0');
  r.exponent = neg ? -n : n;
  return r;
}

// Plain notation of the digits: 15 with exponent 6 -> "1500000"; 5 with exponent -1 -> "0.5".
inline std::string Plain(const Shortest& s) {
  std::string out;
  int e = s.exponent;
  int n = static_cast<int>(s.digits.size());
  if (e < 0) {
    out = "0.";
    out.append(static_cast<size_t>(-e - 1), '0');
    out += s.digits;
  } else if (n <= e + 1) {
    out = s.digits;
    out.append(static_cast<size_t>(e + 1 - n), '0');
  } else {
    out = s.digits.substr(0, static_cast<size_t>(e + 1));
    out += '.';
    out += s.digits.substr(static_cast<size_t>(e + 1));
  }
  return out;
}

// Exponent notation with at least minExpDigits exponent digits: "1.5e+06" (2), "1e-7" (1).
inline std::string Exponent(const Shortest& s, int minExpDigits) {
  std::string out(1, s.digits[0]);
  if (s.digits.size() > 1) {
    out += '.';
    out += s.digits.substr(1);
  }
  out += 'e';
  out += s.exponent < 0 ? '-' : '+';
  std::string ex = std::to_string(s.exponent < 0 ? -s.exponent : s.exponent);
  if (static_cast<int>(ex.size()) < minExpDigits) ex.insert(0, static_cast<size_t>(minExpDigits) - ex.size(), '0');
  out += ex;
  return out;
}

}  // namespace vidrune::output::detail
