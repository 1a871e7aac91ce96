// Tables of a rich-text document: their plain data (trimmed cell texts and the table as
// markdown, what table actions are handed) and their two renderings. A plain table shares the
// width among its columns by the length of their text, none narrower than 4 rems; when the
// style's `table` refinement scrolls sideways, the columns are measured in pixels once per
// table and look. Either table scrolls under the wheel and the trackpad when it is wider than
// the view (a plain one when its columns at their least width are). The cells are laid out and
// drawn by one element, each cell's paragraph as an inline flow aligned in its column.
#pragma once

#include "plume_base/text/inline.h"
#include "plume_base/text/node.h"
#include "plume_base/text/paragraph.h"
#include "uifw/element.h"
#include "uifw/style.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace uifw {
class App;
class TextSystem;
class Window;
} // namespace uifw

namespace plume_base::text::node {

struct TableData {
  std::optional<Span> span;
  std::vector<std::string> headers;           // the cells of the first row
  std::vector<std::vector<std::string>> rows; // the rows after it
  std::string markdown;
};

// The measured column widths of a scrolling table and what they were measured with: valid
// while every input is the same.
struct TableColumnWidths {
  size_t column_count = 0;
  uifw::TextStyle text_style;
  uifw::Pixels rem_size{};
  std::string monospace_family;
  uifw::HighlightStyle inline_code; // its background defaulted
  std::weak_ptr<uifw::TextSystem> text_system;

  std::vector<float> widths; // px, one per column
  // Cells holding a custom inline node: (row, column), measured at each render instead.
  std::vector<std::pair<size_t, size_t>> element_cells;
};

} // namespace plume_base::text::node

namespace plume_base::text::table {

// What the table is drawn with beyond its nodes: the frame data of a cell named by its key
// (fades, range highlights, reveal) and the link handler of its paragraphs.
struct TableFrame {
  std::function<paragraph::LeafFrame(std::optional<stream_fade::TextLeafKey>)> leaf;
  text_view::SharedLinkHandler link_handler;
};

// The key of a table: its span's start, else its block's index `ix`.
size_t table_key(const node::Table& table, size_t ix);

// The largest number of cells in a row.
size_t column_count(const node::Table& table);

// Whether the style's table refinement scrolls the table sideways.
bool scrolls(const node::NodeContext& context);

// The table drawn in the form its style asks for, with the context's table actions below it.
uifw::AnyElement render(const node::Table& table, size_t ix, const node::NodeContext& context,
                        const TableFrame& frame, uifw::Window& window, uifw::App& cx);

// The widths of a scrolling table's columns, measured in the window's text style (the table's
// cache is used while its inputs are the same).
std::shared_ptr<const node::TableColumnWidths>
column_widths(const node::Table& table, size_t columns, const node::NodeContext& context,
              uifw::Window& window, const uifw::App& cx);

// A column's narrowest width: the whole width when cells do not wrap, else half of it clamped to
// 160..480 px, never more than the width.
float min_column_width(float width, bool nowrap);

// Column measurements, on any thread.
uint64_t column_measurements();
// Times the layout engine asked a table's grid of cells for its size, on any thread: not for a
// grid whose results the engine kept from an earlier frame.
uint64_t grids_measured();

} // namespace plume_base::text::table
