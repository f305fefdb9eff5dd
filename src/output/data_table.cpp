#include "output/data_table.hpp"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/number_cells.hpp"
#include "output/output.hpp"
#include "output/row_kinds.hpp"
#include "output/terminal.hpp"
#include "platform/text.hpp"

namespace vidrune::output {
namespace {

using Json = nlohmann::ordered_json;

// A column is at most this wide on a terminal, so one long title leaves room for the others.
constexpr size_t kWidestColumn = 40;
constexpr size_t kNarrowestCut = 12;
constexpr std::string_view kGap = "  ";

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool isID(std::string_view n) { return n == "id" || endsWith(n, "_id") || endsWith(n, "Id"); }

bool isName(std::string_view n) {
  return n == "name" || n == "title" || n == "nickname" || n == "handle" || endsWith(n, "_name") || endsWith(n, "Name");
}

bool isTime(std::string_view n) {
  const std::string lower = text::AsciiLower(n);
  return lower.find("time") != std::string::npos || lower.find("date") != std::string::npos || endsWith(n, "_at") ||
         endsWith(n, "At") || endsWith(lower, "_ts") || lower == "ts";
}

// Links and category members say little about a row at a glance.
bool isAside(std::string_view n) { return endsWith(n, "_url") || n.find("category") != std::string_view::npos; }

// The rows' own id: `id`, else the first other id that is no category's.
std::string keyOf(const std::vector<std::string_view>& cols) {
  if (std::find(cols.begin(), cols.end(), "id") != cols.end()) return "id";
  for (const auto& c : cols)
    if (isID(c) && !isAside(c)) return std::string(c);
  return {};
}

// Without a multi-select hash: the rank, the rows' own id, names, the rest in document order,
// then links and categories.
int order(std::string_view n, const std::string& key) {
  if (n == "rank") return 0;
  if (n == key) return 1;
  if (isAside(n)) return 4;
  return isName(n) ? 2 : 3;
}

bool isScalar(const Json& v) { return !v.is_object() && !v.is_array(); }

bool isRows(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_object(); });
}

// The data itself, or its first member that is a non-empty list of objects (else its first
// empty list).
const Json* findRows(const Json& data) {
  if (data.is_array()) return isRows(data) ? &data : nullptr;
  if (!data.is_object()) return nullptr;
  const Json* empty = nullptr;
  for (const auto& m : data.items()) {
    if (!isRows(m.value())) continue;
    if (!m.value().empty()) return &m.value();
    if (!empty) empty = &m.value();
  }
  return empty;
}

std::string localTime(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::to_string(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// Ten digits are 2001-09-09 to 2286: seconds since 1970 in that range are a moment.
bool isMoment(std::string_view name, const Json& v) {
  return v.is_number_integer() && isTime(name) && v >= 1'000'000'000 && v < 10'000'000'000;
}

// A number's own text: an integer's digits, a double's shortest form, a raw literal as it came.
std::optional<std::string> numberText(const Json& v) {
  if (auto raw = RawNumberText(v)) return std::string(*raw);
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return FormatNumber(v.get<double>());
  return std::nullopt;
}

std::string cellText(std::string_view name, const Json& v, bool group) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get_ref<const std::string&>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (auto raw = RawNumberText(v)) return std::string(*raw);
  if (v.is_number_integer() && isID(name)) return v.dump();
  if (isMoment(name, v)) return localTime(v.get<std::time_t>());
  if (auto number = numberText(v)) return group ? Grouped(std::move(*number)) : *number;
  return EncodeCompact(v);
}

// Tabs and newlines would break the layout of a row: on a terminal they show as spaces.
std::string terminalCell(std::string_view s) {
  std::string out = TerminalSafe(s);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
  return out;
}

std::string tsvCell(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return TerminalSafe(out);
}

// A column: a member of the rows, or a text a row kind makes from the whole row.
struct Column {
  std::string_view member;  // a view of the rows' own key; for a made column, its label
  std::string_view header;  // on a terminal
  std::string (*derive)(const Json& row) = nullptr;
};

// The table's columns in the order shown and, for each member, its column's place. Rows are
// read through the index, so a reply whose rows hold different members costs what it holds,
// not rows x columns.
struct Columns {
  std::vector<Column> list;
  std::unordered_map<std::string_view, size_t> place;
  std::vector<size_t> made;  // the places of the columns made from the whole row
};

const Json::object_t& membersOf(const Json& row) { return row.get_ref<const Json::object_t&>(); }

// The rows' members in first-seen order, each with whether a row holds a scalar there.
struct Members {
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, bool> scalar;
  bool holds(std::string_view n) const { return scalar.count(n) > 0; }
  bool holdsScalar(std::string_view n) const {
    const auto it = scalar.find(n);
    return it != scalar.end() && it->second;
  }
};

Members membersOfRows(const Json& rows) {
  Members m;
  for (const Json& row : rows) {
    for (const auto& [name, value] : membersOf(row)) {
      const auto [it, fresh] = m.scalar.try_emplace(name, false);
      if (fresh) m.names.emplace_back(name);
      it->second = it->second || isScalar(value);
    }
  }
  return m;
}

// A ranking's rank, then the columns people compare for the rows' kind, when it is known.
std::vector<Column> leadingColumns(const Members& m) {
  std::vector<Column> lead;
  if (m.holdsScalar("rank")) lead.push_back({"rank", "rank"});
  const RowKind* kind = KindOfRows([&m](std::string_view n) { return m.holds(n); });
  if (!kind) return lead;
  for (const KindColumn& k : kind->columns) {
    for (std::string_view n : k.members) {
      if (n.empty() || !(k.derive ? m.holds(n) : m.holdsScalar(n))) continue;
      lead.push_back({k.derive ? k.label : n, k.label, k.derive});
      break;
    }
  }
  return lead;
}

Columns columnsOf(const Json& rows, bool named) {
  const Members m = membersOfRows(rows);
  Columns cols;
  std::vector<std::string_view> rest;
  if (named) {
    for (std::string_view n : m.names) cols.list.push_back({n, n});
  } else {
    cols.list = leadingColumns(m);
    for (std::string_view n : m.names) {
      const bool led =
          std::any_of(cols.list.begin(), cols.list.end(), [n](const Column& c) { return !c.derive && c.member == n; });
      if (m.holdsScalar(n) && !led) rest.push_back(n);
    }
  }
  const std::string key = keyOf(rest);
  std::stable_sort(rest.begin(), rest.end(),
                   [&key](std::string_view a, std::string_view b) { return order(a, key) < order(b, key); });
  for (std::string_view n : rest) cols.list.push_back({n, n});
  for (size_t c = 0; c < cols.list.size(); ++c) {
    if (cols.list[c].derive) cols.made.push_back(c);
    else cols.place.emplace(cols.list[c].member, c);
  }
  return cols;
}

// A row's values that have a column, by place; a made column's value is the row itself.
using Placed = std::vector<std::pair<size_t, const Json*>>;

Placed placed(const Json& row, const Columns& cols) {
  Placed out;
  for (const auto& [name, value] : membersOf(row)) {
    if (auto it = cols.place.find(name); it != cols.place.end()) out.emplace_back(it->second, &value);
  }
  for (size_t c : cols.made) out.emplace_back(c, &row);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// How a column's cells read on a terminal, known before any of its cells is made.
struct Style {
  bool numeric = false;  // right-aligned with the decimals lined up: every value a number, not an id
  bool percent = false;  // a rate whose every value is a fraction of one
  bool cut = true;       // may be cut with "…": a cut id or number would read as another one
};

bool isRate(std::string_view n) { return endsWith(n, "_rate"); }

bool isFraction(const Json& v) { return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 1; }

// A cell on a terminal; `decimals` for a plain decimal number, to be lined up with its column's.
struct Cell {
  std::string text;
  std::optional<size_t> decimals;
};

Cell shownCell(std::string_view name, const Json& v, Style style) {
  if (!style.numeric || v.is_null() || isMoment(name, v)) return {terminalCell(cellText(name, v, true)), {}};
  std::string text = numberText(v).value_or("");
  if (style.percent) return {Percent(text), {}};
  if (!DecimalsOf(text)) return {text, {}};
  text = Rounded(std::move(text), kMostDecimals);
  const std::optional<size_t> decimals = DecimalsOf(text);
  return {Grouped(std::move(text)), decimals};
}

// Makes the cells' texts, counted for TableWork.
struct CellMaker {
  TableWork* work;
  std::string operator()(const Column& col, const Json& v) const {
    if (work) ++work->cells;
    return col.derive ? col.derive(v) : cellText(col.member, v, false);
  }
  Cell operator()(const Column& col, const Json& v, Style style) const {
    if (work) ++work->cells;
    return col.derive ? Cell{terminalCell(col.derive(v)), {}} : shownCell(col.member, v, style);
  }
};

std::string tsv(const Json& rows, const Columns& cols, const CellMaker& cell) {
  std::string out;
  for (size_t c = 0; c < cols.list.size(); ++c) {
    if (c > 0) out += '\t';
    out += tsvCell(cols.list[c].member);
  }
  out += '\n';
  const size_t last = cols.list.size() - 1;
  for (const Json& row : rows) {
    size_t at = 0;  // the column the line has reached
    for (const auto& [c, v] : placed(row, cols)) {
      out.append(c - at, '\t');
      at = c;
      out += tsvCell(cell(cols.list[c], *v));
    }
    out.append(last - at, '\t');
    out += '\n';
  }
  return out;
}

std::vector<Style> stylesOf(const Json& rows, const Columns& cols) {
  std::vector<Style> styles;
  for (const Column& col : cols.list) {
    const bool id = !col.derive && isID(col.member);
    styles.push_back({!col.derive && !id, isRate(col.member), !id});
  }
  for (const Json& row : rows) {
    for (const auto& [c, v] : placed(row, cols)) {
      if (!v->is_null() && !v->is_number() && !RawNumberText(*v)) styles[c].numeric = false;
      if (!v->is_null() && !isFraction(*v)) styles[c].percent = false;
    }
  }
  for (Style& s : styles) {
    s.percent = s.percent && s.numeric;
    s.cut = s.cut && !s.numeric;
  }
  return styles;
}

// What the aligned layout needs of every column, from one pass over the rows' values.
struct Measures {
  std::vector<std::string> headers;  // terminal-safe
  std::vector<Style> styles;
  std::vector<size_t> decimals;  // the most digits after the point of the column's numbers
  std::vector<size_t> widest;    // display width of the header and of the widest cell, decimals lined up
};

// A number's width with `decimals` digits after the point.
size_t numberWidth(size_t whole, size_t decimals) { return whole + (decimals > 0 ? decimals + 1 : 0); }

Measures measure(const Json& rows, const Columns& cols, const CellMaker& cell) {
  Measures m;
  m.styles = stylesOf(rows, cols);
  m.decimals.assign(cols.list.size(), 0);
  std::vector<size_t> whole(cols.list.size(), 0);  // the widest number's digits before the point
  for (const Column& col : cols.list) {
    m.headers.push_back(terminalCell(col.header));
    m.widest.push_back(DisplayWidth(m.headers.back()));
  }
  for (const Json& row : rows) {
    for (const auto& [c, v] : placed(row, cols)) {
      const Cell shown = cell(cols.list[c], *v, m.styles[c]);
      const size_t width = DisplayWidth(shown.text);
      if (!shown.decimals) {
        m.widest[c] = std::max(m.widest[c], width);
        continue;
      }
      m.decimals[c] = std::max(m.decimals[c], *shown.decimals);
      whole[c] = std::max(whole[c], width - numberWidth(0, *shown.decimals));
    }
  }
  for (size_t c = 0; c < whole.size(); ++c) m.widest[c] = std::max(m.widest[c], numberWidth(whole[c], m.decimals[c]));
  return m;
}

// Numeric columns are right-aligned.
std::string alignedLine(const std::vector<std::string>& cells, const std::vector<size_t>& widths,
                        const std::vector<Style>& styles) {
  std::string out;
  for (size_t c = 0; c < widths.size(); ++c) {
    const std::string text = CutToWidth(cells[c], widths[c]);
    const size_t pad = widths[c] - DisplayWidth(text);
    if (c > 0) out += kGap;
    if (styles[c].numeric) out.append(pad, ' ');
    out += text;
    if (!styles[c].numeric) out.append(pad, ' ');
  }
  out.erase(out.find_last_not_of(' ') + 1);
  return out + '\n';
}

// The columns that fit the width, in order, each as wide as its widest cell up to kWidestColumn;
// the first one always shows, and a text column that does not fit whole takes what is left of
// the line when that is at least kNarrowestCut (an id or a number waits for the last line).
std::vector<size_t> fittingWidths(const Measures& m, size_t width) {
  const size_t widest = std::clamp<size_t>(width, 1, kWidestColumn);
  std::vector<size_t> widths;
  size_t used = 0;
  for (size_t c = 0; c < m.headers.size(); ++c) {
    const size_t w = std::min(m.widest[c], widest);
    const size_t need = widths.empty() ? w : used + kGap.size() + w;
    if (!widths.empty() && need > width) {
      const size_t left = width - std::min(width, used + kGap.size());
      if (m.styles[c].cut && left >= kNarrowestCut && left >= DisplayWidth(m.headers[c])) widths.push_back(left);
      break;
    }
    used = need;
    widths.push_back(w);
  }
  return widths;
}

std::string aligned(const Json& rows, const Columns& cols, const CellMaker& cell, size_t width) {
  const Measures m = measure(rows, cols, cell);
  const std::vector<size_t> widths = fittingWidths(m, width);
  std::string out = alignedLine(m.headers, widths, m.styles);
  // Only the cells of the columns shown are made again.
  for (const Json& row : rows) {
    std::vector<std::string> cells(widths.size());
    for (const auto& [c, v] : placed(row, cols)) {
      if (c >= cells.size()) continue;
      Cell shown = cell(cols.list[c], *v, m.styles[c]);
      cells[c] = shown.decimals ? Padded(std::move(shown.text), *shown.decimals, m.decimals[c]) : std::move(shown.text);
    }
    out += alignedLine(cells, widths, m.styles);
  }
  if (widths.size() < m.headers.size()) {
    const std::vector<std::string> rest(m.headers.begin() + static_cast<std::ptrdiff_t>(widths.size()),
                                        m.headers.end());
    // One row too: cut to the width like any cell.
    const std::string more = "(" + std::to_string(rest.size()) +
                             (rest.size() == 1 ? " more column: " : " more columns: ") + text::Join(rest, ", ") + ")";
    out += CutToWidth(more, width) + '\n';
  }
  return out;
}

std::string headingValue(std::string_view name, const Json& v) {
  if (isRate(name) && isFraction(v)) return Percent(numberText(v).value_or(""));
  return cellText(name, v, true);
}

// The data's other scalar members as "key: value" lines and a blank line, when there are any.
std::string heading(const Json& data, const Json* rows) {
  std::string out;
  if (!data.is_object()) return out;
  for (const auto& m : data.items()) {
    if (&m.value() != rows && isScalar(m.value()))
      out += terminalCell(m.key() + ": " + headingValue(m.key(), m.value())) + '\n';
  }
  if (!out.empty()) out += '\n';
  return out;
}

}  // namespace

std::optional<std::string> RenderTable(const Json& data, const TableLayout& layout, TableWork* work) {
  const Json* rows = findRows(data);
  if (!rows) return std::nullopt;
  const Columns cols = columnsOf(*rows, layout.namedColumns);
  const CellMaker cell{work};
  if (!layout.terminal) return cols.list.empty() ? std::string() : tsv(*rows, cols, cell);
  std::string out = heading(data, rows);
  if (rows->empty() || cols.list.empty()) return out + "(no rows)\n";
  return out + aligned(*rows, cols, cell, layout.width);
}

}  // namespace vidrune::output
