/*
 * Checks how decoded JSON replies turn into text tables, aligned and cut to a width for a terminal
 * or tab-separated and whole for a pipe. Two helpers decode a payload in its document order and
 * render it under one of these layouts; two more split the rendered text into lines and cells, for
 * tests that look only at the leading columns. Most tests run a list of payloads against the exact
 * text expected. The last ones bound the work done for sparse rows and name the payloads that give
 * no table, for which RenderTable returns nullopt.
 */
#include "output/data_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "output/output.hpp"
#include "output/terminal.hpp"
#include "support/harness.hpp"

namespace vidrune::output {
namespace {

using Json = nlohmann::ordered_json;

// A payload without a table comes back as <json>, which no expected text here contains, so a
// missing table fails as an ordinary mismatch. The layout's three values are whether the output is
// a terminal, its width, and whether an expression chose the members.
std::string onTerminal(std::string_view data, size_t width = 80, bool named = false) {
  return RenderTable(DecodePayloadOrdered(data), {true, width, named}).value_or("<json>");
}

// The width of 80 has no effect on piped text: the creators' header alone, tested below, runs past
// it.
std::string piped(std::string_view data, bool named = false) {
  return RenderTable(DecodePayloadOrdered(data), {false, 80, named}).value_or("<json>");
}

TEST(RenderTable, ColumnsCellsAndWidthsOnATerminal) {
  // Moments print in the local time zone, so it has to be fixed before anything is rendered:
  // 1767323045 reads 2026-01-02 03:04 in UTC only.
  testing::TimeZone utc("UTC");
  struct Case {
    std::string name, data;
    // Columns are taken while they fit with gaps of two: at width 24, two of ten make 22 and a
    // third would need 34. A text column may instead fill what is left, as desc does at width 30
    // with the 18 columns after "aaaaaaaaaa" and its gap. An id of 19 digits is left out whole,
    // because a cut id would look like another one. Even with room to spare, the long title stops
    // at 40 columns, its ellipsis included.
    size_t width;
    // When set, the columns keep the order of the data and nested members show as compact JSON.
    // When not set, rank and the rows' id move to the front, links and categories to the end, and
    // nested members are dropped, like tags in the first case.
    bool named;
    // Wide characters count two columns here too. In the last line at width 25, the 17 columns of
    // "(2 more columns: " and three CJK characters make 23, and the ellipsis 24; a fourth
    // character would leave no room for the ellipsis.
    std::string want;
  } cases[] = {
      {"rows of no known kind: rank, the rows' id, names, document order, links and categories; nested members "
       "left out",
       R"({"list":[{"category_id":"6001","image_url":"u","avg_price":12.5,"tags":["a"],"title":"Lamp",)"
       R"("item_id":7300000000000000001,"seller_id":7,"rank":1}]})",
       80, false,
       "rank  item_id              title  avg_price  seller_id  category_id  image_url\n"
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
      {"an id that does not fit whole is named in the last line, never cut",
       R"([{"id":1,"aaaaaaaaaa":"a","seller_id":7400313540921906024}])", 30, false,
       "id  aaaaaaaaaa\n1   a\n(1 more column: seller_id)\n"},
      {"a first column wider than the terminal is cut to it", R"([{"title":"abcdefghijklmnop"}])", 8, false,
       "title\nabcdefg…\n"},
      {"escapes a terminal would obey are shown; tabs and newlines become spaces", R"([{"name":"a\u001b[2Jb\tc\nd"}])",
       80, false, "name\na\\u001b[2Jb c d\n"},
      {"other scalar members of the reply above the table",
       R"({"total":1234,"has_more":true,"next_cursor":"x1","list":[{"id":1}],"extra":{"a":1}})", 80, false,
       "total: 1,234\nhas_more: true\nnext_cursor: x1\n\nid\n1\n"},
      {"the first non-empty list of objects is the table", R"({"empty":[],"items":[{"id":2}],"later":[{"id":3}]})", 80,
       false, "id\n2\n"},
      {"an empty list", R"({"total":0,"list":[]})", 80, false, "total: 0\n\n(no rows)\n"},
  };
  // The whole text is compared, so blanks at a line's end matter: a row stops after its last
  // filled cell, as the row holding only 12 does.
  for (const auto& c : cases) EXPECT_EQ(onTerminal(c.data, c.width, c.named), c.want) << c.name;
}

// The cells of a line of the aligned layout: runs of two or more spaces part them.
std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  // A right-aligned first cell is indented, so the blanks before it are skipped and do not count
  // as an empty cell.
  for (size_t at = line.find_first_not_of(' '); at != std::string::npos;) {
    // A single space belongs to the cell, which keeps "Mia Deals" in one piece. An empty cell
    // leaves only a wider gap and vanishes from the result, so cells match headers by position
    // only while all cells before them are filled.
    const size_t end = line.find("  ", at);
    // For the last cell end is npos, and substr limits the huge length to what the line still
    // holds.
    cells.push_back(line.substr(at, end - at));
    at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
  }
  return cells;
}

// Empty lines are kept, such as the one between the scalar members and the table, but the newline
// that ends the text adds no further line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Rows as the service sends them (the sandbox's, members sorted).
constexpr std::string_view kCreators =
    R"({"has_more":true,"list":[{"avatar_url":"https://sandbox.invalid/avatar/6800328353725067943.jpg",)"
    R"("avg_views_cnt":336622,"engagement_rate":0.0412,"followers_30d_incr":252084,)"
    R"("influencer_category_name":"Toys & Hobbies","nickname":"Mia Deals","product_category_id":"600800",)"
    R"("region":"US","sales_flag":2,"show_case_flag":0,"total_followers_cnt":8917626,"total_product_cnt":33,)"
    R"("total_sale_cnt":207014,"total_sale_gmv_amt":4340587.03,"total_video_cnt":1674,)"
    R"("unique_id":"miadeals.328353725067943","user_id":6800328353725067943},)"
    R"({"avatar_url":"https://sandbox.invalid/avatar/6800253584034857020.jpg","avg_views_cnt":1331889,)"
    R"("engagement_rate":0.1124,"followers_30d_incr":418373,"influencer_category_name":"Food & Beverages",)"
    R"("nickname":"Ivy Style","product_category_id":"600600","region":"US","sales_flag":4,"show_case_flag":0,)"
    R"("total_followers_cnt":8874291,"total_product_cnt":271,"total_sale_cnt":313359,)"
    R"("total_sale_gmv_amt":8116976.1,"total_video_cnt":437,"unique_id":"ivystyle.253584034857020",)"
    R"("user_id":6800253584034857020}]})";

// Only the leading columns are compared, so members of less interest can move without breaking the
// test. The values show what is derived: an engagement_rate of 0.0412 reads 4.1%, prices of 30, 60
// and 120 credits read 30-120, and their durations are listed as 8,16,24. Tasks carry their number
// in taskId or in id, and both land in the one column id.
TEST(RenderTable, KnownKindsOfRowsLeadWithWhatPeopleCompareAndFit80Columns) {
  struct Case {
    std::string kind, data;
    std::vector<std::string> header, first;  // the leading headers and the first row's cells under them
  } cases[] = {
      {"creators",
       std::string(kCreators),
       {"name", "handle", "followers", "engagement", "gmv"},
       {"Mia Deals", "miadeals.328353725067943", "8,917,626", "4.1%", "4,340,587.03"}},
      {"products in a ranking: the rank first",
       R"({"list":[{"avg_price":31.37,"category_id":"600800","category_l2_id":"600810","category_l3_id":"600812",)"
       R"("category_l3_name":"Model Kits","category_name":"Toys & Hobbies","currency":"USD","free_shipping":1,)"
       R"("image_url":"https://sandbox.invalid/product/1700314725878670491.jpg","is_hot":1,"max_price":37.64,)"
       R"("min_price":28.23,"off_mark":0,"period_date":"2026-12-21","product_id":1700314725878670491,"rank":1,)"
       R"("rank_type":2,"rating":4.1,"region":"US","review_cnt":1065,"sale_cnt_30d":112617,)"
       R"("seller_id":7400313540921906024,"title":"Classic Model Kits, Long-Lasting with Gift Box and Card",)"
       R"("total_creator_cnt":124,"total_sale_cnt":788319,"total_sale_gmv_amt":24729567.03,"total_video_cnt":1887},)"
       R"({"avg_price":30.7,"product_id":1700085881570159012,"rank":2,"title":"Smart T-shirts",)"
       R"("total_sale_cnt":778398}]})",
       {"rank", "title", "price", "sales"},
       {"1", "Classic Model Kits, Long-Lasting with G…", "31.37", "788,319"}},
      {"tasks of every type: video tasks say taskId, images id",
       R"({"tasks":[{"costCredits":328,"createdAt":"2027-01-03T15:52:24Z","duration":8,)"
       R"("generationMode":"video_url","imageCount":1,"lang":"en","model":"seedance2_fast",)"
       R"("originalUrl":"https://cdn.example.com/r.mp4","progress":2,"prompt":"Fully replicate the original video",)"
       R"("resolution":"720p","size":"9:16","source":"url","status":"processing","taskId":880002,)"
       R"("type":"replicate","videos":[]},{"aspectRatio":"1:1","costCredits":4,"createdAt":"2027-01-03T15:52:25Z",)"
       R"("id":880003,"model":"gptimage2","prompt":"a red teapot","status":"completed","type":"image"}]})",
       {"id", "type", "status", "model", "created"},
       {"880002", "replicate", "processing", "seedance2_fast", "2027-01-03T15:52:24Z"}},
      {"models: durations and credits from their prices, or their range and rate per second",
       R"({"models":[{"aspectRatios":["9:16","16:9"],"durationType":"fixed","label":"Veo 3.1 Fast",)"
       R"("premium":false,"prices":[{"credits":30,"duration":8,"resolution":"720p"},)"
       R"({"credits":60,"duration":16,"resolution":"720p"},{"credits":120,"duration":24,"resolution":"1080p"}],)"
       R"("resolutions":["720p","1080p"],"value":"veo3.1fast"},{"aspectRatios":["9:16","16:9"],)"
       R"("creditsPerSecond":{"1080p":60,"480p":40,"720p":41},"durationRange":{"max":15,"min":4},)"
       R"("durationType":"range","label":"Seedance 2.0","premium":false,"prices":[],)"
       R"("resolutions":["480p","720p","1080p"],"value":"seedance2"}],"remainingCredits":1000})",
       {"name", "resolutions", "durations", "credits"},
       {"veo3.1fast", "720p,1080p", "8,16,24", "30-120"}},
      {"a video names its creator by id and handle but is no creator: the rows' own id, then document order",
       R"([{"video_id":7300000000000000001,"desc":"POV","user_id":6800000000000000001,"unique_id":"mia.1",)"
       R"("total_views_cnt":1000}])",
       {"video_id", "desc", "user_id", "unique_id"},
       {"7300000000000000001", "POV", "6800000000000000001", "mia.1"}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = linesOf(onTerminal(c.data));
    // Scalar members of the reply, such as has_more or remainingCredits, stand above the table, so
    // the header is searched for and not taken as the first line. The blank after the name keeps a
    // longer word with the same beginning from matching.
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [&c](const std::string& l) { return l.rfind(c.header.front() + " ", 0) == 0; });
    ASSERT_NE(header, lines.end()) << c.kind;
    // Both assertions leave the test on failure, which keeps header[1] below from reading past the
    // last line.
    ASSERT_LT(header + 1, lines.end()) << c.kind;
    const std::vector<std::string> names = cellsOf(*header), cells = cellsOf(header[1]);
    // The prefixes compared below are built with begin() plus the expected size, so each list has
    // to be at least that long.
    ASSERT_GE(names.size(), c.header.size()) << c.kind << "\n" << *header;
    ASSERT_GE(cells.size(), c.first.size()) << c.kind << "\n" << header[1];
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.header.size()), c.header) << c.kind;
    EXPECT_EQ(std::vector<std::string>(cells.begin(), cells.begin() + c.first.size()), c.first) << c.kind;
    // The limit counts display columns and not bytes, as an ellipsis takes three bytes but one
    // column. It holds for every line, including the one that names the columns left out.
    for (const auto& line : lines) EXPECT_LE(DisplayWidth(line), 80u) << c.kind << "\n" << line;
  }
}

// Piped rows keep the leading order of their kind, but the headers are the members' own names and
// the values stay raw for other programs: 8874291 without separators and 0.1124 instead of 11.2%.
TEST(RenderTable, KnownKindsPipeUnderTheirMembersNames) {
  const std::vector<std::string> lines = linesOf(piped(kCreators));
  // One header and two rows: has_more, which a terminal shows above the table, is not printed into
  // a pipe.
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 tests only the start of the line, so the columns after user_id are left
  // open.
  EXPECT_EQ(lines[0].rfind("nickname\tunique_id\ttotal_followers_cnt\tengagement_rate\ttotal_sale_gmv_amt\tuser_id\t",
                           0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[2].rfind("Ivy Style\tivystyle.253584034857020\t8874291\t0.1124\t8116976.1\t6800253584034857020\t", 0),
            0u)
      << lines[2];
}

// The form of a number depends on its whole column. Beside 31.37 the value 30.7 becomes 30.70, and
// a single 2.25 keeps all of growth_rate from reading as percentages, while a null does not.
// Rounding follows the decimal digits: 2.675 gives 2.68 although the nearest double lies slightly
// below it. A value of -0.004 rounds to 0.00 and loses its sign.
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
  // None of this reaches a pipe: 30.7 gains no zero to match 31.37, and the rates stay fractions.
  EXPECT_EQ(piped(R"([{"price":30.7,"engagement_rate":0.1477},{"price":31.37,"engagement_rate":1}])"),
            "price\tengagement_rate\n30.7\t0.1477\n31.37\t1\n");
}

// Tabs and newlines inside a text are written as escapes, so that a real tab always parts two
// cells and a real newline two rows. The backslash is doubled to tell a text holding \t from one
// holding a tab. A row without a member still gets its tab, as the second row does for sold, so
// every line has the same number of cells.
TEST(RenderTable, PipedIsTabSeparatedWithEveryColumnAndEscapes) {
  EXPECT_EQ(piped(R"({"total":2,"list":[{"title":"a\tb\nc\\d\re","sold":1000,"id":9},{"id":10,"title":"x\u001by"}]})"),
            "id\ttitle\tsold\n"
            "9\ta\\tb\\nc\\\\d\\re\t1000\n"
            "10\tx\\u001by\t\n");
  // Ten columns, none of them left out or shortened.
  const std::string many = R"([{"a1":1,"a2":2,"a3":3,"a4":4,"a5":5,"a6":6,"a7":7,"a8":8,"a9":9,"b1":"0123456789"}])";
  EXPECT_EQ(piped(many), "a1\ta2\ta3\ta4\ta5\ta6\ta7\ta8\ta9\tb1\n1\t2\t3\t4\t5\t6\t7\t8\t9\t0123456789\n");
  // An empty list is still a table, one without any text. Had RenderTable returned nullopt, the
  // helper would give <json>.
  EXPECT_EQ(piped("[]"), "");
}

// Rows that each hold one member of their own name: as many columns as rows, nearly every cell empty.
TEST(RenderTable, RowsOfTheirOwnMembersCostWhatTheyHoldNotRowsTimesColumns) {
  // Filling the full grid would take 500 times 500, or 250,000 cells, for a reply that holds 500
  // values.
  constexpr size_t kRows = 500;
  std::string reply = "[", header, rows;
  for (size_t i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    reply += (i ? ",{\"k" : "{\"k") + n + "\":" + n + "}";
    header += (i ? "\tk" : "k") + n;
    // Row i has i tabs before its value and 499 - i after it, always 499 in total, which is what
    // 500 columns need.
    rows += std::string(i, '\t') + n + std::string(kRows - 1 - i, '\t') + "\n";
  }
  const Json data = DecodePayloadOrdered(reply + "]");

  // From here on the name hides the helper function piped within this test.
  TableWork piped;
  EXPECT_EQ(RenderTable(data, {false, 80, false}, &piped), header + "\n" + rows);
  // Exactly one cell is made for each member present, and the empty ones between them are not
  // counted.
  EXPECT_EQ(piped.cells, kRows);

  TableWork shown;
  const std::string table = RenderTable(data, {true, 80, false}, &shown).value_or("");
  // A terminal table may visit each value twice, but its work must still grow with the values and
  // not with the grid.
  EXPECT_LE(shown.cells, 2 * kRows);
  std::vector<std::string> lines;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The header, one line for each row, and the last line naming the columns that did not fit.
  ASSERT_EQ(lines.size(), kRows + 2);
  EXPECT_EQ(lines[0].rfind("k0  k1  k2  ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], " 0");
  // The value of the last row belongs to k499, which is not shown. The row still takes its line,
  // left empty, so the number of rows stays visible.
  EXPECT_EQ(lines[kRows], "");
  // Ten names of two characters and eight of three take 44 columns, and their 17 gaps 34 more,
  // which makes 78. A nineteenth column would need 83, so 18 are shown and 482 are named.
  EXPECT_EQ(lines.back().rfind("(482 more columns: k18, k19, ", 0), 0u) << lines.back();
}

TEST(RenderTable, WhatHoldsNoListOfObjectsIsLeftToJSON) {
  // A single element that is not an object, as in [{"a":1},2], rules out the whole list, since it
  // would have no cells to fill. An object without any list gives no table either.
  for (const char* data : {"3", R"("text")", "null", "[1,2]", R"([{"a":1},2])", R"({"a":1,"b":[1]})", "{}"})
    EXPECT_EQ(RenderTable(DecodePayloadOrdered(data), {true, 80, false}), std::nullopt) << data;
}

}  // namespace
}  // namespace vidrune::output
