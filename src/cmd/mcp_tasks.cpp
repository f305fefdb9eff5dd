#include "cmd/mcp_tasks.hpp"

#include <algorithm>
#include <future>
#include <optional>

#include <fmt/format.h>

#include "output/output.hpp"
#include "task/types.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd::mcptasks {
namespace {

using Json = nlohmann::json;

// An integer argument given as a number or as its digits.
std::optional<int64_t> integerArgument(const Json& arguments, const char* name) {
  const auto it = arguments.find(name);
  if (it == arguments.end()) return std::nullopt;
  return mcp::IntegerArgument(*it);
}

// A text argument, given as a text or as a number's digits (as the tools read one).
std::string textArgument(const Json& arguments, const char* name) {
  const auto it = arguments.find(name);
  if (it == arguments.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->is_number() ? it->dump() : "";
}

bool flagArgument(const Json& arguments, const char* name) {
  const auto it = arguments.find(name);
  return it != arguments.end() && (*it == true || *it == "true");
}

// One list to ask for: its command line, the member holding its rows, and its rows' type (""
// when the rows say it).
struct List {
  std::vector<std::string> line;
  const char* rows;
  std::string type;
  bool images;
};

std::vector<List> listsOf(const Json& arguments) {
  const std::string status = textArgument(arguments, "status");
  const bool active = flagArgument(arguments, "active");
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
      if (const std::string v = textArgument(arguments, paging); !v.empty())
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
    const std::string status = row.value("status", "");
    if (active && list.images && task::Final(list.type, status)) continue;
    rows.push_back(std::move(row));
  }
}

}  // namespace

Json WithCachedType(const Context& ctx, const mcp::Tool& tool, const Json& arguments) {
  if (tool.name != "query_task" || !arguments.is_object() || !textArgument(arguments, "type").empty()) return arguments;
  const std::optional<int64_t> id = integerArgument(arguments, "task_id");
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
  return textArgument(arguments, "type").empty() && !flagArgument(arguments, "local");
}

mcp::CallResult ListEveryType(const Json& arguments, const Runner& run) {
  const std::vector<List> lists = listsOf(arguments.is_object() ? arguments : Json::object());
  std::vector<std::future<mcp::CallResult>> answers;
  for (const List& l : lists) answers.push_back(std::async(std::launch::async, run, l.line));
  Json rows = Json::array();
  std::optional<mcp::CallResult> failed;
  const bool active = flagArgument(arguments, "active");
  for (size_t i = 0; i < lists.size(); ++i) {
    mcp::CallResult r = answers[i].get();
    if (r.isError && !failed) failed = std::move(r);
    if (!r.isError) addRows(lists[i], r.text, active, rows);
  }
  if (failed) return *failed;
  // Newest first: the lists' creation times are ISO 8601 texts of one form, ordered as texts.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json& a, const Json& b) { return a.value("createdAt", "") > b.value("createdAt", ""); });
  mcp::CallResult out;
  out.text = output::EncodeCompact(Json{{"tasks", rows}, {"count", rows.size()}});
  out.structuredIsText = true;
  return out;
}

}  // namespace vidrune::cmd::mcptasks
