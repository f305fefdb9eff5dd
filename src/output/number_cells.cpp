#include "output/number_cells.hpp"

#include <algorithm>

namespace vidrune::output {
namespace {

bool isExponent(std::string_view s) { return s.find_first_of("eE") != std::string_view::npos; }

// Adds one to the last digit of s, carrying through nines ("-9.99" -> "-10.00").
void addOneAtTheEnd(std::string& s) {
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i] == '.') continue;
    if (s[i] == '9') {
      s[i] = '0';
      continue;
    }
    if (s[i] == '-') {
      s.insert(i + 1, 1, '1');
      return;
    }
    ++s[i];
    return;
  }
  s.insert(0, 1, '1');
}

}  // namespace

std::string Grouped(std::string s) {
  if (s.empty() || isExponent(s)) return s;
  const size_t start = s[0] == '-' ? 1 : 0;
  const size_t end = std::min(s.find('.'), s.size());
  for (size_t i = end; i > start + 3; i -= 3) s.insert(i - 3, 1, ',');
  return s;
}

std::optional<size_t> DecimalsOf(std::string_view s) {
  if (isExponent(s)) return std::nullopt;
  const size_t point = s.find('.');
  return point == std::string_view::npos ? 0 : s.size() - point - 1;
}

std::string Rounded(std::string s, size_t places) {
  const size_t point = s.find('.');
  if (isExponent(s) || point == std::string::npos || s.size() - point - 1 <= places) return s;
  const bool up = s[point + 1 + places] >= '5';
  s.erase(places == 0 ? point : point + 1 + places);
  if (up) addOneAtTheEnd(s);
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string Padded(std::string s, size_t have, size_t want) {
  if (want <= have) return s;
  if (have == 0) s += '.';
  s.append(want - have, '0');
  return s;
}

std::string Percent(std::string_view fraction) {
  // Only a fraction below 1e-6 has an exponent form: it shows as none at one decimal.
  if (isExponent(fraction)) return "0.0%";
  // Moving the point two places in the text keeps the digits as they came (0.0125 is 1.25).
  std::string digits(fraction);
  size_t point = digits.find('.');
  if (point == std::string::npos) point = digits.size();
  else digits.erase(point, 1);
  point += 2;
  if (digits.size() < point) digits.append(point - digits.size(), '0');
  if (point < digits.size()) digits.insert(point, 1, '.');
  const size_t lead = std::min(digits.find_first_not_of('0'), point - 1);
  std::string shown = Rounded(digits.substr(lead), 1);
  return Padded(shown, *DecimalsOf(shown), 1) + "%";
}

}  // namespace vidrune::output
