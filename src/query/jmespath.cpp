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

Json Search(std::string_view expression, const Json& data) { return Compile(expression).Search(data); }

}  // namespace vidrune::query
