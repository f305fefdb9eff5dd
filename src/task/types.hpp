#pragma once
// The kinds of asynchronous task the service runs, in one table: how each one's state is asked
// for, where its answers keep its id, which statuses end it and how its result shows. The
// commands, the follow loop, the task cache and the MCP tools read it; the help texts and the
// errors that list the types are made from it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vidrune::task {

// What a finished task shows of what it made.
enum class Result {
  Link,    // one link (the `link` member, after `label`), or else the answer's errorMessage
  Block,   // its `result` member as an indented JSON block
  Videos,  // a project link and a line per video
};

// The statuses after which a task of the service never changes.
inline constexpr std::string_view kFinalStatuses[] = {"completed", "failed", "cancelled"};

struct Type {
  std::string_view name;     // as --type, the service and the cache spell it
  std::string_view command;  // the command that submits it, as the cache records it
  std::string_view summary;  // its line in query_task's help
  // Its line in list_tasks' help; empty: list_tasks does not list it (image tasks have list_images).
  std::string_view listSummary;
  std::string_view path;      // the endpoint that tells its state
  std::string_view idParam;   // the query key that carries its id there
  bool sendsType;             // the endpoint is also told `type` (one endpoint serves several types)
  std::string_view idMember;  // the member of its answers that holds its id
  std::span<const std::string_view> finals;
  Result result;
  std::string_view link, label;  // for Result::Link

  bool Listed() const { return !listSummary.empty(); }
  bool Final(std::string_view status) const;
};

inline constexpr Type kTypes[] = {
    {"replicate", "replicate", "Replicate video task", "Replicate tasks (reference video + product image)",
     "/api/quarvine/task", "taskId", true, "taskId", kFinalStatuses, Result::Videos, "", ""},
    {"product", "product_video", "Product video task", "Product video tasks (images only)", "/api/quarvine/task",
     "taskId", true, "taskId", kFinalStatuses, Result::Videos, "", ""},
    {"breakdown", "breakdown", "Video breakdown / analysis task", "Video breakdown / analysis tasks",
     "/api/quarvine/task", "taskId", true, "taskId", kFinalStatuses, Result::Block, "", ""},
    {"download", "download", "TikTok/Douyin video download task", "TikTok/Douyin video download tasks",
     "/api/quarvine/task", "taskId", true, "taskId", kFinalStatuses, Result::Link, "download", "Download URL"},
    {"image", "image", "Image generation task", "", "/api/quarvine/image", "id", false, "id", kFinalStatuses,
     Result::Link, "imageUrl", "Image URL"},
};

// Which types a use accepts: every one (query_task, the cache), or those list_tasks lists.
enum class Among { All, Listed };

// The type of that name (exact, case matters) among those accepted, or nullptr.
const Type* Find(std::string_view name, Among among = Among::All);
// The type submitted by that command, or nullptr.
const Type* ByCommand(std::string_view command);

// Whether a status ends a task of the named type; a type not in the table (a cache edited by
// hand) ends on the statuses every type shares.
bool Final(std::string_view type, std::string_view status);

// The command that asks for a task again: "vidrune query_task --task-id N --type T". The type
// goes in as given: one read from the cache is quoted by the caller before it is shown.
std::string ResumeCommand(int64_t taskId, std::string_view type);

// The names accepted, in table order (a flag's choices).
std::vector<std::string> Names(Among among);
// The same as one text: "replicate | product | breakdown | download | image".
std::string Alternatives(Among among);
// Their lines in a help text, one "  <name>  - <summary>\n" each, the dashes aligned.
std::string HelpLines(Among among);

}  // namespace vidrune::task
