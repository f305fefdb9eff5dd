#pragma once
// What a task's answer shows a person (pretty mode). `query_task` shows a task as it stands,
// `--poll` and an ended `--wait` show it finished; both show what it delivered in the same way,
// by its type's Result, but for the line of each video.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "output/output.hpp"
#include "task/types.hpp"

namespace vidrune::task {

// The line of the element at `index` of an answer's `videos`, or nullopt for none.
using VideoLine = std::function<std::optional<std::string>(std::size_t index, const nlohmann::json& video)>;

// What the answer says the task delivered: its link ("<label>: <link>") or else its error
// ("Error: <errorMessage>"); its result as an indented "Result:" block; or "Project URL: ..."
// and, for a non-empty `videos`, "Videos:" and the line of each element.
void PrintDelivered(output::Output& out, const nlohmann::json& answer, const Type& type, const VideoLine& videoLine);

// The finished view: "\nTask N finished with status: S" (N the number in the type's id member,
// 0 when there is none), then what it delivered, each video as "  [i] <videoUrl>" when it has
// a videoUrl string. A type not in the table (nullptr) shows the first line alone.
void PrintFinished(output::Output& out, const nlohmann::json& answer, const Type* type);

}  // namespace vidrune::task
