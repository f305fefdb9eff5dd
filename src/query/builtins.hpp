#pragma once
// The bodies of the built-in functions, by family (builtins_*.cpp); functions.cpp holds their
// table and signatures. Each receives arguments already checked against its signature.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "query/functions.hpp"

namespace vidrune::query::builtins {

[[noreturn]] inline void TypeError(const std::string& what) { throw UsageError("query: invalid type: " + what); }

// The value of argument `i`.
inline const Json& V(const std::vector<Arg>& args, size_t i) { return *args[i].value; }

template <typename Test>
bool AllOf(const Json& a, Test test) {
  return std::all_of(a.begin(), a.end(), [&](const Json& e) { return std::invoke(test, e); });
}

// Numbers (builtins_numbers.cpp).
Json Abs(const std::vector<Arg>& a);
Json Avg(const std::vector<Arg>& a);
Json Ceil(const std::vector<Arg>& a);
Json Floor(const std::vector<Arg>& a);
Json Sum(const std::vector<Arg>& a);

// Strings, and the functions that take a string or an array alike (builtins_text.cpp).
Json Contains(const std::vector<Arg>& a);
Json EndsWith(const std::vector<Arg>& a);
Json StartsWith(const std::vector<Arg>& a);
Json Join(const std::vector<Arg>& a);
Json Length(const std::vector<Arg>& a);
Json Reverse(const std::vector<Arg>& a);

// Arrays and objects (builtins_collections.cpp).
Json Keys(const std::vector<Arg>& a);
Json Values(const std::vector<Arg>& a);
Json Map(const std::vector<Arg>& a);
Json Max(const std::vector<Arg>& a);
Json Min(const std::vector<Arg>& a);
Json MaxBy(const std::vector<Arg>& a);
Json MinBy(const std::vector<Arg>& a);
Json Merge(const std::vector<Arg>& a);
Json Sort(const std::vector<Arg>& a);
Json SortBy(const std::vector<Arg>& a);

// Types and conversions (builtins_conversions.cpp).
Json NotNull(const std::vector<Arg>& a);
Json ToArray(const std::vector<Arg>& a);
Json ToNumber(const std::vector<Arg>& a);
Json ToString(const std::vector<Arg>& a);
Json Type(const std::vector<Arg>& a);

}  // namespace vidrune::query::builtins
