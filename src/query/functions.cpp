#include "query/functions.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <string>

#include <fmt/format.h>

#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/utf8.hpp"
#include "query/value.hpp"

namespace vidrune::query {
namespace {

[[noreturn]] void TypeError(const std::string& what) { throw UsageError("query: invalid type: " + what); }

const Json& V(const std::vector<Arg>& args, size_t i) { return *args[i].value; }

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

int CompareSortable(const Json& a, const Json& b) {
  if (IsNumber(a)) return CompareNumbers(a, b);
  const auto& x = a.get_ref<const std::string&>();
  const auto& y = b.get_ref<const std::string&>();
  return x < y ? -1 : (x > y ? 1 : 0);  // byte order of UTF-8 is code point order
}

std::string KindList(unsigned kinds) {
  static const std::pair<unsigned, const char*> names[] = {{kNumber, "number"},
                                                           {kString, "string"},
                                                           {kBoolean, "boolean"},
                                                           {kArray, "array"},
                                                           {kObject, "object"},
                                                           {kNull, "null"},
                                                           {kExpRef, "expression"},
                                                           {kArrayNumber, "array of numbers"},
                                                           {kArrayString, "array of strings"}};
  if ((kinds & kAny) == kAny) return "any value";
  std::vector<std::string> parts;
  for (const auto& [bit, name] : names)
    if (kinds & bit) parts.push_back(name);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " or " : ", ";
    out += parts[i];
  }
  return out;
}

template <typename Test>
bool AllOf(const Json& a, Test test) {
  return std::all_of(a.begin(), a.end(), [&](const Json& e) { return std::invoke(test, e); });
}

bool Fits(unsigned kinds, const Arg& arg) {
  if (arg.expref != nullptr) return (kinds & kExpRef) != 0;
  const Json& v = *arg.value;
  switch (v.type()) {
    case Json::value_t::null: return kinds & kNull;
    case Json::value_t::boolean: return kinds & kBoolean;
    case Json::value_t::string: return kinds & kString;
    case Json::value_t::object: return kinds & kObject;
    case Json::value_t::array:
      if (kinds & kArray) return true;
      if ((kinds & kArrayNumber) && AllOf(v, IsNumber)) return true;
      if ((kinds & kArrayString) && AllOf(v, &Json::is_string)) return true;
      return false;
    default: return kinds & kNumber;
  }
}

std::string Got(const Arg& arg) {
  if (arg.expref != nullptr) return "an expression";
  const Json& v = *arg.value;
  if (v.is_array() && !v.empty()) {
    // Name the first element that breaks "all numbers" or "all strings".
    bool numbers = IsNumber(v.front());
    for (const Json& e : v) {
      if ((numbers && !IsNumber(e)) || (!numbers && !e.is_string()))
        return fmt::format("an array holding {}", TypeName(e));
    }
  }
  return std::string(TypeName(v));
}

// The keys an expression gives the elements of an array; all numbers or all strings.
std::vector<Json> SortKeys(std::string_view fn, const Json& items, const Arg& by) {
  std::vector<Json> keys;
  keys.reserve(items.size());
  for (const Json& e : items) {
    Json k = Evaluate(*by.expref, e, *by.budget);
    bool ok = keys.empty() ? (IsNumber(k) || k.is_string())
                           : (IsNumber(k) == IsNumber(keys.front()) && k.is_string() == keys.front().is_string());
    if (!ok) {
      TypeError(fmt::format("{}() expression must give {} for every element, got {}", fn,
                            keys.empty() ? "a number or a string" : (IsNumber(keys.front()) ? "a number" : "a string"),
                            TypeName(k)));
    }
    keys.push_back(std::move(k));
  }
  return keys;
}

// ---- big numbers (kept as their literal text) ----

// floor() or ceil(): a whole number comes back as it is; otherwise the digits before the point,
// one up in size when rounding away from zero.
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

// ---- the functions ----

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

Json Contains(const std::vector<Arg>& a) {
  const Json& subject = V(a, 0);
  const Json& search = V(a, 1);
  if (subject.is_string()) {
    if (!search.is_string()) return false;
    return subject.get_ref<const std::string&>().find(search.get_ref<const std::string&>()) != std::string::npos;
  }
  return std::any_of(subject.begin(), subject.end(), [&](const Json& e) { return DeepEqual(e, search); });
}

Json EndsWith(const std::vector<Arg>& a) {
  const auto& s = V(a, 0).get_ref<const std::string&>();
  const auto& suffix = V(a, 1).get_ref<const std::string&>();
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Json StartsWith(const std::vector<Arg>& a) {
  const auto& s = V(a, 0).get_ref<const std::string&>();
  const auto& prefix = V(a, 1).get_ref<const std::string&>();
  return s.compare(0, prefix.size(), prefix) == 0;
}

Json Join(const std::vector<Arg>& a) {
  const auto& glue = V(a, 0).get_ref<const std::string&>();
  std::string out;
  bool first = true;
  for (const Json& e : V(a, 1)) {
    if (!first) out += glue;
    out += e.get_ref<const std::string&>();
    first = false;
  }
  return out;
}

Json Keys(const std::vector<Arg>& a) {
  Json out = Json::array();
  for (auto it = V(a, 0).begin(); it != V(a, 0).end(); ++it) out.push_back(it.key());
  return out;
}

Json Values(const std::vector<Arg>& a) {
  Json out = Json::array();
  for (const Json& v : V(a, 0)) out.push_back(v);
  return out;
}

Json Length(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (v.is_string()) return utf8::Count(v.get_ref<const std::string&>());
  return v.size();
}

Json Map(const std::vector<Arg>& a) {
  Json out = Json::array();
  for (const Json& e : V(a, 1)) out.push_back(Evaluate(*a[0].expref, e, *a[0].budget));
  return out;
}

template <bool Max>
Json Extreme(const std::vector<Arg>& a) {
  const Json& arr = V(a, 0);
  const Json* best = nullptr;
  for (const Json& e : arr) {
    if (best == nullptr || (Max ? CompareSortable(e, *best) > 0 : CompareSortable(e, *best) < 0)) best = &e;
  }
  return best != nullptr ? *best : Json();
}

template <bool Max>
Json ExtremeBy(const std::vector<Arg>& a) {
  const Json& arr = V(a, 0);
  std::vector<Json> keys = SortKeys(Max ? "max_by" : "min_by", arr, a[1]);
  if (keys.empty()) return Json();
  size_t best = 0;
  for (size_t i = 1; i < keys.size(); ++i) {
    int c = CompareSortable(keys[i], keys[best]);
    if (Max ? c > 0 : c < 0) best = i;
  }
  return arr[best];
}

Json Merge(const std::vector<Arg>& a) {
  size_t members = 0;
  for (const Arg& arg : a) members += arg.value->size();
  ObjectBuilder out(members);
  for (const Arg& arg : a)
    for (auto it = arg.value->begin(); it != arg.value->end(); ++it) out.Set(it.key(), it.value());
  return std::move(out).Finish();
}

Json NotNull(const std::vector<Arg>& a) {
  for (const Arg& arg : a)
    if (!arg.value->is_null()) return *arg.value;
  return Json();
}

Json Reverse(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (v.is_array()) {
    Json out = Json::array();
    for (auto it = v.rbegin(); it != v.rend(); ++it) out.push_back(*it);
    return out;
  }
  const auto& s = v.get_ref<const std::string&>();
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8::Decode(s, i).size;
    chars.push_back(std::string_view(s).substr(i, n));
    i += n;
  }
  std::string out;
  out.reserve(s.size());
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
  return out;
}

Json Sort(const std::vector<Arg>& a) {
  std::vector<const Json*> items;
  for (const Json& e : V(a, 0)) items.push_back(&e);
  std::stable_sort(items.begin(), items.end(),
                   [](const Json* x, const Json* y) { return CompareSortable(*x, *y) < 0; });
  Json out = Json::array();
  for (const Json* e : items) out.push_back(*e);
  return out;
}

Json SortBy(const std::vector<Arg>& a) {
  const Json& arr = V(a, 0);
  std::vector<Json> keys = SortKeys("sort_by", arr, a[1]);
  std::vector<size_t> order(arr.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return CompareSortable(keys[x], keys[y]) < 0; });
  Json out = Json::array();
  for (size_t i : order) out.push_back(arr[i]);
  return out;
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

Json ToArray(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (v.is_array()) return v;
  return Json::array({v});
}

Json ToString(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (v.is_string()) return v;
  std::string out;
  AppendText(out, v);
  return out;
}

// A JSON number in a string; integers stay exact.
Json ParseNumber(const std::string& s) {
  size_t i = 0, n = s.size();
  auto digits = [&] {
    size_t b = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i > b;
  };
  if (i < n && s[i] == '-') ++i;
  size_t int_start = i;
  if (!digits()) return Json();
  if (s[int_start] == '0' && i - int_start > 1) return Json();
  bool integral = true;
  if (i < n && s[i] == '.') {
    ++i;
    integral = false;
    if (!digits()) return Json();
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    integral = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return Json();
  }
  if (i != n) return Json();
  if (integral) {
    errno = 0;
    if (s[0] == '-') {
      long long v = std::strtoll(s.c_str(), nullptr, 10);
      if (errno == 0) return Json(static_cast<int64_t>(v));
    } else {
      unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
      if (errno == 0) return Json(static_cast<uint64_t>(v));
    }
  }
  double d = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(d)) return Json();  // 1e999 has no JSON form
  return Json(d);
}

Json ToNumber(const std::vector<Arg>& a) {
  const Json& v = V(a, 0);
  if (IsNumber(v)) return v;
  if (v.is_string()) return ParseNumber(v.get_ref<const std::string&>());
  return Json();
}

Json Type(const std::vector<Arg>& a) { return std::string(TypeName(V(a, 0))); }

const std::vector<Builtin>& Table() {
  static const std::vector<Builtin> table = {
      {"abs", {kNumber}, false, Abs},
      {"avg", {kArrayNumber}, false, Avg},
      {"ceil", {kNumber}, false, Ceil},
      {"contains", {kArray | kString, kAny}, false, Contains},
      {"ends_with", {kString, kString}, false, EndsWith},
      {"floor", {kNumber}, false, Floor},
      {"join", {kString, kArrayString}, false, Join},
      {"keys", {kObject}, false, Keys},
      {"length", {kString | kArray | kObject}, false, Length},
      {"map", {kExpRef, kArray}, false, Map},
      {"max", {kArrayNumber | kArrayString}, false, Extreme<true>},
      {"max_by", {kArray, kExpRef}, false, ExtremeBy<true>},
      {"merge", {kObject}, true, Merge},
      {"min", {kArrayNumber | kArrayString}, false, Extreme<false>},
      {"min_by", {kArray, kExpRef}, false, ExtremeBy<false>},
      {"not_null", {kAny}, true, NotNull},
      {"reverse", {kString | kArray}, false, Reverse},
      {"sort", {kArrayNumber | kArrayString}, false, Sort},
      {"sort_by", {kArray, kExpRef}, false, SortBy},
      {"starts_with", {kString, kString}, false, StartsWith},
      {"sum", {kArrayNumber}, false, Sum},
      {"to_array", {kAny}, false, ToArray},
      {"to_number", {kAny}, false, ToNumber},
      {"to_string", {kAny}, false, ToString},
      {"type", {kAny}, false, Type},
      {"values", {kObject}, false, Values},
  };
  return table;
}

}  // namespace

const Builtin* FindBuiltin(std::string_view name) {
  for (const Builtin& b : Table())
    if (b.name == name) return &b;
  return nullptr;
}

bool ArityFits(const Builtin& fn, size_t count) {
  return fn.variadic ? count >= fn.params.size() : count == fn.params.size();
}

std::string ArityText(const Builtin& fn) {
  size_t n = fn.params.size();
  return fmt::format("takes {}{} argument{}", n, fn.variadic ? " or more" : "", n == 1 && !fn.variadic ? "" : "s");
}

void CheckArgs(const Builtin& fn, const std::vector<Arg>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    unsigned kinds = fn.params[std::min(i, fn.params.size() - 1)];
    if (!Fits(kinds, args[i])) {
      TypeError(fmt::format("{}() argument {} must be {}, got {}", fn.name, i + 1, KindList(kinds), Got(args[i])));
    }
  }
}

}  // namespace vidrune::query
