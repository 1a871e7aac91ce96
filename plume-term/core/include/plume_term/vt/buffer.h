// Reading the buffer of a terminal as text: viewport cells to buffer points, the selection
// and its text, the text of the whole buffer, and logical lines (rows joined across soft
// wraps) with the cell of every character, which search and link lookup match against.
//
// Every function reads or changes the terminal's state: the caller holds its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plume_term/vt/term.h"

namespace plume_term::vt {

// Buffer order: top to bottom, left to right.
inline bool before(Point a, Point b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The buffer point of a viewport cell: the row clamped to the last screen row and the column
// to the last column, then moved back into the history by the display offset.
Point viewport_point(const Term& term, size_t row, size_t column);

// The cell before a point (to its left, or the last column of the line above) and after it
// (to its right, or column 0 of the line below); none past the oldest history line's first
// cell or the last screen row's last cell.
std::optional<Point> cell_before(const Grid& grid, Point p);
std::optional<Point> cell_after(const Grid& grid, Point p);

// The first and last line of the logical line holding `line`: rows joined across soft wraps.
std::pair<int32_t, int32_t> logical_line(const Grid& grid, int32_t line);

// Replaces any selection by one of `kind` whose ends are both the viewport cell.
void start_selection(Term& term, size_t row, size_t column, Side side, SelectionKind kind);
// Moves the selection's end to the viewport cell; nothing when there is no selection.
void update_selection(Term& term, size_t row, size_t column, Side side);
// Removes the selection; gives whether there was one.
bool clear_selection(Term& term);

// The cells a selection covers, after its sides and its kind are applied; none when it
// covers nothing. A block covers columns start..end of every line in between.
struct SelectedRange {
  Point start;
  Point end; // inclusive
  bool block = false;
};
std::optional<SelectedRange> selected_range(const Term& term);

// The text of start..end (inclusive): rows joined by "\n" except after a soft-wrapped one
// (always, for a block), trailing blanks of a row dropped where it ends a line, a wide
// character written once, combining characters kept.
std::string range_text(const Grid& grid, Point start, Point end, bool block);

// The selected text; none without a selection or when it is empty.
std::optional<std::string> selection_text(const Term& term);

// Every history line and the whole screen, whatever the viewport shows.
std::string buffer_text(const Term& term);

// The rows first..last joined as UTF-8, with the cell where each character starts.
// Wide-character spacers add nothing; trailing blanks of the last row are left out.
struct LineText {
  // The cell of the character at byte `offset`; in a run, every character up to the next mark
  // is one byte and one cell (most rows are one run).
  struct Mark {
    uint32_t offset;
    Point cell;
    bool run;
  };
  std::string text;
  std::vector<Mark> marks; // ascending offsets, the first at 0

  // The cell of the character holding byte `offset`.
  Point cell_at(size_t offset) const;
  // The last cell covered by the character holding byte `offset` (a wide character's
  // second half).
  Point last_cell_at(const Grid& grid, size_t offset) const;
};
LineText line_text(const Grid& grid, int32_t first, int32_t last);

} // namespace plume_term::vt
