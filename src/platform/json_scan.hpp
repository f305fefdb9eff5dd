#pragma once
// A strict JSON scanner (RFC 8259 grammar) for the readers that take JSON text apart by hand:
// the reply envelope, the task cache and the payload mending before the full decoder. Strings
// read the way the service's own decoder reads them: ill-formed UTF-8 and unpaired surrogate
// escapes become U+FFFD. Nesting is bounded and walked without recursion, so hostile input
// cannot exhaust the stack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vidrune::jsonscan {

// The deepest nesting accepted, counted over the whole document.
inline constexpr std::size_t kMaxDepth = 10000;

// The deepest nesting of brackets in a JSON text, strings skipped: one cheap pass, so that text
// nested too deeply is refused before a parser that follows any depth builds it.
std::size_t Nesting(std::string_view s);

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Member names match without regard to case: ASCII letters, and the non-ASCII letters whose case
// forms meet ASCII ones (long s, Kelvin sign, dotted and dotless i). `name` is lower-case ASCII.
bool NameMatches(std::string_view key, std::string_view name);

// What a string token held. Replaced: ill-formed UTF-8 or an unpaired surrogate escape, read as
// U+FFFD. Bad: no string token, or a broken one.
enum class Str { Bad, Exact, Replaced };
// The tokens a walk over a value reports, with their bytes.
enum class Token { String, Replaced, Number };

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::size_t pos() const { return i_; }
  bool atEnd() const { return i_ >= s_.size(); }
  void skipSpace() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
  }
  // Takes `c` when it comes next.
  bool consume(char c) {
    if (atEnd() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  // Takes `word` when it comes next (true, false, null).
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // A string token; its decoded text replaces *out when out is given.
  Str string(std::string* out = nullptr);
  // A number token's text; empty when none starts here.
  std::string_view number();
  // A number token without fraction or exponent that fits in 64 bits.
  bool integer(int64_t& out);

  // An object: its members one by one, `member(key)` reading each value (false stops the read).
  template <class Member>
  bool object(Member&& member);
  // An array: `element()` reads each element (false stops the read).
  template <class Element>
  bool array(Element&& element);

  // One value of any kind, checked and passed over; `visit(token, start, end)` is told of each
  // string and number in it.
  template <class Visit>
  bool value(Visit&& visit);
  bool value() {
    return value([](Token, std::size_t, std::size_t) {});
  }

 private:
  bool enter() { return ++depth_ <= kMaxDepth; }
  std::size_t keptUntil(std::size_t i) const;
  bool escape(std::string* out, Str& got);
  bool unicode(char32_t& cp, Str& got);
  int hex4(std::size_t at) const;
  bool digits();
  template <class Visit>
  bool key(Visit& visit);
  template <class Visit>
  bool scalar(Visit& visit);
  template <class Visit>
  bool afterValue(std::string& open, Visit& visit);

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;  // containers entered and not yet left
};

template <class Member>
bool Scanner::object(Member&& member) {
  if (!consume('{') || !enter()) return false;
  skipSpace();
  if (!consume('}')) {
    std::string key;
    do {
      skipSpace();
      if (string(&key) == Str::Bad) return false;
      skipSpace();
      if (!consume(':')) return false;
      skipSpace();
      if (!member(key)) return false;
      skipSpace();
    } while (consume(','));
    if (!consume('}')) return false;
  }
  --depth_;
  return true;
}

template <class Element>
bool Scanner::array(Element&& element) {
  if (!consume('[') || !enter()) return false;
  skipSpace();
  if (!consume(']')) {
    do {
      skipSpace();
      if (!element()) return false;
      skipSpace();
    } while (consume(','));
    if (!consume(']')) return false;
  }
  --depth_;
  return true;
}

template <class Visit>
bool Scanner::value(Visit&& visit) {
  std::string open;  // '{' or '[' of each container entered here and not yet closed
  for (;;) {
    skipSpace();
    const char c = atEnd() ? '\0' : s_[i_];
    if (c == '{' || c == '[') {
      ++i_;
      if (!enter()) return false;
      skipSpace();
      if (!consume(c == '{' ? '}' : ']')) {
        open += c;
        if (c == '{' && !key(visit)) return false;
        continue;
      }
      --depth_;
    } else if (!scalar(visit)) {
      return false;
    }
    if (!afterValue(open, visit)) return false;
    if (open.empty()) return true;
  }
}

template <class Visit>
bool Scanner::key(Visit& visit) {
  skipSpace();
  const std::size_t start = i_;
  const Str got = string();
  if (got == Str::Bad) return false;
  visit(got == Str::Exact ? Token::String : Token::Replaced, start, i_);
  skipSpace();
  return consume(':');
}

template <class Visit>
bool Scanner::scalar(Visit& visit) {
  const std::size_t start = i_;
  if (atEnd()) return false;
  switch (s_[i_]) {
    case '"': {
      const Str got = string();
      if (got == Str::Bad) return false;
      visit(got == Str::Exact ? Token::String : Token::Replaced, start, i_);
      return true;
    }
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default:
      if (number().empty()) return false;
      visit(Token::Number, start, i_);
      return true;
  }
}

// After a complete value: closes the containers that end here and moves to the next value.
template <class Visit>
bool Scanner::afterValue(std::string& open, Visit& visit) {
  while (!open.empty()) {
    skipSpace();
    if (consume(',')) return open.back() == '[' || key(visit);
    if (!consume(open.back() == '{' ? '}' : ']')) return false;
    --depth_;
    open.pop_back();
  }
  return true;
}

}  // namespace vidrune::jsonscan
