#pragma once
// The compiled form of an expression: a tree of nodes, evaluated by Evaluate().
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "query/jmespath.hpp"

namespace vidrune::query {

// Deepest tree (and deepest parser recursion) we accept; evaluation recurses once per level, so this
// keeps hostile input far from the stack's end.
inline constexpr size_t kMaxDepth = 1000;

enum class NodeKind {
  Current,           // @, and the implicit left side of `[0]`, `*`, `[?...]` at the start
  Field,             // name
  Index,             // kids[0][index]
  Slice,             // kids[0][start:stop:step] -> array or null; always under a ListProjection
  Literal,           // value
  SubExpr,           // kids[0].kids[1]
  Pipe,              // kids[0] | kids[1]
  Or,                // kids[0] || kids[1]
  And,               // kids[0] && kids[1]
  Not,               // !kids[0]
  Compare,           // kids[0] <op> kids[1]
  Flatten,           // kids[0][] (one level), always under a ListProjection
  ListProjection,    // kids[1] over each element of the array kids[0]
  ValueProjection,   // kids[1] over each value of the object kids[0]
  FilterProjection,  // kids[1] over each element of the array kids[0] for which kids[2] is true
  MultiList,         // [kids...]
  MultiHash,         // {keys[i]: kids[i]}
  Function,          // name(kids...)
  ExpRef,            // &kids[0]
};

enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge };

struct Builtin;

struct Node {
  NodeKind kind;
  size_t pos = 0;  // byte offset of the node's first token
  std::string name;
  Json value;
  int64_t index = 0;
  std::optional<int64_t> start, stop;
  int64_t step = 1;
  CompareOp op = CompareOp::Eq;
  std::vector<std::string> keys;
  std::vector<std::unique_ptr<Node>> kids;
  const Builtin* fn = nullptr;
  size_t height = 1;
};

using NodePtr = std::unique_ptr<Node>;

// Parses the whole expression; throws vidrune::Error on syntax errors, unknown functions and wrong
// argument counts.
NodePtr Parse(std::string_view text);

// The share of the Limits one search has used. Every copy or new value is charged before it is
// kept, so a search that would pass a limit fails before it holds much more.
class Budget {
 public:
  explicit Budget(Limits limits) : limits_(limits) {}
  // Both throw vidrune::Error "query: result too large" once a limit is passed.
  void Add(size_t values, size_t bytes);
  void Charge(const Json& v);  // `v` and everything in it

 private:
  Limits limits_;
  size_t values_ = 0;
  size_t bytes_ = 0;
};

// Evaluates `node` against `current`; throws vidrune::Error on type errors. A result referring
// into `current` is copied free of charge; whatever evaluation builds is charged to `budget`.
Json Evaluate(const Node& node, const Json& current, Budget& budget);

}  // namespace vidrune::query
