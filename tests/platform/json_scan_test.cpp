/*
 * Checks the JSON scanner, which reads a text from front to back and moves its position past what
 * it accepts. string(), number() and integer() read single values, value() checks a whole value of
 * whatever kind, and object() and array() hand members to a callback that must read the value
 * itself. The containers share one depth count, so the nesting limit holds however these calls are
 * mixed. Nesting and NameMatches are separate helpers that need no scanner.
 */
#include "platform/json_scan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vidrune::jsonscan {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(JsonScan, StringsDecodeEscapesAndMarkWhatReadsAsReplacement) {
  struct Case {
    std::string in;
    Str want;
    std::string text;  // decoded, when not Bad
  } cases[] = {
      {R"("plain ~")", Str::Exact, "plain ~"},
      {R"("\"\\\/\b\f\n\r\t")", Str::Exact, "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00C9\u20aC\u0000")", Str::Exact, std::string("\xC3\xA9\xC3\x89\xE2\x82\xAC\0", 8)},
      {"\"\x7F caf\xC3\xA9 \xF0\x9F\x98\x80\"", Str::Exact, "\x7F caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // Surrogate escapes: a high one joins the low one right after it; any other stands alone.
      {R"("\ud83d\ude00")", Str::Exact, "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", Str::Exact, "\xF4\x8F\xBF\xBF"},
      {R"("\ud800")", Str::Replaced, kFFFD},
      {R"("\udc00\ud800")", Str::Replaced, kFFFD + kFFFD},
      {R"("\ud800\ud800\udc00")", Str::Replaced, kFFFD + "\xF0\x90\x80\x80"},
      {R"("\ud800x\udc00")", Str::Replaced, kFFFD + "x" + kFFFD},
      {R"("\ud800\u0041")", Str::Replaced, kFFFD + "A"},
      {R"("\ud800\n")", Str::Replaced, kFFFD + "\n"},
      // Ill-formed UTF-8: every byte that starts no well-formed sequence reads as one U+FFFD.
      {"\"a\xFF" "b\"", Str::Replaced, "a" + kFFFD + "b"},
      {"\"\xC0\xAF\"", Str::Replaced, kFFFD + kFFFD},                            // overlong
      {"\"\xE0\x80\xAF\"", Str::Replaced, kFFFD + kFFFD + kFFFD},               // overlong
      {"\"\xED\xA0\x80\"", Str::Replaced, kFFFD + kFFFD + kFFFD},               // a surrogate
      {"\"\xF4\x90\x80\x80\"", Str::Replaced, kFFFD + kFFFD + kFFFD + kFFFD},   // above U+10FFFF
      {"\"\xE2\x82\"", Str::Replaced, kFFFD + kFFFD},                            // cut short
      {"\"\x80\"", Str::Replaced, kFFFD},                                        // stray continuation
      // Broken: escapes, hex digits, control characters, the end of the text.
      {R"("\q")", Str::Bad, ""},
      {R"("\U00e9")", Str::Bad, ""},
      {R"("\u12")", Str::Bad, ""},
      {R"("\u00/0")", Str::Bad, ""},
      {R"("\u00:0")", Str::Bad, ""},
      {R"("\u00@0")", Str::Bad, ""},
      {R"("\u00G0")", Str::Bad, ""},
      {R"("\u00`0")", Str::Bad, ""},
      {R"("\u00g0")", Str::Bad, ""},
      {R"("\ud800\u12")", Str::Bad, ""},
      {"\"a\x01\"", Str::Bad, ""},
      {"\"a\nb\"", Str::Bad, ""},
      {"\"a\x1F\"", Str::Bad, ""},
      {R"("abc)", Str::Bad, ""},
      {R"("abc\)", Str::Bad, ""},
      {R"("\u00e)", Str::Bad, ""},
      {"\"", Str::Bad, ""},
      {"abc", Str::Bad, ""},
      {"", Str::Bad, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Text after the closing quote shows that the scanner stops there and does not depend on the
    // input ending with the string.
    const std::string followed = c.in + " tail";
    Scanner sc(followed);
    // A leftover value proves that decoding replaces the target and does not append to it.
    std::string text = "stale";
    EXPECT_EQ(sc.string(&text), c.want);
    // After Bad, neither the decoded text nor the position is checked, so callers should rely on
    // neither.
    if (c.want == Str::Bad) continue;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(sc.pos(), c.in.size());
    EXPECT_EQ(Scanner(c.in).string(), c.want);  // the same verdict without decoding
  }
}

TEST(JsonScan, NumbersAreReadAsTheirText) {
  const std::pair<std::string, std::string> cases[] = {
      {"0", "0"},           {"-0", "-0"},       {"123", "123"},   {"-1.5e+10", "-1.5e+10"},
      {"2.50E-007", "2.50E-007"}, {"1e400", "1e400"}, {"01", "0"},     {"1.5.5", "1.5"},
      {"-", ""},            {"1.", ""},         {".5", ""},       {"1e", ""},
      {"1e+", ""},          {"+1", ""},         {"--1", ""},      {"-a", ""},
      {"", ""},             {"Infinity", ""},   {"1.e5", ""},
  };
  for (const auto& [in, want] : cases) {
    // The longest valid number is taken and the rest is left to the caller: "01" gives "0" with
    // the position at 1, and it is the enclosing array that then rejects "[01]". A dangling part
    // voids the whole number, so "1." takes nothing, not "1". Since the result is text, "1e400"
    // cannot overflow.
    Scanner sc(in);
    EXPECT_EQ(sc.number(), want) << in;
    EXPECT_EQ(sc.pos(), want.size()) << in;  // nothing taken when there is no number
  }
}

TEST(JsonScan, IntegersFitInSixtyFourBitsWithoutFractionOrExponent) {
  const std::pair<std::string, int64_t> good[] = {
      {"0", 0}, {"-0", 0}, {"42", 42}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& [in, want] : good) {
    // Starting from 7 makes the cases that expect 0 fail if the result is never written.
    int64_t got = 7;
    EXPECT_TRUE(Scanner(in).integer(got)) << in;
    EXPECT_EQ(got, want) << in;
  }
  // The first two lie one past either end of the range. "1.0" and "1e3" are refused by their form,
  // although their values are whole.
  for (const char* bad : {"9223372036854775808", "-9223372036854775809", "1.0", "1e3", "1E0", "\"1\"", "true", "-"}) {
    int64_t got = 7;
    EXPECT_FALSE(Scanner(bad).integer(got)) << bad;
  }
}

TEST(JsonScan, ValuesAreCheckedWhole) {
  const std::string good[] = {
      "null", "true", "false", "0", "\"s\"", "[]", "{}", " [ ] ",
      R"({"a":[1,{"b":null},[]],"c":"x","d":{}})",
      " {\r\n\t\"a\" :\t[ -1.5e3 , true ] } ",
      R"([[[["deep"]]],{"k":{"k":{"k":[]}}}])",
      R"(["]", "}", "\"", "\\"])",
  };
  for (const std::string& in : good) {
    // The added bracket belongs to no value in the list, so value() must stop before it.
    // skipSpace() then covers inputs that end in spaces, such as " [ ] ".
    const std::string closed = in + "]";
    Scanner sc(closed);
    EXPECT_TRUE(sc.value()) << in;
    sc.skipSpace();
    EXPECT_EQ(sc.pos(), in.size()) << in;  // one value, nothing past it
  }
  const std::string bad[] = {
      "", " ", "]", "}", ",", ":", "nul", "tru", "fals", "nulL", "True", "'s'", "[1,]", "[,1]", "[1 2]", "[1;2]",
      "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":1 \"b\":2}", "{1:2}", "{a:1}", "{\"a\":1]", "[1}",
      "[", "{", "[1", "{\"a\":1", "{\"a\"", "{\"a\":", "[\"x", "[-]", "[01]", "[\"\\q\"]", "{\"\\u12\":1}",
      "[\"a\x01\"]",
  };
  for (const std::string& in : bad) EXPECT_FALSE(Scanner(in).value()) << in;
}

TEST(JsonScan, NestingIsBoundedOverTheWholeDocument) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Scanner(nested(kMaxDepth)).value());
  EXPECT_FALSE(Scanner(nested(kMaxDepth + 1)).value());
  // A reader that recursed once per bracket without a limit could exhaust the stack here.
  EXPECT_FALSE(Scanner("{\"a\":" + std::string(1'000'000, '[')).value());  // refused, not followed
  EXPECT_FALSE(Scanner(std::string(1'000'000, '[') + std::string(1'000'000, ']')).value());

  // Containers read through object() and array() count towards the same limit.
  auto inside = [&](std::size_t depth) {
    // The object and the array make two levels and nested() adds depth - 2, so the total is
    // exactly depth. If the callback readers did not count, kMaxDepth + 1 would pass.
    const std::string text = "{\"a\":[" + nested(depth - 2) + "]}";
    Scanner sc(text);
    return sc.object([&](const std::string&) { return sc.array([&] { return sc.value(); }); });
  };
  EXPECT_TRUE(inside(kMaxDepth));
  EXPECT_FALSE(inside(kMaxDepth + 1));
  // The depth is given back as containers close: many siblings at the limit are fine.
  std::string wide = "[";
  // Each sibling adds kMaxDepth - 1 levels to the outer array's one and so just reaches the limit.
  // A level not given back would make the second sibling fail.
  for (int i = 0; i < 3; ++i) wide += (i ? "," : "") + nested(kMaxDepth - 1);
  EXPECT_TRUE(Scanner(wide + "]").value());
}

TEST(JsonScan, NestingCountsBracketsOutsideStrings) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"1", 0},
      {"[]", 1},
      {R"({"a":[{"b":[]}],"c":{}})", 4},
      {"[[],[[]],[]]", 3},
      {"[[[", 3},                       // unclosed still counts
      {"]]][", 1},                      // stray closers take nothing below zero
      {R"(["[[[{{{"])", 1},             // brackets in strings are text
      {R"(["\"[[[", "]"])", 1},         // an escaped quote does not end the string
      {R"(["\\", [[]]])", 3},           // an escaped backslash does
  };
  // Nesting measures the deepest point without checking the syntax. In the fourth case, object,
  // array, object and array are open at once, which gives 4.
  for (const auto& [text, want] : cases) EXPECT_EQ(Nesting(text), want) << text;
}

TEST(JsonScan, WalksReportStringsAndNumbersWithTheirBytes) {
  const std::string text = "{\"k\":[1,\"\\ud800\",-2.5e3,true,null],\"\xFF\":{\"s\":\"x\"},\"e\":[]}";
  std::vector<std::pair<Token, std::string>> seen;
  Scanner sc(text);
  // The callback gets a half-open byte range into the source, quotes included and escapes not
  // decoded. Member names are reported just like values, in source order; literals and brackets
  // are not reported. A string that decodes with U+FFFD comes as Replaced, so the raw bytes of
  // such strings can be found again.
  ASSERT_TRUE(sc.value([&](Token t, std::size_t start, std::size_t end) {
    seen.emplace_back(t, text.substr(start, end - start));
  }));
  const std::vector<std::pair<Token, std::string>> want = {
      {Token::String, "\"k\""},          {Token::Number, "1"},          {Token::Replaced, "\"\\ud800\""},
      {Token::Number, "-2.5e3"},         {Token::Replaced, "\"\xFF\""}, {Token::String, "\"s\""},
      {Token::String, "\"x\""},          {Token::String, "\"e\""},
  };
  EXPECT_EQ(seen, want);
}

TEST(JsonScan, ObjectsAndArraysHandMembersToTheReader) {
  const std::string text = R"({ "a" : [1, 2] , "\u0062" : {} , "a" : [ ] , "A" : null })";
  Scanner sc(text);
  std::vector<std::string> keys;
  int elements = 0;
  ASSERT_TRUE(sc.object([&](const std::string& key) {
    keys.push_back(key);
    if (key != "a") return sc.value();
    return sc.array([&] {
      ++elements;
      return sc.value();
    });
  }));
  EXPECT_TRUE(sc.atEnd());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a", "A"}));
  EXPECT_EQ(elements, 2);

  // A reader's refusal ends the read; so does a broken frame around its values.
  Scanner refused(R"({"a":1,"b":2})");
  // For "b" the callback returns false without reading the value, and object() passes that refusal
  // on.
  EXPECT_FALSE(refused.object([&](const std::string& key) { return key == "a" && refused.value(); }));
  for (const char* bad : {"{,}", R"({"a":1 "b":2})", R"({"a":1,})", "[1,]", "[1 2]", "{\"a\":1", "[1"}) {
    Scanner s(bad);
    const bool ok = bad[0] == '{' ? s.object([&](const std::string&) { return s.value(); })
                                  : s.array([&] { return s.value(); });
    EXPECT_FALSE(ok) << bad;
  }
}

TEST(JsonScan, MemberNamesMatchWithoutRegardToCase) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"code", "code", true},
      {"CoDE", "code", true},
      {"\xC5\xBFtatus", "status", true},      // long s
      {"tas\xE2\x84\xAA" "id", "taskid", true},  // Kelvin sign
      {"task\xC4\xB0" "d", "taskid", true},    // dotted capital I
      {"task\xC4\xB1" "d", "taskid", true},    // dotless i
      {"", "", true},
      {"cod", "code", false},
      {"codes", "code", false},
      {"c\xC3\xB6" "de", "code", false},
      {"cod\xFF", "code", false},
      {"code\xEF\xBF\xBD", "code", false},
      {"c_de", "code", false},
  };
  // The key is folded by character, not by byte: long s counts as s, the Kelvin sign as k, and
  // both Turkish i forms as i. A key can therefore be longer in bytes than the name it matches, 7
  // against 6 for "status", so comparing lengths first would be wrong. Other accented letters are
  // not folded, and ill-formed bytes match no letter.
  for (const auto& [key, name, want] : cases) EXPECT_EQ(NameMatches(key, name), want) << key << " ~ " << name;
}

}  // namespace
}  // namespace vidrune::jsonscan
