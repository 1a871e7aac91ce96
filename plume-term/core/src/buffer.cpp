/*
 * Turns viewport positions into a selection, works out which cells it covers, and reads text back
 * out of the grid. Starting and updating a selection only store raw anchors in the Term; the
 * covered range is worked out again from the grid on each request and then handed to the text
 * extraction. Rows are grid lines, where 0 is the top of the screen and negative numbers are
 * history, and both ends of a range are inclusive. A second path flattens rows into one string
 * with marks, so that a byte offset in that string can be mapped back to a cell.
 */
#include "plume_term/vt/buffer.h"

#include <algorithm>
#include <string_view>

namespace plume_term::vt {
namespace {

// Takes c as a valid code point and does not check it. The lead byte holds the top bits and each
// following byte six more: U+2502 becomes E2 94 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The character of a cell with its combining marks.
void append_cell(std::string& out, const Row& row, size_t column) {
  const Cell& cell = row.at(column);
  append_utf8(out, cell.ch ? cell.ch : U' ');
  if (cell.flags & flags::kHasExtras)
    for (char32_t mark : row.extras(column))
      append_utf8(out, mark);
}

int32_t oldest_line(const Grid& grid) {
  return -int32_t(grid.history_size());
}

// Where word selection stops.
bool word_separator(char32_t c) {
  static constexpr std::u32string_view kSeparators = U" \t,│`|:\"'()[]{}<>";
  return kSeparators.find(c) != std::u32string_view::npos;
}

// A cell whose character is 0 reads as a space, so word selection stops at it.
char32_t char_at(const Grid& grid, Point p) {
  const Cell& cell = grid.row(p.line).at(p.column);
  return cell.ch ? cell.ch : U' ';
}

// The first cell of the character at p (a wide character's spacer belongs to the cell before).
Point character_start(const Grid& grid, Point p) {
  if (p.column > 0 && grid.row(p.line).at(p.column).wide_spacer() &&
      grid.row(p.line).at(p.column - 1).wide())
    --p.column;
  return p;
}

// Steps across a soft wrap only: word and line selection never leave a logical line.
std::optional<Point> wrapped_before(const Grid& grid, Point p) {
  if (p.column > 0)
    return Point{p.line, uint16_t(p.column - 1)};
  // The wrapped flag sits on the upper row of a pair, so going back asks the row above, while
  // going forward asks the row itself.
  if (p.line > oldest_line(grid) && grid.row(p.line - 1).wrapped())
    return Point{p.line - 1, uint16_t(grid.columns() - 1)};
  return std::nullopt;
}

std::optional<Point> wrapped_after(const Grid& grid, Point p) {
  if (p.column + 1 < grid.columns())
    return Point{p.line, uint16_t(p.column + 1)};
  if (p.line + 1 < grid.screen_lines() && grid.row(p.line).wrapped())
    return Point{p.line + 1, 0};
  return std::nullopt;
}

Point word_start(const Grid& grid, Point p) {
  p = character_start(grid, p);
  if (word_separator(char_at(grid, p)))
    return p;
  for (auto prev = wrapped_before(grid, p); prev; prev = wrapped_before(grid, p)) {
    const Point q = character_start(grid, *prev);
    if (word_separator(char_at(grid, q)))
      break;
    p = q;
  }
  return p;
}

Point word_end(const Grid& grid, Point p) {
  p = character_start(grid, p);
  if (grid.row(p.line).at(p.column).wide())
    ++p.column;
  if (word_separator(char_at(grid, p)))
    return p;
  for (auto next = wrapped_after(grid, p); next; next = wrapped_after(grid, p)) {
    Point q = *next;
    if (word_separator(char_at(grid, q)))
      break;
    // Moves onto the spacer, so the next step leaves the wide character instead of landing on its
    // second half.
    if (grid.row(q.line).at(q.column).wide())
      ++q.column;
    p = q;
  }
  return p;
}

} // namespace

Point viewport_point(const Term& term, size_t row, size_t column) {
  const Grid& grid = term.grid();
  const size_t r = std::min<size_t>(row, grid.screen_lines() - 1u);
  const size_t c = std::min<size_t>(column, grid.columns() - 1u);
  return Point{int32_t(r) - int32_t(grid.display_offset()), uint16_t(c)};
}

// Unlike wrapped_before, this also crosses hard line breaks; only the oldest history row stops it.
std::optional<Point> cell_before(const Grid& grid, Point p) {
  if (p.column > 0)
    return Point{p.line, uint16_t(p.column - 1)};
  if (p.line > oldest_line(grid))
    return Point{p.line - 1, uint16_t(grid.columns() - 1)};
  return std::nullopt;
}

std::optional<Point> cell_after(const Grid& grid, Point p) {
  if (p.column + 1 < grid.columns())
    return Point{p.line, uint16_t(p.column + 1)};
  if (p.line + 1 < grid.screen_lines())
    return Point{p.line + 1, 0};
  return std::nullopt;
}

// Works from any row of the line: if rows 3 and 4 are wrapped and 5 is not, then 3, 4 and 5 all
// give {3, 5}.
std::pair<int32_t, int32_t> logical_line(const Grid& grid, int32_t line) {
  int32_t first = line, last = line;
  while (first > oldest_line(grid) && grid.row(first - 1).wrapped())
    --first;
  while (last + 1 < grid.screen_lines() && grid.row(last).wrapped())
    ++last;
  return {first, last};
}

// Both anchors start equal, so a Simple or Block selection covers nothing until it is updated,
// while Semantic and Lines cover their word or line at once.
void start_selection(Term& term, size_t row, size_t column, Side side, SelectionKind kind) {
  const Anchor a{viewport_point(term, row, column), side};
  term.set_selection(Selection{kind, a, a});
}

void update_selection(Term& term, size_t row, size_t column, Side side) {
  auto selection = term.selection();
  if (!selection)
    return;
  selection->end = Anchor{viewport_point(term, row, column), side};
  term.set_selection(selection);
}

bool clear_selection(Term& term) {
  const bool had = term.selection().has_value();
  term.set_selection(std::nullopt);
  return had;
}

std::optional<SelectedRange> selected_range(const Term& term) {
  const auto& sel = term.selection();
  if (!sel)
    return std::nullopt;
  const Grid& grid = term.grid();
  const int32_t oldest = oldest_line(grid);
  for (const Anchor* a : {&sel->anchor, &sel->end})
    if (a->point.line < oldest || a->point.line >= grid.screen_lines())
      return std::nullopt;
  Anchor start = sel->anchor, end = sel->end;
  // Puts the anchors in reading order. Within one cell the left half comes first, so a drag from
  // its right half to its left half still selects that cell.
  if (before(end.point, start.point) || (start.point == end.point && end.side == Side::Left))
    std::swap(start, end);

  switch (sel->kind) {
  case SelectionKind::Semantic:
    return SelectedRange{word_start(grid, start.point), word_end(grid, end.point)};
  case SelectionKind::Lines:
    return SelectedRange{
        Point{logical_line(grid, start.point.line).first, 0},
        Point{logical_line(grid, end.point.line).second, uint16_t(grid.columns() - 1)}};
  case SelectionKind::Block: {
    // The corners are ordered by column here, apart from their rows, as a block may be dragged
    // down and to the left. From column 8 (left half) to column 3 (right half) on a lower row, the
    // block covers columns 4 to 7.
    Anchor left = start, right = end;
    if (right.point.column < left.point.column ||
        (right.point.column == left.point.column && right.side == Side::Left))
      std::swap(left, right);
    // Signed, because a right edge on the left half of column 0 becomes -1, which the cl > cr test
    // then reports as empty.
    int cl = left.point.column, cr = right.point.column;
    if (left.side == Side::Right)
      ++cl;
    if (right.side == Side::Left)
      --cr;
    if (cl > cr)
      return std::nullopt;
    return SelectedRange{Point{start.point.line, uint16_t(cl)}, Point{end.point.line, uint16_t(cr)},
                         true};
  }
  case SelectionKind::Simple:
    break;
  }
  // A selection that starts on a cell's right half begins at the next cell; one that ends on
  // a cell's left half ends at the cell before.
  Point s = start.point, e = end.point;
  if (start.side == Side::Right) {
    const auto next = cell_after(grid, s);
    if (!next)
      return std::nullopt;
    s = *next;
  }
  if (end.side == Side::Left) {
    const auto prev = cell_before(grid, e);
    if (!prev)
      return std::nullopt;
    e = *prev;
  }
  // From the right half of column 4 to the left half of column 5, s is 5 and e is 4: no whole cell
  // lies between them.
  if (before(e, s))
    return std::nullopt;
  return SelectedRange{s, e};
}

// Both ends must lie within the grid's lines. Block ranges apply the same columns to each row and
// never join wrapped rows.
std::string range_text(const Grid& grid, Point start, Point end, bool block) {
  std::string out;
  for (int32_t line = start.line; line <= end.line; ++line) {
    const Row& row = grid.row(line);
    const size_t from = block || line == start.line ? start.column : 0;
    const size_t to = block || line == end.line ? end.column : grid.columns() - 1u;
    const bool joins_next = !block && line < end.line && row.wrapped();
    const size_t line_start = out.size();
    size_t kept = out.size(); // the text up to the last non-blank character
    for (size_t col = from; col <= to && col < grid.columns(); ++col) {
      const Cell& cell = row.at(col);
      if (cell.wide_spacer()) // a wide character's second half, or wrap padding
        continue;
      append_cell(out, row, col);
      // A space that carries combining marks counts as content and is not trimmed.
      if (!(cell.ch == U' ' || cell.ch == 0) || (cell.flags & flags::kHasExtras))
        kept = out.size();
    }
    // A soft-wrapped row's blanks are text the line goes on with; elsewhere they are padding.
    if (!joins_next)
      out.resize(std::max(kept, line_start));
    if (line < end.line && !joins_next)
      out += '\n';
  }
  return out;
}

std::optional<std::string> selection_text(const Term& term) {
  const auto range = selected_range(term);
  if (!range)
    return std::nullopt;
  std::string text = range_text(term.grid(), range->start, range->end, range->block);
  // Blank cells on a single row trim to nothing and give no text; blank rows still yield their
  // newlines.
  if (text.empty())
    return std::nullopt;
  return text;
}

std::string buffer_text(const Term& term) {
  const Grid& grid = term.grid();
  return range_text(grid, Point{oldest_line(grid), 0},
                    Point{grid.screen_lines() - 1, uint16_t(grid.columns() - 1)}, false);
}

Point LineText::cell_at(size_t offset) const {
  // Finds the first mark past the offset and steps back to the one covering it, so there must be a
  // mark at or before the offset. An offset inside a multi-byte character gives that character's
  // cell.
  const auto it = std::upper_bound(marks.begin(), marks.end(), uint32_t(offset),
                                   [](uint32_t o, const Mark& m) { return o < m.offset; });
  const Mark& mark = *(it - 1);
  if (!mark.run)
    return mark.cell;
  return Point{mark.cell.line, uint16_t(mark.cell.column + (offset - mark.offset))};
}

Point LineText::last_cell_at(const Grid& grid, size_t offset) const {
  Point p = cell_at(offset);
  if (grid.row(p.line).at(p.column).wide() && p.column + 1 < grid.columns())
    ++p.column;
  return p;
}

// Rows are joined without a newline, so text split by a soft wrap reads as one piece. Only the
// last row loses its trailing blanks.
LineText line_text(const Grid& grid, int32_t first, int32_t last) {
  LineText out;
  for (int32_t line = first; line <= last; ++line) {
    const Row& row = grid.row(line);
    size_t end = grid.columns();
    if (line == last)
      end = std::min(end, row.content_length());
    // A row of one-byte characters is one run; a row with anything else marks each character.
    // The run is written straight from the stored cells (those past them are blank): a search
    // reads every row of the history this way.
    const size_t start = out.text.size();
    const std::span<const Cell> cells = row.cells();
    const size_t stored = std::min(end, cells.size());
    out.text.resize(start + end, ' ');
    char* const run = out.text.data() + start;
    bool simple = true;
    for (size_t col = 0; col < stored; ++col) {
      const Cell& cell = cells[col];
      // In a run, byte and column must advance together; a multi-byte character, a combining mark
      // or a skipped spacer would break the offset arithmetic in cell_at.
      if (cell.ch >= 0x80 || (cell.flags & (flags::kHasExtras | flags::kWideSpacer))) {
        simple = false;
        break;
      }
      run[col] = cell.ch ? char(cell.ch) : ' ';
    }
    if (simple) {
      if (end > 0)
        out.marks.push_back({uint32_t(start), Point{line, 0}, true});
      continue;
    }
    // Discards the partly written run, then builds the row again from its first column with a mark
    // for each character.
    out.text.resize(start);
    for (size_t col = 0; col < end; ++col) {
      if (row.at(col).wide_spacer())
        continue;
      // Recorded before the text is appended, so the mark holds the offset of the character's
      // first byte.
      out.marks.push_back({uint32_t(out.text.size()), Point{line, uint16_t(col)}, false});
      append_cell(out.text, row, col);
    }
  }
  return out;
}

} // namespace plume_term::vt
