#include <algorithm>

#include "output/output.hpp"
#include "output/terminal.hpp"
#include "platform/utf8.hpp"

namespace vidrune::output {

Table::Table(std::vector<std::string> headers) : headers_(std::move(headers)) {
  widths_.reserve(headers_.size());
  for (const auto& h : headers_) widths_.push_back(h.size());
}

void Table::AddRow(std::vector<std::string> cells) {
  for (auto& cell : cells) cell = TerminalSafe(cell);
  for (size_t i = 0; i < cells.size() && i < widths_.size(); ++i) widths_[i] = std::max(widths_[i], cells[i].size());
  rows_.push_back(std::move(cells));
}

// Widths are byte lengths but padding counts characters, so a column holding multi-byte text
// comes out wider than its longest text; every line still has the same number of characters.
std::string Table::Render() const {
  std::string sep = "+";
  for (size_t w : widths_) {
    sep.append(w + 2, '-');
    sep += '+';
  }
  sep += '\n';

  auto line = [&](const std::vector<std::string>& cells) {
    std::string out = "|";
    for (size_t i = 0; i < widths_.size(); ++i) {
      std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : std::string_view();
      size_t chars = utf8::Count(cell);
      out += ' ';
      out += cell;
      if (chars < widths_[i]) out.append(widths_[i] - chars, ' ');
      out += " |";
    }
    out += '\n';
    return out;
  };

  std::string out = sep + line(headers_) + sep;
  for (const auto& row : rows_) out += line(row);
  out += sep;
  return out;
}

}  // namespace vidrune::output
