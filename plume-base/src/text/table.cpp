#include "plume_base/text/table.h"

#include "plume_base/scrollable_mask.h"
#include "plume_base/text/block.h"
#include "plume_base/text/inline_flow.h"
#include "plume_base/text/state.h"
#include "plume_base/theme.h"
#include "uifw/check.h"
#include "uifw/elements/div.h"
#include "uifw/scroll_handle.h"
#include "uifw/window.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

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
using uifw::Bounds;
using uifw::Pixels;
using uifw::Point;
using uifw::Size;
using uifw::px;
using uifw::rems;

std::atomic<uint64_t> g_measurements{0};
std::atomic<uint64_t> g_grids_measured{0};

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
  if (align == node::ColumnumnAlign::Center)
    cell.text_center();
  else if (align == node::ColumnumnAlign::Right)
    cell.text_right();
  cell.px(rems(0.5f)).py(rems(0.25f));
  if (!last)
    cell.border_r_1().border_color(style.border);
  return std::move(cell).refine_style(style.table_cell);
}

uifw::Div styled_row(bool head, bool last, const style::TextViewStyle& style) {
  uifw::Div row = uifw::div().border_color(style.border);
  if (!last)
    row.border_b_1();
  if (head)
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
uifw::AnyElement sideways(uifw::AnyElement inner, size_t key, const style::TextViewStyle& style,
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

// ---- the grid of cells
// A table's cells are laid out and drawn by one element, each cell's paragraph as a flow: a
// framework element per row and cell (and per run of text in it) made a table of a few hundred
// cells cost milliseconds a frame.

// The boxes of a row and of a cell, their text refinements folded (the row's, then the cell's).
struct RowLook {
  uifw::Style box;
};
struct CellLook {
  uifw::Style box;
  uifw::TextStyleRefinement text;
  uifw::TextAlign align = uifw::TextAlign::Left;
};

// Looks by (head row, last row) and by (head row, alignment, last column).
struct GridLooks {
  std::vector<RowLook> rows;
  std::vector<CellLook> cells;

  static size_t row_index(bool head, bool last) { return (head ? 2 : 0) + (last ? 1 : 0); }
  static size_t cell_index(bool head, node::ColumnumnAlign align, bool last) {
    return ((head ? 3 : 0) + static_cast<size_t>(align)) * 2 + (last ? 1 : 0);
  }
};

GridLooks grid_looks(const style::TextViewStyle& style) {
  GridLooks looks;
  for (const bool head : {false, true})
    for (const bool last : {false, true})
      looks.rows.push_back({uifw::Style::refined(styled_row(head, last, style).style())});
  for (const bool head : {false, true})
    for (const auto align :
         {node::ColumnumnAlign::Left, node::ColumnumnAlign::Center, node::ColumnumnAlign::Right})
      for (const bool last : {false, true}) {
        CellLook look;
        look.box = uifw::Style::refined(styled_cell(uifw::div(), align, last, style).style());
        look.text = looks.rows[GridLooks::row_index(head, false)].box.text;
        look.text.refine(look.box.text);
        look.align = look.text.text_align.value_or(uifw::TextAlign::Left);
        looks.cells.push_back(std::move(look));
      }
  return looks;
}

struct GridCell {
  size_t row = 0;
  size_t column = 0;
  size_t look = 0; // in GridLooks::cells
  // The id a cell drawn as a flow or a row of images has, which its images and objects sit
  // under.
  std::optional<uifw::ElementId> id;
  inline_flow::SharedFlowItems items;
  bool has_elements = false; // images or objects, measured again each frame
};

struct GridGeometry;

// What the grid is drawn from, kept while the cells' renders and the look are the same.
struct GridCells {
  std::vector<GridCell> cells; // row by row
  size_t rows = 0;
  size_t columns = 0;
  std::vector<float> weights; // of the plain table's columns
  GridLooks looks;
  // The cells prepared for the window's typography at request layout.
  std::optional<inline_flow::InlineFlowTypography> prepared_for;
  std::vector<inline_flow::PreparedFlow> prepared;
  // Names the cells as last prepared among every grid's, given anew whenever a cell is prepared:
  // grids of equal version and columns have equal geometry at every width.
  uint64_t version = 0;
  // The geometries worked out since, at most three (oldest first), for the `measured` columns.
  std::vector<std::shared_ptr<const GridGeometry>> geometries;
  std::vector<float> geometries_measured;
};

std::atomic<uint64_t> g_grid_versions{0};

struct GridCache {
  std::vector<std::shared_ptr<const node::ParagraphRender>> renders;
  std::shared_ptr<const style::TextViewStyle> style;
  bool framed = false;
  std::shared_ptr<GridCells> cells;
};

bool has_elements(std::span<const inline_flow::InlineFlowItem> items) {
  return std::any_of(items.begin(), items.end(), [](const inline_flow::InlineFlowItem& item) {
    return !std::holds_alternative<inline_flow::TextItem>(item);
  });
}

// The cells of the table for this frame: those kept from the last frame when their renders,
// the look and the absence of fades, range highlights and reveal are the same.
std::shared_ptr<GridCells> grid_cells(const node::Table& table, size_t key, size_t columns,
                                      const node::NodeContext& context, const TableFrame& frame,
                                      std::span<const float> weights, uifw::Window& window,
                                      const uifw::App& cx) {
  const auto& style = paragraph::style_of(context);
  std::vector<std::shared_ptr<const node::ParagraphRender>> renders;
  std::vector<paragraph::LeafFrame> leaves;
  bool framed = false;
  size_t number = 0;
  for (const auto& row : table.rows)
    for (const auto& cell : row.cells) {
      ++number;
      renders.push_back(paragraph::render_of(cell.paragraph, context, cx, true));
      const auto leaf_key = cell_key(table, number);
      paragraph::LeafFrame leaf = frame.leaf ? frame.leaf(leaf_key) : paragraph::LeafFrame{};
      leaf.key = leaf_key;
      framed = framed || !leaf.fades.empty() || !leaf.backgrounds.empty() || leaf.reveal;
      leaves.push_back(std::move(leaf));
    }

  const uifw::GlobalElementId id = window.child_global_id(uifw::ElementId("table-grid", key));
  return window.with_element_state<GridCache>(id, [] { return GridCache{}; }, [&](GridCache& kept) {
    if (kept.cells && !framed && !kept.framed && kept.renders == renders &&
        (kept.style == style || *kept.style == *style) && kept.cells->columns == columns)
      return kept.cells;
    auto cells = std::make_shared<GridCells>();
    cells->rows = table.rows.size();
    cells->columns = columns;
    cells->weights.assign(weights.begin(), weights.end());
    cells->looks = grid_looks(*style);
    size_t at = 0;
    for (size_t r = 0; r < table.rows.size(); ++r) {
      const auto& row = table.rows[r].cells;
      for (size_t c = 0; c < row.size(); ++c, ++at) {
        if (c >= columns)
          continue;
        GridCell cell;
        cell.row = r;
        cell.column = c;
        cell.look = GridLooks::cell_index(r == 0, align_of(table, c), c + 1 == row.size());
        if (paragraph::form_of(row[c].paragraph) != paragraph::Form::Text)
          cell.id = paragraph::element_id_of(leaves[at].key);
        cell.items = paragraph::flow_items_of(renders[at], context, leaves[at]);
        cell.has_elements = has_elements(*cell.items);
        cells->cells.push_back(std::move(cell));
      }
    }
    kept = GridCache{std::move(renders), style, framed, cells};
    return cells;
  });
}

// Where the cells lie in the grid (its top left at 0, 0) at one width.
struct GridGeometry {
  Pixels width{};
  Pixels height{};
  std::vector<Pixels> column_left; // border boxes
  std::vector<Pixels> column_width;
  std::vector<Pixels> row_top; // border boxes, the row's borders within
  std::vector<Pixels> row_height;
  std::vector<std::shared_ptr<const inline_flow::InlineFlowLayout>> layouts; // by cell
};

struct BoxEdges {
  Pixels left{}, right{}, top{}, bottom{};
};

BoxEdges border_of(const uifw::Style& box, Pixels rem) {
  return {box.border_widths.left.to_pixels(rem), box.border_widths.right.to_pixels(rem),
          box.border_widths.top.to_pixels(rem), box.border_widths.bottom.to_pixels(rem)};
}

BoxEdges padding_of(const uifw::Style& box, Pixels rem) {
  const auto at = [&](const uifw::DefiniteLength& l) { return l.resolve(std::nullopt, rem).value_or(px(0.0f)); };
  return {at(box.padding.left), at(box.padding.right), at(box.padding.top), at(box.padding.bottom)};
}

// What a column's cells take beside their content: padding and borders.
Pixels column_frame(const GridCells& cells, size_t column, Pixels rem) {
  const bool last = column + 1 == cells.columns;
  const uifw::Style& box =
      cells.looks.cells[GridLooks::cell_index(false, node::ColumnumnAlign::Left, last)].box;
  const BoxEdges border = border_of(box, rem);
  const BoxEdges padding = padding_of(box, rem);
  return border.left + border.right + padding.left + padding.right;
}

// The columns of a plain table share `width` by their weights, their content never below what
// takes each column under `min_column`; those that would be are held there and the rest share
// what is left.
std::vector<Pixels> plain_columns(const GridCells& cells, Pixels width, Pixels min_column,
                                  Pixels rem) {
  const size_t n = cells.columns;
  std::vector<Pixels> frame(n), out(n);
  std::vector<bool> held(n, false);
  for (size_t c = 0; c < n; ++c)
    frame[c] = column_frame(cells, c, rem);
  for (size_t round = 0; round <= n; ++round) {
    Pixels free = width;
    float weight = 0;
    for (size_t c = 0; c < n; ++c)
      if (held[c])
        free -= min_column;
      else {
        free -= frame[c];
        weight += c < cells.weights.size() ? cells.weights[c] : 5.0f;
      }
    bool again = false;
    for (size_t c = 0; c < n; ++c) {
      if (held[c]) {
        out[c] = min_column;
        continue;
      }
      const float w = c < cells.weights.size() ? cells.weights[c] : 5.0f;
      out[c] = frame[c] + (weight > 0 ? free.max(px(0.0f)) * (w / weight) : px(0.0f));
      if (out[c] < min_column) {
        held[c] = true;
        again = true;
      }
    }
    if (!again)
      break;
  }
  return out;
}

// A scrolling table's measured columns grown together to fill `width`.
std::vector<Pixels> scroll_columns(std::span<const float> widths, Pixels width) {
  float sum = 0;
  for (const float w : widths)
    sum += w;
  // Each keeps its measured width exactly and takes its share of what is over: scaled whole,
  // a column of a wide table could come out a rounding error narrower than its text.
  const float over = std::max(0.0f, width.value - sum);
  std::vector<Pixels> out;
  for (const float w : widths)
    out.push_back(px(w + (sum > 0 ? over * (w / sum) : 0.0f)));
  return out;
}

GridGeometry grid_geometry(const GridCells& cells, std::span<const float> measured, Pixels width,
                           uifw::Window& window, uifw::App& cx) {
  uifw::check(cells.prepared.size() == cells.cells.size(), "the grid's cells are prepared");
  GridGeometry g;
  g.width = width;
  const Pixels rem = cells.prepared_for ? cells.prepared_for->rem_size : window.rem_size();
  g.column_width = measured.empty()
                       ? plain_columns(cells, width, rems(kPlainMinColumn).to_pixels(rem), rem)
                       : scroll_columns(measured, width);
  Pixels x{};
  for (const Pixels w : g.column_width) {
    g.column_left.push_back(x);
    x += w;
  }
  std::vector<Pixels> content(cells.rows, px(0.0f));
  g.layouts.resize(cells.cells.size());
  for (size_t i = 0; i < cells.cells.size(); ++i) {
    const GridCell& cell = cells.cells[i];
    const CellLook& look = cells.looks.cells[cell.look];
    const BoxEdges border = border_of(look.box, rem);
    const BoxEdges padding = padding_of(look.box, rem);
    const Pixels inner = (g.column_width[cell.column] - border.left - border.right - padding.left -
                          padding.right)
                             .max(px(0.0f));
    const inline_flow::PreparedFlow& flow = cells.prepared[i];
    // A scrolling table's columns are as wide as their widest line: its cells break only at
    // their hard breaks (wrapped at that width, a line could break where its characters'
    // advances add up to a hair more than it measured shaped whole).
    std::optional<Pixels> wrap;
    if (measured.empty() && flow.typography.text_style.white_space != uifw::WhiteSpace::Nowrap)
      wrap = inner;
    g.layouts[i] = cell.items->empty() ? nullptr : inline_flow::flow_layout(flow, wrap, window, cx);
    const Pixels h = g.layouts[i] ? g.layouts[i]->size.height : px(0.0f);
    content[cell.row] =
        content[cell.row].max(h + border.top + border.bottom + padding.top + padding.bottom);
  }
  Pixels y{};
  for (size_t r = 0; r < cells.rows; ++r) {
    const RowLook& look = cells.looks.rows[GridLooks::row_index(r == 0, r + 1 == cells.rows)];
    const BoxEdges border = border_of(look.box, rem);
    g.row_top.push_back(y);
    g.row_height.push_back(content[r] + border.top + border.bottom);
    y += g.row_height.back();
  }
  g.height = y;
  return g;
}

// The grid's geometry at `width`: one worked out before for the same cells and columns, else a
// new one. Each frame worked every cell's place out again, and measuring asks for up to three
// widths.
std::shared_ptr<const GridGeometry> geometry_at(GridCells& cells, std::span<const float> measured,
                                                Pixels width, uifw::Window& window, uifw::App& cx) {
  if (!std::equal(measured.begin(), measured.end(), cells.geometries_measured.begin(),
                  cells.geometries_measured.end())) {
    cells.geometries.clear();
    cells.geometries_measured.assign(measured.begin(), measured.end());
  }
  for (const auto& g : cells.geometries)
    if (g->width == width)
      return g;
  auto made =
      std::make_shared<const GridGeometry>(grid_geometry(cells, measured, width, window, cx));
  if (cells.geometries.size() > 2)
    cells.geometries.erase(cells.geometries.begin());
  cells.geometries.push_back(made);
  return made;
}

class TableGrid {
public:
  // `measured`: the scrolling table's column widths; empty for a plain table.
  TableGrid(std::shared_ptr<GridCells> cells, std::vector<float> measured,
            text_view::SharedLinkHandler link_handler)
      : cells_(std::move(cells)), measured_(std::move(measured)),
        link_handler_(std::move(link_handler)) {}

  struct RequestLayoutState {};
  struct PrepaintState {
    std::shared_ptr<const GridGeometry> geometry;
    std::shared_ptr<inline_flow::DrawnFlows> drawn;
    std::optional<uifw::Hitbox> hitbox;
  };

  std::optional<uifw::ElementId> id() const { return std::nullopt; }

  std::pair<uifw::LayoutId, RequestLayoutState>
  request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App& cx) {
    GridCells& cells = *cells_;
    inline_flow::InlineFlowTypography typography{window.text_style(), window.rem_size(), {}};
    typography.line_height = typography.text_style.line_height_in_pixels(typography.rem_size);
    const bool all = cells.prepared.size() != cells.cells.size() || cells.prepared_for != typography;
    if (all)
      cells.prepared.resize(cells.cells.size());
    bool prepared = false;
    for (size_t i = 0; i < cells.cells.size(); ++i) {
      const GridCell& cell = cells.cells[i];
      if (!all && !cell.has_elements)
        continue;
      prepared = true;
      auto frame = cells.prepared[i].frame ? cells.prepared[i].frame
                                           : inline_flow::kept_flow_frame(*cell.items);
      const auto prepare = [&] {
        window.with_text_style(cells.looks.cells[cell.look].text, [&] {
          cells.prepared[i] = inline_flow::prepare_flow(cell.items, std::move(frame), window, cx);
        });
      };
      if (cell.id) {
        uifw::detail::push_element_id(window, cell.id);
        prepare();
        uifw::detail::pop_element_id(window, cell.id);
      } else {
        prepare();
      }
    }
    cells.prepared_for = typography;
    if (all || prepared) {
      cells.version = ++g_grid_versions;
      cells.geometries.clear();
    }

    uifw::Style style;
    style.flex_grow = 0.0f;
    style.flex_shrink = 0.0f;
    const Pixels rem = typography.rem_size;
    Pixels least{};
    if (measured_.empty()) {
      least = rems(kPlainMinColumn * static_cast<float>(cells.columns)).to_pixels(rem);
      style.size.width = uifw::relative(1.0f);
      style.min_size.width = least;
    } else {
      float sum = 2;
      for (const float w : measured_)
        sum += w;
      least = px(sum);
      style.size.width = least;
      style.min_size.width = uifw::relative(1.0f);
    }
    // Cells prepared anew every frame (images, objects) may change their size; the others lay
    // out alike while their version stands, so the engine may keep the grid's results, and
    // those of the boxes around it, from frame to frame.
    std::optional<std::string> content_key;
    if (!prepared) {
      content_key = "table-grid:" + std::to_string(cells.version);
      for (const float w : measured_)
        content_key->append(reinterpret_cast<const char*>(&w), sizeof w);
    }
    const uifw::LayoutId layout = window.request_measured_layout(
        style, cx,
        [cells = cells_, measured = measured_,
         least](Size<std::optional<Pixels>> known, Size<uifw::AvailableSpace> space,
                uifw::Window& w, uifw::App& app) -> Size<Pixels> {
          ++g_grids_measured;
          Pixels width = least;
          if (known.width)
            width = *known.width;
          else if (space.width.kind == uifw::AvailableSpace::Kind::Definite)
            width = space.width.value.max(least);
          return {width, geometry_at(*cells, measured, width, w, app)->height};
        },
        std::move(content_key));
    return {layout, {}};
  }

  PrepaintState prepaint(const uifw::GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState&,
                         uifw::Window& window, uifw::App& cx) {
    PrepaintState out;
    const std::shared_ptr<const GridGeometry> g =
        geometry_at(*cells_, measured_, bounds.size.width, window, cx);
    out.geometry = g;
    // Under the images' and objects' hitboxes, which come after it: theirs take the pointer.
    out.hitbox = window.insert_hitbox(bounds);
    const GridCells& cells = *cells_;
    const Pixels rem = cells.prepared_for->rem_size;
    out.drawn = inline_flow::make_drawn_flows();
    for (size_t i = 0; i < cells.cells.size(); ++i) {
      const auto& layout = g->layouts[i];
      if (!layout)
        continue;
      const GridCell& cell = cells.cells[i];
      const CellLook& look = cells.looks.cells[cell.look];
      const BoxEdges border = border_of(look.box, rem);
      const BoxEdges padding = padding_of(look.box, rem);
      const RowLook& row =
          cells.looks.rows[GridLooks::row_index(cell.row == 0, cell.row + 1 == cells.rows)];
      const Point<Pixels> origin{
          bounds.left() + g->column_left[cell.column] + border.left + padding.left,
          bounds.top() + g->row_top[cell.row] + border_of(row.box, rem).top + border.top +
              padding.top};
      const Pixels inner = (g->column_width[cell.column] - border.left - border.right -
                            padding.left - padding.right)
                               .max(px(0.0f));
      inline_flow::FlowPlace place{origin, inner, look.align, out.hitbox->bounds, std::nullopt};
      // Content wider than its cell (text that does not wrap) is cut at the cell's padding box.
      if (layout->size.width > inner + px(0.5f)) {
        place.clip = Bounds<Pixels>{{origin.x - padding.left, origin.y - padding.top},
                                    {inner + padding.left + padding.right,
                                     g->row_height[cell.row] - border.top - border.bottom}};
        place.hit = place.clip->intersect(place.hit);
      }
      const auto placed = [&] {
        inline_flow::place_flow(*cell.items, cells.prepared[i], layout, place, *out.drawn,
                                link_handler_, window, cx);
      };
      if (cell.id)
        uifw::detail::record_bounds(window, uifw::detail::push_element_id(window, cell.id),
                                    {origin, {inner, layout->size.height}});
      if (place.clip)
        window.with_content_mask(*place.clip, placed);
      else
        placed();
      if (cell.id)
        uifw::detail::pop_element_id(window, cell.id);
    }
    return out;
  }

  void paint(const uifw::GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState&,
             PrepaintState& prepainted, uifw::Window& window, uifw::App& cx) {
    const GridCells& cells = *cells_;
    const GridGeometry& g = *prepainted.geometry;
    const Pixels rem = cells.prepared_for->rem_size;
    const Bounds<Pixels> mask = window.content_mask();
    // The rows' and cells' boxes, those in view.
    for (size_t r = 0; r < cells.rows; ++r) {
      const Bounds<Pixels> at{{bounds.left(), bounds.top() + g.row_top[r]},
                              {g.width, g.row_height[r]}};
      if (!at.intersects(mask))
        continue;
      paint_box(cells.looks.rows[GridLooks::row_index(r == 0, r + 1 == cells.rows)].box, at, rem,
                window);
    }
    for (size_t i = 0; i < cells.cells.size(); ++i) {
      const GridCell& cell = cells.cells[i];
      const RowLook& row =
          cells.looks.rows[GridLooks::row_index(cell.row == 0, cell.row + 1 == cells.rows)];
      const BoxEdges row_border = border_of(row.box, rem);
      const Bounds<Pixels> at{
          {bounds.left() + g.column_left[cell.column],
           bounds.top() + g.row_top[cell.row] + row_border.top},
          {g.column_width[cell.column], g.row_height[cell.row] - row_border.top - row_border.bottom}};
      if (at.intersects(mask))
        paint_box(cells.looks.cells[cell.look].box, at, rem, window);
    }

    const inline_::ViewHandle view = inline_::current_view(cx);
    const state::TextViewState* view_state = view ? &view->read(cx) : nullptr;
    for (const GridCell& cell : cells.cells)
      inline_flow::reset_flow_selection(*cell.items, view_state);
    inline_flow::paint_flows(prepainted.drawn, prepainted.hitbox, link_handler_, window, cx);
  }

private:
  // A box's background and borders; nothing for a box that has neither.
  static void paint_box(const uifw::Style& box, Bounds<Pixels> at, Pixels rem,
                        uifw::Window& window) {
    const BoxEdges border = border_of(box, rem);
    const bool bordered = border.left > px(0.0f) || border.right > px(0.0f) ||
                          border.top > px(0.0f) || border.bottom > px(0.0f);
    if (!box.background && !bordered)
      return;
    uifw::Quad quad;
    quad.bounds = at;
    if (box.background)
      quad.background = *box.background;
    else
      quad.background = uifw::Hsla{0, 0, 0, 0};
    quad.border_widths = {border.top, border.right, border.bottom, border.left};
    quad.border_color = box.border_color.value_or(uifw::Hsla{0, 0, 0, 0});
    window.paint_quad(quad);
  }

  std::shared_ptr<GridCells> cells_;
  std::vector<float> measured_;
  text_view::SharedLinkHandler link_handler_;
};

uifw::AnyElement plain_table(const node::Table& table, size_t key, const node::NodeContext& context,
                             const TableFrame& frame, uifw::Window& window, uifw::App& cx) {
  const style::TextViewStyle& style = *paragraph::style_of(context);
  const size_t columns = column_count(table);
  std::vector<float> weights(columns, 5.0f);
  for (const auto& row : table.rows)
    for (size_t c = 0; c < row.cells.size(); ++c) {
      size_t bytes = 0;
      for (const auto& n : row.cells[c].paragraph.inline_nodes)
        bytes += view(n.text).size();
      weights[c] = std::max(weights[c], static_cast<float>(std::min<size_t>(bytes, 150)));
    }
  // Never narrower than its columns at their least width: a table with more columns than the
  // view holds scrolls sideways instead of cutting its last columns off out of reach.
  TableGrid grid(grid_cells(table, key, columns, context, frame, weights, window, cx), {},
                 frame.link_handler);
  return outer_box(sideways(uifw::AnyElement(std::move(grid)), key, style, window, cx), table, key,
                   context, window, cx);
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
    const float natural = inline_flow::intrinsic_width(*items, window, cx).value + kCellPadding +
                          (c + 1 < columns ? 1.0f : 0.0f);
    widths[c] = std::max(widths[c], natural);
  }
  // Never shrunk to the view: the rows span the whole table, which scrolls instead.
  TableGrid grid(grid_cells(table, key, columns, context, frame, {}, window, cx), std::move(widths),
                 frame.link_handler);
  return outer_box(sideways(uifw::AnyElement(std::move(grid)), key, style, window, cx), table, key,
                   context, window, cx);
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

uint64_t grids_measured() {
  return g_grids_measured.load();
}

} // namespace plume_base::text::table
