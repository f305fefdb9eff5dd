#pragma once
// What the query language needs to know about JSON values: truth, equality, number order, type names.
// A number that no double or 64-bit integer holds arrives as its literal text (output::RawNumberText);
// it is a number here like any other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "query/jmespath.hpp"

namespace vidrune::query {

// Objects with fewer members are searched directly; from this size on they get an index.
inline constexpr size_t kIndexFrom = 16;

const Json& NullValue();

// false, null, "", [] and {} are false; everything else (0 included) is true.
bool Truthy(const Json& v);

// Deep equality: numbers by value (1 == 1.0), objects regardless of member order.
bool DeepEqual(const Json& a, const Json& b);

bool IsNumber(const Json& v);  // big numbers included
// A big number from its literal text, as the reply decoder keeps one.
Json BigNumber(std::string_view text);

// A number as a long double: exact for 64-bit integers and doubles, nearest for big numbers.
long double LongValue(const Json& v);

// Order of two numbers by value, exact for 64-bit integers and big numbers: <0, 0 or >0.
int CompareNumbers(const Json& a, const Json& b);

// A number's text read as ±0.d1d2d3... × 10^exp; `digits` has no leading or trailing zeros and
// is empty for zero. An exponent beyond any real use is clamped (`exact` is then false).
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t exp = 0;
  bool exact = true;
};
Decimal ReadDecimal(std::string_view text);

// Builds an object member by member in constant time each (ordered_json looks keys up
// linearly). A repeated key keeps its first place and takes the last value. At most `capacity`
// members: they never move, so the index can refer to their keys.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(size_t capacity);
  void Set(std::string_view key, Json value);
  Json Finish() && { return std::move(out_); }

 private:
  Json* Find(std::string_view key);
  Json out_ = Json::object();
  std::unordered_map<std::string_view, size_t> index_;
};

// "number", "string", "boolean", "array", "object" or "null".
std::string_view TypeName(const Json& v);

}  // namespace vidrune::query
