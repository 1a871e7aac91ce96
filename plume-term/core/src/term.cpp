/*
 * Carries out terminal operations on two grids, a primary one with history and an alternate one
 * without, through active_, which points at the one in use. Text is stored at cursor_ with its
 * pen; filling the last column leaves the cursor there with pending_wrap set, and the next
 * character printed does the wrap, while the cursor movement methods cancel it. A wide character
 * takes two cells, so edits clear a half left behind at their edges. Line feeds scroll between
 * scroll_top_ and scroll_bottom_, and scrolling up moves the selection with its text or drops it.
 */
#include "plume_term/vt/term.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "plume_term/vt/char_width.h"

namespace plume_term::vt {
namespace {

constexpr size_t kTabWidth = 8;

// Private modes that are one bit of Term::mode().
struct BitMode {
  uint16_t number;
  uint32_t bit;
  bool mouse; // changes how the pointer reports
};
// A mode listed here is set and reported through its bit alone and needs no case in the switches
// of set_private_mode and private_mode_state.
constexpr BitMode kBitModes[] = {
    {1, mode::kAppCursor, false},          {1000, mode::kMouseClick, true},
    {1002, mode::kMouseDrag, true},        {1003, mode::kMouseMotion, true},
    {1006, mode::kSgrMouse, true},         {1004, mode::kFocusReporting, false},
    {1007, mode::kAlternateScroll, false}, {2004, mode::kBracketedPaste, false},
};

const BitMode* find_bit_mode(uint16_t number) {
  for (const BitMode& m : kBitModes)
    if (m.number == number)
      return &m;
  return nullptr;
}

// DEC special graphics for 0x5F-0x7E: line drawing and a few symbols.
constexpr char32_t kDecGraphics[32] = {
    U'\u00A0', U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

} // namespace

// The alternate grid gets a scrollback of 0, so nothing scrolled off it is kept. active_ points
// into this same object, and scroll_bottom_ reads primary_, which therefore has to be constructed
// before it.
Term::Term(Config config, Dimensions size, std::unique_ptr<EventListener> listener)
    : config_(config), listener_(std::move(listener)),
      primary_(size.columns, size.screen_lines, config.scrollback),
      alt_(size.columns, size.screen_lines, 0), active_(&primary_),
      scroll_bottom_(uint16_t(primary_.screen_lines() - 1)) {
  reset_tabs(0);
}

// ---- State ----

uint32_t Term::mode() const {
  // The alternate screen bit is derived from alt_active_ and not stored in mode_bits_, so the two
  // can't disagree.
  return mode_bits_ | (alt_active_ ? mode::kAltScreen : 0);
}

CursorShape Term::cursor_shape() const {
  // cursor_style_ is kept while the cursor is hidden, so showing it again brings back its shape.
  return cursor_visible_ ? cursor_style_ : CursorShape::Hidden;
}

RenderableContent Term::renderable_content() const {
  RenderableContent rc;
  // The grid is lent, not copied: the content is usable only while this Term lives, and it sees
  // later changes.
  rc.grid = active_;
  rc.display_offset = active_->display_offset();
  rc.cursor.point = cursor_.point;
  rc.cursor.shape = cursor_shape();
  rc.cursor.wide = active_->row(cursor_.point.line).at(cursor_.point.column).wide();
  rc.mode = mode();
  return rc;
}

void Term::send_event(Event event) {
  if (listener_)
    listener_->send_event(std::move(event));
}

void Term::resize(Dimensions size) {
  // Two columns are the least that hold a wide character.
  const uint16_t columns = std::max<uint16_t>(size.columns, 2);
  const uint16_t lines = std::max<uint16_t>(size.screen_lines, 1);
  // Nothing is touched when the size stays the same, so the selection and scroll region survive.
  if (columns == primary_.columns() && lines == primary_.screen_lines())
    return;
  const uint16_t old_columns = primary_.columns();
  selection_.reset();

  auto track = [](const CursorState& c) { return TrackedPoint{c.point, c.pending_wrap}; };
  auto apply = [](CursorState& c, const TrackedPoint& t) {
    c.point = t.point;
    c.pending_wrap = t.pending_wrap;
  };
  // The primary screen's text moves under its cursor, or under the cursor saved on entering
  // the alternate screen.
  if (!alt_active_) {
    // saved_[0] belongs to the primary screen and saved_[1] to the alternate. The live cursor is
    // tracked with whichever grid is active, so that it follows that grid's rows.
    std::array<TrackedPoint, 2> points{track(cursor_), track(saved_[0])};
    primary_.resize(columns, lines, true, points);
    apply(cursor_, points[0]);
    apply(saved_[0], points[1]);
    std::array<TrackedPoint, 1> alt_points{track(saved_[1])};
    alt_.resize(columns, lines, false, alt_points);
    apply(saved_[1], alt_points[0]);
  } else {
    std::array<TrackedPoint, 1> points{track(saved_[0])};
    primary_.resize(columns, lines, true, points);
    apply(saved_[0], points[0]);
    std::array<TrackedPoint, 2> alt_points{track(cursor_), track(saved_[1])};
    alt_.resize(columns, lines, false, alt_points);
    apply(cursor_, alt_points[0]);
    apply(saved_[1], alt_points[1]);
  }
  tabs_.resize(columns);
  // Only columns that are new get default stops: growing from 80 to 100 sets 80, 88 and 96 and
  // keeps the changes made below 80. Narrowing sets none.
  reset_tabs(old_columns);
  scroll_top_ = 0;
  scroll_bottom_ = uint16_t(lines - 1);
}

// ---- Printing ----

Cell Term::erased() const {
  // Erased cells take the pen's background but none of its other attributes, nor its hyperlink.
  Cell c;
  c.bg = cursor_.pen.bg;
  return c;
}

// Clears the half outside begin to end of a wide character that the range cuts through; the cells
// inside are left to the caller. With a wide character in cells 4 and 5, a range starting at 5
// clears cell 4. The cell to the left must be wide too, because print also uses the spacer flag
// for padding in the last column.
void Term::clear_split_wide(Row& row, size_t begin, size_t end) {
  auto cells = row.cells();
  if (begin > 0 && begin < cells.size() && cells[begin].wide_spacer() && cells[begin - 1].wide())
    row.fill(begin - 1, begin, erased());
  if (end > 0 && end < cells.size() && cells[end].wide_spacer() && cells[end - 1].wide())
    row.fill(end, end + 1, erased());
}

void Term::erase_cells(Row& row, size_t begin, size_t end) {
  // Callers may pass an end beyond the row, as erase_chars does with a large count.
  end = std::min(end, row.size());
  if (begin >= end)
    return;
  clear_wide_edges(row, begin, end);
  row.fill(begin, end, erased());
}

void Term::wrap() {
  // The row is marked before linefeed, which may move the cursor or scroll the rows. The mark is
  // what lets search_lines join the row with the next.
  cursor_row().set_wrapped(true);
  linefeed();
  cursor_.point.column = 0;
}

// Expects printable characters: the fast path stores the bytes unfiltered, while print drops
// controls. It fills a row per round. With 80 columns and the cursor at 70, 100 characters are
// written as 10, 80 and 10, with a wrap before the second and third run.
void Term::print_ascii(std::string_view text) {
  if (text.empty())
    return;
  // Shifting the row or mapping through a charset has to happen for each character, so these cases
  // go through print.
  if (insert_ || cursor_.charsets[cursor_.active_charset] != Charset::Ascii) {
    for (char c : text)
      print(char32_t(uint8_t(c)));
    return;
  }
  const size_t columns = active_->columns();
  while (!text.empty()) {
    if (cursor_.pending_wrap) {
      cursor_.pending_wrap = false;
      wrap();
    }
    Row& row = cursor_row();
    const size_t col = cursor_.point.column;
    const size_t n = std::min(text.size(), columns - col);
    clear_wide_edges(row, col, col + n);
    row.touch(col + n);
    // Each cell is the pen with the character in its low four bytes.
    static_assert(offsetof(Cell, ch) == 0);
    const auto* __restrict src = reinterpret_cast<const uint8_t*>(text.data());
#if defined(__SSE2__)
    // One 16-byte store a cell.
    const __m128i pen =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&cursor_.pen)),
                      _mm_set_epi32(-1, -1, -1, 0));
    auto* __restrict out = reinterpret_cast<__m128i*>(row.cells().data() + col);
    size_t i = 0;
    // Four characters at a time: widened to four 32-bit lanes, each shifted down into a cell.
    const __m128i zero = _mm_setzero_si128(), low = _mm_set_epi32(0, 0, 0, -1);
    // Cell i + k takes lane k: a shift by 4k bytes brings it to the bottom and the mask drops the
    // lanes above. The last shift, by 12, brings in zeros, so it needs no mask.
    for (; i + 4 <= n; i += 4) {
      int32_t four;
      std::memcpy(&four, src + i, sizeof four);
      const __m128i c =
          _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
      _mm_storeu_si128(out + i, _mm_or_si128(pen, _mm_and_si128(c, low)));
      _mm_storeu_si128(out + i + 1, _mm_or_si128(pen, _mm_and_si128(_mm_srli_si128(c, 4), low)));
      _mm_storeu_si128(out + i + 2, _mm_or_si128(pen, _mm_and_si128(_mm_srli_si128(c, 8), low)));
      _mm_storeu_si128(out + i + 3, _mm_or_si128(pen, _mm_srli_si128(c, 12)));
    }
    for (; i < n; ++i)
      _mm_storeu_si128(out + i, _mm_or_si128(pen, _mm_cvtsi32_si128(src[i])));
#else
    uint64_t pen[2];
    std::memcpy(pen, &cursor_.pen, sizeof pen);
    // Makes room for the character by clearing the low half of the first word, which is where ch
    // lies on a little-endian machine.
    pen[0] &= ~uint64_t(0xFFFFFFFF);
    auto* __restrict out = reinterpret_cast<uint64_t*>(row.cells().data() + col);
    for (size_t i = 0; i < n; ++i) {
      out[2 * i] = pen[0] | src[i];
      out[2 * i + 1] = pen[1];
    }
#endif
    last_char_ = src[n - 1];
    text.remove_prefix(n);
    // Stopping short of the last column means that n was the whole rest of the text.
    if (col + n < columns) {
      cursor_.point.column = uint16_t(col + n);
      return;
    }
    cursor_.point.column = uint16_t(columns - 1);
    if (autowrap_) {
      cursor_.pending_wrap = true;
    } else if (!text.empty()) {
      // Without auto-wrap the rest overwrites the last column: only its last character stays.
      row.cells()[columns - 1].ch = last_char_ = char32_t(uint8_t(text.back()));
      return;
    }
  }
}

// Inlined into the printing loops: a call per character costs more than its stores.
[[gnu::always_inline]] inline void Term::put(char32_t c, size_t width) {
  // The caller must have settled a pending wrap and made sure that width cells fit from the cursor
  // on.
  const size_t columns = active_->columns();
  Row& row = cursor_row();
  const size_t col = cursor_.point.column;
  clear_wide_edges(row, col, col + width);
  row.touch(col + width);
  Cell* out = row.cells().data() + col;
  out[0] = cursor_.pen;
  out[0].ch = c;
  if (width == 2) {
    out[0].flags |= flags::kWide;
    out[1] = cursor_.pen;
    out[1].ch = U' ';
    out[1].flags |= flags::kWideSpacer;
  }
  last_char_ = c;
  if (col + width >= columns) {
    cursor_.point.column = uint16_t(columns - 1);
    // Without auto-wrap the cursor simply stays on the last column, and the next character
    // overwrites it.
    cursor_.pending_wrap = autowrap_;
  } else {
    cursor_.point.column = uint16_t(col + width);
  }
}

void Term::print(std::u32string_view text) {
  // Printing changes neither the insert mode nor the charset, so one test serves the whole text.
  const bool plain = !insert_ && cursor_.charsets[cursor_.active_charset] == Charset::Ascii;
  const size_t columns = active_->columns();
  for (char32_t c : text) {
    // The common case, a printable character with room for it, goes straight to the row.
    if (plain && c >= 0xA0 && !cursor_.pending_wrap) {
      const int width = char_width(c);
      if (width > 0 && cursor_.point.column + size_t(width) <= columns) {
        put(c, size_t(width));
        continue;
      }
    }
    print(c);
  }
}

// The order matters: the charset is applied first, so the mapped character is the one measured. In
// DEC graphics q is 0x71, entry 0x12 of the table, the line U+2500.
void Term::print(char32_t c) {
  if (c < 0x80 && cursor_.charsets[cursor_.active_charset] == Charset::DecSpecialGraphics &&
      c >= 0x5F && c <= 0x7E)
    c = kDecGraphics[c - 0x5F];
  if (c < 0x20 || (c >= 0x7F && c < 0xA0))
    return;
  const int width = char_width(c);
  // Handled before the pending wrap, so a mark that follows a character in the last column joins
  // it and doesn't wrap.
  if (width == 0) {
    attach_combining(c);
    return;
  }
  const size_t columns = active_->columns();
  if (cursor_.pending_wrap) {
    cursor_.pending_wrap = false;
    wrap();
  }
  // With 80 columns a wide character at column 79 would need cell 80. It wraps, or without
  // auto-wrap moves back to 78.
  if (width == 2 && cursor_.point.column + 2u > columns) {
    if (autowrap_) {
      // No room in the last column: leave padding there and wrap the character whole.
      Row& row = cursor_row();
      erase_cells(row, cursor_.point.column, columns);
      row.cells()[columns - 1].flags |= flags::kWideSpacer;
      row.touch(columns);
      wrap();
    } else {
      cursor_.point.column = uint16_t(columns - 2);
    }
  }
  // Done after any wrap, so the gap opens on the row that takes the character.
  if (insert_)
    insert_blank(uint16_t(width));
  put(c, size_t(width));
}

void Term::attach_combining(char32_t c) {
  Row& row = cursor_row();
  size_t col = cursor_.point.column;
  // With a wrap pending the cursor still stands on the last character printed; otherwise that is
  // one cell to the left.
  if (!cursor_.pending_wrap) {
    if (col == 0)
      return; // nothing before it on this row
    --col;
  }
  // From the right half of a wide character step to its first cell, which holds the character.
  if (row.at(col).wide_spacer() && col > 0 && row.at(col - 1).wide())
    --col;
  row.add_extra(col, c);
}

void Term::repeat(uint16_t count) {
  // Zero means that nothing has been printed since the last reset.
  if (last_char_ == 0)
    return;
  // Never more than one screen's worth: the rest would only scroll out again.
  const size_t n = std::min<size_t>(count, size_t(columns()) * screen_lines());
  const char32_t c = last_char_;
  if (c < 0x80 && c >= 0x20) {
    // The run is built once, at most 4096 characters long, and printed as often as needed.
    std::string run(std::min<size_t>(n, 4096), char(c));
    for (size_t left = n; left > 0;) {
      const size_t k = std::min(left, run.size());
      print_ascii(std::string_view(run.data(), k));
      left -= k;
    }
    return;
  }
  // The character was stored already mapped through the charset.
  const auto charsets = cursor_.charsets;
  cursor_.charsets = {Charset::Ascii, Charset::Ascii};
  for (size_t i = 0; i < n; ++i)
    print(c);
  cursor_.charsets = charsets;
}

// ---- Controls and cursor movement ----

void Term::backspace() {
  cursor_.pending_wrap = false;
  if (cursor_.point.column > 0)
    --cursor_.point.column;
}

// Each count moves to the next stop, or to the last column if there is none: with default stops, 2
// from column 3 go to 8 and then 16.
void Term::tab(uint16_t count) {
  cursor_.pending_wrap = false;
  const size_t columns = active_->columns();
  size_t col = cursor_.point.column;
  while (count-- > 0 && col + 1 < columns) {
    ++col;
    while (col + 1 < columns && !tabs_[col])
      ++col;
  }
  cursor_.point.column = uint16_t(col);
}

// The mirror of tab: from column 20 one step goes to 16, and without a stop to the left it ends at
// column 0.
void Term::back_tab(uint16_t count) {
  cursor_.pending_wrap = false;
  size_t col = cursor_.point.column;
  while (count-- > 0 && col > 0) {
    --col;
    while (col > 0 && !tabs_[col])
      --col;
  }
  cursor_.point.column = uint16_t(col);
}

void Term::scroll_region_up(size_t count, bool to_history) {
  active_->scroll_up(scroll_top_, scroll_bottom_, count, erased(), to_history);
  if (!selection_)
    return;
  // Rows enter the history only from a region that spans the whole screen, on a grid that keeps
  // history. In the other cases the top rows are lost and selected text can't be followed.
  const bool into_history = to_history && scroll_top_ == 0 &&
                            scroll_bottom_ == active_->screen_lines() - 1 &&
                            active_->max_history() > 0;
  if (!into_history) {
    drop_selection_on(scroll_top_, scroll_bottom_);
    return;
  }
  // The selected text moved up with its rows; it is gone once it leaves the history.
  const int32_t oldest = -int32_t(active_->history_size());
  // A selection end on row 5 moves to -5 when ten rows scroll out.
  for (Anchor* a : {&selection_->anchor, &selection_->end}) {
    a->point.line -= int32_t(count);
    if (a->point.line < oldest) {
      // Return at once: a points into the selection that was just destroyed.
      selection_.reset();
      return;
    }
  }
}

void Term::drop_selection_on(int32_t first, int32_t last) {
  if (!selection_)
    return;
  // The anchor may lie below the end, so the two are ordered first. A selection on rows 3 to 6 is
  // dropped by a change to rows 6 to 9, as sharing one row is enough.
  const int32_t a = selection_->anchor.point.line, b = selection_->end.point.line;
  if (std::max(a, b) >= first && std::min(a, b) <= last)
    selection_.reset();
}

void Term::linefeed() {
  cursor_.pending_wrap = false;
  const int line = cursor_.point.line;
  // Only the bottom row of the region scrolls. Below the region the cursor moves down to the last
  // screen row and then stays there.
  if (line == scroll_bottom_)
    scroll_region_up(1, true);
  else if (line + 1 < active_->screen_lines())
    ++cursor_.point.line;
}

void Term::carriage_return() {
  cursor_.pending_wrap = false;
  cursor_.point.column = 0;
}

void Term::next_line() {
  linefeed();
  carriage_return();
}

void Term::reverse_index() {
  cursor_.pending_wrap = false;
  // Scrolls only at the region's top row; a cursor above the region stops at row 0.
  if (cursor_.point.line == scroll_top_)
    active_->scroll_down(scroll_top_, scroll_bottom_, 1, erased());
  else if (cursor_.point.line > 0)
    --cursor_.point.line;
}

void Term::bell() {
  send_event(event::Bell{});
}

void Term::designate_charset(int slot, Charset charset) {
  // The mask keeps any slot number within the two charsets.
  cursor_.charsets[slot & 1] = charset;
}

void Term::invoke_charset(int slot) {
  cursor_.active_charset = uint8_t(slot & 1);
}

void Term::move_up(uint16_t count) {
  cursor_.pending_wrap = false;
  // From inside or below the region the cursor stops at its top margin, from above it at row 0.
  // With a region of 5 to 10, going up 9 ends at 5 from row 7 but at 0 from row 3.
  const int limit = cursor_.point.line >= scroll_top_ ? scroll_top_ : 0;
  cursor_.point.line = std::max(cursor_.point.line - int(count), limit);
}

void Term::move_down(uint16_t count) {
  cursor_.pending_wrap = false;
  // The mirror of move_up: the bottom margin stops a cursor that starts inside or above the
  // region.
  const int limit = cursor_.point.line <= scroll_bottom_ ? scroll_bottom_ : screen_lines() - 1;
  cursor_.point.line = std::min(cursor_.point.line + int(count), limit);
}

void Term::move_forward(uint16_t count) {
  cursor_.pending_wrap = false;
  // Added as int, since a large count would overflow the 16-bit column.
  cursor_.point.column = uint16_t(std::min(int(cursor_.point.column) + count, columns() - 1));
}

void Term::move_backward(uint16_t count) {
  cursor_.pending_wrap = false;
  cursor_.point.column = uint16_t(std::max(int(cursor_.point.column) - count, 0));
}

void Term::goto_pos(int line, int column) {
  goto_line(line);
  goto_column(column);
}

void Term::goto_line(int line) {
  cursor_.pending_wrap = false;
  if (cursor_.origin)
    cursor_.point.line = std::clamp(line + scroll_top_, int(scroll_top_), int(scroll_bottom_));
  else
    cursor_.point.line = std::clamp(line, 0, screen_lines() - 1);
}

void Term::goto_column(int column) {
  cursor_.pending_wrap = false;
  cursor_.point.column = uint16_t(std::clamp(column, 0, columns() - 1));
}

// Undoes goto_line's origin offset and counts from 1: with the region's top at 5, row 7 is
// reported as 3.
Point Term::cursor_report() const {
  const int line = cursor_.point.line - (cursor_.origin ? scroll_top_ : 0);
  return Point{line + 1, uint16_t(cursor_.point.column + 1)};
}

// ---- Editing ----

void Term::insert_blank(uint16_t count) {
  cursor_.pending_wrap = false;
  Row& row = cursor_row();
  const size_t columns = active_->columns();
  const size_t col = cursor_.point.column;
  // Limits the shift to the cells from the cursor on. With 10 columns, the cursor at 2 and a count
  // of 3, cells 2 to 6 move to 5 to 9 and the old 7 to 9 are lost.
  const size_t n = std::min<size_t>(count, columns - col);
  auto cells = row.cells();
  // A wide character split by the insertion, or pushed half over the edge, disappears.
  if (col > 0 && cells[col].wide_spacer() && cells[col - 1].wide())
    row.fill(col - 1, col + 1, erased());
  if (columns - n > col && cells[columns - n - 1].wide())
    row.fill(columns - n - 1, columns - n, erased());
  row.touch(columns);
  std::move_backward(cells.begin() + long(col), cells.begin() + long(columns - n),
                     cells.begin() + long(columns));
  // The extras of the lost cells go before the shift, which would otherwise carry them past the
  // end of the row.
  row.clear_extras(columns - n, columns);
  row.shift_extras(col, long(n));
  row.fill(col, col + n, erased());
}

// The reverse of insert_blank: with 10 columns, the cursor at 2 and a count of 3, cells 5 to 9
// move to 2 to 6, and 7 to 9 become blank.
void Term::delete_chars(uint16_t count) {
  cursor_.pending_wrap = false;
  Row& row = cursor_row();
  const size_t columns = active_->columns();
  const size_t col = cursor_.point.column;
  const size_t n = std::min<size_t>(count, columns - col);
  auto cells = row.cells();
  clear_wide_edges(row, col, col + n);
  std::move(cells.begin() + long(col + n), cells.begin() + long(columns),
            cells.begin() + long(col));
  row.clear_extras(col, col + n);
  row.shift_extras(col + n, -long(n));
  row.fill(columns - n, columns, erased());
}

void Term::erase_chars(uint16_t count) {
  cursor_.pending_wrap = false;
  const size_t col = cursor_.point.column;
  erase_cells(cursor_row(), col, col + count);
}

void Term::insert_lines(uint16_t count) {
  const int line = cursor_.point.line;
  // Outside the scroll region the call does nothing; the cursor doesn't even return to column 0.
  if (line < scroll_top_ || line > scroll_bottom_)
    return;
  active_->scroll_down(uint16_t(line), scroll_bottom_, count, erased());
  drop_selection_on(line, scroll_bottom_);
  carriage_return();
}

void Term::delete_lines(uint16_t count) {
  const int line = cursor_.point.line;
  if (line < scroll_top_ || line > scroll_bottom_)
    return;
  // Passes false so that deleted rows aren't put into the history, even when the cursor is on the
  // top row of a full-screen region.
  active_->scroll_up(uint16_t(line), scroll_bottom_, count, erased(), false);
  drop_selection_on(line, scroll_bottom_);
  carriage_return();
}

void Term::scroll_up(uint16_t count) {
  scroll_region_up(count, true);
}

void Term::scroll_down(uint16_t count) {
  active_->scroll_down(scroll_top_, scroll_bottom_, count, erased());
  drop_selection_on(scroll_top_, scroll_bottom_);
}

void Term::erase_line(LineErase how) {
  cursor_.pending_wrap = false;
  Row& row = cursor_row();
  const size_t col = cursor_.point.column;
  drop_selection_on(cursor_.point.line, cursor_.point.line);
  switch (how) {
  case LineErase::Right:
    erase_cells(row, col, row.size());
    // The end of the row is gone, so its text no longer runs on into the next row. Erasing to the
    // left keeps that link.
    row.set_wrapped(false);
    break;
  case LineErase::Left:
    // The cursor's own cell is erased too, hence col + 1.
    erase_cells(row, 0, col + 1);
    break;
  case LineErase::All:
    erase_cells(row, 0, row.size());
    row.set_wrapped(false);
    break;
  }
}

void Term::erase_display(DisplayErase how) {
  const int line = cursor_.point.line;
  switch (how) {
  case DisplayErase::Below:
    drop_selection_on(line, screen_lines() - 1);
    // Erases the cursor's row from the cursor on; the rows below it are reset whole.
    erase_line(LineErase::Right);
    for (int i = line + 1; i < screen_lines(); ++i)
      active_->row(i).reset(columns(), erased());
    break;
  case DisplayErase::Above:
    drop_selection_on(0, line);
    for (int i = 0; i < line; ++i)
      active_->row(i).reset(columns(), erased());
    erase_line(LineErase::Left);
    break;
  case DisplayErase::All:
    drop_selection_on(0, screen_lines() - 1);
    for (int i = 0; i < screen_lines(); ++i)
      active_->row(i).reset(columns(), erased());
    break;
  case DisplayErase::History:
    // History rows are the negative ones, so a selection that lies wholly on the screen survives.
    drop_selection_on(std::numeric_limits<int32_t>::min(), -1);
    active_->clear_history();
    break;
  }
}

// ---- Tabs, saved cursor, region ----

void Term::reset_tabs(size_t from) {
  // Stops before from keep their state. Column 0 gets no default stop.
  tabs_.resize(columns());
  for (size_t i = from; i < tabs_.size(); ++i)
    tabs_[i] = i % kTabWidth == 0 && i > 0;
}

void Term::set_tab_stop() {
  tabs_[cursor_.point.column] = true;
}

void Term::clear_tab_stop(bool all) {
  if (all)
    std::fill(tabs_.begin(), tabs_.end(), false);
  else
    tabs_[cursor_.point.column] = false;
}

void Term::save_cursor() {
  // alt_active_ is the index, so each screen has its own slot. The copy holds the whole cursor
  // state: position, pending wrap, pen, charsets and origin mode.
  saved_[alt_active_] = cursor_;
}

void Term::restore_cursor() {
  cursor_ = saved_[alt_active_];
  // Keeps the restored position inside the present grid, since printing indexes rows and cells by
  // it directly.
  cursor_.point.line = std::min<int32_t>(cursor_.point.line, screen_lines() - 1);
  cursor_.point.column = std::min<uint16_t>(cursor_.point.column, uint16_t(columns() - 1));
}

void Term::set_scroll_region(int top, int bottom) {
  // Rows count from 0 and both are inclusive. A region needs at least two rows; a bad one leaves
  // the old region and the cursor as they were.
  if (top < 0 || top >= bottom || bottom >= screen_lines())
    return;
  scroll_top_ = uint16_t(top);
  scroll_bottom_ = uint16_t(bottom);
  goto_pos(0, 0);
}

// ---- Modes ----

void Term::enter_alt_screen(bool save, bool clear) {
  // Saved before the switch, so that the cursor lands in the slot of the screen being left.
  if (save)
    save_cursor();
  if (!alt_active_) {
    alt_active_ = true;
    active_ = &alt_;
    selection_.reset();
    // The primary screen is shown at its live rows, not scrolled back, when it returns.
    primary_.set_display_offset(0);
  }
  if (clear)
    for (int i = 0; i < screen_lines(); ++i)
      alt_.row(i).reset(columns(), erased());
}

void Term::leave_alt_screen(bool restore, bool clear) {
  if (alt_active_) {
    if (clear)
      for (int i = 0; i < screen_lines(); ++i)
        alt_.row(i).reset(columns(), erased());
    alt_active_ = false;
    active_ = &primary_;
    selection_.reset();
  }
  // Comes after the switch, so the primary screen's slot is the one read.
  if (restore)
    restore_cursor();
}

void Term::set_mouse_mode(uint32_t bit, bool on) {
  const uint32_t before = mode_bits_;
  constexpr uint32_t kReporting = mode::kMouseClick | mode::kMouseDrag | mode::kMouseMotion;
  // Turning on 1003 while 1000 is on drops the click bit. The SGR bit isn't part of the group and
  // stays.
  if (on && (bit & kReporting))
    mode_bits_ &= ~kReporting; // one reporting mode at a time
  mode_bits_ = on ? mode_bits_ | bit : mode_bits_ & ~bit;
  if (mode_bits_ != before)
    send_event(event::MouseCursorDirty{});
}

void Term::set_blinking(bool blinking) {
  if (blinking != cursor_blinking_) {
    cursor_blinking_ = blinking;
    send_event(event::CursorBlinkingChange{});
  }
}

// Returns false for a number it doesn't know, so the caller can tell.
bool Term::set_private_mode(uint16_t number, bool on) {
  if (const BitMode* m = find_bit_mode(number)) {
    if (m->mouse)
      set_mouse_mode(m->bit, on);
    else
      mode_bits_ = on ? mode_bits_ | m->bit : mode_bits_ & ~m->bit;
    return true;
  }
  switch (number) {
  case 6:
    cursor_.origin = on;
    goto_pos(0, 0);
    return true;
  case 7:
    autowrap_ = on;
    // A wrap left pending would still be carried out by the next character.
    if (!on)
      cursor_.pending_wrap = false;
    return true;
  case 12:
    set_blinking(on);
    return true;
  case 25:
    cursor_visible_ = on;
    return true;
  case 47:
    on ? enter_alt_screen(false, false) : leave_alt_screen(false, false);
    return true;
  // Differs from 47 in clearing the alternate screen on leaving; 1049 clears it on entering and
  // also saves and restores the cursor.
  case 1047:
    on ? enter_alt_screen(false, false) : leave_alt_screen(false, true);
    return true;
  case 1048:
    on ? save_cursor() : restore_cursor();
    return true;
  case 1049:
    if (on) {
      // Turning it on again clears the screen but leaves the saved cursors alone. Turning it off
      // on the primary screen does nothing, so the cursor doesn't jump.
      if (!alt_active_)
        save_cursor();
      enter_alt_screen(false, true);
    } else if (alt_active_) {
      leave_alt_screen(true, false);
    }
    return true;
  default:
    return false;
  }
}

int Term::private_mode_state(uint16_t number) const {
  // 1 stands for set and 2 for reset; an unknown number gives 0. So does 1048, which is an action
  // and has no state to report.
  auto state = [](bool on) { return on ? 1 : 2; };
  if (const BitMode* m = find_bit_mode(number))
    return state(mode_bits_ & m->bit);
  switch (number) {
  case 6:
    return state(cursor_.origin);
  case 7:
    return state(autowrap_);
  case 12:
    return state(cursor_blinking_);
  case 25:
    return state(cursor_visible_);
  case 47:
  case 1047:
  case 1049:
    return state(alt_active_);
  default:
    return 0;
  }
}

void Term::set_cursor_style(CursorShape shape, bool blinking) {
  cursor_style_ = shape;
  set_blinking(blinking);
}

// ---- Resets ----

void Term::soft_reset() {
  // Keeps the text, the cursor's position and the mouse modes.
  cursor_visible_ = true;
  insert_ = false;
  autowrap_ = true;
  mode_bits_ &= ~mode::kAppCursor;
  cursor_.origin = false;
  cursor_.pen = Cell{};
  cursor_.charsets = {Charset::Ascii, Charset::Ascii};
  cursor_.active_charset = 0;
  scroll_top_ = 0;
  scroll_bottom_ = uint16_t(screen_lines() - 1);
  // A later restore_cursor on this screen then goes to the default state.
  saved_[alt_active_] = CursorState{};
}

void Term::reset() {
  // Must come first: it makes the primary grid active, and the size used below is that of the
  // active grid.
  leave_alt_screen(false, true);
  selection_.reset();
  for (int i = 0; i < screen_lines(); ++i)
    primary_.row(i).reset(columns(), Cell{});
  primary_.set_display_offset(0);
  cursor_ = CursorState{};
  saved_ = {};
  scroll_top_ = 0;
  scroll_bottom_ = uint16_t(screen_lines() - 1);
  reset_tabs(0);
  const uint32_t mouse =
      mode::kMouseClick | mode::kMouseDrag | mode::kMouseMotion | mode::kSgrMouse;
  // Tested before the bits are overwritten, so the event is sent only if a mouse mode was on.
  if (mode_bits_ & mouse)
    send_event(event::MouseCursorDirty{});
  mode_bits_ = mode::kAlternateScroll;
  autowrap_ = true;
  insert_ = false;
  cursor_visible_ = true;
  cursor_style_ = CursorShape::Block;
  // Goes through the setter so that listeners hear of it if the cursor was blinking.
  set_blinking(false);
  last_char_ = 0;
  colors_.reset_all();
}

// ---- Hyperlinks ----

const Hyperlink* Term::hyperlink(uint16_t index) const {
  // Index 0 means no link, and an empty URI marks a slot that has been released.
  if (index == 0 || index >= links_.size() || links_[index].uri.empty())
    return nullptr;
  return &links_[index];
}

bool Term::same_hyperlink(uint16_t a, uint16_t b) const {
  if (a == b)
    return a != 0;
  const Hyperlink* x = hyperlink(a);
  const Hyperlink* y = hyperlink(b);
  // Two entries are one link only if both ids were given by the program. Generated ids don't
  // count, even when their text equals a given one.
  return x && y && x->given_id && y->given_id && x->id == y->id && x->uri == y->uri;
}

void Term::set_hyperlink(std::string_view params, std::string_view uri) {
  // Cleared first, so an empty URI ends the current link and an oversized URI or id leaves none.
  cursor_.pen.hyperlink = 0;
  if (uri.empty() || uri.size() > kMaxHyperlinkUri)
    return;
  std::string_view id;
  // Reads key=value pairs separated by colons: a=1:id=x gives the id x. If id appears twice, the
  // last one counts.
  while (!params.empty()) {
    const size_t colon = params.find(':');
    const std::string_view pair = params.substr(0, colon);
    if (pair.starts_with("id="))
      id = pair.substr(3);
    params.remove_prefix(colon == std::string_view::npos ? params.size() : colon + 1);
  }
  if (id.size() > kMaxHyperlinkId)
    return;
  if (id.empty()) {
    // Links printed apart without an id stay apart, even with the same URI.
    cursor_.pen.hyperlink = add_hyperlink({std::to_string(next_link_id_++), std::string(uri), false});
    return;
  }
  // The zero byte keeps the two parts distinct: without it, id a with URI bc and id ab with URI c
  // would share a key.
  std::string key = std::string(id) + '\0' + std::string(uri);
  if (const auto it = given_links_.find(key); it != given_links_.end()) {
    cursor_.pen.hyperlink = it->second;
    return;
  }
  const uint16_t index = add_hyperlink({std::string(id), std::string(uri), true});
  // 0 means the table was full. It isn't remembered, so a later try can still get a slot.
  if (index)
    given_links_.emplace(std::move(key), index);
  cursor_.pen.hyperlink = index;
}

uint16_t Term::add_hyperlink(Hyperlink link) {
  // The costly sweep over both grids runs only when no slot is free and the table can't grow. The
  // test is > because slot 0, which means no link, takes a place as well.
  if (free_links_.empty() && links_.size() > kMaxHyperlinks)
    release_unused_hyperlinks();
  if (!free_links_.empty()) {
    const uint16_t index = free_links_.back();
    free_links_.pop_back();
    links_[index] = std::move(link);
    return index;
  }
  if (links_.size() > kMaxHyperlinks)
    return 0;
  links_.push_back(std::move(link));
  return uint16_t(links_.size() - 1);
}

// Marks each index used by a cell of either grid, history included, and then frees the rest.
// Indices don't change, so the cells need no rewriting.
void Term::release_unused_hyperlinks() {
  std::vector<bool> used(links_.size());
  for (const Grid* grid : {&primary_, &alt_})
    for (int32_t line = -int32_t(grid->history_size()); line < grid->screen_lines(); ++line)
      for (const Cell& cell : grid->row(line).cells())
        used[cell.hyperlink] = true;
  // The pens count as users too: their link may not have been printed yet, or may come back with
  // restore_cursor.
  used[cursor_.pen.hyperlink] = true;
  for (const CursorState& saved : saved_)
    used[saved.pen.hyperlink] = true;
  for (size_t i = 1; i < links_.size(); ++i) {
    // An empty slot is already on the free list; adding it twice would hand one index to two
    // links.
    if (used[i] || links_[i].uri.empty())
      continue;
    // Done while the slot still holds the id and URI that form the key. A stale entry would lead
    // set_hyperlink to a slot reused for another link.
    if (links_[i].given_id)
      given_links_.erase(links_[i].id + '\0' + links_[i].uri);
    links_[i] = Hyperlink{};
    free_links_.push_back(uint16_t(i));
  }
}

} // namespace plume_term::vt
