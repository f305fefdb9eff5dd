/*
 * Turns query text into a syntax tree and runs that tree over a document, with a fresh budget for
 * each search.
 */
#include "query/jmespath.hpp"

#include "query/ast.hpp"

namespace vidrune::query {

Expression Compile(std::string_view expression) {
  Expression e;
  e.text_ = std::string(expression);
  e.root_ = Parse(e.text_);
  return e;
}

Json Expression::Search(const Json& data, Limits limits) const {
  if (!root_) return data;
  Budget budget(limits);
  return Evaluate(*root_, data, budget);
}

// Follows kids[1], the right side that shapes the results: `a[*].{x: b}` steps from ListProjection
// to MultiHash and gives true.
bool Expression::EndsInMultiHash() const {
  const Node* n = root_.get();
  while (n && (n->kind == NodeKind::SubExpr || n->kind == NodeKind::Pipe || n->kind == NodeKind::ListProjection ||
               n->kind == NodeKind::ValueProjection || n->kind == NodeKind::FilterProjection))
    n = n->kids[1].get();
  return n && n->kind == NodeKind::MultiHash;
}

Json Search(std::string_view expression, const Json& data) { return Compile(expression).Search(data); }

}  // namespace vidrune::query
