// The element that draws one terminal: it sizes the cell grid from its bounds, resizes the
// terminal to fit, walks the visible cells once under the terminal's lock into background
// rectangles and runs of text, and paints them with the cursor, the selection, search matches,
// the hovered link and the text an input method is composing. A line whose cells are those of a
// line drawn in the frame before (most of a screen between two frames, or all of it moved up a
// line by output scrolling by) is painted from what that frame made of it, not walked and
// shaped again. TermInput carries composed and committed text to the view while the terminal
// has the focus.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plume_term/terminal.h"
#include "uifw/element.h"
#include "uifw/focus.h"
#include "uifw/input.h"
#include "uifw/scene.h"
#include "uifw/text.h"
#include "uifw/text_input.h"

namespace plume_term::terminal_view {
class TerminalView;
}

namespace plume_term::terminal_element {

using terminal::Terminal;
using uifw::Pixels;

// The cell geometry of the last layout, shared with the view for pointer hit-testing.
struct Grid {
  uifw::Point<Pixels> origin{};
  uint32_t cols = 0;
  uint32_t lines = 0;
  float cell_width = 0;
  float line_height = 0;
};
using GridCell = std::shared_ptr<std::optional<Grid>>;

// Neighbouring cells of one line in one text style.
struct TextBatch {
  std::string text;
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t width = 0; // cells
  uifw::Font font;
  uifw::Hsla color{};
  std::optional<uifw::UnderlineStyle> underline;
  bool ends_wide = false; // the last cell is a double-width character
};

// Cells [column, column + width) of a visible line in one colour.
struct CellRect {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t width = 0;
  uifw::Hsla color{};
};

struct CursorCell {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t width = 1;
  vt::CursorShape shape = vt::CursorShape::Block; // hollow while unfocused
};

// What a frame shows of the terminal, before any text is shaped.
struct Cells {
  std::vector<CellRect> backgrounds;
  std::vector<CellRect> strikes;
  std::vector<TextBatch> batches;
  std::vector<CellRect> selection; // in the theme's selection colour
  std::vector<CellRect> search;    // current match in search_active, others in search_match
  std::vector<CellRect> links;     // the hovered link without the blanks at its line ends
  std::optional<CursorCell> cursor;
  std::string cursor_char; // the character under the cursor
};

// What the walk over the cells needs besides the emulation state.
struct CellsInput {
  uint32_t cols = 0;
  uint32_t lines = 0;
  std::string font_family;
  bool focused = false;
  const vt::Search* search = nullptr;
  const vt::Link* hovered_link = nullptr;
};

// Walks the viewport's cells (the terminal's lock held).
Cells collect_cells(const vt::Term& term, const theme::TerminalTheme& theme,
                    const CellsInput& input);

// One visible line as painted, relative to its top-left corner: its cells' backgrounds and
// strikes (on line 0), its words' glyphs, one run for each stretch of words in one face and
// colour, and their underlines.
struct DrawnLine {
  std::vector<CellRect> backgrounds;
  std::vector<CellRect> strikes;
  std::vector<uifw::GlyphRun> glyphs;
  std::vector<uifw::Underline> underlines;
};

// The lines of the last frame by their cells, kept by the view from one frame to the next.
class LineCache;
std::shared_ptr<LineCache> make_line_cache();

// The platform text-input handler installed while the terminal has the focus: commits go to
// the view as typed text, compositions become its marked text.
class TermInput final : public uifw::InputHandler {
public:
  TermInput(uifw::WeakEntity<terminal_view::TerminalView> view, float cell_width,
            std::optional<uifw::Bounds<Pixels>> cursor_bounds)
      : view_(std::move(view)), cell_width_(cell_width), cursor_bounds_(cursor_bounds) {}

  std::optional<std::string> text_for_range(uifw::Utf16Range, uifw::Utf16Range*, uifw::Window&,
                                            uifw::App&) override {
    return std::nullopt;
  }
  std::optional<uifw::Utf16Selection> selected_text_range(uifw::Window&, uifw::App&) override {
    return uifw::Utf16Selection{};
  }
  std::optional<uifw::Utf16Range> marked_text_range(uifw::Window& window, uifw::App& cx) override;
  void unmark_text(uifw::Window& window, uifw::App& cx) override;
  void replace_text_in_range(std::optional<uifw::Utf16Range> range, std::string_view text,
                             uifw::Window& window, uifw::App& cx) override;
  void replace_and_mark_text_in_range(std::optional<uifw::Utf16Range> range,
                                      std::string_view text,
                                      std::optional<uifw::Utf16Range> selected,
                                      uifw::Window& window, uifw::App& cx) override;
  // The cursor cell moved right by `range.start` cells: where the candidate window goes.
  std::optional<uifw::Bounds<Pixels>> bounds_for_range(uifw::Utf16Range range, uifw::Window&,
                                                       uifw::App&) override;
  std::optional<std::size_t> character_index_for_point(uifw::Point<Pixels>, uifw::Window&,
                                                       uifw::App&) override {
    return std::nullopt;
  }

private:
  uifw::WeakEntity<terminal_view::TerminalView> view_;
  float cell_width_;
  std::optional<uifw::Bounds<Pixels>> cursor_bounds_;
};

// Everything prepaint hands to paint.
struct Layout {
  Grid grid;
  uifw::Hsla background{};
  uifw::Hsla foreground{};
  uifw::Hsla cursor_color{};
  uifw::Hsla selection_color{};
  Cells cells; // the cursor and what lies over the text; the lines' own cells are in `rows`
  std::vector<std::shared_ptr<const DrawnLine>> rows; // each visible line
  std::optional<uifw::ShapedLine> cursor_text;
  std::optional<uifw::ShapedLine> marked_text;
  uifw::Hitbox hitbox{};
};

class TerminalElement {
public:
  TerminalElement(uifw::Entity<Terminal> terminal,
                  uifw::WeakEntity<terminal_view::TerminalView> view, uifw::FocusHandle focus,
                  std::string font_family, float font_size, float line_height, GridCell grid,
                  std::shared_ptr<LineCache> lines, std::optional<std::string> marked_text,
                  bool focused, std::optional<vt::Link> hovered_link);

  using RequestLayoutState = uifw::NoState;
  using PrepaintState = Layout;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App& cx);
  Layout prepaint(const uifw::GlobalElementId*, uifw::Bounds<Pixels> bounds, uifw::NoState&,
                  uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId*, uifw::Bounds<Pixels> bounds, uifw::NoState&,
             Layout& layout, uifw::Window& window, uifw::App& cx);

private:
  uifw::Entity<Terminal> terminal_;
  uifw::WeakEntity<terminal_view::TerminalView> view_;
  uifw::FocusHandle focus_;
  std::string font_family_;
  float font_size_;
  float line_height_;
  GridCell grid_;
  std::shared_ptr<LineCache> lines_;
  std::optional<std::string> marked_text_;
  bool focused_;
  std::optional<vt::Link> hovered_link_;
};

} // namespace plume_term::terminal_element
