// not_null, to_array, to_number, to_string, type. Integers stay exact through to_number(), and
// to_string() writes numbers no double holds as their literal text.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "output/output.hpp"
#include "query/builtins.hpp"
#include "query/value.hpp"

namespace vidrune::query::builtins {
namespace {

// nlohmann's compact text, with big numbers as their literal text.
void AppendText(std::string& out, const Json& v) {
  auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  if (auto big = output::RawNumberText(v)) {
    out += *big;
  } else if (v.is_array()) {
    out += '[';
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it != v.begin()) out += ',';
      AppendText(out, *it);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it != v.begin()) out += ',';
      out += dump(it.key());
      out += ':';
      AppendText(out, it.value());
    }
    out += '}';
  } else {
    out += dump(v);
  }
}

// Past the digits from s[i] on; false when there are none.
bool SkipDigits(std::string_view s, size_t& i) {
  const size_t b = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > b;
}

// Whether all of `s` is one JSON number; `integral` when it has neither fraction nor exponent.
bool IsJsonNumber(std::string_view s, bool& integral) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const size_t intStart = i;
  if (!SkipDigits(s, i)) return false;
  if (s[intStart] == '0' && i - intStart > 1) return false;
  integral = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    integral = false;
    if (!SkipDigits(s, i)) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    integral = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!SkipDigits(s, i)) return false;
  }
  return i == s.size();
}

// An integer's text as a 64-bit integer, signed or not; nothing when 64 bits do not hold it.
std::optional<Json> ExactInteger(const std::string& s) {
  errno = 0;
  if (s[0] == '-') {
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == 0) return Json(static_cast<int64_t>(v));
    return std::nullopt;
  }
  unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
  if (errno == 0) return Json(static_cast<uint64_t>(v));
  return std::nullopt;
}

// A JSON number in a string; integers stay exact.
Json ParseNumber(const std::string& s) {
  bool integral = false;
  if (!IsJsonNumber(s, integral)) return Json();
  if (integral) {
    if (std::optional<Json> exact = ExactInteger(s)) return *exact;
  }
  double d = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(d)) return Json();  // 1e999 has no JSON form
  return Json(d);
}

}  // namespace

Json NotNull(const std::vector<Arg>& a) {
  for (const Arg& arg : a)
    if (!arg.value->is_null()) return *arg.value;
  return Json();
}

Json ToArray(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (v.is_array()) return v;
  return Json::array({v});
}

Json ToNumber(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (IsNumber(v)) return v;
  if (v.is_string()) return ParseNumber(v.get_ref<const std::string&>());
  return Json();
}

Json ToString(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (v.is_string()) return v;
  std::string out;
  AppendText(out, v);
  return out;
}

Json Type(const std::vector<Arg>& a) { return std::string(TypeName(V(a, 0))); }

}  // namespace vidrune::query::builtins
