// abs, avg, ceil, floor, sum: integers stay exact, and numbers no double holds (kept as their
// literal text) stay numbers.
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "output/output.hpp"
#include "query/builtins.hpp"
#include "query/value.hpp"

namespace vidrune::query::builtins {
namespace {

bool IsInteger(const Json& v) { return v.is_number_integer(); }  // signed or unsigned

// An exact integer sum as JSON: int64, else uint64, else the nearest double.
Json IntegerJson(__int128 v) {
  if (v >= INT64_MIN && v <= INT64_MAX) return Json(static_cast<int64_t>(v));
  if (v > 0 && v <= static_cast<__int128>(UINT64_MAX)) return Json(static_cast<uint64_t>(v));
  return Json(static_cast<double>(v));
}

__int128 Wide(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  return v.get<int64_t>();
}

// A rounded double as an integer when it fits, so ceil(`1.5`) is 2 and not 2.0.
Json RoundedJson(double d) {
  if (std::isfinite(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
    return Json(static_cast<int64_t>(d));
  return Json(d);
}

// floor() or ceil() of a big number: a whole number comes back as it is; otherwise the digits
// before the point, one up in size when rounding away from zero.
Json RoundBig(std::string_view text, bool up) {
  Decimal d = ReadDecimal(text);
  if (d.exp >= static_cast<int64_t>(d.digits.size())) return BigNumber(text);
  bool away = d.negative != up;
  if (d.exp <= 0) return Json(away ? (d.negative ? -1 : 1) : 0);
  std::string whole = d.digits.substr(0, static_cast<size_t>(d.exp));
  if (away) {
    size_t i = whole.size();
    while (i > 0 && whole[i - 1] == '9') whole[--i] = '0';
    if (i == 0) whole.insert(whole.begin(), '1');
    else ++whole[i - 1];
  }
  return BigNumber((d.negative ? "-" : "") + whole);
}

// A sum or mean that took in a big number: a double where one holds it, else a big number.
Json LongJson(long double x) {
  double d = static_cast<double>(x);
  if (!std::isfinite(x) || (std::isfinite(d) && (d != 0 || x == 0))) return Json(d);
  return BigNumber(fmt::format("{}", x));
}

}  // namespace

Json Abs(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (auto big = output::RawNumberText(v)) return big->front() == '-' ? BigNumber(big->substr(1)) : v;
  if (v.is_number_unsigned()) return v;
  if (v.is_number_integer()) {
    int64_t x = v.get<int64_t>();
    if (x >= 0) return v;
    return IntegerJson(-static_cast<__int128>(x));
  }
  return Json(std::fabs(v.get<double>()));
}

Json Avg(const std::vector<Arg>& a) {
  const Json& arr = V(a, 0);
  if (arr.empty()) return Json();
  double n = static_cast<double>(arr.size());
  if (!AllOf(arr, &Json::is_number)) {
    long double sum = 0;
    for (const Json& e : arr) sum += LongValue(e);
    return LongJson(sum / n);
  }
  if (AllOf(arr, &Json::is_number_integer)) {
    __int128 sum = 0;
    for (const Json& e : arr) sum += Wide(e);
    return Json(static_cast<double>(static_cast<long double>(sum) / n));
  }
  double sum = 0;
  for (const Json& e : arr) sum += e.get<double>();
  return Json(sum / n);
}

Json Ceil(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (auto big = output::RawNumberText(v)) return RoundBig(*big, true);
  if (IsInteger(v)) return v;
  return RoundedJson(std::ceil(v.get<double>()));
}

Json Floor(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (auto big = output::RawNumberText(v)) return RoundBig(*big, false);
  if (IsInteger(v)) return v;
  return RoundedJson(std::floor(v.get<double>()));
}

Json Sum(const std::vector<Arg>& a) {
  const Json& arr = V(a, 0);
  if (AllOf(arr, &Json::is_number_integer)) {
    // Each term is below 2^64 in size, so 128 bits cannot overflow for any array that fits in memory.
    __int128 sum = 0;
    for (const Json& e : arr) sum += Wide(e);
    return IntegerJson(sum);
  }
  if (!AllOf(arr, &Json::is_number)) {
    long double sum = 0;
    for (const Json& e : arr) sum += LongValue(e);
    return LongJson(sum);
  }
  double sum = 0;
  for (const Json& e : arr) sum += e.get<double>();
  return Json(sum);
}

}  // namespace vidrune::query::builtins
