#pragma once
// The built-in functions and their signatures.
#include <string>
#include <string_view>
#include <vector>

#include "query/ast.hpp"

namespace vidrune::query {

// Accepted kinds of one argument, or-ed together.
enum ArgKind : unsigned {
  kNumber = 1u << 0,
  kString = 1u << 1,
  kBoolean = 1u << 2,
  kArray = 1u << 3,
  kObject = 1u << 4,
  kNull = 1u << 5,
  kExpRef = 1u << 6,
  kArrayNumber = 1u << 7,  // an array whose elements are all numbers
  kArrayString = 1u << 8,  // an array whose elements are all strings
  kAny = kNumber | kString | kBoolean | kArray | kObject | kNull,
};

// One evaluated argument: a value, or an expression reference (`&expr`) to apply later.
struct Arg {
  const Json* value = nullptr;
  const Node* expref = nullptr;
  Budget* budget = nullptr;  // with expref: what applying it is charged to
};

struct Builtin {
  std::string_view name;
  std::vector<unsigned> params;  // with `variadic`, the last kind repeats (at least once)
  bool variadic = false;
  Json (*call)(const std::vector<Arg>& args);
};

// nullptr for a name that is not a built-in.
const Builtin* FindBuiltin(std::string_view name);

// "takes 1 argument", "takes 2 or more arguments".
std::string ArityText(const Builtin& fn);
bool ArityFits(const Builtin& fn, size_t count);

// Throws "invalid type" unless every argument fits its parameter.
void CheckArgs(const Builtin& fn, const std::vector<Arg>& args);

}  // namespace vidrune::query
