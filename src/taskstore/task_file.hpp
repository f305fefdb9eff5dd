#pragma once
// The task cache's file format: a JSON array of records, read strictly and written in one
// exact form (fixed member order, HTML-safe escaping).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "taskstore/taskstore.hpp"

namespace vidrune::taskstore {

std::string encode(const std::vector<Task>& tasks);  // the file's exact bytes
// The records, or nullopt when the file is damaged. Reading stops after `limit` records: what
// follows them is not looked at.
std::optional<std::vector<Task>> decode(std::string_view text, size_t limit = SIZE_MAX);

}  // namespace vidrune::taskstore
