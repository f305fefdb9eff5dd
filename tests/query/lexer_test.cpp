// The tokens the lexer reads: their kinds, where each starts and ends, and the values it decodes.
#include "query/lexer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.hpp"

namespace vidrune::query {
namespace {

// Reads up to Eof, which is not part of the result. A syntax error thrown by the lexer passes
// through to the caller, which BadTokensAreSyntaxErrors relies on.
std::vector<Token> All(std::string_view text) {
  Lexer lexer(text);
  std::vector<Token> out;
  for (Token t = lexer.Next(); t.type != Tok::Eof; t = lexer.Next()) out.push_back(std::move(t));
  return out;
}

std::vector<Tok> Kinds(std::string_view text) {
  std::vector<Tok> out;
  for (const Token& t : All(text)) out.push_back(t.type);
  return out;
}

// At each point the longest operator that fits is taken, from left to right: "a&&&b" gives && and
// then &, and "<<=>>===" splits into <, <=, >, >= and ==. A space breaks an operator up, so "[ ]"
// is two brackets and not Flatten.
TEST(QueryLexer, LongestOperatorWins) {
  struct Case {
    std::string text;
    std::vector<Tok> kinds;
  };
  const std::vector<Case> cases = {
      {"a[]", {Tok::Ident, Tok::Flatten}},
      {"a[?b]", {Tok::Ident, Tok::Filter, Tok::Ident, Tok::RBracket}},
      {"a[ ]", {Tok::Ident, Tok::LBracket, Tok::RBracket}},
      {"a||b|c", {Tok::Ident, Tok::Or, Tok::Ident, Tok::Pipe, Tok::Ident}},
      {"a&&&b", {Tok::Ident, Tok::And, Tok::Amp, Tok::Ident}},
      {"!a!=b", {Tok::Not, Tok::Ident, Tok::Ne, Tok::Ident}},
      {"<<=>>===", {Tok::Lt, Tok::Le, Tok::Gt, Tok::Ge, Tok::Eq}},
      {"@.*:,(){}",
       {Tok::At, Tok::Dot, Tok::Star, Tok::Colon, Tok::Comma, Tok::LParen, Tok::RParen, Tok::LBrace, Tok::RBrace}},
      {"a-1", {Tok::Ident, Tok::Number}},
      {" \t\r\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Kinds(c.text), c.kinds) << c.text;
}

// pos and end are offsets into the source, with end one past the token. The quoted name starts at
// 10 and takes 9 source bytes, so it ends at 19 although its decoded text is only 3 bytes long.
TEST(QueryLexer, TokensKnowTheirBytes) {
  const std::vector<Token> tokens = All("  foo_1 . \"b\\u00e9\"");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].pos, 2u);
  EXPECT_EQ(tokens[0].end, 7u);
  EXPECT_EQ(tokens[0].text, "foo_1");
  EXPECT_EQ(tokens[1].pos, 8u);
  EXPECT_EQ(tokens[2].type, Tok::Quoted);
  EXPECT_EQ(tokens[2].text, "b\xC3\xA9");
  EXPECT_EQ(tokens[2].end, 19u);
  Lexer lexer("x");
  lexer.Next();
  // Reading past the end is allowed and keeps giving Eof.
  EXPECT_EQ(lexer.Next().type, Tok::Eof);
  EXPECT_EQ(lexer.Next().type, Tok::Eof);
}

// A number outside the int64_t range stops at the nearest limit instead of wrapping or failing,
// while text keeps the digits as written.
TEST(QueryLexer, NumbersSaturate) {
  struct Case {
    std::string text;
    int64_t number;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"-9223372036854775807", -INT64_MAX},
      {"-99999999999999999999", INT64_MIN},
  };
  for (const Case& c : cases) {
    const std::vector<Token> tokens = All(c.text);
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].type, Tok::Number) << c.text;
    EXPECT_EQ(tokens[0].number, c.number) << c.text;
    EXPECT_EQ(tokens[0].text, c.text);
  }
}

// In a raw string only the escaped quote is decoded, so a double backslash stays double. A literal
// is read as JSON, and a bare word such as foo becomes a JSON string.
TEST(QueryLexer, StringsAndLiterals) {
  struct Case {
    std::string text;
    Tok type;
    std::string decoded;  // the raw string's text, or the literal's value as compact JSON
  };
  const std::vector<Case> cases = {
      {R"('it\'s')", Tok::Raw, "it's"},
      {R"('a\\b')", Tok::Raw, R"(a\\b)"},
      {"`[1, {\"a\": null}]`", Tok::Literal, R"([1,{"a":null}])"},
      {"`foo`", Tok::Literal, R"("foo")"},
      {"` 1 `", Tok::Literal, "1"},
      {"`a\\`b`", Tok::Literal, R"("a`b")"},
  };
  for (const Case& c : cases) {
    const std::vector<Token> tokens = All(c.text);
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].type, c.type) << c.text;
    EXPECT_EQ(c.type == Tok::Raw ? tokens[0].text : tokens[0].value.dump(), c.decoded) << c.text;
  }
}

// Positions in messages count characters, not bytes: in the second case # is byte 5, because é
// takes two, but it is reported at 4. For an unterminated or undecodable token the position is
// that of its opening quote or backtick.
TEST(QueryLexer, BadTokensAreSyntaxErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a = b", "query: syntax error at position 2: unexpected character '=' (use '==' to compare)"},
      {"'é' #", "query: syntax error at position 4: unexpected character '#'"},
      {"\xFF", "query: syntax error at position 0: invalid UTF-8 byte 0xFF"},
      {"'open", "query: syntax error at position 0: unterminated raw string"},
      {"x `[1,`", "query: syntax error at position 2: invalid JSON in literal"},
      {"\"\\q\"", "query: syntax error at position 0: invalid quoted identifier (it must be a JSON string)"},
  };
  for (const Case& c : cases) {
    try {
      All(c.text);
      // Without this, a case that throws nothing would pass unnoticed.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace vidrune::query
