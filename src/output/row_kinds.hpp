#pragma once
// The kinds of rows people compare side by side (creators, products, tasks, models), known by
// members their rows hold, and the columns each kind's table leads with.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vidrune::output {

// A leading column: the first of `members` the rows hold, headed `label` on a terminal. With
// `derive`, a text made from the whole row instead, shown when the rows hold any of `members`.
struct KindColumn {
  std::string_view label;
  std::string_view members[2];
  std::string (*derive)(const nlohmann::ordered_json& row) = nullptr;
};

struct RowKind {
  std::string_view marks[2];  // members the kind's rows all hold
  std::span<const KindColumn> columns;
};

// The kind of rows holding these members (`holds` answers for a name), or nullptr.
const RowKind* KindOfRows(const std::function<bool(std::string_view)>& holds);

}  // namespace vidrune::output
