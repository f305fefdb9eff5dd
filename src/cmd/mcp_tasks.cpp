#include "cmd/mcp_tasks.hpp"

#include <algorithm>
#include <future>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "cmd/root.hpp"
#include "mcp/big_integers.hpp"
#include "output/output.hpp"
#include "task/types.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd::mcptasks {
namespace {

using Json = nlohmann::json;

// A text member of a listed row; "" when it has none or another kind of value (a row is the
// service's, and may hold anything).
std::string rowText(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : "";
}

// One list to ask for: its command line, the member holding its rows, and its rows' type (""
// when the rows say it).
struct List {
  std::vector<std::string> line;
  const char* rows;
  std::string type;
  bool images;
};

std::vector<List> listsOf(const Json& arguments, bool active) {
  const std::string status = mcp::TextArgument(arguments, "status");
  std::vector<List> lists;
  for (const std::string& type : task::Names(task::Among::Listed)) {
    List l{{"list_tasks", "--compact", "--type=" + type}, "tasks", type, false};
    if (!status.empty()) l.line.push_back("--status=" + status);
    if (active) l.line.push_back("--active");
    lists.push_back(std::move(l));
  }
  List images{{"list_images", "--compact"}, "images", "image", true};
  if (!status.empty()) images.line.push_back("--status=" + status);
  lists.push_back(std::move(images));
  for (List& l : lists) {
    for (const char* paging : {"limit", "page"}) {  // texts, sent as given, as for one type
      if (const std::string v = mcp::TextArgument(arguments, paging); !v.empty())
        l.line.push_back(fmt::format("--{}={}", paging, v));
    }
  }
  return lists;
}

// The rows of one list's answer, each with its type (and an image's id as its taskId too).
void addRows(const List& list, const std::string& answer, bool active, Json& rows) {
  const Json page = output::DecodePayload(answer);
  if (!page.is_object() || !page.contains(list.rows) || !page[list.rows].is_array()) return;
  for (Json row : page[list.rows]) {
    if (!row.is_object()) continue;
    row["type"] = list.type;
    if (list.images && row.contains("id") && !row.contains("taskId")) row["taskId"] = row["id"];
    if (active && list.images && task::Final(list.type, rowText(row, "status"))) continue;
    rows.push_back(std::move(row));
  }
}

}  // namespace

Json WithCachedType(const Context& ctx, const mcp::Tool& tool, const Json& arguments) {
  if (tool.name != "query_task" || !arguments.is_object() || !mcp::TextArgument(arguments, "type").empty())
    return arguments;
  const std::optional<int64_t> id = mcp::IntegerArgument(arguments, "task_id");
  if (!id || *id == 0) return arguments;
  for (const taskstore::Task& t : taskstore::load(ctx, taskstore::kMaxRecords)) {
    if (t.TaskID != *id) continue;
    Json known = arguments;
    known["type"] = t.Type;
    return known;
  }
  return arguments;
}

bool ListsEveryType(const mcp::Tool& tool, const Json& arguments) {
  if (tool.name != "list_tasks") return false;
  if (!arguments.is_null() && !arguments.is_object()) return false;
  return mcp::TextArgument(arguments, "type").empty() && !mcp::BooleanArgument(arguments, "local");
}

mcp::CallResult ListEveryType(const mcp::Tool& tool, const Json& arguments, const mcp::LineRunner& run) {
  // Read as the tool reads them for one type: a value of the wrong kind or an unknown name is
  // refused, not taken as absent; so is a mistyped query, before anything is asked.
  mcp::CommandLine(tool, arguments, false);
  std::ostringstream text;  // printed as a command prints its data: the query applied, on one line
  output::Output out(&text, nullptr);
  out.SetCompact(true);
  if (const std::string query = mcp::TextArgument(arguments, "query"); !query.empty()) SetQuery(out, query);

  const bool active = mcp::BooleanArgument(arguments, "active");
  const std::vector<List> lists = listsOf(arguments.is_object() ? arguments : Json::object(), active);
  std::vector<std::future<mcp::CallResult>> answers;
  for (const List& l : lists) answers.push_back(std::async(std::launch::async, run, l.line));
  Json rows = Json::array();
  std::optional<mcp::CallResult> failed;
  for (size_t i = 0; i < lists.size(); ++i) {
    mcp::CallResult r = answers[i].get();
    if (r.isError && !failed) failed = std::move(r);
    if (!r.isError) addRows(lists[i], r.text, active, rows);
  }
  if (failed) return *failed;
  // Newest first: the lists' creation times are ISO 8601 texts of one form, ordered as texts.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json& a, const Json& b) { return rowText(a, "createdAt") > rowText(b, "createdAt"); });
  out.PrintData(output::EncodeCompact(Json{{"tasks", rows}, {"count", rows.size()}}), {});
  mcp::CallResult result;
  result.text = mcp::BigIntegersAsStrings(text.str());
  while (!result.text.empty() && result.text.back() == '\n') result.text.pop_back();
  result.structuredIsText = !result.text.empty() && result.text.front() == '{';
  return result;
}

}  // namespace vidrune::cmd::mcptasks
