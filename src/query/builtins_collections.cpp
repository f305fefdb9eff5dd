// keys, values, map, max, min, max_by, min_by, merge, sort, sort_by. Sorting is stable, and
// orders all numbers or all strings.
#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "query/builtins.hpp"
#include "query/value.hpp"

namespace vidrune::query::builtins {
namespace {

// Negative, zero or positive, as a sorts before, with or after b. Only a's kind is tested, so both
// must be numbers or both strings; SortKeys ensures that for computed keys, the checked signatures
// for plain arrays.
int CompareSortable(const Json& a, const Json& b) {
  if (IsNumber(a)) return CompareNumbers(a, b);
  const auto& x = a.get_ref<const std::string&>();
  const auto& y = b.get_ref<const std::string&>();
  return x < y ? -1 : (x > y ? 1 : 0);  // byte order of UTF-8 is code point order
}

// The keys an expression gives the elements of an array; all numbers or all strings.
std::vector<Json> SortKeys(std::string_view fn, const Json& items, const Arg& by) {
  // keys[i] belongs to items[i]. The expression runs once per element here, so later comparisons
  // never evaluate it again.
  std::vector<Json> keys;
  keys.reserve(items.size());
  for (const Json& e : items) {
    Json k = Evaluate(*by.expref, e, *by.budget);
    // The first key must be a number or a string and sets the kind for the rest. After a first key
    // of 3, both "x" and null fail, because their IsNumber differs from the first key's.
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

// Keeps a pointer to the best element so far and copies it only at the end. The comparison is
// strict, so the first of several equal elements wins; an empty array gives null.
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
  // Without this return, an empty array would reach arr[0], which does not exist.
  if (keys.empty()) return Json();
  size_t best = 0;
  for (size_t i = 1; i < keys.size(); ++i) {
    int c = CompareSortable(keys[i], keys[best]);
    if (Max ? c > 0 : c < 0) best = i;
  }
  return arr[best];
}

}  // namespace

Json Keys(const std::vector<Arg>& a) {
  Json out = Json::array();
  // Same iteration order as Values, so the two results line up index by index.
  for (auto it = V(a, 0).begin(); it != V(a, 0).end(); ++it) out.push_back(it.key());
  return out;
}

Json Values(const std::vector<Arg>& a) {
  Json out = Json::array();
  for (const Json& v : V(a, 0)) out.push_back(v);
  return out;
}

Json Map(const std::vector<Arg>& a) {
  Json out = Json::array();
  // The expression is argument 0 and the array argument 1, the reverse of sort_by and max_by. Null
  // results are kept, so the output is as long as the input.
  for (const Json& e : V(a, 1)) out.push_back(Evaluate(*a[0].expref, e, *a[0].budget));
  return out;
}

Json Max(const std::vector<Arg>& a) { return Extreme<true>(a); }
Json Min(const std::vector<Arg>& a) { return Extreme<false>(a); }
Json MaxBy(const std::vector<Arg>& a) { return ExtremeBy<true>(a); }
Json MinBy(const std::vector<Arg>& a) { return ExtremeBy<false>(a); }

Json Merge(const std::vector<Arg>& a) {
  // Counts a key again for each argument that has it: {"a":1} and {"a":2,"b":3} give 3.
  size_t members = 0;
  for (const Arg& arg : a) members += arg.value->size();
  ObjectBuilder out(members);
  for (const Arg& arg : a)
    for (auto it = arg.value->begin(); it != arg.value->end(); ++it) out.Set(it.key(), it.value());
  return std::move(out).Finish();
}

Json Sort(const std::vector<Arg>& a) {
  // Sorting pointers leaves the argument untouched and copies each element just once, into the
  // result.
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
  // Sorts indices, so that keys and elements stay paired without moving either: keys 3, 1, 2 give
  // the order 1, 2, 0, and the result is arr[1], arr[2], arr[0].
  std::vector<size_t> order(arr.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return CompareSortable(keys[x], keys[y]) < 0; });
  Json out = Json::array();
  for (size_t i : order) out.push_back(arr[i]);
  return out;
}

}  // namespace vidrune::query::builtins
