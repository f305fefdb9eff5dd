// The note on a reply that holds part of its list, for the research tools as the real tree makes
// them: each paging style, and the replies that hold their whole list.
#include "mcp/partial_list.hpp"

#include <gtest/gtest.h>

#include "support/command_tree.hpp"
#include "support/tool_lookup.hpp"

namespace vidrune::mcp {
namespace {

using Json = nlohmann::json;

std::string rows(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += i == 0 ? R"({"date":"2026-01-01"})" : R"(,{"date":"2026-01-01"})";
  return out + "]";
}

TEST(McpPartialList, TheNoteSaysHowManyRowsAndWhereTheRestIs) {
  const testing::CommandTree tree;
  const std::vector<Tool> tools = MakeTools(*tree.root, {"research"});
  auto tool = [&](const std::string& name) -> const Tool& { return testing::FindTool(tools, name); };
  struct Case {
    std::string tool;
    Json arguments;
    std::string reply;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"product_trend", Json::object(),
       R"({"product_id":1,"list":)" + rows(10) + R"(,"page":1,"page_size":10,"total":30,"has_more":true})",
       "10 of 30 rows; for the rest ask page 2, or page_size / max_pages"},
      // Two pages from page 2: the rest starts at page 4.
      {"product_trend",
       {{"page", 2}, {"max_pages", 2}},
       R"({"list":)" + rows(20) + R"(,"page":2,"page_size":10,"total":90,"has_more":true})",
       "20 of 90 rows; for the rest ask page 4, or page_size / max_pages"},
      // No page in the reply: the arguments', and the schema's page size.
      {"product_trend",
       {{"page", 3}},
       R"({"list":)" + rows(10) + R"(,"has_more":true})",
       "10 rows, and more; for the rest ask page 4, or page_size / max_pages"},
      // A total above the rows, without has_more.
      {"product_trend", Json::object(), R"({"list":)" + rows(2) + R"(,"total":5})",
       "2 of 5 rows; for the rest ask page 2, or page_size / max_pages"},
      {"find_creators", Json::object(),
       R"( { "list" : )" + rows(1) + R"( , "has_more" : true , "next_cursor" : "20" } )",
       R"(1 row, and more; for the rest ask offset "20", or max_pages)"},
      // A realtime page asked by number names the scroll token it gives.
      {"seller_products",
       {{"mode", "realtime"}},
       R"({"list":)" + rows(10) + R"(,"page":1,"page_size":10,"total":40,"has_more":true,"next_scroll_param":"s10"})",
       R"(10 of 40 rows; for the rest ask scroll_param "s10", or max_pages)"},
      // No paging argument: only how much there is.
      {"find_all", Json::object(), R"({"list":)" + rows(3) + R"(,"total":8,"type":1})", "3 of 8 rows"},
      // `list` is the list, whatever array comes first.
      {"product_trend", Json::object(), R"({"dates":)" + rows(5) + R"(,"list":)" + rows(3) + R"(,"total":4})",
       "3 of 4 rows; for the rest ask page 2, or page_size / max_pages"},

      // The whole list, or no part of one.
      {"product_trend", Json::object(), R"({"list":)" + rows(10) + R"(,"total":10,"has_more":false})", ""},
      {"product_trend",
       {{"page", 3}},
       R"({"list":)" + rows(10) + R"(,"page":3,"page_size":10,"total":30,"has_more":false})",
       ""},
      {"product_trend", {{"page", 3}}, R"({"list":)" + rows(10) + R"(,"page":3,"page_size":10,"total":30})", ""},
      {"product_trend", Json::object(), R"({"list":)" + rows(4) + "}", ""},
      {"product_trend", Json::object(), R"({"list":[],"total":30,"has_more":true})", ""},
      {"product_trend", Json::object(), R"({"has_more":true,"total":30})", ""},
      {"product_trend", Json::object(), rows(10), ""},
      {"product_trend", Json::object(), R"({"list":[{},)", ""},
      {"product_trend", Json::object(), "30", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PartialListNote(tool(c.tool), c.arguments, c.reply), c.note) << c.tool << " " << c.reply;
}

}  // namespace
}  // namespace vidrune::mcp
