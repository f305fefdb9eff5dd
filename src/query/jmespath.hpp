#pragma once
// JMESPath queries over JSON documents. Compile once (syntax, unknown functions and arities are
// checked there, before anything is sent), then search any number of documents.
//
// Values are nlohmann::ordered_json so that object members keep the document's order (keys(),
// values(), `*` and merge() follow it) and integers stay exact: a 19- or 20-digit id passes through
// projections, sort(), max() and the like unchanged.
//
// Every failure throws vidrune::Error with the text "query: <kind>..." where kind is one of
// "syntax error" (with the 0-based character position), "unknown function", "invalid arity",
// "invalid type" or "invalid value"; a search that builds too much fails with
// "query: result too large".
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vidrune::query {

using Json = nlohmann::ordered_json;

struct Node;

// What one search may build beyond the document it reads: the values it copies or makes (a
// reference into the document costs nothing) and about the bytes they take.
struct Limits {
  size_t values = 10'000'000;
  size_t bytes = size_t{1} << 30;
};

class Expression {
 public:
  // The result of the expression applied to `data`; a default-constructed Expression gives `data`
  // back unchanged, as `@` does.
  Json Search(const Json& data, Limits limits = {}) const;
  const std::string& Text() const { return text_; }
  // True when the result's objects are built by a multi-select hash (`{a: x, b: y}`, alone or at
  // the end of a projection or pipe): their members come in the order the expression names them.
  bool EndsInMultiHash() const;

 private:
  friend Expression Compile(std::string_view expression);
  std::string text_;
  std::shared_ptr<const Node> root_;
};

Expression Compile(std::string_view expression);

// Compile and search in one step.
Json Search(std::string_view expression, const Json& data);

}  // namespace vidrune::query
