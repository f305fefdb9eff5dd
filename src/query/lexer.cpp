/*
 * Splits a query's text into tokens, one per call to Next(), which skips whitespace, lets Scan()
 * choose by the first character, and records the byte range the token covers. All the scanning
 * methods share the cursor i_ and leave it just past what they consumed, so the next call resumes
 * there. Quoted names and backtick literals go through the JSON parser, while raw strings only
 * lose the backslashes before their delimiter. Any malformed input ends in SyntaxError(), which
 * throws.
 */
#include "query/lexer.hpp"

#include <algorithm>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "platform/json_scan.hpp"
#include "platform/utf8.hpp"
#include "query/ast.hpp"

namespace vidrune::query {
namespace {

// ASCII only, whatever the locale; a name with other letters has to be written in double quotes.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A delimited text with each backslash-escaped delimiter turned into the delimiter alone.
std::string Unescape(std::string_view content, char delim) {
  std::string out;
  out.reserve(content.size());
  for (size_t k = 0; k < content.size(); ++k) {
    // Other escapes keep their backslash, so that \n or \" in a literal still reaches the JSON
    // parser intact.
    if (content[k] == '\\' && k + 1 < content.size() && content[k + 1] == delim) {
      out += delim;
      ++k;
    } else {
      out += content[k];
    }
  }
  return out;
}

}  // namespace

[[noreturn]] void SyntaxError(std::string_view text, size_t pos, const std::string& what) {
  // pos is a byte offset but the message counts code points: after "é", which is two bytes, offset
  // 2 is reported as position 1.
  size_t chars = utf8::Count(text.substr(0, std::min(pos, text.size())));
  throw UsageError(fmt::format("query: syntax error at position {}: {}", chars, what));
}

// At the end of the text the token keeps its default type and the cursor stays put, so further
// calls give the same result. The test for '\0' is needed because strchr() also finds the
// terminator of its list, which would make a NUL byte pass for whitespace.
Token Lexer::Next() {
  while (i_ < s_.size() && std::strchr(" \t\n\r", s_[i_]) != nullptr && s_[i_] != '\0') ++i_;
  Token t;
  t.pos = i_;
  if (i_ < s_.size()) Scan(t);
  t.end = i_;
  return t;
}

void Lexer::Scan(Token& t) {
  char c = s_[i_];
  auto one = [&](Tok type) {
    t.type = type;
    ++i_;
  };
  // Takes the longer operator when the second character follows directly, so "||" is one Or and "|
  // |" is two Pipes.
  auto two = [&](char second, Tok both, Tok single) {
    if (i_ + 1 < s_.size() && s_[i_ + 1] == second) {
      t.type = both;
      i_ += 2;
    } else {
      one(single);
    }
  };
  if (IsIdentStart(c)) {
    size_t b = i_;
    while (i_ < s_.size() && IsIdentChar(s_[i_])) ++i_;
    t.type = Tok::Ident;
    t.text = std::string(s_.substr(b, i_ - b));
    return;
  }
  // A minus sign counts only as the start of a number; alone it falls through to the error at the
  // end.
  if (IsDigit(c) || (c == '-' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1]))) {
    LexNumber(t);
    return;
  }
  switch (c) {
    case '.': one(Tok::Dot); return;
    case '*': one(Tok::Star); return;
    case ']': one(Tok::RBracket); return;
    case '{': one(Tok::LBrace); return;
    case '}': one(Tok::RBrace); return;
    case '(': one(Tok::LParen); return;
    case ')': one(Tok::RParen); return;
    case ',': one(Tok::Comma); return;
    case ':': one(Tok::Colon); return;
    case '@': one(Tok::At); return;
    // The two-character forms must be adjacent: "[ ]" gives LBracket and RBracket, not Flatten.
    case '[':
      if (i_ + 1 < s_.size() && s_[i_ + 1] == ']') {
        t.type = Tok::Flatten;
        i_ += 2;
      } else if (i_ + 1 < s_.size() && s_[i_ + 1] == '?') {
        t.type = Tok::Filter;
        i_ += 2;
      } else {
        one(Tok::LBracket);
      }
      return;
    case '&': two('&', Tok::And, Tok::Amp); return;
    case '|': two('|', Tok::Or, Tok::Pipe); return;
    case '!': two('=', Tok::Ne, Tok::Not); return;
    case '<': two('=', Tok::Le, Tok::Lt); return;
    case '>': two('=', Tok::Ge, Tok::Gt); return;
    case '=':
      if (i_ + 1 < s_.size() && s_[i_ + 1] == '=') {
        t.type = Tok::Eq;
        i_ += 2;
        return;
      }
      SyntaxError(s_, i_, "unexpected character '=' (use '==' to compare)");
    case '"': LexQuoted(t); return;
    case '\'': LexRaw(t); return;
    case '`': LexLiteral(t); return;
    default: break;
  }
  // Decodes the whole code point so that the message shows the full character and not just its
  // first byte.
  utf8::Rune r = utf8::Decode(s_, i_);
  if (r.cp == utf8::kInvalid)
    SyntaxError(s_, i_, fmt::format("invalid UTF-8 byte 0x{:02X}", static_cast<unsigned char>(c)));
  SyntaxError(s_, i_, fmt::format("unexpected character '{}'", s_.substr(i_, r.size)));
}

void Lexer::LexNumber(Token& t) {
  size_t b = i_;
  bool negative = s_[i_] == '-';
  if (negative) ++i_;
  // Saturate: an index or slice bound beyond 64 bits selects the same as the largest one.
  int64_t v = 0;
  bool saturated = false;
  while (i_ < s_.size() && IsDigit(s_[i_])) {
    int d = s_[i_] - '0';
    if (!saturated) {
      // Tests before multiplying, as signed overflow is undefined. With v at 922337203685477580, a
      // next digit 7 still fits and gives INT64_MAX, while 8 saturates.
      if (v > (INT64_MAX - d) / 10) saturated = true;
      else v = v * 10 + d;
    }
    // Digits are consumed even after saturation, or the rest would become a second number.
    ++i_;
  }
  if (saturated) v = INT64_MAX;
  t.type = Tok::Number;
  t.number = negative ? (saturated ? INT64_MIN : -v) : v;
  t.text = std::string(s_.substr(b, i_ - b));
}

// Content up to the closing delimiter; a backslash keeps itself and the character after it.
std::string_view Lexer::Delimited(char delim, const char* what) {
  size_t open = i_;
  ++i_;
  size_t b = i_;
  while (i_ < s_.size() && s_[i_] != delim) {
    // After a final backslash this runs one past the end, which is why the check below uses >= and
    // not ==.
    if (s_[i_] == '\\') ++i_;
    ++i_;
  }
  if (i_ >= s_.size()) SyntaxError(s_, open, fmt::format("unterminated {}", what));
  std::string_view content = s_.substr(b, i_ - b);
  ++i_;
  return content;
}

void Lexer::LexQuoted(Token& t) {
  // Kept because Delimited() moves the cursor, and errors should point at the opening quote.
  size_t open = i_;
  std::string_view content = Delimited('"', "quoted identifier");
  std::string json = "\"" + std::string(content) + "\"";
  try {
    Json v = Json::parse(json);
    t.text = v.get<std::string>();
  } catch (const std::exception&) {
    SyntaxError(s_, open, "invalid quoted identifier (it must be a JSON string)");
  }
  t.type = Tok::Quoted;
}

void Lexer::LexRaw(Token& t) {
  t.text = Unescape(Delimited('\'', "raw string"), '\'');
  t.type = Tok::Raw;
}

void Lexer::LexLiteral(Token& t) {
  size_t open = i_;
  std::string text = Unescape(Delimited('`', "literal"), '`');
  // The JSON library parses any depth, but later walks over the value (comparison, printing) recurse.
  if (jsonscan::Nesting(text) > kMaxDepth) SyntaxError(s_, open, "literal nested too deeply");
  t.type = Tok::Literal;
  try {
    t.value = Json::parse(text);
    return;
  } catch (const std::exception&) {
  }
  // Older expressions write strings without their quotes (`foo`); read those as JSON strings,
  // but a broken array, object or string stays an error.
  size_t first = text.find_first_not_of(" \t\n\r");
  // Blank text has no first character and goes on to become a string of those blanks.
  if (first != std::string::npos && std::strchr("[{\"", text[first]) != nullptr)
    SyntaxError(s_, open, "invalid JSON in literal");
  // The text is wrapped as it stands, so `01`, which is not valid JSON, becomes the string "01". A
  // bare quote inside it still fails.
  try {
    t.value = Json::parse("\"" + text + "\"");
  } catch (const std::exception&) {
    SyntaxError(s_, open, "invalid JSON in literal");
  }
}

}  // namespace vidrune::query
