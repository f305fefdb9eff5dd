#include "query/value.hpp"

#include <cstdint>

namespace vidrune::query {

const Json& NullValue() {
  static const Json null_value;
  return null_value;
}

bool Truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return true;
  }
}

namespace {

int Sign(long double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int CompareNumbers(const Json& a, const Json& b) {
  using T = Json::value_t;
  T ta = a.type(), tb = b.type();
  if (ta == T::number_unsigned && tb == T::number_unsigned) return Cmp(a.get<uint64_t>(), b.get<uint64_t>());
  if (ta == T::number_integer && tb == T::number_integer) return Cmp(a.get<int64_t>(), b.get<int64_t>());
  if (ta == T::number_integer && tb == T::number_unsigned) {
    int64_t x = a.get<int64_t>();
    return x < 0 ? -1 : Cmp(static_cast<uint64_t>(x), b.get<uint64_t>());
  }
  if (ta == T::number_unsigned && tb == T::number_integer) return -CompareNumbers(b, a);
  // A float on either side: long double holds every 64-bit integer exactly.
  auto wide = [](const Json& v) -> long double {
    switch (v.type()) {
      case T::number_unsigned: return static_cast<long double>(v.get<uint64_t>());
      case T::number_integer: return static_cast<long double>(v.get<int64_t>());
      default: return static_cast<long double>(v.get<double>());
    }
  };
  return Sign(wide(a) - wide(b));
}

bool DeepEqual(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return CompareNumbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!DeepEqual(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !DeepEqual(it.value(), *other)) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

std::string_view TypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "number";
  }
}

}  // namespace vidrune::query
