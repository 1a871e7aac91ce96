// The screen grid with its scrollback: one ring of rows for history and screen, each row with
// its soft-wrap flag, and the display offset of the viewport into the history.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "plume_term/vt/cell.h"

namespace plume_term::vt {

// A cell position in the buffer: line 0 is the top screen row, negative lines are history
// (the oldest is minus the history size).
struct Point {
  int32_t line = 0;
  uint16_t column = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Combining characters kept per cell at most; further ones are dropped.
inline constexpr size_t kMaxCombining = 16;

class Row {
public:
  Row() = default;
  Row(Row&&) noexcept = default;
  Row& operator=(Row&&) noexcept = default;

  // The stored cells: a screen row's full width; a history row's full width, or after a
  // resize only up to its last non-blank cell. The cells after the stored ones are blank.
  std::span<const Cell> cells() const { return cells_; }
  // The cells for writing: whoever writes anything but default blank cells up to a column
  // tells the row with touch() or writes with fill().
  std::span<Cell> cells() { return cells_; }
  // Cells before `end` may now differ from the default blank cell.
  void touch(size_t end) { extent_ = std::max(extent_, uint16_t(std::min(end, cells_.size()))); }
  // Sets cells [begin, end) to `cell`.
  void fill(size_t begin, size_t end, const Cell& cell);
  size_t size() const { return cells_.size(); }
  // The cell in `column`, blank beyond the stored ones.
  const Cell& at(size_t column) const;

  // True when the row's text continues on the next row (the line was wrapped by the terminal,
  // not broken by the program).
  bool wrapped() const { return wrapped_; }
  void set_wrapped(bool w) { wrapped_ = w; }

  // The combining characters that follow the character of the cell in `column`.
  std::u32string_view extras(size_t column) const;
  // Appends a combining character to the cell in `column` (at most kMaxCombining).
  void add_extra(size_t column, char32_t c);
  // Drops the combining characters of the cells in [begin, end).
  void clear_extras(size_t begin, size_t end);
  // Moves the combining characters of the cells from `column` on by `delta` columns (their
  // cells moved so), dropping those that leave the row.
  void shift_extras(size_t column, long delta);

  // Appends a cell (while a row is built).
  void push_back(const Cell& cell) {
    cells_.push_back(cell);
    extent_ = uint16_t(cells_.size());
  }

  // Fills the row with `columns` copies of `blank` and clears its flag and extras.
  void reset(size_t columns, const Cell& blank);
  // Number of cells up to the last non-blank one.
  size_t content_length() const;
  // Drops the trailing blank cells, releasing their memory (for history rows after a resize).
  void compact();
  // Pads with blank cells, or cuts, to `columns` cells.
  void resize(size_t columns);

  // Bytes this row owns on the heap.
  size_t heap_bytes() const;

private:
  struct Extras {
    uint16_t column = 0;
    uint8_t count = 0;
    std::array<char32_t, kMaxCombining> marks{};
  };
  Extras* find_extras(size_t column) const;

  friend class Grid;
  std::vector<Cell> cells_;
  std::unique_ptr<std::vector<Extras>> extras_;
  // Every cell from here on is a default blank cell, so clearing and trimming the row need
  // not look further.
  uint16_t extent_ = 0;
  bool wrapped_ = false;
};

// A position that a resize carries along with the text under it.
struct TrackedPoint {
  Point point;
  // The cursor stands past the last column, waiting to wrap.
  bool pending_wrap = false;
};

class Grid {
public:
  Grid(uint16_t columns, uint16_t screen_lines, size_t max_history);

  uint16_t columns() const { return columns_; }
  uint16_t screen_lines() const { return lines_; }
  size_t history_size() const { return history_; }
  size_t max_history() const { return max_history_; }

  // Row of `line` in [-history_size(), screen_lines()).
  Row& row(int32_t line) { return ring_[index(line)]; }
  const Row& row(int32_t line) const { return ring_[index(line)]; }

  // Lines the viewport is scrolled back into the history; 0 shows the screen.
  size_t display_offset() const { return display_offset_; }
  // Moves the viewport by `delta` lines (positive: older lines), clamped to the history.
  void scroll_display(long delta);
  void set_display_offset(size_t offset);

  // Scrolls the screen rows top..bottom (inclusive) up by n, filling with `blank`. With
  // `to_history`, rows leaving a full-screen region go to the history (when it keeps any);
  // the viewport stays on its text while it shows history.
  void scroll_up(uint16_t top, uint16_t bottom, size_t n, const Cell& blank, bool to_history);
  // Scrolls the screen rows top..bottom down by n, filling the top with `blank`.
  void scroll_down(uint16_t top, uint16_t bottom, size_t n, const Cell& blank);

  // Drops the whole history.
  void clear_history();

  // Gives the grid a new size. With `reflow`, soft-wrapped lines of history and screen are
  // rewrapped to the new width; without, rows are cut or padded. A screen that gets shorter
  // pushes the rows above the last point into the history; one that gets taller takes rows
  // back from it. The points follow the text they stand on.
  void resize(uint16_t columns, uint16_t screen_lines, bool reflow, std::span<TrackedPoint> points);

  // Bytes the grid owns on the heap (rows, cells and combining characters).
  size_t heap_bytes() const;

private:
  size_t index(int32_t line) const {
    // zero_ + history_ + line lies in [0, 2 * ring size).
    const size_t i = size_t(long(zero_ + history_) + line);
    return i < ring_.size() ? i : i - ring_.size();
  }
  // Replaces all rows: `rows` holds history then screen; the screen starts at `screen_top`.
  void rebuild(std::vector<Row> rows, size_t screen_top);
  std::vector<Row> take_rows();

  std::vector<Row> ring_;
  size_t zero_ = 0; // ring index of the oldest row
  size_t history_ = 0;
  size_t max_history_;
  size_t display_offset_ = 0;
  uint16_t columns_;
  uint16_t lines_;
};

} // namespace plume_term::vt
