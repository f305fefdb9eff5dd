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
#include "platform/json_scan.hpp"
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

// Whether all of `s` is one JSON number; `integral` when it has neither fraction nor exponent.
bool IsJsonNumber(std::string_view s, bool& integral) {
  jsonscan::Scanner sc(s);
  const std::string_view tok = sc.number();
  if (tok.empty() || !sc.atEnd()) return false;
  integral = tok.find_first_of(".eE") == std::string_view::npos;
  return true;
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
