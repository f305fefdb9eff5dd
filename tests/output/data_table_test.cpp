#include "output/data_table.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "output/output.hpp"
#include "support/harness.hpp"

namespace vidrune::output {
namespace {

using Json = nlohmann::ordered_json;

std::string onTerminal(std::string_view data, size_t width = 80, bool named = false) {
  return RenderTable(DecodePayloadOrdered(data), {true, width, named}).value_or("<json>");
}

std::string piped(std::string_view data, bool named = false) {
  return RenderTable(DecodePayloadOrdered(data), {false, 80, named}).value_or("<json>");
}

TEST(RenderTable, ColumnsCellsAndWidthsOnATerminal) {
  testing::TimeZone utc("UTC");
  struct Case {
    std::string name, data;
    size_t width;
    bool named;
    std::string want;
  } cases[] = {
      {"rank, the rows' id, names, document order, links and categories; nested members left out",
       R"({"list":[{"category_id":"6001","image_url":"u","avg_price":12.5,"tags":["a"],"title":"Lamp",)"
       R"("product_id":7300000000000000001,"seller_id":7,"rank":1}]})",
       80, false,
       "rank  product_id           title  avg_price  seller_id  category_id  image_url\n"
       "   1  7300000000000000001  Lamp        12.5  7          6001         u\n"},
      {"a multi-select hash keeps the expression's order and every member",
       R"([{"Rank":1,"Title":"Lamp","Tags":["a","b"],"Id":5}])", 80, true,
       "Rank  Title  Tags       Id\n"
       "   1  Lamp   [\"a\",\"b\"]  5\n"},
      {"thousands separators, negative and fractional numbers, bools, null as nothing",
       R"([{"sold":1234567,"gmv":-98765.25,"big":1e21,"ok":true,"gone":null},{"sold":12}])", 80, false,
       "     sold         gmv    big  ok    gone\n"
       "1,234,567  -98,765.25  1e+21  true\n"
       "       12\n"},
      {"ten-digit times in members named for a time, other numbers untouched",
       R"([{"create_time":1767323045,"updatedAt":1767323045,"stat_date":1767323045,"ts":1767323045,)"
       R"("count":1767323045,"create_time2":17673230}])",
       200, false,
       "     create_time         updatedAt         stat_date                ts          count  create_time2\n"
       "2026-01-02 03:04  2026-01-02 03:04  2026-01-02 03:04  2026-01-02 03:04  1,767,323,045    17,673,230\n"},
      {"long text cut with an ellipsis; CJK and emoji count two columns",
       R"([{"title":"An extraordinarily long product title that goes on and on","n":1},)"
       R"({"title":"中文标题😀","n":22}])",
       80, false,
       "title                                      n\n"
       "An extraordinarily long product title t…   1\n"
       "中文标题😀                                22\n"},
      {"columns beyond the width named in a last line, cut to the width",
       R"([{"aaaaaaaaaa":"1","bbbbbbbbbb":"2","cccccccccc":"3","dddddddddd":"4"}])", 24, false,
       "aaaaaaaaaa  bbbbbbbbbb\n"
       "1           2\n"
       "(2 more columns: cccccc…\n"},
      {"the names' line is cut by columns, never inside a character",
       R"([{"aaaaaaaaaa":"1","bbbbbbbbbb":"2","中文名称":"3","价格":"4"}])", 25, false,
       "aaaaaaaaaa  bbbbbbbbbb\n"
       "1           2\n"
       "(2 more columns: 中文名…\n"},
      {"a text column that does not fit whole takes the rest of the line",
       R"([{"aaaaaaaaaa":"1","desc":"a description longer than what is left","n":1}])", 30, false,
       "aaaaaaaaaa  desc\n"
       "1           a description lon…\n"
       "(1 more column: n)\n"},
      {"a first column wider than the terminal is cut to it",
       R"([{"title":"abcdefghijklmnop"}])", 8, false, "title\nabcdefg…\n"},
      {"escapes a terminal would obey are shown; tabs and newlines become spaces",
       R"([{"name":"a\u001b[2Jb\tc\nd"}])", 80, false, "name\na\\u001b[2Jb c d\n"},
      {"other scalar members of the reply above the table",
       R"({"total":1234,"has_more":true,"next_cursor":"x1","list":[{"id":1}],"extra":{"a":1}})", 80, false,
       "total: 1,234\nhas_more: true\nnext_cursor: x1\n\nid\n1\n"},
      {"the first non-empty list of objects is the table",
       R"({"empty":[],"items":[{"id":2}],"later":[{"id":3}]})", 80, false, "id\n2\n"},
      {"an empty list", R"({"total":0,"list":[]})", 80, false, "total: 0\n\n(no rows)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(onTerminal(c.data, c.width, c.named), c.want) << c.name;
}

TEST(RenderTable, NumbersLineUpTheirDecimalsAndRatesReadAsPercentages) {
  testing::TimeZone utc("UTC");
  struct Case {
    std::string name, data, want;
  } cases[] = {
      {"every number of a column has its most digits after the point, at most two, rounded half away from zero",
       R"([{"price":30.7},{"price":31.37},{"price":1200},{"price":2.675},{"price":9.996}])",
       "   price\n   30.70\n   31.37\n1,200.00\n    2.68\n   10.00\n"},
      {"negative numbers, and one that rounds to nothing shows no sign",
       R"([{"gmv":-1234.5},{"gmv":-0.004},{"gmv":0.125}])", "      gmv\n-1,234.50\n     0.00\n     0.13\n"},
      {"a member named _rate whose every value is a fraction of one is a percentage with one decimal",
       R"([{"engagement_rate":0.1477},{"engagement_rate":0.0412},{"engagement_rate":1},{"engagement_rate":0},)"
       R"({"engagement_rate":0.0125},{"engagement_rate":null}])",
       "engagement_rate\n          14.8%\n           4.1%\n         100.0%\n           0.0%\n           1.3%\n\n"},
      {"a rate above one, and members not named _rate, stay numbers",
       R"([{"growth_rate":0.5,"rating":0.5,"rate":0.5},{"growth_rate":2.25,"rating":1,"rate":1}])",
       "growth_rate  rating  rate\n       0.50     0.5   0.5\n       2.25     1.0   1.0\n"},
      {"numbers among text are left as they are", R"([{"mixed":"a"},{"mixed":1.5},{"mixed":1234}])",
       "mixed\na\n1.5\n1,234\n"},
      {"exponent forms and moments keep their form",
       R"([{"v":1e21,"create_time":1767323045},{"v":2.5,"create_time":1767323045}])",
       "    v       create_time\n1e+21  2026-01-02 03:04\n  2.5  2026-01-02 03:04\n"},
      {"a rate above the table too", R"({"avg_rate":0.25,"list":[{"id":1}]})", "avg_rate: 25.0%\n\nid\n1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(onTerminal(c.data), c.want) << c.name;
  EXPECT_EQ(piped(R"([{"price":30.7,"engagement_rate":0.1477},{"price":31.37,"engagement_rate":1}])"),
            "price\tengagement_rate\n30.7\t0.1477\n31.37\t1\n");
}

TEST(RenderTable, PipedIsTabSeparatedWithEveryColumnAndEscapes) {
  EXPECT_EQ(piped(R"({"total":2,"list":[{"title":"a\tb\nc\\d\re","sold":1000,"id":9},{"id":10,"title":"x\u001by"}]})"),
            "id\ttitle\tsold\n"
            "9\ta\\tb\\nc\\\\d\\re\t1000\n"
            "10\tx\\u001by\t\n");
  const std::string many = R"([{"a1":1,"a2":2,"a3":3,"a4":4,"a5":5,"a6":6,"a7":7,"a8":8,"a9":9,"b1":"0123456789"}])";
  EXPECT_EQ(piped(many), "a1\ta2\ta3\ta4\ta5\ta6\ta7\ta8\ta9\tb1\n1\t2\t3\t4\t5\t6\t7\t8\t9\t0123456789\n");
  EXPECT_EQ(piped("[]"), "");
}

// Rows that each hold one member of their own name: as many columns as rows, nearly every cell empty.
TEST(RenderTable, RowsOfTheirOwnMembersCostWhatTheyHoldNotRowsTimesColumns) {
  constexpr size_t kRows = 500;
  std::string reply = "[", header, rows;
  for (size_t i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    reply += (i ? ",{\"k" : "{\"k") + n + "\":" + n + "}";
    header += (i ? "\tk" : "k") + n;
    rows += std::string(i, '\t') + n + std::string(kRows - 1 - i, '\t') + "\n";
  }
  const Json data = DecodePayloadOrdered(reply + "]");

  TableWork piped;
  EXPECT_EQ(RenderTable(data, {false, 80, false}, &piped), header + "\n" + rows);
  EXPECT_EQ(piped.cells, kRows);

  TableWork shown;
  const std::string table = RenderTable(data, {true, 80, false}, &shown).value_or("");
  EXPECT_LE(shown.cells, 2 * kRows);
  std::vector<std::string> lines;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), kRows + 2);
  EXPECT_EQ(lines[0].rfind("k0  k1  k2  ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], " 0");
  EXPECT_EQ(lines[kRows], "");
  EXPECT_EQ(lines.back().rfind("(482 more columns: k18, k19, ", 0), 0u) << lines.back();
}

TEST(RenderTable, WhatHoldsNoListOfObjectsIsLeftToJSON) {
  for (const char* data : {"3", R"("text")", "null", "[1,2]", R"([{"a":1},2])", R"({"a":1,"b":[1]})", "{}"})
    EXPECT_EQ(RenderTable(DecodePayloadOrdered(data), {true, 80, false}), std::nullopt) << data;
}

}  // namespace
}  // namespace vidrune::output
