#pragma once
// The tokens of an expression, read one at a time by the parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "query/jmespath.hpp"

namespace vidrune::query {

enum class Tok {
  Eof,
  Ident,    // unquoted identifier
  Quoted,   // "quoted identifier"
  Raw,      // 'raw string'
  Literal,  // `json`
  Number,
  Dot,
  Star,
  Flatten,  // []
  Filter,   // [?
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  LParen,
  RParen,
  Comma,
  Colon,
  At,
  Amp,
  Pipe,
  Or,
  And,
  Not,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
};

struct Token {
  Tok type = Tok::Eof;
  size_t pos = 0;
  size_t end = 0;    // one past the token's last byte
  std::string text;  // identifier name, raw string, decoded quoted identifier
  Json value;        // literal value
  int64_t number = 0;
};

// Throws the syntax error found at byte `pos` of `text`; the message gives the position in characters.
[[noreturn]] void SyntaxError(std::string_view text, size_t pos, const std::string& what);

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  // The next token; Eof for ever once the text is used up. Throws the syntax error of a token
  // that cannot be read.
  Token Next();

 private:
  void Scan(Token& t);
  void LexNumber(Token& t);
  std::string_view Delimited(char delim, const char* what);
  void LexQuoted(Token& t);
  void LexRaw(Token& t);
  void LexLiteral(Token& t);

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace vidrune::query
