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
  // The value to keep in a result being built. Its place there is charged, and so is a copy of
  // what this refers to; an owned value has been charged as it was built.
  Json take(Budget& b) && {
    if (ref_ != nullptr) {
      b.Charge(*ref_);
      return *ref_;
    }
    b.Add(1, sizeof(Json));
    return std::move(own_);
  }
  // The final result: a reference into the searched document or a literal is copied free.
  Json release(Budget& b) && {
    if (ref_ != nullptr) return *ref_;
    b.Add(1, sizeof(Json));
    return std::move(own_);
  }
  // Call before the owner of the value this refers into goes away.
  Val Detached(Budget& b) && { return owned() ? std::move(*this) : Own(std::move(*this).take(b)); }

 private:
  const Json* ref_;
  Json own_;
};

Val Eval(const Node& n, const Json& cur, Budget& b);

// Evaluates `n` against a value that may be a temporary: the result must then not refer into it.
Val EvalOn(const Node& n, Val&& input, Budget& b) {
  Val out = Eval(n, input.get(), b);
  if (input.owned() && !out.owned()) return std::move(out).Detached(b);
  return out;
}

Val Child(Val&& base, const Json& child, Budget& b) {
  if (!base.owned()) return Val::Ref(child);
  return Val::Own(std::move(Val::Ref(child)).take(b));
}

// A copy of `v` for a result being built, charged first.
Json Copy(const Json& v, Budget& b) { return std::move(Val::Ref(v)).take(b); }

Val EvalIndex(const Node& n, const Json& cur, Budget& b) {
  Val base = Eval(*n.kids[0], cur, b);
  const Json& a = base.get();
  if (!a.is_array()) return Val();
  int64_t size = static_cast<int64_t>(a.size());
  int64_t i = n.index < 0 ? n.index + size : n.index;
  if (n.index < 0 && n.index < -size) return Val();
  if (i < 0 || i >= size) return Val();
  return Child(std::move(base), a[static_cast<size_t>(i)], b);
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

Val EvalSlice(const Node& n, const Json& cur, Budget& b) {
  Val base = Eval(*n.kids[0], cur, b);
  const Json& a = base.get();
  if (!a.is_array()) return Val();
  int64_t size = static_cast<int64_t>(a.size());
  int64_t step = n.step;
  int64_t start = n.start ? SliceBound(*n.start, size, step) : (step < 0 ? size - 1 : 0);
  int64_t stop = n.stop ? SliceBound(*n.stop, size, step) : (step < 0 ? -1 : size);
  Json out = Json::array();
  // 128 bits: a huge step must not wrap around.
  for (__int128 i = start; step > 0 ? i < stop : i > stop; i += step) out.push_back(Copy(a[static_cast<size_t>(i)], b));
  return Val::Own(std::move(out));
}

Val EvalFlatten(const Node& n, const Json& cur, Budget& b) {
  Val base = Eval(*n.kids[0], cur, b);
  const Json& a = base.get();
  if (!a.is_array()) return Val();
  Json out = Json::array();
  for (const Json& e : a) {
    if (e.is_array()) {
      for (const Json& inner : e) out.push_back(Copy(inner, b));
    } else {
      out.push_back(Copy(e, b));
    }
  }
  return Val::Own(std::move(out));
}

// Applies the right side to each element, keeping the non-null results.
template <typename Each>
Val Project(const Node& rhs, const Json& items, Budget& b, Each&& keep) {
  Json out = Json::array();
  for (const Json& e : items) {
    if (!keep(e)) continue;
    Val r = Eval(rhs, e, b);
    if (!r.get().is_null()) out.push_back(std::move(r).take(b));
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
  if (!IsNumber(a) || !IsNumber(b)) {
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

Val EvalFunction(const Node& n, const Json& cur, Budget& b) {
  std::vector<Val> values;
  values.reserve(n.kids.size());
  std::vector<Arg> args(n.kids.size());
  for (size_t i = 0; i < n.kids.size(); ++i) {
    const Node& k = *n.kids[i];
    if (k.kind == NodeKind::ExpRef) {
      args[i].expref = k.kids[0].get();
      args[i].budget = &b;
      values.emplace_back();
    } else {
      values.push_back(Eval(k, cur, b));
    }
  }
  for (size_t i = 0; i < n.kids.size(); ++i)
    if (args[i].expref == nullptr) args[i].value = &values[i].get();
  CheckArgs(*n.fn, args);
  Json result = n.fn->call(args);
  b.Charge(result);
  return Val::Own(std::move(result));
}

Val EvalMultiHash(const Node& n, const Json& cur, Budget& b) {
  ObjectBuilder out(n.kids.size());
  for (size_t i = 0; i < n.kids.size(); ++i) {
    b.Add(0, sizeof(std::string) + n.keys[i].size());
    out.Set(n.keys[i], Eval(*n.kids[i], cur, b).take(b));
  }
  return Val::Own(std::move(out).Finish());
}

Val Eval(const Node& n, const Json& cur, Budget& b) {
  switch (n.kind) {
    case NodeKind::Current: return Val::Ref(cur);
    case NodeKind::Literal: return Val::Ref(n.value);
    case NodeKind::Field: {
      if (!cur.is_object()) return Val();
      auto it = cur.find(n.name);
      if (it == cur.end()) return Val();
      return Val::Ref(*it);
    }
    case NodeKind::Index: return EvalIndex(n, cur, b);
    case NodeKind::Slice: return EvalSlice(n, cur, b);
    case NodeKind::Flatten: return EvalFlatten(n, cur, b);
    case NodeKind::SubExpr:
    case NodeKind::Pipe: return EvalOn(*n.kids[1], Eval(*n.kids[0], cur, b), b);
    case NodeKind::Or: {
      Val left = Eval(*n.kids[0], cur, b);
      if (Truthy(left.get())) return left;
      return Eval(*n.kids[1], cur, b);
    }
    case NodeKind::And: {
      Val left = Eval(*n.kids[0], cur, b);
      if (!Truthy(left.get())) return left;
      return Eval(*n.kids[1], cur, b);
    }
    case NodeKind::Not: return Val::Own(!Truthy(Eval(*n.kids[0], cur, b).get()));
    case NodeKind::Compare: {
      Val left = Eval(*n.kids[0], cur, b);
      Val right = Eval(*n.kids[1], cur, b);
      bool defined = true;
      bool r = CompareValues(n.op, left.get(), right.get(), defined);
      return defined ? Val::Own(r) : Val();
    }
    case NodeKind::ListProjection: {
      Val base = Eval(*n.kids[0], cur, b);
      if (!base.get().is_array()) return Val();
      return Project(*n.kids[1], base.get(), b, [](const Json&) { return true; });
    }
    case NodeKind::ValueProjection: {
      Val base = Eval(*n.kids[0], cur, b);
      const Json& o = base.get();
      if (!o.is_object()) return Val();
      Json out = Json::array();
      for (auto it = o.begin(); it != o.end(); ++it) {
        Val r = Eval(*n.kids[1], it.value(), b);
        if (!r.get().is_null()) out.push_back(std::move(r).take(b));
      }
      return Val::Own(std::move(out));
    }
    case NodeKind::FilterProjection: {
      Val base = Eval(*n.kids[0], cur, b);
      if (!base.get().is_array()) return Val();
      const Node& condition = *n.kids[2];
      return Project(*n.kids[1], base.get(), b, [&](const Json& e) { return Truthy(Eval(condition, e, b).get()); });
    }
    case NodeKind::MultiList: {
      if (cur.is_null()) return Val();
      Json out = Json::array();
      for (const auto& k : n.kids) out.push_back(Eval(*k, cur, b).take(b));
      return Val::Own(std::move(out));
    }
    case NodeKind::MultiHash: return cur.is_null() ? Val() : EvalMultiHash(n, cur, b);
    case NodeKind::Function: return EvalFunction(n, cur, b);
    case NodeKind::ExpRef: return Val();  // only meaningful as a function argument
  }
  return Val();
}

}  // namespace

void Budget::Add(size_t values, size_t bytes) {
  values_ += values;
  bytes_ += bytes;
  if (values_ > limits_.values || bytes_ > limits_.bytes) throw UsageError("query: result too large");
}

// Roughly what a value takes in memory: the value itself, its text, and a member's key. Walked
// without recursion, so that no depth of nesting adds to the stack here.
void Budget::Charge(const Json& v) {
  auto charge = [this](const Json& j) {
    const auto* text = j.get_ptr<const Json::string_t*>();
    Add(1, sizeof(Json) + (text != nullptr ? text->size() : 0) + (j.is_binary() ? j.get_binary().size() : 0));
    return j.is_structured();
  };
  std::vector<const Json*> open;  // charged containers whose members are not yet
  if (charge(v)) open.push_back(&v);
  while (!open.empty()) {
    const Json& j = *open.back();
    open.pop_back();
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (j.is_object()) Add(0, sizeof(std::string) + it.key().size());
      if (charge(*it)) open.push_back(&*it);
    }
  }
}

Json Evaluate(const Node& node, const Json& current, Budget& budget) {
  return Eval(node, current, budget).release(budget);
}

}  // namespace vidrune::query
