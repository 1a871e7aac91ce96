#include "plume_base/text/table.h"

#include "plume_base/scrollable_mask.h"
#include "plume_base/text/block.h"
#include "plume_base/text/inline_flow.h"
#include "plume_base/theme.h"
#include "uifw/check.h"
#include "uifw/elements/div.h"
#include "uifw/scroll_handle.h"
#include "uifw/window.h"

#include <algorithm>
#include <atomic>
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

namespace plume_base::text::table {

namespace {

using inline_::HighlightRange;
using uifw::Pixels;
using uifw::px;
using uifw::rems;

std::atomic<uint64_t> g_measurements{0};

constexpr float kMinColumn = 48;   // px
constexpr float kCellPadding = 16; // px, both sides
constexpr float kCodeRangeExtra = 4;
constexpr float kPlainMinColumn = 4; // rem

uifw::HighlightStyle inline_code_look(const style::TextViewStyle& style) {
  uifw::HighlightStyle code = style.inline_code;
  if (!code.background_color)
    code.background_color = style.muted_background;
  return code;
}

node::ColumnumnAlign align_of(const node::Table& table, size_t column) {
  return column < table.alignments.size() ? table.alignments[column] : node::ColumnumnAlign::Left;
}

bool has_custom(const node::Paragraph& p) {
  return std::any_of(p.inline_nodes.begin(), p.inline_nodes.end(),
                     [](const node::InlineNode& n) { return static_cast<bool>(n.custom); });
}

// The cell box's look shared by both tables: alignment, padding, the right border between
// cells and the style's cell refinement.
uifw::Div styled_cell(uifw::Div cell, node::ColumnumnAlign align, bool last,
                      const style::TextViewStyle& style) {
  // A column, so that the paragraph takes the cell's width and aligns its lines in it.
  cell.flex_col();
  if (align == node::ColumnumnAlign::Center)
    cell.text_center();
  else if (align == node::ColumnumnAlign::Right)
    cell.text_right();
  cell.px(rems(0.5f)).py(rems(0.25f));
  if (!last)
    cell.border_r_1().border_color(style.border);
  return std::move(cell).refine_style(style.table_cell);
}

uifw::Div styled_row(size_t r, size_t rows, const style::TextViewStyle& style) {
  uifw::Div row = uifw::div().w_full().flex().flex_row().border_color(style.border);
  if (r + 1 < rows)
    row.border_b_1();
  if (r == 0)
    row.bg(style.muted_background).text_color(style.foreground).refine_style(style.table_head);
  return row;
}

uifw::Hsla table_background(const style::TextViewStyle& style, const uifw::App& cx) {
  if (style.table_background)
    return *style.table_background;
  return theme::Theme::global(cx).tokens.colors.background;
}

// Cells are numbered row by row from 1; without a span they have no key.
std::optional<stream_fade::TextLeafKey> cell_key(const node::Table& table, size_t number) {
  if (!table.span)
    return std::nullopt;
  return stream_fade::TextLeafKey{table.span->start, number};
}

uifw::AnyElement cell_content(const node::Table& table, const node::Paragraph& p, size_t number,
                              const node::NodeContext& context, const TableFrame& frame,
                              const uifw::App& cx) {
  const auto key = cell_key(table, number);
  paragraph::LeafFrame leaf = frame.leaf ? frame.leaf(key) : paragraph::LeafFrame{};
  leaf.key = key;
  return paragraph::render(p, context, leaf, frame.link_handler, cx);
}

// The table's box and the actions element below it, one rem of space under both.
uifw::AnyElement outer_box(uifw::AnyElement table_box, const node::Table& table, size_t key,
                           const node::NodeContext& context, uifw::Window& window, uifw::App& cx) {
  uifw::Div outer = uifw::div().flex_col().w_full().pb(rems(1.0f)).child(std::move(table_box));
  if (context.table_actions && *context.table_actions)
    outer.child(uifw::div()
                    .id(uifw::ElementId("table-actions", key))
                    .mt(rems(0.25f))
                    .child((*context.table_actions)(table.cached_table_data(), window, cx)));
  return uifw::AnyElement(std::move(outer));
}

// The table's look around `inner` in a box that scrolls sideways under the wheel and the
// trackpad when `inner` is wider than the view; its offset is kept under the table's key.
uifw::AnyElement sideways(uifw::Div inner, size_t key, const style::TextViewStyle& style,
                          uifw::Window& window, uifw::App& cx) {
  const uifw::ScrollHandle handle =
      block::kept_scroll_handle(uifw::ElementId("table-scroll", key), window, cx);
  uifw::Div container = uifw::div()
                            .id(uifw::ElementId("table", key))
                            .w_full()
                            .bg(table_background(style, cx))
                            .border_1()
                            .border_color(style.border)
                            .refine_style(style.table)
                            .overflow_x_scroll()
                            .overflow_y_hidden()
                            .track_scroll(handle)
                            .child(std::move(inner));
  return uifw::AnyElement(
      uifw::div()
          .w_full()
          .relative()
          .child(std::move(container))
          .child(scrollable_mask::ScrollableMask(handle, scrollable_mask::MaskAxis::Horizontal)));
}

uifw::AnyElement plain_table(const node::Table& table, size_t key, const node::NodeContext& context,
                             const TableFrame& frame, uifw::Window& window, uifw::App& cx) {
  const style::TextViewStyle& style = *paragraph::style_of(context);
  std::vector<size_t> weights;
  for (const auto& row : table.rows)
    for (size_t c = 0; c < row.cells.size(); ++c) {
      size_t bytes = 0;
      for (const auto& n : row.cells[c].paragraph.inline_nodes)
        bytes += view(n.text).size();
      if (weights.size() <= c)
        weights.resize(c + 1, 5);
      weights[c] = std::max(weights[c], bytes);
    }

  // Never narrower than its columns at their least width: a table with more columns than the
  // view holds scrolls sideways instead of cutting its last columns off out of reach.
  uifw::Div rows_box = uifw::div().flex_col().flex_none().w_full().min_w(
      rems(kPlainMinColumn * static_cast<float>(column_count(table))));
  size_t number = 0;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const auto& cells = table.rows[r].cells;
    uifw::Div row = styled_row(r, table.rows.size(), style);
    for (size_t c = 0; c < cells.size(); ++c) {
      const float weight = static_cast<float>(std::min<size_t>(weights[c], 150));
      uifw::Div cell =
          uifw::div().overflow_hidden().min_w(rems(kPlainMinColumn)).w(uifw::relative(weight));
      cell = styled_cell(std::move(cell), align_of(table, c), c + 1 == cells.size(), style);
      row.child(std::move(cell).child(
          cell_content(table, cells[c].paragraph, ++number, context, frame, cx)));
    }
    rows_box.child(std::move(row));
  }
  return outer_box(sideways(std::move(rows_box), key, style, window, cx), table, key, context,
                   window, cx);
}

uifw::AnyElement scroll_table(const node::Table& table, size_t columns, size_t key,
                              const node::NodeContext& context, const TableFrame& frame,
                              uifw::Window& window, uifw::App& cx) {
  const style::TextViewStyle& style = *paragraph::style_of(context);
  const auto measured = column_widths(table, columns, context, window, cx);
  std::vector<float> widths = measured->widths;
  for (const auto& [r, c] : measured->element_cells) {
    uifw::check(r < table.rows.size() && c < table.rows[r].cells.size() && c < widths.size(),
                "a table's measured element cell lies outside it");
    const auto items =
        paragraph::inline_flow_items(table.rows[r].cells[c].paragraph, context, {}, cx);
    const float natural = inline_flow::intrinsic_width(items, window, cx).value + kCellPadding +
                          (c + 1 < columns ? 1.0f : 0.0f);
    widths[c] = std::max(widths[c], natural);
  }
  const bool nowrap = style.table_cell.text.white_space == uifw::WhiteSpace::Nowrap;
  float table_width = 2;
  for (const float w : widths)
    table_width += w;

  // Never shrunk to the view: the rows span the whole table, which scrolls instead.
  uifw::Div inner =
      uifw::div().flex_col().flex_none().min_w(uifw::relative(1.0f)).w(px(table_width));
  size_t number = 0;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const auto& cells = table.rows[r].cells;
    uifw::Div row = styled_row(r, table.rows.size(), style);
    for (size_t c = 0; c < cells.size(); ++c) {
      ++number;
      if (c >= columns)
        continue;
      uifw::Div cell = uifw::div()
                           .flex_basis(px(widths[c]))
                           .flex_grow(widths[c])
                           .flex_shrink(1.0f)
                           .min_w(px(min_column_width(widths[c], nowrap)))
                           .overflow_hidden();
      cell = styled_cell(std::move(cell), align_of(table, c), c + 1 == cells.size(), style);
      row.child(std::move(cell).child(
          cell_content(table, cells[c].paragraph, number, context, frame, cx)));
    }
    inner.child(std::move(row));
  }

  return outer_box(sideways(std::move(inner), key, style, window, cx), table, key, context, window,
                   cx);
}

// The widest line of a cell without custom nodes, each piece between line feeds trimmed and
// laid out in ranges of one text size.
float measure_cell(const node::Paragraph& p, const uifw::TextStyle& text_style, Pixels font_px,
                   const style::TextViewStyle& style, std::string_view monospace,
                   uifw::Window& window) {
  std::string text;
  std::vector<HighlightRange> highlights;
  for (const auto& n : p.inline_nodes) {
    const size_t base = text.size();
    text += view(n.text);
    std::vector<HighlightRange> own;
    for (const auto& [range, mark] : n.marks)
      own.emplace_back(ByteRange{range.start + base, range.end + base},
                       paragraph::mark_highlight(mark, style, monospace));
    if (!own.empty())
      highlights = inline_::combine_highlights(highlights, own);
  }
  constexpr std::string_view kSpace = " \t\n\f\r\v";
  float widest = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string_view piece = std::string_view(text).substr(start, end - start);
    const size_t first = piece.find_first_not_of(kSpace);
    if (first != std::string_view::npos) {
      const size_t last = piece.find_last_not_of(kSpace);
      const ByteRange trimmed{start + first, start + last + 1};
      const auto own = inline_flow::slice_ranges<inline_::InlineHighlight>(highlights, trimmed);
      const std::string_view line = std::string_view(text).substr(trimmed.start, trimmed.len());
      float width = 0;
      for (const auto& [range, scale] : inline_::text_size_ranges(line.size(), own)) {
        const auto in_range = inline_flow::slice_ranges<inline_::InlineHighlight>(own, range);
        const auto runs = inline_::text_runs(range.len(), text_style, in_range);
        width += window.text_system()
                     .shape_line(std::string(line.substr(range.start, range.len())),
                                 font_px * scale, runs)
                     .width()
                     .value;
        if (std::any_of(in_range.begin(), in_range.end(),
                        [](const HighlightRange& h) { return h.second.text_scale.has_value(); }))
          width += kCodeRangeExtra;
      }
      widest = std::max(widest, width);
    }
    start = end + 1;
  }
  return widest;
}

} // namespace

size_t table_key(const node::Table& table, size_t ix) {
  return table.span ? table.span->start : ix;
}

size_t column_count(const node::Table& table) {
  size_t n = 0;
  for (const auto& row : table.rows)
    n = std::max(n, row.cells.size());
  return n;
}

bool scrolls(const node::NodeContext& context) {
  return paragraph::style_of(context)->table.overflow.x == uifw::Overflow::Scroll;
}

float min_column_width(float width, bool nowrap) {
  if (nowrap)
    return width;
  return std::min(width, std::clamp(width * 0.5f, 160.0f, 480.0f));
}

std::shared_ptr<const node::TableColumnWidths>
column_widths(const node::Table& table, size_t columns, const node::NodeContext& context,
              uifw::Window& window, const uifw::App& cx) {
  const style::TextViewStyle& style = *paragraph::style_of(context);
  const uifw::TextStyle text_style = window.text_style();
  const Pixels rem = window.rem_size();
  const std::string monospace = theme::Theme::global(cx).tokens.typography.mono_font_family;
  const uifw::HighlightStyle code = inline_code_look(style);
  const auto& text_system = window.text_system().shared_text_system();

  if (auto kept = table.column_widths_cache.get())
    if (kept->column_count == columns && kept->text_style == text_style && kept->rem_size == rem &&
        kept->monospace_family == monospace && kept->inline_code == code &&
        kept->text_system.lock() == text_system)
      return kept;

  auto out = std::make_shared<node::TableColumnWidths>();
  out->column_count = columns;
  out->text_style = text_style;
  out->rem_size = rem;
  out->monospace_family = monospace;
  out->inline_code = code;
  out->text_system = text_system;
  out->widths.assign(columns, kMinColumn);
  const Pixels font_px = text_style.font_size_in_pixels(rem);
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const auto& cells = table.rows[r].cells;
    for (size_t c = 0; c < cells.size() && c < columns; ++c) {
      const node::Paragraph& p = cells[c].paragraph;
      if (has_custom(p)) {
        out->element_cells.emplace_back(r, c);
        continue;
      }
      const float width = measure_cell(p, text_style, font_px, style, monospace, window) +
                          kCellPadding + (c + 1 < columns ? 1.0f : 0.0f);
      out->widths[c] = std::max(out->widths[c], width);
    }
  }
  ++g_measurements;
  table.column_widths_cache.set(out);
  return out;
}

uifw::AnyElement render(const node::Table& table, size_t ix, const node::NodeContext& context,
                        const TableFrame& frame, uifw::Window& window, uifw::App& cx) {
  const size_t key = table_key(table, ix);
  if (scrolls(context))
    return scroll_table(table, column_count(table), key, context, frame, window, cx);
  return plain_table(table, key, context, frame, window, cx);
}

uint64_t column_measurements() {
  return g_measurements.load();
}

} // namespace plume_base::text::table
