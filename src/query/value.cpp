/*
 * Defines how queries treat JSON values: truth, type names, equality, number order and the
 * building of objects without repeated keys. A number is either one of the JSON library's own or a
 * big number, held as text in a binary value with a reserved subtype. DeepEqual walks containers
 * and passes numbers to CompareNumbers, which compares rounded values first and the decimal digits
 * from ReadDecimal when those tie.
 */
#include "query/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "output/output.hpp"

namespace vidrune::query {

// A static object, so callers may keep the reference after the call.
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
    // Numbers are true, zero included, and so are big numbers, whose JSON type is binary.
    default: return true;
  }
}

bool IsNumber(const Json& v) { return v.is_number() || output::RawNumberText(v).has_value(); }

Json BigNumber(std::string_view text) {
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), output::kRawNumberSubtype);
}

long double LongValue(const Json& v) {
  if (auto big = output::RawNumberText(v)) return std::strtold(std::string(*big).c_str(), nullptr);
  // Must come before the signed test: is_number_integer() is also true for unsigned values, and
  // those above INT64_MAX would come out negative.
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<int64_t>());
  return v.get<double>();
}

namespace {

template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareSmall(const Json& a, const Json& b) {
  using T = Json::value_t;
  T ta = a.type(), tb = b.type();
  if (ta == T::number_unsigned && tb == T::number_unsigned) return Cmp(a.get<uint64_t>(), b.get<uint64_t>());
  if (ta == T::number_integer && tb == T::number_integer) return Cmp(a.get<int64_t>(), b.get<int64_t>());
  if (ta == T::number_integer && tb == T::number_unsigned) {
    int64_t x = a.get<int64_t>();
    // A negative value is settled before the cast, which would turn -1 into the largest unsigned
    // number.
    return x < 0 ? -1 : Cmp(static_cast<uint64_t>(x), b.get<uint64_t>());
  }
  if (ta == T::number_unsigned && tb == T::number_integer) return -CompareSmall(b, a);
  // A float on either side: long double holds every 64-bit integer exactly.
  return Cmp(LongValue(a), LongValue(b));
}

// Every digit of a number's value, for comparing it with a big number.
std::string ExactText(const Json& v) {
  if (auto big = output::RawNumberText(v)) return std::string(*big);
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  double d = v.get<double>();
  // Infinity has no digits to print, so it gets an exponent past the clamp in ReadDecimal. That
  // ranks it above a big number such as 1e99999, which also rounds to infinity.
  if (std::isinf(d)) return d > 0 ? "1e9999999999999999999" : "-1e9999999999999999999";
  return fmt::format("{:.767e}", d);  // a double's exact decimal has at most 767 digits
}

// Compares values of the form 0.digits times ten to exp. Without leading or trailing zeros the
// larger exponent wins, and at equal exponents text order is number order: 12 sorts before 125 as
// 0.12 does before 0.125. The sign then flips the result for negatives.
int CompareDecimals(const Decimal& a, const Decimal& b) {
  int sa = a.digits.empty() ? 0 : (a.negative ? -1 : 1);
  int sb = b.digits.empty() ? 0 : (b.negative ? -1 : 1);
  if (sa != sb || sa == 0) return Cmp(sa, sb);
  int magnitude = a.exp != b.exp ? Cmp(a.exp, b.exp) : a.digits.compare(b.digits);
  return sa * Cmp(magnitude, 0);
}

}  // namespace

// Reduces a number to sign, significant digits and exponent, so that different spellings meet. For
// -0.0125e3 the zero after the point makes exp -1, the digits are 125, and the power 3 brings exp
// to 2: -0.125 times 100, or -12.5. Zero ends with no digits, and its exp then means nothing.
Decimal ReadDecimal(std::string_view text) {
  constexpr int64_t kClamp = 1'000'000'000'000'000;  // far beyond any exponent a double holds
  Decimal d;
  size_t i = 0;
  d.negative = !text.empty() && text[0] == '-';
  if (d.negative) ++i;
  int64_t before_point = 0;
  bool point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
    } else if (d.digits.empty() && text[i] == '0') {
      if (point) --d.exp;  // a leading zero after the point
    } else {
      d.digits += text[i];
      if (!point) ++before_point;
    }
  }
  int64_t power = 0;
  bool negative_power = i + 1 < text.size() && text[i + 1] == '-';
  for (++i; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;  // the exponent's sign
    power = power * 10 + (text[i] - '0');
    // Clamping at each digit also keeps the next multiplication by ten within 64 bits, however
    // long the exponent is.
    if (power > kClamp) {
      power = kClamp;
      d.exact = false;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  d.exp += before_point + (negative_power ? -power : power);
  return d;
}

int CompareNumbers(const Json& a, const Json& b) {
  if (!output::RawNumberText(a) && !output::RawNumberText(b)) return CompareSmall(a, b);
  // Rounding to long double keeps the order, so unequal roundings settle it; only values that
  // round alike need every digit.
  if (int c = Cmp(LongValue(a), LongValue(b)); c != 0) return c;
  // Reached, for example, by two 40-digit ids that differ only in the last digit.
  std::string x = ExactText(a), y = ExactText(b);
  Decimal da = ReadDecimal(x), db = ReadDecimal(y);
  int c = CompareDecimals(da, db);
  // Exponents too large to read are told apart by their text.
  if (c == 0 && !(da.exact && db.exact)) return x.compare(y);
  return c;
}

namespace {

// The caller has checked that the sizes match, so finding each member of a in b is enough; member
// order does not count.
bool ObjectsEqual(const Json& a, const Json& b) {
  // A small object is searched directly; a large one gets an index, or this would be quadratic.
  if (a.size() < kIndexFrom) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !DeepEqual(it.value(), *other)) return false;
    }
    return true;
  }
  std::unordered_map<std::string_view, const Json*> index;
  index.reserve(b.size());
  for (auto it = b.begin(); it != b.end(); ++it) index.emplace(it.key(), &it.value());
  for (auto it = a.begin(); it != a.end(); ++it) {
    auto other = index.find(it.key());
    if (other == index.end() || !DeepEqual(it.value(), *other->second)) return false;
  }
  return true;
}

}  // namespace

bool DeepEqual(const Json& a, const Json& b) {
  // Comes before the type check because 1 and 1.0 have different JSON types but are equal.
  if (IsNumber(a) && IsNumber(b)) return CompareNumbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!DeepEqual(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::object: return a.size() == b.size() && ObjectsEqual(a, b);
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
    default: return "number";  // big numbers too
  }
}

ObjectBuilder::ObjectBuilder(size_t capacity) { out_.get_ref<Json::object_t&>().reserve(capacity); }

// The pointer holds until Set adds a member, which may move the vector's storage. The index stores
// positions, which such a move leaves correct.
Json* ObjectBuilder::Find(std::string_view key) {
  Json::object_t::Container& members = out_.get_ref<Json::object_t&>();  // a plain vector
  if (members.size() < kIndexFrom) {
    auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    return same == members.end() ? nullptr : &same->second;
  }
  if (index_.empty()) {
    for (size_t i = 0; i < members.size(); ++i) index_.emplace(members[i].first, i);
  }
  auto at = index_.find(key);
  return at == index_.end() ? nullptr : &members[at->second].second;
}

// A repeated key takes the new value but keeps its first place: setting a, b and then a again
// leaves the order a, b.
void ObjectBuilder::Set(std::string_view key, Json value) {
  if (Json* same = Find(key)) {
    *same = std::move(value);
    return;
  }
  Json::object_t::Container& members = out_.get_ref<Json::object_t&>();  // a plain vector
  members.emplace_back(std::string(key), std::move(value));
  // Find fills the index only while it is empty, so once it exists new members must be entered
  // here or they would not be found.
  if (!index_.empty()) index_.emplace(members.back().first, members.size() - 1);
}

}  // namespace vidrune::query
