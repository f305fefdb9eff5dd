#include "taskstore/task_file.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "output/output.hpp"
#include "platform/json_scan.hpp"
#include "taskstore/timestamp.hpp"

namespace vidrune::taskstore {
namespace {

// A strict reader of the cache file into records. Beyond the JSON grammar it applies the
// record's types: any misfit makes the whole file count as damaged, unknown members are
// skipped, null leaves a member as it was, and matching of member names ignores case.
class Reader {
 public:
  explicit Reader(std::string_view s) : sc_(s) {}

  std::optional<std::vector<Task>> document(size_t limit) {
    std::vector<Task> tasks;
    bool full = false;  // a record beyond the limit follows: it and the rest go unread
    sc_.skipSpace();
    const bool ok = sc_.literal("null") || sc_.array([&] {
      full = tasks.size() == limit;
      return !full && task(tasks.emplace_back());
    });
    if (full) return tasks;
    sc_.skipSpace();
    if (!ok || !sc_.atEnd()) return std::nullopt;
    return tasks;
  }

 private:
  enum class Field { TaskID, Type, Command, Status, CreatedAt, Args, Unknown };

  static Field fieldOf(std::string_view key) {
    static const std::pair<const char*, Field> kFields[] = {{"taskid", Field::TaskID},       {"type", Field::Type},
                                                            {"command", Field::Command},     {"status", Field::Status},
                                                            {"createdat", Field::CreatedAt}, {"args", Field::Args}};
    for (const auto& [name, field] : kFields)
      if (jsonscan::NameMatches(key, name)) return field;
    return Field::Unknown;
  }

  bool task(Task& t) {
    return sc_.literal("null") || sc_.object([&](const std::string& key) { return member(t, fieldOf(key)); });
  }

  bool member(Task& t, Field field) {
    if (sc_.literal("null")) {
      if (field == Field::Args) t.Args.clear();
      return true;
    }
    switch (field) {
      case Field::TaskID: return sc_.integer(t.TaskID);
      case Field::Type: return text(t.Type);
      case Field::Command: return text(t.Command);
      case Field::Status: return text(t.Status);
      case Field::CreatedAt: {
        std::string stamp;
        const auto ts = text(stamp) ? Timestamp::Parse(stamp) : std::nullopt;
        if (ts) t.CreatedAt = *ts;
        return ts.has_value();
      }
      case Field::Args: return args(t.Args);
      case Field::Unknown: return sc_.value();
    }
    return false;
  }

  // Entries merge into what an earlier "args" member left; a null value reads as "".
  bool args(std::map<std::string, std::string>& out) {
    return sc_.object([&](const std::string& key) {
      std::string& value = out[key];
      value.clear();
      return sc_.literal("null") || text(value);
    });
  }

  bool text(std::string& out) { return sc_.string(&out) != jsonscan::Str::Bad; }

  jsonscan::Scanner sc_;
};

}  // namespace

std::optional<std::vector<Task>> decode(std::string_view text, size_t limit) { return Reader(text).document(limit); }

std::string encode(const std::vector<Task>& tasks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Task& t : tasks) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["taskId"] = t.TaskID;
    o["type"] = t.Type;
    o["command"] = t.Command;
    o["status"] = t.Status;
    o["createdAt"] = t.CreatedAt.Format();
    if (!t.Args.empty()) {
      nlohmann::ordered_json args = nlohmann::ordered_json::object();
      for (const auto& [k, v] : t.Args) args[k] = v;  // std::map: keys already sorted
      o["args"] = std::move(args);
    }
    list.push_back(std::move(o));
  }
  return output::Encode(list, /*escapeHTML=*/true);
}

}  // namespace vidrune::taskstore
