#pragma once
// What the query language needs to know about JSON values: truth, equality, number order, type names.
#include <string_view>

#include "query/jmespath.hpp"

namespace vidrune::query {

const Json& NullValue();

// false, null, "", [] and {} are false; everything else (0 included) is true.
bool Truthy(const Json& v);

// Deep equality: numbers by value (1 == 1.0), objects regardless of member order.
bool DeepEqual(const Json& a, const Json& b);

// Order of two numbers, exact for 64-bit integers of either sign: <0, 0 or >0.
int CompareNumbers(const Json& a, const Json& b);

// "number", "string", "boolean", "array", "object" or "null".
std::string_view TypeName(const Json& v);

}  // namespace vidrune::query
