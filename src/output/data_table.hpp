#pragma once
// A reply's data as a table for a person (--table): a list of objects, or an object holding one
// (its other scalar members print above the table as "key: value" lines). On a terminal the
// columns are aligned and as many as fit its width are shown; elsewhere the rows are
// tab-separated values under a header row, every column, for cut and sort.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vidrune::output {

struct TableLayout {
  bool terminal = false;  // aligned columns; otherwise tab-separated values
  size_t width = 80;      // the terminal's columns
  // The rows' members in their own order (a --query multi-select hash names them), every one a
  // column. Otherwise the scalar members only: `rank`; for rows of a known kind (creators,
  // products, tasks, models: row_kinds.hpp) the columns people compare, under short headers on a
  // terminal and the members' own names in tab-separated values; then the rows' own id (`id`,
  // else the first member named …_id or …Id that is no category's), names (name, title,
  // nickname, handle, …_name), the rest in document order, then links (…_url) and categories.
  bool namedColumns = false;
};

// The table's text, or nullopt when the data holds no list of objects (it prints as JSON then).
// Cells: 10-digit integers in members named for a time (…time…, …date…, …_at, …At, …_ts, ts)
// as local "YYYY-MM-DD HH:MM", null as nothing, nested values as one-line JSON. On a terminal,
// numbers other than ids get thousands separators, and in a column of numbers each has as many
// digits after the point as the column's most (at most two, rounded) so the points
// line up; a member named …_rate whose every value is from 0 to 1 reads as a percentage
// ("14.8%"); text longer than a column's widest is cut with "…". In tab-separated values
// numbers stay as they came (for sort -n) and "\", tab, newline and carriage return are written
// \\, \t, \n and \r. Every cell is terminal-safe.
// With `work`, the cell texts made are counted there: one per value the rows hold, and on a
// terminal once more for each cell shown, never one for every row and column.
struct TableWork {
  size_t cells = 0;
};
std::optional<std::string> RenderTable(const nlohmann::ordered_json& data, const TableLayout& layout,
                                       TableWork* work = nullptr);

}  // namespace vidrune::output
