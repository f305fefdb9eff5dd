#pragma once
// The task cache's file format: a JSON array of records, read strictly and written in one
// exact form (fixed member order, HTML-safe escaping).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "taskstore/taskstore.hpp"

namespace vidrune::taskstore {

std::string encode(const std::vector<Task>& tasks);              // the file's exact bytes
std::optional<std::vector<Task>> decode(std::string_view text);  // nullopt when damaged

}  // namespace vidrune::taskstore
