// Top-down operator precedence parser over the lexer's tokens. Each token has a binding power; an
// expression keeps absorbing infix tokens while their power is above the caller's. Projections parse
// their right side separately so that tokens of power below 10 (pipe, or, and, comparators, flatten)
// end them.
#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "platform/utf8.hpp"
#include "query/ast.hpp"
#include "query/functions.hpp"
#include "query/lexer.hpp"

namespace vidrune::query {
namespace {

// Builds the syntax tree of one expression in a single left-to-right pass. Expression reads a
// first operand with Nud and then hands the tree so far to Led for each infix token that binds
// tightly enough; both come back to Expression for their operands. The token queue, the depth
// counter and the held-back function error are shared by these methods, so a token must be
// consumed exactly once, by the method that acts on it. Tokens without a power of their own get 0
// and so end an expression, while '{', '(' and '!' after an operand have one and reach Led, which
// rejects them.
int BindingPower(Tok t) {
  switch (t) {
    case Tok::Pipe: return 1;
    case Tok::Or: return 2;
    case Tok::And: return 3;
    case Tok::Eq:
    case Tok::Ne:
    case Tok::Lt:
    case Tok::Le:
    case Tok::Gt:
    case Tok::Ge: return 5;
    case Tok::Flatten: return 9;
    case Tok::Star: return 20;
    case Tok::Filter: return 21;
    case Tok::Dot: return 40;
    case Tok::Not: return 45;
    case Tok::LBrace: return 50;
    case Tok::LBracket: return 55;
    case Tok::LParen: return 60;
    default: return 0;
  }
}

// Tokens of lower power end a projection's right side.
constexpr int kProjectionStop = 10;

std::string Describe(const Token& t, std::string_view text) {
  if (t.type == Tok::Eof) return "unexpected end of expression";
  std::string_view lexeme = text.substr(t.pos, t.end - t.pos);
  if (lexeme.size() > 40) return fmt::format("unexpected token '{}...'", lexeme.substr(0, utf8::CutPoint(lexeme, 40)));
  return fmt::format("unexpected token '{}'", lexeme);
}

class Parser {
 public:
  // The parser and its lexer both keep a view of the text, so the caller's characters must outlive
  // the parser.
  explicit Parser(std::string_view text) : text_(text), lexer_(text) {}

  NodePtr Run() {
    // Stops at the first token of power 0, which need not be the end: `a b` leaves `b` unread, and
    // the next line turns that into a syntax error.
    NodePtr root = Expression(0);
    if (Cur().type != Tok::Eof) Fail(Cur());
    if (!pending_.empty()) throw UsageError(pending_);
    return root;
  }

 private:
  // Tokens are read on demand, so an error early in a huge text stops the work there. A reference
  // from Cur() or Peek() stays valid until the next Advance().
  const Token& Cur() { return Peek(0); }
  const Token& Peek(size_t ahead) {
    while (ahead_.size() <= ahead) ahead_.push_back(lexer_.Next());
    // push_back on a deque leaves references to its elements valid, so a token held from Cur()
    // survives a Peek(1).
    return ahead_[ahead];
  }
  Token Advance() {
    // Fills the queue if it is empty, so that front() has a token to move from.
    Peek(0);
    Token t = std::move(ahead_.front());
    ahead_.pop_front();
    return t;
  }

  [[noreturn]] void Fail(const Token& t) { SyntaxError(text_, t.pos, Describe(t, text_)); }
  [[noreturn]] void Fail(const Token& t, const std::string& expected) {
    SyntaxError(text_, t.pos, Describe(t, text_) + ", expected " + expected);
  }

  void Expect(Tok type, const char* expected) {
    if (Cur().type != type) Fail(Cur(), expected);
    Advance();
  }

  NodePtr Make(NodeKind kind, size_t pos) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->pos = pos;
    return n;
  }

  // Adds a child, keeping the tree's height within bounds (long chains like a.b.c... grow the tree
  // without recursing in the parser, but evaluation would recurse once per link).
  void Add(Node& parent, NodePtr child) {
    // Height is passed up only at this moment, so a child must have all its own children before it
    // is added. It is also read before the move below empties `child`.
    parent.height = std::max(parent.height, child->height + 1);
    if (parent.height > kMaxDepth) SyntaxError(text_, parent.pos, "expression nested too deeply");
    parent.kids.push_back(std::move(child));
  }

  NodePtr Binary(NodeKind kind, size_t pos, NodePtr left, NodePtr right) {
    NodePtr n = Make(kind, pos);
    Add(*n, std::move(left));
    Add(*n, std::move(right));
    return n;
  }

  NodePtr Expression(int rbp) {
    // Counts the Expression calls now on the stack; the destructor takes the count back on a throw
    // as well as on a return. Nested syntax recurses through Expression, so this one check bounds
    // the parser's own stack, while Add bounds the finished tree.
    struct DepthGuard {
      size_t& d;
      explicit DepthGuard(size_t& depth) : d(depth) { ++d; }
      ~DepthGuard() { --d; }
    } guard(depth_);
    if (depth_ > kMaxDepth) SyntaxError(text_, Cur().pos, "expression nested too deeply");
    // For `a || b && c`, Led reads the right side of `||` with power 2; `&&` has 3 and is
    // absorbed, giving `a || (b && c)`. In `a && b || c` the right side is read with 3, `||` has
    // 2, and `b` returns alone. Equal powers do not absorb, so chains group to the left.
    NodePtr left = Nud();
    while (rbp < BindingPower(Cur().type)) left = Led(std::move(left));
    return left;
  }

  // Reads an operand, that is, a token with nothing to its left. Forms that work on a left value,
  // such as `*` or `[0]`, get a Current node in its place.
  NodePtr Nud() {
    // A copy rather than a reference, because the calls below advance and would destroy a token
    // still in the queue.
    Token t = Advance();
    switch (t.type) {
      case Tok::Literal: {
        NodePtr n = Make(NodeKind::Literal, t.pos);
        n->value = std::move(t.value);
        return n;
      }
      case Tok::Raw: {
        NodePtr n = Make(NodeKind::Literal, t.pos);
        n->value = std::move(t.text);
        return n;
      }
      case Tok::Ident:
        // Only the next token tells a call from a field; the parenthesis is left for FunctionCall
        // to consume.
        if (Cur().type == Tok::LParen) return FunctionCall(t);
        return Field(t);
      case Tok::Quoted:
        if (Cur().type == Tok::LParen) SyntaxError(text_, t.pos, "a function name cannot be quoted");
        return Field(t);
      case Tok::Star: {
        NodePtr n = Make(NodeKind::ValueProjection, t.pos);
        Add(*n, Make(NodeKind::Current, t.pos));
        Add(*n, ProjectionRhs(BindingPower(Tok::Star)));
        return n;
      }
      case Tok::Filter: return FilterProjection(Make(NodeKind::Current, t.pos), t.pos);
      case Tok::Flatten: return FlattenProjection(Make(NodeKind::Current, t.pos), t.pos);
      case Tok::LBracket:
        if (Cur().type == Tok::Number || Cur().type == Tok::Colon)
          return IndexOrSlice(Make(NodeKind::Current, t.pos), t.pos);
        // Two tokens are needed: `[*]` is a projection, but `[*, a]` is a multi-select list whose
        // first item starts with `*`.
        if (Cur().type == Tok::Star && Peek(1).type == Tok::RBracket) {
          Advance();
          Advance();
          return ListProjection(Make(NodeKind::Current, t.pos), t.pos);
        }
        return MultiList(t.pos);
      case Tok::LBrace: return MultiHash(t.pos);
      case Tok::Amp: {
        NodePtr n = Make(NodeKind::ExpRef, t.pos);
        // Power 0 lets the reference take everything up to a closing token or comma, so `&a || b`
        // refers to the whole `||`.
        Add(*n, Expression(0));
        return n;
      }
      case Tok::Not: {
        NodePtr n = Make(NodeKind::Not, t.pos);
        // Comparators bind more weakly than 45 and brackets more tightly: `!a == b` is `(!a) ==
        // b`, but `!a[0]` negates the element.
        Add(*n, Expression(BindingPower(Tok::Not)));
        return n;
      }
      case Tok::LParen: {
        // Parentheses leave no node, yet they end a projection: in `(a[*]).b` the right side stops
        // at ')', and `.b` then applies to the whole list.
        NodePtr inner = Expression(0);
        Expect(Tok::RParen, "')'");
        return inner;
      }
      case Tok::At: return Make(NodeKind::Current, t.pos);
      default: Fail(t);
    }
  }

  // Consumes one infix token and makes `left` a child of the node built for it; the result becomes
  // the next `left` in Expression's loop.
  NodePtr Led(NodePtr left) {
    Token t = Advance();
    switch (t.type) {
      case Tok::Dot:
        if (Cur().type == Tok::Star) {
          Advance();
          NodePtr n = Make(NodeKind::ValueProjection, t.pos);
          Add(*n, std::move(left));
          Add(*n, ProjectionRhs(BindingPower(Tok::Star)));
          return n;
        }
        // With power 40, the second dot of `a.b.c` is left to the caller, giving `(a.b).c`, while
        // the bracket of `a.b[0]` binds to `b` first.
        return Binary(NodeKind::SubExpr, t.pos, std::move(left), DotRhs(BindingPower(Tok::Dot)));
      case Tok::Pipe: return Binary(NodeKind::Pipe, t.pos, std::move(left), Expression(BindingPower(Tok::Pipe)));
      case Tok::Or: return Binary(NodeKind::Or, t.pos, std::move(left), Expression(BindingPower(Tok::Or)));
      case Tok::And: return Binary(NodeKind::And, t.pos, std::move(left), Expression(BindingPower(Tok::And)));
      case Tok::Eq: return Comparison(std::move(left), t, CompareOp::Eq);
      case Tok::Ne: return Comparison(std::move(left), t, CompareOp::Ne);
      case Tok::Lt: return Comparison(std::move(left), t, CompareOp::Lt);
      case Tok::Le: return Comparison(std::move(left), t, CompareOp::Le);
      case Tok::Gt: return Comparison(std::move(left), t, CompareOp::Gt);
      case Tok::Ge: return Comparison(std::move(left), t, CompareOp::Ge);
      case Tok::Flatten: return FlattenProjection(std::move(left), t.pos);
      case Tok::Filter: return FilterProjection(std::move(left), t.pos);
      case Tok::LBracket:
        // After a value, brackets hold only a number, a slice or `*`; a multi-select list needs a
        // dot before it.
        if (Cur().type == Tok::Number || Cur().type == Tok::Colon) return IndexOrSlice(std::move(left), t.pos);
        if (Cur().type == Tok::Star && Peek(1).type == Tok::RBracket) {
          Advance();
          Advance();
          return ListProjection(std::move(left), t.pos);
        }
        Fail(Cur(), "a number, ':' or '*'");
      default: Fail(t);
    }
  }

  NodePtr Field(const Token& t) {
    NodePtr n = Make(NodeKind::Field, t.pos);
    n->name = t.text;
    return n;
  }

  NodePtr Comparison(NodePtr left, const Token& t, CompareOp op) {
    // The operator's own power is used for the right side, so `a < b && c` compares `a` with `b`
    // only.
    NodePtr n = Binary(NodeKind::Compare, t.pos, std::move(left), Expression(BindingPower(t.type)));
    n->op = op;
    return n;
  }

  // What may follow a dot: an identifier, a function call, `*`, a multi-select list or hash.
  NodePtr DotRhs(int bp) {
    const Token& t = Cur();
    switch (t.type) {
      case Tok::Ident:
      case Tok::Quoted:
      case Tok::Star: return Expression(bp);
      // The bracket is consumed here, since Expression would read `[0]` as an index. After a dot
      // it opens a list of expressions, so `a.[0]` is an error.
      case Tok::LBracket: return MultiList(Advance().pos);
      case Tok::LBrace: return MultiHash(Advance().pos);
      default: Fail(t, "an identifier, '*', '[' or '{' after '.'");
    }
  }

  // Parses what is applied to each element of a projection. In `a[*].b.c` it skips the dot and
  // reads `b.c` with power 20, so both fields are taken per element.
  NodePtr ProjectionRhs(int bp) {
    const Token& t = Cur();
    // Nothing applies per element, so the right side is Current, the element itself. The token
    // stays unread for the caller: in `a[*][]` the flatten then works on the projection's result.
    if (BindingPower(t.type) < kProjectionStop) return Make(NodeKind::Current, t.pos);
    switch (t.type) {
      case Tok::LBracket:
      case Tok::Filter: return Expression(bp);
      case Tok::Dot: Advance(); return DotRhs(bp);
      default: Fail(t);
    }
  }

  NodePtr ListProjection(NodePtr left, size_t pos) {
    NodePtr n = Make(NodeKind::ListProjection, pos);
    Add(*n, std::move(left));
    Add(*n, ProjectionRhs(BindingPower(Tok::Star)));
    return n;
  }

  NodePtr FlattenProjection(NodePtr left, size_t pos) {
    NodePtr flat = Make(NodeKind::Flatten, pos);
    Add(*flat, std::move(left));
    NodePtr n = Make(NodeKind::ListProjection, pos);
    Add(*n, std::move(flat));
    // The power of flatten itself is passed on, so in `a[].b[]` the second `[]` is not drawn into
    // the right side but flattens the whole first projection.
    Add(*n, ProjectionRhs(BindingPower(Tok::Flatten)));
    return n;
  }

  NodePtr FilterProjection(NodePtr left, size_t pos) {
    // The condition comes first in the text but is added last: the children are the source, the
    // right side and then the condition.
    NodePtr condition = Expression(0);
    Expect(Tok::RBracket, "']'");
    NodePtr n = Make(NodeKind::FilterProjection, pos);
    Add(*n, std::move(left));
    Add(*n, ProjectionRhs(BindingPower(Tok::Filter)));
    Add(*n, std::move(condition));
    return n;
  }

  // After '[' with a number or ':' next: `[n]` or `[start:stop:step]`.
  NodePtr IndexOrSlice(NodePtr left, size_t pos) {
    // The number of colons seen so far is the slot a number goes to: `[1:5:2]` fills 1, 5 and 2,
    // and `[::2]` fills only the last. Empty slots stay unset.
    std::optional<int64_t> parts[3];
    size_t colons = 0;
    size_t step_pos = pos;
    for (;;) {
      const Token& t = Cur();
      if (t.type == Tok::RBracket) {
        Advance();
        break;
      }
      if (t.type == Tok::Colon) {
        // Refusing a third colon here also keeps `colons` a valid index into `parts`.
        if (++colons > 2) Fail(t, "a number or ']'");
        Advance();
        continue;
      }
      if (t.type == Tok::Number) {
        if (parts[colons]) Fail(t, colons < 2 ? "':' or ']'" : "']'");
        // Must be read before Advance(), which ends the life of `t`.
        if (colons == 2) step_pos = t.pos;
        parts[colons] = Advance().number;
        continue;
      }
      Fail(t, colons == 0 ? "':' or ']'" : "a number, ':' or ']'");
    }
    if (colons == 0) {
      NodePtr n = Make(NodeKind::Index, pos);
      // Both callers check that a number or ':' comes next, so with no colon seen the first slot
      // is filled.
      n->index = *parts[0];
      Add(*n, std::move(left));
      return n;
    }
    NodePtr slice = Make(NodeKind::Slice, pos);
    slice->start = parts[0];
    slice->stop = parts[1];
    if (parts[2]) {
      // Thrown at once rather than held in pending_, so a zero step is reported ahead of a syntax
      // error further on.
      if (*parts[2] == 0) {
        size_t chars = utf8::Count(text_.substr(0, step_pos));
        throw UsageError(fmt::format("query: invalid value: slice step cannot be 0 (position {})", chars));
      }
      slice->step = *parts[2];
    }
    Add(*slice, std::move(left));
    // A slice is also a projection: in `a[0:2].b` the field is taken from each element of the
    // slice.
    return ListProjection(std::move(slice), pos);
  }

  NodePtr MultiList(size_t pos) {
    NodePtr n = Make(NodeKind::MultiList, pos);
    for (;;) {
      // At least one expression is read, and one after each comma, so `[a,]` fails on the bracket.
      Add(*n, Expression(0));
      if (Cur().type == Tok::Comma) {
        Advance();
        continue;
      }
      Expect(Tok::RBracket, "',' or ']'");
      return n;
    }
  }

  NodePtr MultiHash(size_t pos) {
    NodePtr n = Make(NodeKind::MultiHash, pos);
    for (;;) {
      if (Cur().type != Tok::Ident && Cur().type != Tok::Quoted) Fail(Cur(), "a key name");
      Token key = Advance();
      Expect(Tok::Colon, "':'");
      // Keys and children are added in step: keys[i] names kids[i]. Repeated keys are kept as they
      // come.
      n->keys.push_back(key.text);
      Add(*n, Expression(0));
      if (Cur().type == Tok::Comma) {
        Advance();
        continue;
      }
      Expect(Tok::RBrace, "',' or '}'");
      return n;
    }
  }

  // `name` is Nud's own copy of the token, so it stays valid while the arguments are read.
  NodePtr FunctionCall(const Token& name) {
    Advance();  // (
    NodePtr n = Make(NodeKind::Function, name.pos);
    n->name = name.text;
    if (Cur().type != Tok::RParen) {
      for (;;) {
        Add(*n, Expression(0));
        if (Cur().type == Tok::Comma) {
          Advance();
          continue;
        }
        break;
      }
    }
    Expect(Tok::RParen, "',' or ')'");
    // Unknown names and wrong counts are reported once the whole expression parsed, so that a
    // syntax error later in the text wins.
    n->fn = FindBuiltin(n->name);
    // The first problem found is kept. Arguments are parsed before this check, so when both names
    // in `foo(bar())` are unknown, `bar` is the one reported.
    if (pending_.empty()) {
      if (n->fn == nullptr) {
        pending_ = fmt::format("query: unknown function: {}()", n->name);
      } else if (!ArityFits(*n->fn, n->kids.size())) {
        pending_ = fmt::format("query: invalid arity: {}() {}, got {}", n->name, ArityText(*n->fn), n->kids.size());
      }
    }
    return n;
  }

  std::string_view text_;
  Lexer lexer_;
  std::deque<Token> ahead_;
  size_t depth_ = 0;
  // The message of the first unknown function or wrong argument count; empty while there is none.
  std::string pending_;
};

}  // namespace

NodePtr Parse(std::string_view text) { return Parser(text).Run(); }

}  // namespace vidrune::query
