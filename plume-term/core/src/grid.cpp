#include "plume_term/vt/grid.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plume_term::vt {
namespace {

const Cell kBlank{};

// Sets n cells to `cell`: four 16-byte stores at a time where there are vector registers,
// else in copies of doubling size (a plain loop stores a cell in two halves).
void fill_cells(Cell* out, size_t n, const Cell& cell) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&cell));
  auto* o = reinterpret_cast<__m128i*>(out);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_si128(o + i, v);
    _mm_storeu_si128(o + i + 1, v);
    _mm_storeu_si128(o + i + 2, v);
    _mm_storeu_si128(o + i + 3, v);
  }
  for (; i < n; ++i)
    _mm_storeu_si128(o + i, v);
#else
  if (n == 0)
    return;
  out[0] = cell;
  for (size_t done = 1; done < n;) {
    const size_t k = std::min(done, n - done);
    std::memcpy(static_cast<void*>(out + done), out, k * sizeof(Cell));
    done += k;
  }
#endif
}

size_t content_length_of(std::span<const Cell> cells) {
  size_t n = cells.size();
  while (n > 0 && cells[n - 1].blank())
    --n;
  return n;
}

// The padding cell left in the last column of a soft-wrapped row where a wide character did
// not fit.
bool is_wrap_padding(const Row& row, size_t column) {
  return column < row.size() && row.cells()[column].wide_spacer() &&
         (column == 0 || !row.cells()[column - 1].wide());
}

} // namespace

// ---- Row ----

const Cell& Row::at(size_t column) const {
  return column < cells_.size() ? cells_[column] : kBlank;
}

Row::Extras* Row::find_extras(size_t column) const {
  if (!extras_)
    return nullptr;
  for (Extras& e : *extras_)
    if (e.column == column)
      return &e;
  return nullptr;
}

std::u32string_view Row::extras(size_t column) const {
  if (column >= cells_.size() || !(cells_[column].flags & flags::kHasExtras))
    return {};
  const Extras* e = find_extras(column);
  return e ? std::u32string_view(e->marks.data(), e->count) : std::u32string_view{};
}

void Row::add_extra(size_t column, char32_t c) {
  if (column >= cells_.size())
    return;
  Cell& cell = cells_[column];
  Extras* e = find_extras(column);
  if (!(cell.flags & flags::kHasExtras)) {
    // Whatever an entry for this column still holds belonged to an overwritten character.
    if (!e) {
      if (!extras_)
        extras_ = std::make_unique<std::vector<Extras>>();
      extras_->push_back(Extras{uint16_t(column), 0, {}});
      e = &extras_->back();
    }
    e->count = 0;
    cell.flags |= flags::kHasExtras;
    touch(column + 1);
  }
  if (e->count < kMaxCombining)
    e->marks[e->count++] = c;
}

void Row::clear_extras(size_t begin, size_t end) {
  if (extras_)
    std::erase_if(*extras_, [&](const Extras& e) { return e.column >= begin && e.column < end; });
}

void Row::shift_extras(size_t column, long delta) {
  if (!extras_)
    return;
  for (Extras& e : *extras_)
    if (e.column >= column)
      e.column = uint16_t(std::clamp<long>(long(e.column) + delta, 0, long(cells_.size())));
  clear_extras(cells_.size(), size_t(-1));
}

void Row::fill(size_t begin, size_t end, const Cell& cell) {
  end = std::min(end, cells_.size());
  if (begin >= end)
    return;
  fill_cells(cells_.data() + begin, end - begin, cell);
  if (!(cell == kBlank))
    touch(end);
  else if (end >= extent_)
    extent_ = uint16_t(std::min<size_t>(extent_, begin));
}

void Row::reset(size_t columns, const Cell& blank) {
  if (cells_.size() == columns && blank == kBlank) {
    fill_cells(cells_.data(), extent_, blank);
    extent_ = 0;
  } else {
    cells_.assign(columns, blank);
    extent_ = blank == kBlank ? 0 : uint16_t(columns);
  }
  extras_.reset();
  wrapped_ = false;
}

size_t Row::content_length() const {
  return content_length_of(std::span(cells_).first(std::min<size_t>(extent_, cells_.size())));
}

void Row::compact() {
  const size_t n = content_length();
  if (n == cells_.size() && cells_.capacity() == n)
    return;
  std::vector<Cell>(cells_.begin(), cells_.begin() + long(n)).swap(cells_);
  extent_ = uint16_t(n);
  if (extras_)
    std::erase_if(*extras_, [&](const Extras& e) { return e.column >= n; });
}

void Row::resize(size_t columns) {
  if (columns < cells_.size()) {
    // A wide character cut in half by the new edge leaves a blank.
    if (columns > 0 && cells_[columns - 1].wide())
      cells_[columns - 1] = kBlank;
    if (extras_)
      std::erase_if(*extras_, [&](const Extras& e) { return e.column >= columns; });
    extent_ = uint16_t(std::min<size_t>(extent_, columns));
  }
  cells_.resize(columns, kBlank);
}

size_t Row::heap_bytes() const {
  return cells_.capacity() * sizeof(Cell) +
         (extras_ ? sizeof(*extras_) + extras_->capacity() * sizeof(Extras) : 0);
}

// ---- Grid ----

Grid::Grid(uint16_t columns, uint16_t screen_lines, size_t max_history)
    : ring_(max_history + std::max<uint16_t>(screen_lines, 1)), max_history_(max_history),
      columns_(std::max<uint16_t>(columns, 2)), lines_(std::max<uint16_t>(screen_lines, 1)) {
  for (int32_t i = 0; i < lines_; ++i)
    row(i).reset(columns_, kBlank);
}

void Grid::scroll_display(long delta) {
  set_display_offset(size_t(std::clamp<long>(long(display_offset_) + delta, 0, long(history_))));
}

void Grid::set_display_offset(size_t offset) {
  display_offset_ = std::min(offset, history_);
}

void Grid::scroll_up(uint16_t top, uint16_t bottom, size_t n, const Cell& blank, bool to_history) {
  if (top > bottom || bottom >= lines_)
    return;
  const size_t height = size_t(bottom - top) + 1;
  n = std::min(n, height);
  if (top == 0 && bottom == lines_ - 1 && (to_history || max_history_ == 0)) {
    // The whole screen moves: turn the ring instead of moving rows. The row leaving the
    // screen stays where it is as the newest history row, its cells and all; the row entering
    // at the bottom is the oldest history row once the history is full, whose cells are
    // overwritten in place. A long output so allocates nothing per line.
    for (size_t k = 0; k < n; ++k) {
      if (history_ < max_history_)
        ++history_;
      else
        zero_ = zero_ + 1 == ring_.size() ? 0 : zero_ + 1;
      // The viewport stays on its text until that text leaves the history.
      if (display_offset_ > 0)
        display_offset_ = std::min(display_offset_ + 1, history_);
      row(lines_ - 1).reset(columns_, blank);
    }
    return;
  }
  for (int32_t i = top; i + long(n) <= bottom; ++i)
    std::swap(row(i), row(int32_t(i + n)));
  for (int32_t i = bottom - int32_t(n) + 1; i <= bottom; ++i)
    row(i).reset(columns_, blank);
}

void Grid::scroll_down(uint16_t top, uint16_t bottom, size_t n, const Cell& blank) {
  if (top > bottom || bottom >= lines_)
    return;
  const size_t height = size_t(bottom - top) + 1;
  n = std::min(n, height);
  for (int32_t i = bottom; i - long(n) >= top; --i)
    std::swap(row(i), row(int32_t(i - n)));
  for (int32_t i = top; i < top + int32_t(n); ++i)
    row(i).reset(columns_, blank);
}

void Grid::clear_history() {
  for (int32_t line = -int32_t(history_); line < 0; ++line)
    row(line) = Row();
  zero_ = (zero_ + history_) % ring_.size();
  history_ = 0;
  display_offset_ = 0;
}

size_t Grid::heap_bytes() const {
  size_t n = ring_.capacity() * sizeof(Row);
  for (const Row& r : ring_)
    n += r.heap_bytes();
  return n;
}

std::vector<Row> Grid::take_rows() {
  std::vector<Row> rows;
  rows.reserve(history_ + lines_);
  for (int32_t line = -int32_t(history_); line < lines_; ++line)
    rows.push_back(std::move(row(line)));
  return rows;
}

void Grid::rebuild(std::vector<Row> rows, size_t screen_top) {
  const size_t drop = screen_top > max_history_ ? screen_top - max_history_ : 0;
  ring_.clear();
  ring_.resize(max_history_ + lines_);
  zero_ = 0;
  history_ = screen_top - drop;
  for (size_t i = drop; i < rows.size() && i < screen_top + lines_; ++i) {
    Row& r = ring_[i - drop];
    r = std::move(rows[i]);
    if (i < screen_top)
      r.compact();
    else
      r.resize(columns_);
  }
  for (size_t i = std::max(rows.size(), screen_top); i < screen_top + lines_; ++i)
    ring_[i - drop].reset(columns_, kBlank);
  display_offset_ = std::min(display_offset_, history_);
}

namespace {

// One cell of a logical line while it is rewrapped, with its combining characters.
struct LineCell {
  Cell cell;
  std::u32string_view extras;
};

// Offsets into a logical line that must be found again after rewrapping.
struct Target {
  size_t offset;
  size_t* row;    // receives the index of the new row
  size_t* column; // receives the column in it (may equal the width: past the row's end)
};

// Lays one logical line out into rows of `columns` cells, appending them to `out`.
void wrap_line(const std::vector<LineCell>& line, size_t columns, std::vector<Row>& out,
               std::span<Target> targets) {
  out.emplace_back();
  size_t col = 0;
  auto place_targets = [&](size_t offset, size_t width) {
    for (Target& t : targets)
      if (t.offset >= offset && t.offset < offset + width) {
        *t.row = out.size() - 1;
        *t.column = col;
      }
  };
  for (size_t k = 0; k < line.size(); ++k) {
    const Cell& cell = line[k].cell;
    if (cell.wide_spacer())
      continue; // put back after its wide character
    const size_t width = cell.wide() ? 2 : 1;
    if (col + width > columns) {
      Row& full = out.back();
      if (col < columns) {
        Cell pad;
        pad.flags = flags::kWideSpacer;
        full.push_back(pad);
      }
      full.set_wrapped(true);
      out.emplace_back();
      col = 0;
    }
    place_targets(k, width);
    Row& r = out.back();
    Cell copy = cell;
    copy.flags &= uint16_t(~flags::kHasExtras); // add_extra sets it again
    r.push_back(copy);
    for (char32_t m : line[k].extras)
      r.add_extra(col, m);
    if (width == 2) {
      Cell spacer = cell;
      spacer.ch = U' ';
      spacer.flags =
          uint16_t((cell.flags & ~(flags::kWide | flags::kHasExtras)) | flags::kWideSpacer);
      r.push_back(spacer);
    }
    col += width;
  }
  // Offsets at or past the line's end stand after its last cell.
  for (Target& t : targets)
    if (t.offset >= line.size()) {
      *t.row = out.size() - 1;
      *t.column = std::min(col + (t.offset - line.size()), columns);
    }
}

} // namespace

void Grid::resize(uint16_t columns, uint16_t screen_lines, bool reflow,
                  std::span<TrackedPoint> points) {
  columns = std::max<uint16_t>(columns, 2);
  screen_lines = std::max<uint16_t>(screen_lines, 1);
  if (columns == columns_ && screen_lines == lines_)
    return;
  const uint16_t old_columns = columns_;
  const uint16_t old_lines = lines_;
  std::vector<Row> rows = take_rows();
  size_t top = history_;

  // Points as indices into `rows`, and the column each stands in.
  std::vector<size_t> at_row(points.size()), at_col(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    at_row[i] =
        size_t(std::clamp<long>(long(top) + points[i].point.line, 0, long(rows.size()) - 1));
    at_col[i] = std::min<size_t>(points[i].point.column, old_columns - 1);
  }

  const bool rewrap = columns != old_columns && reflow;
  if (rewrap) {
    // Rows below every point and below the screen's top that hold nothing are dropped; the
    // screen is padded again afterwards.
    size_t keep = top + 1;
    for (size_t r : at_row)
      keep = std::max(keep, r + 1);
    size_t end = rows.size();
    while (end > keep && rows[end - 1].content_length() == 0 && !rows[end - 1].wrapped())
      --end;

    std::vector<Row> out;
    out.reserve(end + end / 4);
    std::vector<LineCell> line;
    size_t new_top = 0, new_top_col = 0;
    std::vector<size_t> new_row(points.size()), new_col(points.size());
    std::vector<Target> targets;
    for (size_t i = 0; i < end;) {
      size_t j = i;
      while (j + 1 < end && rows[j].wrapped())
        ++j;
      line.clear();
      targets.clear();
      for (size_t r = i; r <= j; ++r) {
        const Row& row = rows[r];
        size_t take = row.content_length();
        if (r < j) {
          take = old_columns;
          if (is_wrap_padding(row, old_columns - 1))
            --take;
        }
        const size_t start = line.size();
        for (size_t c = 0; c < take; ++c)
          line.push_back(LineCell{row.at(c), row.extras(c)});
        if (r == top)
          targets.push_back(Target{start, &new_top, &new_top_col});
        // A cursor waiting to wrap stands after its cell.
        for (size_t p = 0; p < points.size(); ++p)
          if (at_row[p] == r)
            targets.push_back(Target{start + at_col[p] + (points[p].pending_wrap ? 1 : 0),
                                     &new_row[p], &new_col[p]});
      }
      wrap_line(line, columns, out, targets);
      i = j + 1;
    }
    rows = std::move(out);
    top = new_top;
    for (size_t p = 0; p < points.size(); ++p) {
      at_row[p] = new_row[p];
      at_col[p] = new_col[p];
    }
  } else if (columns != old_columns) {
    for (Row& r : rows) {
      r.resize(columns);
      r.set_wrapped(false);
    }
  }

  columns_ = columns;
  lines_ = screen_lines;

  // The last point must stay on the screen: a shorter screen pushes rows above it into the
  // history and cuts rows below it. A taller screen takes rows back from the history.
  size_t last = top;
  for (size_t r : at_row)
    last = std::max(last, r);
  if (last >= top + screen_lines)
    top = last + 1 - screen_lines;
  if (screen_lines > old_lines)
    top -= std::min<size_t>(top, screen_lines - old_lines);
  if (rows.size() > top + screen_lines)
    rows.resize(top + screen_lines);

  rebuild(std::move(rows), top);

  // After rewrapping, a column equal to the width means "after a full row": the cursor waits
  // there to wrap.
  for (size_t p = 0; p < points.size(); ++p) {
    TrackedPoint& tp = points[p];
    tp.point.line = int32_t(std::clamp<long>(long(at_row[p]) - long(top), 0, screen_lines - 1));
    const size_t col = std::min<size_t>(at_col[p], columns - 1);
    tp.pending_wrap = rewrap ? at_col[p] >= columns : tp.pending_wrap && col + 1 == columns;
    tp.point.column = uint16_t(col);
  }
}

} // namespace plume_term::vt
