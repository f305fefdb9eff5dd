#include "config/precheck.hpp"

#include <vector>

#include <fmt/format.h>

namespace vidrune::config {
namespace {

constexpr int kMaxDepth = 256;

bool nonASCII(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool isQuote(char c) { return c == '"' || c == '\''; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One pass over the text, following where the reader would be: a table header, a key (at the
// start of a line or in an inline table) or a value, and whether a string may start here. A
// refusal is thrown.
class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t), i_(t.starts_with("\xEF\xBB\xBF") ? 3 : 0) {}  // a byte order mark

  void Run() {
    while (i_ < t_.size()) step(t_[i_]);
  }

 private:
  struct Open {
    char kind;  // '[' array, '{' inline table
    int depth;  // what it adds
  };

  [[noreturn]] void refuse(std::string why) const { throw Refusal{line_, std::move(why)}; }
  void checkDepth(int depth) const {
    if (depth > kMaxDepth) refuse(fmt::format("nested deeper than {} levels", kMaxDepth));
  }
  void checkASCII(char c) const {
    if (nonASCII(c)) refuse("non-ASCII character outside a string or comment");
  }

  void step(char c) {
    checkASCII(c);
    if (c == '\n') {
      ++line_;
      if (open_.empty()) lineStart_ = true, inKey_ = false;
      ++i_;
    } else if (c == '#') {
      while (i_ < t_.size() && t_[i_] != '\n') ++i_;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i_;
    } else if (lineStart_ && c == '[') {
      header();
    } else if (lineStart_ || inKey_) {
      key(c);
    } else {
      value(c);
    }
  }

  // A table header: its parts are the new base.
  void header() {
    lineStart_ = false;
    header_ = 1;
    atStart_ = true;
    for (++i_; i_ < t_.size() && t_[i_] != ']' && t_[i_] != '\n';) {
      const char h = t_[i_];
      if (isQuote(h) && atStart_) {
        string();
        continue;
      }
      checkASCII(h);
      if (h == '.') checkDepth(++header_);
      if (h != ' ' && h != '\t') atStart_ = h == '.' || h == '[';
      ++i_;
    }
  }

  void key(char c) {
    if (lineStart_) lineStart_ = false, inKey_ = true, keyParts_ = 1, atStart_ = true;
    if (isQuote(c) && atStart_) return string();
    if (c == '.') checkDepth(header_ + opened_ + ++keyParts_);
    if (c == '=') inKey_ = false, valueParts_ = keyParts_;
    if (c == '}' && !open_.empty()) {  // an empty inline table: closed as after a value
      inKey_ = false;
      return;
    }
    atStart_ = c == '.' || c == '=';
    ++i_;
  }

  void value(char c) {
    if (isQuote(c) && atStart_) return string();
    if ((c == '[' || c == '{') && atStart_) {  // elsewhere it is part of a token
      open_.push_back({c, valueParts_});
      opened_ += valueParts_;
      checkDepth(header_ + opened_);
      valueParts_ = 1;  // an array's elements add one level each
      if (c == '{') inKey_ = true, keyParts_ = 1;
      atStart_ = true;
    } else if (c == ',' && !open_.empty()) {
      if (open_.back().kind == '{') inKey_ = true, keyParts_ = 1;
      valueParts_ = 1;
      atStart_ = true;
    } else if ((c == ']' || c == '}') && !open_.empty()) {
      opened_ -= open_.back().depth;
      open_.pop_back();
      valueParts_ = 1;
      atStart_ = false;
    } else {
      atStart_ = false;
    }
    ++i_;
  }

  // Skips the string starting at i_ (a quote), multi-line forms included. The reader tests the
  // first character after a backslash and any whitespace for whitespace too: a non-ASCII one
  // is refused.
  void string() {
    atStart_ = false;
    const char q = t_[i_];
    const bool multi = closes(q, true);
    for (i_ += multi ? 3 : 1; i_ < t_.size(); ++i_) {
      if (q == '"' && t_[i_] == '\\') {
        if (nonASCIIAfterEscape()) refuse("non-ASCII character after a backslash in a string");
        ++i_;
        continue;
      }
      if (t_[i_] == '\n' && !multi) return;
      if (t_[i_] == '\n') ++line_;
      if (closes(q, multi)) {
        i_ += multi ? 3 : 1;
        return;
      }
    }
  }

  bool closes(char q, bool multi) const { return multi ? t_.compare(i_, 3, std::string(3, q)) == 0 : t_[i_] == q; }

  bool nonASCIIAfterEscape() const {
    std::size_t next = i_ + 1;
    while (next < t_.size() && isSpace(t_[next])) ++next;
    return next < t_.size() && nonASCII(t_[next]);
  }

  std::string_view t_;
  std::size_t i_;
  std::size_t line_ = 1;
  std::vector<Open> open_;
  int header_ = 0, opened_ = 0, keyParts_ = 0, valueParts_ = 0;
  bool lineStart_ = true, inKey_ = false;
  bool atStart_ = false;  // where the reader would take a quote as the start of a string
};

}  // namespace

std::optional<Refusal> Precheck(std::string_view text) {
  try {
    Scanner(text).Run();
  } catch (const Refusal& r) {
    return r;
  }
  return std::nullopt;
}

}  // namespace vidrune::config
