// Tree-walking evaluation. Intermediate results refer into the searched document (or the
// expression's literals) where they can, so that `data.items[*].id` on a large reply copies only the
// ids and not the whole reply.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "query/ast.hpp"
#include "query/functions.hpp"
#include "query/value.hpp"

namespace vidrune::query {
namespace {

// A result: either a reference to a value that outlives the evaluation step, or an owned value.
class Val {
 public:
  Val() : ref_(&NullValue()) {}
  static Val Ref(const Json& j) {
    Val v;
    v.ref_ = &j;
    return v;
  }
  static Val Own(Json j) {
    Val v;
    v.ref_ = nullptr;
    v.own_ = std::move(j);
    return v;
  }
  const Json& get() const { return ref_ != nullptr ? *ref_ : own_; }
  bool owned() const { return ref_ == nullptr; }
  Json take() && { return ref_ != nullptr ? *ref_ : std::move(own_); }
  // Call before the owner of the value this refers into goes away.
  Val Detached() && { return owned() ? std::move(*this) : Own(*ref_); }

 private:
  const Json* ref_;
  Json own_;
};

Val Eval(const Node& n, const Json& cur);

// Evaluates `n` against a value that may be a temporary: the result must then not refer into it.
Val EvalOn(const Node& n, Val&& input) {
  Val out = Eval(n, input.get());
  if (input.owned() && !out.owned()) return std::move(out).Detached();
  return out;
}

Val Child(Val&& base, const Json& child) {
  if (!base.owned()) return Val::Ref(child);
  return Val::Own(child);
}

Val EvalIndex(const Node& n, const Json& cur) {
  Val base = Eval(*n.kids[0], cur);
  const Json& a = base.get();
  if (!a.is_array()) return Val();
  int64_t size = static_cast<int64_t>(a.size());
  int64_t i = n.index < 0 ? n.index + size : n.index;
  if (n.index < 0 && n.index < -size) return Val();
  if (i < 0 || i >= size) return Val();
  return Child(std::move(base), a[static_cast<size_t>(i)]);
}

// Python-style slice bounds.
int64_t SliceBound(int64_t value, int64_t size, int64_t step) {
  if (value < 0) {
    if (value < -size) return step < 0 ? -1 : 0;
    return value + size;
  }
  if (value >= size) return step < 0 ? size - 1 : size;
  return value;
}

Val EvalSlice(const Node& n, const Json& cur) {
  Val base = Eval(*n.kids[0], cur);
  const Json& a = base.get();
  if (!a.is_array()) return Val();
  int64_t size = static_cast<int64_t>(a.size());
  int64_t step = n.step;
  int64_t start = n.start ? SliceBound(*n.start, size, step) : (step < 0 ? size - 1 : 0);
  int64_t stop = n.stop ? SliceBound(*n.stop, size, step) : (step < 0 ? -1 : size);
  Json out = Json::array();
  // 128 bits: a huge step must not wrap around.
  for (__int128 i = start; step > 0 ? i < stop : i > stop; i += step) out.push_back(a[static_cast<size_t>(i)]);
  return Val::Own(std::move(out));
}

Val EvalFlatten(const Node& n, const Json& cur) {
  Val base = Eval(*n.kids[0], cur);
  const Json& a = base.get();
  if (!a.is_array()) return Val();
  Json out = Json::array();
  for (const Json& e : a) {
    if (e.is_array()) {
      for (const Json& inner : e) out.push_back(inner);
    } else {
      out.push_back(e);
    }
  }
  return Val::Own(std::move(out));
}

// Applies the right side to each element, keeping the non-null results.
template <typename Each>
Val Project(const Node& rhs, const Json& items, Each&& keep) {
  Json out = Json::array();
  for (const Json& e : items) {
    if (!keep(e)) continue;
    Val r = Eval(rhs, e);
    if (!r.get().is_null()) out.push_back(std::move(r).take());
  }
  return Val::Own(std::move(out));
}

bool CompareValues(CompareOp op, const Json& a, const Json& b, bool& defined) {
  defined = true;
  switch (op) {
    case CompareOp::Eq: return DeepEqual(a, b);
    case CompareOp::Ne: return !DeepEqual(a, b);
    default: break;
  }
  // Ordering is defined for numbers only; anything else compares to null.
  if (!a.is_number() || !b.is_number()) {
    defined = false;
    return false;
  }
  int c = CompareNumbers(a, b);
  switch (op) {
    case CompareOp::Lt: return c < 0;
    case CompareOp::Le: return c <= 0;
    case CompareOp::Gt: return c > 0;
    default: return c >= 0;
  }
}

Val EvalFunction(const Node& n, const Json& cur) {
  std::vector<Val> values;
  values.reserve(n.kids.size());
  std::vector<Arg> args(n.kids.size());
  for (size_t i = 0; i < n.kids.size(); ++i) {
    const Node& k = *n.kids[i];
    if (k.kind == NodeKind::ExpRef) {
      args[i].expref = k.kids[0].get();
      values.emplace_back();
    } else {
      values.push_back(Eval(k, cur));
    }
  }
  for (size_t i = 0; i < n.kids.size(); ++i)
    if (args[i].expref == nullptr) args[i].value = &values[i].get();
  CheckArgs(*n.fn, args);
  return Val::Own(n.fn->call(args));
}

Val Eval(const Node& n, const Json& cur) {
  switch (n.kind) {
    case NodeKind::Current: return Val::Ref(cur);
    case NodeKind::Literal: return Val::Ref(n.value);
    case NodeKind::Field: {
      if (!cur.is_object()) return Val();
      auto it = cur.find(n.name);
      if (it == cur.end()) return Val();
      return Val::Ref(*it);
    }
    case NodeKind::Index: return EvalIndex(n, cur);
    case NodeKind::Slice: return EvalSlice(n, cur);
    case NodeKind::Flatten: return EvalFlatten(n, cur);
    case NodeKind::SubExpr:
    case NodeKind::Pipe: return EvalOn(*n.kids[1], Eval(*n.kids[0], cur));
    case NodeKind::Or: {
      Val left = Eval(*n.kids[0], cur);
      if (Truthy(left.get())) return left;
      return Eval(*n.kids[1], cur);
    }
    case NodeKind::And: {
      Val left = Eval(*n.kids[0], cur);
      if (!Truthy(left.get())) return left;
      return Eval(*n.kids[1], cur);
    }
    case NodeKind::Not: return Val::Own(!Truthy(Eval(*n.kids[0], cur).get()));
    case NodeKind::Compare: {
      Val a = Eval(*n.kids[0], cur);
      Val b = Eval(*n.kids[1], cur);
      bool defined = true;
      bool r = CompareValues(n.op, a.get(), b.get(), defined);
      return defined ? Val::Own(r) : Val();
    }
    case NodeKind::ListProjection: {
      Val base = Eval(*n.kids[0], cur);
      if (!base.get().is_array()) return Val();
      return Project(*n.kids[1], base.get(), [](const Json&) { return true; });
    }
    case NodeKind::ValueProjection: {
      Val base = Eval(*n.kids[0], cur);
      const Json& o = base.get();
      if (!o.is_object()) return Val();
      Json out = Json::array();
      for (auto it = o.begin(); it != o.end(); ++it) {
        Val r = Eval(*n.kids[1], it.value());
        if (!r.get().is_null()) out.push_back(std::move(r).take());
      }
      return Val::Own(std::move(out));
    }
    case NodeKind::FilterProjection: {
      Val base = Eval(*n.kids[0], cur);
      if (!base.get().is_array()) return Val();
      const Node& condition = *n.kids[2];
      return Project(*n.kids[1], base.get(), [&](const Json& e) { return Truthy(Eval(condition, e).get()); });
    }
    case NodeKind::MultiList: {
      if (cur.is_null()) return Val();
      Json out = Json::array();
      for (const auto& k : n.kids) out.push_back(Eval(*k, cur).take());
      return Val::Own(std::move(out));
    }
    case NodeKind::MultiHash: {
      if (cur.is_null()) return Val();
      Json out = Json::object();
      for (size_t i = 0; i < n.kids.size(); ++i) out[n.keys[i]] = Eval(*n.kids[i], cur).take();
      return Val::Own(std::move(out));
    }
    case NodeKind::Function: return EvalFunction(n, cur);
    case NodeKind::ExpRef: return Val();  // only meaningful as a function argument
  }
  return Val();
}

}  // namespace

Json Evaluate(const Node& node, const Json& current) { return Eval(node, current).take(); }

}  // namespace vidrune::query
