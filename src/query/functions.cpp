// The table of built-in functions and the checks of their arguments; the functions themselves
// are in builtins_*.cpp.
#include "query/functions.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "query/builtins.hpp"
#include "query/value.hpp"

namespace vidrune::query {
namespace {

using builtins::AllOf;

// Words a parameter's kinds for the message in CheckArgs. Parts follow the order of the table:
// kString | kArray | kObject gives "string, array or object", with " or " before the last part
// only.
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
  // Tested before the single bits, or a kAny parameter would be spelled out as six names.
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

bool Fits(unsigned kinds, const Arg& arg) {
  // An expression reference carries no value, so it must be settled before arg.value is
  // dereferenced. kAny leaves out kExpRef, so to_string(&a) is rejected and functions without
  // kExpRef can read their values unchecked.
  if (arg.expref != nullptr) return (kinds & kExpRef) != 0;
  const Json& v = *arg.value;
  switch (v.type()) {
    case Json::value_t::null: return kinds & kNull;
    case Json::value_t::boolean: return kinds & kBoolean;
    case Json::value_t::string: return kinds & kString;
    case Json::value_t::object: return kinds & kObject;
    case Json::value_t::array:
      // Plain kArray accepts any elements, so the walks over the elements below run only for the
      // typed array kinds.
      if (kinds & kArray) return true;
      if ((kinds & kArrayNumber) && AllOf(v, IsNumber)) return true;
      if ((kinds & kArrayString) && AllOf(v, &Json::is_string)) return true;
      return false;
    // The remaining types, among them the library's signed, unsigned and float numbers, count as
    // numbers.
    default: return kinds & kNumber;
  }
}

// Describes the argument that failed. The first element decides which kind the array is held to:
// [1, "a"] reports the string, ["a", 1] the number, and [true, 1] the boolean. An array with no
// such element, or an empty one, which has no front(), is reported by its own type.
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

// Built on the first call and not changed afterwards, so the pointers FindBuiltin hands out stay
// valid. Every entry needs at least one parameter kind, because CheckArgs indexes the last one. A
// function that takes an expression must list kExpRef at that position.
const std::vector<Builtin>& Table() {
  using namespace builtins;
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
      {"max", {kArrayNumber | kArrayString}, false, Max},
      {"max_by", {kArray, kExpRef}, false, MaxBy},
      {"merge", {kObject}, true, Merge},
      {"min", {kArrayNumber | kArrayString}, false, Min},
      {"min_by", {kArray, kExpRef}, false, MinBy},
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

// For a variadic function the parameter count is the minimum: merge lists one kind, so it takes
// one argument or more, but not zero.
bool ArityFits(const Builtin& fn, size_t count) {
  return fn.variadic ? count >= fn.params.size() : count == fn.params.size();
}

std::string ArityText(const Builtin& fn) {
  size_t n = fn.params.size();
  // The singular is kept for exactly one argument; a variadic function with one parameter reads
  // "takes 1 or more arguments".
  return fmt::format("takes {}{} argument{}", n, fn.variadic ? " or more" : "", n == 1 && !fn.variadic ? "" : "s");
}

void CheckArgs(const Builtin& fn, const std::vector<Arg>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    // Arguments past the last parameter reuse its kind: the third argument of merge has i = 2, and
    // min(2, 0) picks kind 0. The count itself is not checked here; that is the job of ArityFits.
    unsigned kinds = fn.params[std::min(i, fn.params.size() - 1)];
    if (!Fits(kinds, args[i])) {
      // Stops at the first argument that does not fit; positions in the message count from 1.
      builtins::TypeError(
          fmt::format("{}() argument {} must be {}, got {}", fn.name, i + 1, KindList(kinds), Got(args[i])));
    }
  }
}

}  // namespace vidrune::query
