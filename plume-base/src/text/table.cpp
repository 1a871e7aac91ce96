#include "plume_base/text/table.h"

#include <memory>
#include <string_view>

namespace plume_base::text::node {

namespace {

std::string_view cell_trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\f\r";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos)
    return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// A cell of a pipe table: its markdown on one line, pipes escaped.
std::string cell_markdown(const Paragraph& p) {
  std::string out;
  for (const char c : cell_trimmed(p.to_markdown())) {
    if (c == '\n')
      out += ' ';
    else if (c == '|')
      out += "\\|";
    else
      out += c;
  }
  return out;
}

std::string row_line(const std::vector<std::string>& cells) {
  std::string line = "| ";
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0)
      line += " | ";
    line += cells[i];
  }
  return line + " |";
}

} // namespace

std::string Table::to_markdown() const {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string> cells;
    for (const auto& cell : rows[r].cells)
      cells.push_back(cell_markdown(cell.paragraph));
    if (r > 0)
      out += '\n';
    out += row_line(cells);
    if (r == 0) {
      std::vector<std::string> marks;
      for (size_t c = 0; c < rows[0].cells.size(); ++c) {
        const auto align = c < alignments.size() ? alignments[c] : ColumnumnAlign::Left;
        marks.push_back(align == ColumnumnAlign::Center  ? ":-:"
                        : align == ColumnumnAlign::Right ? "--:"
                                                         : ":--");
      }
      out += '\n' + row_line(marks);
    }
  }
  return out;
}

std::shared_ptr<const TableData> Table::cached_table_data() const {
  if (auto kept = table_data_cache.get())
    return kept;
  auto data = std::make_shared<TableData>();
  data->span = span;
  const auto plain = [](const TableRow& row) {
    std::vector<std::string> cells;
    for (const auto& cell : row.cells)
      cells.emplace_back(cell_trimmed(cell.paragraph.text()));
    return cells;
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r == 0)
      data->headers = plain(rows[0]);
    else
      data->rows.push_back(plain(rows[r]));
  }
  data->markdown = to_markdown();
  table_data_cache.set(data);
  return data;
}

} // namespace plume_base::text::node
