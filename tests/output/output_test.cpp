/*
 * Tests the printing side of the program: an Output that writes results to one stream and errors,
 * notices and progress to another, and the functions that encode JSON, numbers, quoted text and
 * boxed tables. A payload given to PrintData is decoded and encoded again in JSON mode, or passed
 * as it is to a renderer in pretty mode; a table layout or a filter set beforehand changes that
 * path. Mode, layout and filter stay in the Output between calls, so the order of calls within a
 * test matters. The expected values are exact bytes, including indentation and the final newline.
 */
#include "output/output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "platform/context.hpp"
#include "platform/error.hpp"

namespace vidrune::output {
namespace {

// GoogleTest builds a new fixture for each test, so a mode, layout or filter set in one does not
// reach the next.
class OutputTest : public ::testing::Test {
 protected:
  // The output under test, spoken to as the commands do.
  void SetMode(std::string_view m) { o_.SetMode(m); }
  bool IsJSON() const { return o_.IsJSON(); }
  bool IsPretty() const { return o_.IsPretty(); }
  void Line(std::string_view t) { o_.Line(t); }
  void Error(std::string_view t) { o_.Error(t); }
  template <class J>
  void JSON(const J& v) { o_.JSON(v); }
  void PrintData(std::string_view payload, const Renderer& r) { o_.PrintData(payload, r); }

  // The streams have to be declared before o_, which is given their addresses: members are built
  // in this order and destroyed in reverse, so the streams outlive it.
  std::ostringstream out_, err_;
  Output o_{&out_, &err_};
};

// A new Output is in JSON mode, which does not call the renderer, so none is needed here.
std::string printed(std::string_view payload) {
  std::ostringstream out;
  Output o(&out, nullptr);
  o.PrintData(payload, nullptr);
  return out.str();
}

TEST_F(OutputTest, ModeIsJSONUntilSetAndOnlyExactNamesAreAccepted) {
  EXPECT_TRUE(IsJSON());
  EXPECT_FALSE(IsPretty());
  // The rejected names are tried from pretty, because a fallback to the default mode would go
  // unnoticed from json.
  SetMode("pretty");
  EXPECT_TRUE(IsPretty());
  for (const char* bad : {"JSON", "Pretty", "", "text", "json "}) {
    try {
      SetMode(bad);
      // Reached only if SetMode did not throw.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const vidrune::Error& e) {
      EXPECT_STREQ(e.what(), "output must be one of: json, pretty");
    }
    EXPECT_TRUE(IsPretty()) << "mode changed by " << bad;
  }
  SetMode("json");
  EXPECT_TRUE(IsJSON());
}

TEST_F(OutputTest, LinePrintsOnlyInPrettyModeAndErrorInBoth) {
  Line("hidden");
  Error("first");
  EXPECT_EQ(out_.str(), "");
  SetMode("pretty");
  Line("shown");
  // An empty text still prints its newline, which gives a blank line.
  Line("");
  Error("second");
  EXPECT_EQ(out_.str(), "shown\n\n");
  EXPECT_EQ(err_.str(), "Error: first\nError: second\n");
}

// A question is answered on its own row: the progress line and the notice due first go before it,
// nothing follows it, and what it quotes from the service cannot drive the terminal.
TEST_F(OutputTest, APromptEndsTheProgressLineAndAddsNoNewline) {
  o_.EnableProgress(true);
  // The hook runs ahead of the first thing printed, here the progress line, and not again for the
  // prompt: the notice stands only once in the expected text.
  o_.BeforePrinting([this] { o_.Notice("a newer release"); });
  o_.Progress("Uploading", TimePoint{});
  o_.Prompt("Spend 40 on \x1b]0;model? [y/N] ");
  EXPECT_EQ(err_.str(), "a newer release\n\rUploading\x1b[K\r\x1b[KSpend 40 on \\u001b]0;model? [y/N] ");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(OutputTest, AFailedWriteDoesNotStopLaterWrites) {
  SetMode("pretty");
  // A stream with badbit set ignores all further insertions until its state is cleared. The line
  // being written is lost, but the next one has to get through.
  out_.setstate(std::ios::badbit);
  Line("lost");
  Line("kept");
  EXPECT_EQ(out_.str(), "kept\n");
}

TEST_F(OutputTest, PrintDataReencodesThePayloadInJSONMode) {
  // Keys come out sorted and empty containers stay on one line. The renderer reports a failure if
  // JSON mode ever calls it.
  PrintData(R"({"b":1,"a":{"d":[],"c":{}}})", [](Output&, std::string_view) { ADD_FAILURE(); });
  EXPECT_EQ(out_.str(),
            "{\n"
            "  \"a\": {\n"
            "    \"c\": {},\n"
            "    \"d\": []\n"
            "  },\n"
            "  \"b\": 1\n"
            "}\n");
}

TEST_F(OutputTest, PrintDataHandsThePayloadUnchangedToTheRendererInPrettyMode) {
  SetMode("pretty");
  std::string got;
  // The blanks around the payload and the trailing zero of 2.50 would both be lost by decoding, so
  // they show that the renderer gets the original text. It prints nothing itself, and PrintData
  // must not add anything either.
  PrintData(" {\"b\": 2.50} ", [&](Output&, std::string_view p) { got = p; });
  EXPECT_EQ(got, " {\"b\": 2.50} ");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(OutputTest, WithATableLayoutRowsPrintAsATableAndAnythingElseAsBefore) {
  auto renderer = [](Output& o, std::string_view) { o.Line("rendered"); };
  o_.SetTable({true, 80, true});
  PrintData(R"({"list":[{"b":1,"a":2}]})", renderer);
  EXPECT_EQ(out_.str(), "b  a\n1  2\n");  // the payload's own member order
  // Emptied between the steps, so that each check sees only its own output.
  out_.str("");
  // An object without a list of objects is no table, so the mode decides again: sorted JSON here,
  // and the renderer after the switch to pretty.
  PrintData(R"({"x":{"b":1,"a":2}})", renderer);
  EXPECT_EQ(out_.str(), "{\n  \"x\": {\n    \"a\": 2,\n    \"b\": 1\n  }\n}\n");
  out_.str("");
  SetMode("pretty");
  PrintData(R"([1,2])", renderer);
  EXPECT_EQ(out_.str(), "rendered\n");

  // A filter's result: a table in the filter's order, or sorted JSON as without the layout.
  out_.str("");
  bool rows = true;
  // The filter ignores its payload and reads rows by reference, so changing the variable switches
  // its result from a list to an object without setting a new filter.
  o_.SetFilter([&](std::string_view) {
    return rows ? nlohmann::ordered_json::parse(R"([{"z":"x","y":"w"}])") : nlohmann::ordered_json::parse(R"({"z":1,"y":2})");
  });
  PrintData("{}", renderer);
  rows = false;
  PrintData("{}", renderer);
  // The mode is still pretty, yet "rendered" does not appear: a filter's result has another shape
  // than the payload the renderer was made for, so it prints as a table or as JSON.
  EXPECT_EQ(out_.str(), "z  y\nx  w\n{\n  \"y\": 2,\n  \"z\": 1\n}\n");
}

TEST_F(OutputTest, JSONWritesNothingForValuesJSONCannotHold) {
  // Nothing at all is written for such a value, not even the part before it, and no exception
  // reaches the caller. The array printed afterwards shows that the Output still works.
  JSON(nlohmann::json{{"x", std::nan("")}});
  JSON(nlohmann::json(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(out_.str(), "");
  JSON(nlohmann::json::array({1, "a"}));
  EXPECT_EQ(out_.str(), "[\n  1,\n  \"a\"\n]\n");
}

TEST(Encode, RecordsKeepTheirOrderAndMapsAreSorted) {
  nlohmann::ordered_json rec;
  rec["zeta"] = 1;
  rec["alpha"] = nlohmann::ordered_json{{"y", 1}, {"x", 2}};
  rec["map"] = nlohmann::json{{"y", 1}, {"x", 2}};  // a map inside a record stays sorted
  EXPECT_EQ(Encode(rec),
            "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"y\": 1,\n    \"x\": 2\n  },\n"
            "  \"map\": {\n    \"x\": 2,\n    \"y\": 1\n  }\n}");
  // Keys sort by their bytes, which puts the capital B before a.
  EXPECT_EQ(Encode(nlohmann::json::parse(R"({"b":[1,[]],"B":null,"a":true})")),
            "{\n  \"B\": null,\n  \"a\": true,\n  \"b\": [\n    1,\n    []\n  ]\n}");
}

TEST(Encode, Strings) {
  struct Case {
    std::string in, want;
    // When set, the characters &, < and > are escaped as well. When not set, they stay readable,
    // as the links in the payloads need.
    bool html;
  };
  const Case cases[] = {
      {"https://x.test/v.mp4?a=1&b=<2>", R"("https://x.test/v.mp4?a=1&b=<2>")", false},
      {"a&b<c>", R"("a\u0026b\u003cc\u003e")", true},
      {"q\"b\\s/", R"("q\"b\\s/")", false},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")", false},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\"", false},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")", false},
      {"é★😀", "\"é★😀\"", false},
      // Each byte that does not start a well-formed sequence is replaced on its own.
      {"a\xffz", R"("a\ufffdz")", false},
      {"\xc0\xaf", R"("\ufffd\ufffd")", false},              // overlong '/'
      {"\xe0\x80\x80", R"("\ufffd\ufffd\ufffd")", false},    // overlong NUL
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", false},    // surrogate U+D800
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")", false},  // above U+10FFFF
      {"\xe2\x82", R"("\ufffd\ufffd")", false},              // truncated euro sign
      {"\xe2\x82x", R"("\ufffd\ufffdx")", false},
      {"\x80\xe2\x82\xac", "\"\\ufffd€\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(nlohmann::json(c.in), c.html), c.want) << c.in;
  // The escapes apply to keys as well as values.
  EXPECT_EQ(Encode(nlohmann::json{{"a&b", 1}}, true), "{\n  \"a\\u0026b\": 1\n}");
}

TEST(Encode, Numbers) {
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
  // even with a minus sign before it.
  EXPECT_EQ(Encode(nlohmann::json(std::int64_t{-9223372036854775807 - 1})), "-9223372036854775808");
  EXPECT_EQ(Encode(nlohmann::json(std::uint64_t{18446744073709551615u})), "18446744073709551615");
  struct Case {
    double in;
    const char* want;
  };
  // Exponents start at 1e21 and below 1e-6: 1e20 is written out in full and 1e-7 is not. The
  // digits are the fewest that read back as the same double, so 0.1 + 0.2 needs seventeen, while
  // 123456789012345678901 is filled up with zeros after its seventeenth. Negative zero loses its
  // sign.
  const Case cases[] = {
      {2.5, "2.5"},           {1e21, "1e+21"},       {1e-7, "1e-7"},
      {1e20, "100000000000000000000"},               {1e-6, "0.000001"},
      {-0.0, "0"},            {-1.5, "-1.5"},        {0.1 + 0.2, "0.30000000000000004"},
      {1.5e21, "1.5e+21"},    {-1.25e-10, "-1.25e-10"},
      {123456789012345678901.0, "123456789012345680000"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},     {100, "100"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.in), c.want) << c.in;
  EXPECT_THROW(FormatNumber(std::nan("")), vidrune::Error);
}

TEST(PrintData, PayloadsAsPrinted) {
  struct Case {
    std::string payload, want;
  };
  const Case cases[] = {
      {"", "null\n"},
      {"{\"a\":", "null\n"},
      {"[1] x", "null\n"},
      {"null", "null\n"},
      {"\xEF\xBB\xBF{}", "null\n"},  // a byte order mark is not JSON
      {"{\"p\":2.50,\"q\":1e21,\"r\":0.0000001,\"s\":1.0,\"t\":-0}",
       "{\n  \"p\": 2.5,\n  \"q\": 1e+21,\n  \"r\": 1e-7,\n  \"s\": 1,\n  \"t\": 0\n}\n"},
      {"[1234567890123456789, 12345678901234567890, -1234567890123456789]",
       "[\n  1234567890123456789,\n  12345678901234567890,\n  -1234567890123456789\n]\n"},
      {"[123456789012345678901234]", "[\n  123456789012345678901234\n]\n"},
      {"{\"url\":\"https://cdn.x.test/a.mp4?X-Sig=ab%2F&Expires=1\"}",
       "{\n  \"url\": \"https://cdn.x.test/a.mp4?X-Sig=ab%2F&Expires=1\"\n}\n"},
      {"\"a\\u2028b\\u003c\"", "\"a\\u2028b<\"\n"},
      {"{\"a\":1,\"a\":2}", "{\n  \"a\": 2\n}\n"},
      // Invalid UTF-8 and lone surrogates inside strings decode to U+FFFD instead of failing.
      {"[\"a\xff\", \"\\ud800x\", \"\\udc00\", \"\\ud83d\\ude00\", \"\\ud800\\ud83d\\ude00\"]",
       "[\n  \"a\uFFFD\",\n  \"\uFFFDx\",\n  \"\uFFFD\",\n  \"😀\",\n  \"\uFFFD😀\"\n]\n"},
      {"[1e400]", "[\n  1e400\n]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(c.payload), c.want) << c.payload;
}

TEST(PrintData, DeepNestingIsBoundedAndNeverCrashes) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The limit is 10000 levels: this depth is still accepted, and one more makes the whole payload
  // null.
  EXPECT_TRUE(DecodePayload(nested(10000)).is_array());
  // The innermost pair stays on one line. Depth 2, for example, prints as "[", an indented "[]"
  // and "]", which is 8 bytes and the final newline.
  EXPECT_EQ(printed(nested(1000)).size(), 2u * 1000 * 1000 + 1);  // 2*depth^2 bytes and "\n"
  EXPECT_EQ(printed(nested(10001)), "null\n");
  // A million brackets that never close must end as null too, and not exhaust the stack.
  EXPECT_EQ(printed(std::string(1000000, '[')), "null\n");
}

TEST(FormatV, Doubles) {
  struct Case {
    double in;
    const char* want;
  };
  // Unlike FormatNumber, this form turns to an exponent at a million already, writes it with at
  // least two digits, keeps the sign of negative zero and has a word for NaN.
  const Case cases[] = {
      {1500000, "1.5e+06"}, {123456, "123456"},    {0.5, "0.5"},         {0.00001, "1e-05"},
      {0.0001, "0.0001"},   {1e6, "1e+06"},        {-2.25, "-2.25"},     {0, "0"},
      {-0.0, "-0"},         {1e100, "1e+100"},     {12.0, "12"},         {1234567.5, "1.2345675e+06"},
      {std::nan(""), "NaN"}, {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatV(c.in), c.want) << c.in;
}

TEST(Quote, GoStyleEscapes) {
  struct Case {
    std::string in, want;
  };
  // A byte that is not valid UTF-8 keeps its value as \xff, so it can be told from a real U+FFFD,
  // which passes unchanged. Characters that cannot be seen, such as a no-break space, are escaped
  // by their code point.
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"é★😀\uFFFD", "\"é★😀\uFFFD\""},
      {"\u00a0\u00ad\u2028\ufeff", R"("\u00a0\u00ad\u2028\ufeff")"},
      {"\U000E0001\U0010FFFF", R"("\U000e0001\U0010ffff")"},
      {"a\xff\xe2\x82", R"("a\xff\xe2\x82")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST_F(OutputTest, TableLayout) {
  // A column is as wide as its longest cell or header plus a blank on each side: "API Key" has 7
  // characters, so its rule has 9 dashes.
  Table t({"Field", "Value"});
  t.AddRow({"API Key", "abcd"});
  t.Print(o_);
  EXPECT_EQ(out_.str(),
            "+---------+-------+\n"
            "| Field   | Value |\n"
            "+---------+-------+\n"
            "| API Key | abcd  |\n"
            "+---------+-------+\n");
}

TEST(Table, Shapes) {
  // Without rows the closing rule directly follows the one under the header.
  EXPECT_EQ(Table({"ID", "Name"}).Render(),
            "+----+------+\n| ID | Name |\n+----+------+\n+----+------+\n");

  Table wide({"A", "B"});
  // The header fixes the number of columns: a cell beyond it is dropped without widening anything,
  // and a row that is too short is filled with blanks.
  wide.AddRow({"longer", "x", "ignored extra cell"});
  wide.AddRow({"y"});
  EXPECT_EQ(wide.Render(),
            "+--------+---+\n"
            "| A      | B |\n"
            "+--------+---+\n"
            "| longer | x |\n"
            "| y      |   |\n"
            "+--------+---+\n");

  // Three bytes wide, padded as one character.
  Table star({"S"});
  star.AddRow({"★"});
  EXPECT_EQ(star.Render(),
            "+-----+\n"
            "| S   |\n"
            "+-----+\n"
            "| ★   |\n"
            "+-----+\n");
}

TEST(DecodeObject, ReadsAnswersLikeAMap) {
  EXPECT_EQ(*DecodeObject(R"({"a":1})"), nlohmann::json({{"a", 1}}));
  // A null counts as an empty object, and blanks around the value are allowed. Any other value
  // that is not an object is refused.
  EXPECT_EQ(*DecodeObject(" null\n"), nlohmann::json::object());
  std::string why;
  for (const char* bad : {"", "  ", "{", "[]", "\"x\"", "1", "true", "{} {}"}) {
    // The second argument receives the reason for the refusal and may be left out, as in the calls
    // above.
    EXPECT_FALSE(DecodeObject(bad, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

}  // namespace
}  // namespace vidrune::output
