// Soft wrapping: for every buffer line of a field, the byte ranges of the rows the line is shown
// in at the field's wrap width, and the conversions between byte offsets and wrap rows.
//
// Rows break at a line-break opportunity (UAX #14) that is also a grapheme boundary (UAX #29); a
// word wider than a row is broken between graphemes, and a row holds at least one grapheme.
// Continuation rows of a line that begins with spaces can be indented like it. Lines holding
// inline token chips are wrapped by the framework's line wrapper with the chips as fixed-width
// pieces.
//
// Plain text (Latin, Greek, Cyrillic, CJK, punctuation and symbols) is measured without shaping
// it: each pair of characters is shaped once per font and size (through the measurer, which
// keeps the measurements), and a row's width is the sum of its pairs. A row whose width so found
// stays clear of the width by a small margin is taken as is. Rows near the width are shaped on
// their own and shortened while they overflow; text whose shaping pairs cannot predict
// (combining marks, complex scripts, emoji sequences, tabs) is shaped from the row start over a
// window sized from the width. So no row is wider than the width. A row depends only on the
// text from its start to the end of its window, so an edit re-wraps from the first row whose
// window reaches the edit and stops where a row start matches an old one again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/input/display_map/text_measurer.h"
#include "plume_base/rope.h"
#include "plume_base/sum_tree.h"
#include "uifw/text.h"

namespace plume_base::input::display_map::text_wrapper {

using text_measurer::TextMeasurer;

// The drawn width of an inline token covering `range`.
struct InlineMetric {
  ByteRange range;
  uifw::Pixels width{};
  bool operator==(const InlineMetric&) const = default;
};
// Sorted by range; shared between the field and its wrapper.
using InlineMetrics = std::shared_ptr<const std::vector<InlineMetric>>;

// A line's rows as byte ranges relative to its start. One row (0 to the line's length) is kept
// without an allocation.
class RowRanges {
public:
  RowRanges() = default;
  // Rows from 0 to the first boundary, between boundaries, and from the last to `len`.
  RowRanges(size_t len, const std::vector<size_t>& boundaries);

  size_t size() const { return many_ ? many_->size() : 1; }
  ByteRange operator[](size_t i) const { return many_ ? (*many_)[i] : ByteRange{0, len_}; }
  ByteRange back() const { return (*this)[size() - 1]; }
  bool operator==(const RowRanges& o) const;

private:
  size_t len_ = 0;
  std::shared_ptr<const std::vector<ByteRange>> many_;
};

// Counts over a run of lines. The longest line is the earlier one among equals.
struct LineSummary {
  size_t buffer_rows = 0;
  size_t wrap_rows = 0;
  size_t bytes = 0;
  size_t longest_len = 0;
  size_t longest_row = 0;
  LineSummary& operator+=(const LineSummary& o);
};

// One buffer line.
struct LineItem {
  using Summary = LineSummary;
  size_t len = 0;           // bytes, without the line feed
  RowRanges rows;           // at least one; an empty line has the row 0..0
  uint32_t indent = 0;      // characters the continuation rows are indented by
  bool from_pieces = false; // rows came from the framework's line wrapper (the line has chips)
  LineSummary summary() const { return {1, rows.size(), len, len, 0}; }
};

// Seek dimensions of the line tree.
struct BufferRows {
  size_t n = 0;
  void add_summary(const LineSummary& s) { n += s.buffer_rows; }
  auto operator<=>(const BufferRows&) const = default;
};
struct WrapRows {
  size_t n = 0;
  void add_summary(const LineSummary& s) { n += s.wrap_rows; }
  auto operator<=>(const WrapRows&) const = default;
};

using LineTree = sum_tree::SumTree<LineItem>;

// Rows [start, end) by index.
struct RowRange {
  size_t start = 0;
  size_t end = 0;
  size_t len() const { return end > start ? end - start : 0; }
  bool operator==(const RowRange&) const = default;
};

// A position on a wrap row: the row over the whole text, its index within its buffer line, and
// the byte column from the row's start.
struct DisplayPoint {
  size_t row = 0;
  size_t row_in_line = 0;
  size_t column = 0;
  bool operator==(const DisplayPoint&) const = default;
};

// One of several edits applied together: `edited`, a range of the old text, became `inserted`, a
// range of the new text, which starts where `edited` did moved by the edits before it.
struct TextEdit {
  ByteRange edited;
  ByteRange inserted;
};

class TextWrapper {
public:
  TextWrapper(uifw::Font font, std::optional<uifw::Pixels> wrap_width, uifw::Pixels font_size);

  const rope::Rope& text() const { return text_; }
  const LineTree& lines() const { return lines_; }
  const uifw::Font& font() const { return font_; }
  uifw::Pixels font_size() const { return font_size_; }
  std::optional<uifw::Pixels> wrap_width() const { return wrap_width_; }
  bool wrapping_indent() const { return wrapping_indent_; }
  const InlineMetrics& inline_metrics() const { return inline_metrics_; }
  size_t wrap_row_count() const { return lines_.summary().wrap_rows; }

  // These only store; the caller re-wraps what they affect.
  void set_font(uifw::Font font, uifw::Pixels font_size);
  void set_wrap_width(std::optional<uifw::Pixels> wrap_width) { wrap_width_ = wrap_width; }
  void set_wrapping_indent(bool on) { wrapping_indent_ = on; }
  void set_inline_metrics(InlineMetrics metrics) { inline_metrics_ = std::move(metrics); }

  // Re-wraps the lines of an edit that replaced `edited` of the old text by `inserted` of
  // `new_text`, and keeps `new_text`.
  void update(const rope::Rope& new_text, ByteRange edited, ByteRange inserted,
              TextMeasurer& measurer);
  // The same for edits applied together (sorted, none overlapping another): one pass over the
  // line tree that re-wraps only the lines they touch.
  void update(const rope::Rope& new_text, std::span<const TextEdit> edits, TextMeasurer& measurer);
  // Re-wraps every line of the current text (font, width or indent changed).
  void rewrap_all(TextMeasurer& measurer);
  // Re-wraps one line of the current text from its start to its end (its chips changed).
  void rewrap_line(size_t line, TextMeasurer& measurer);

  // The wrap position of an offset; at a row boundary, upstream gives the end of the upper row
  // and downstream the start of the lower one.
  DisplayPoint offset_to_display_point_with_affinity(size_t offset, bool upstream) const;
  // The offset of a wrap position (its row and column); the text's length past the last row.
  size_t display_point_to_offset(DisplayPoint point) const;
  // The row that position `column` of line `line` is on, with the same affinity, as a range of
  // the line, and the line's length (without its line feed): one lookup where the two above
  // take three. None before the first update.
  struct LineRow {
    ByteRange row;
    size_t line_len = 0;
  };
  std::optional<LineRow> row_in_line(size_t line, size_t column, bool upstream) const;

  // The wrap rows of a line; for a line past the last, the empty range at the end.
  RowRange line_wrap_rows(size_t line) const;
  // The buffer line holding a wrap row; the last line for rows past the end.
  size_t wrap_row_to_line(size_t row) const;

private:
  rope::Rope text_;
  std::optional<uifw::Pixels> wrap_width_;
  uifw::Font font_;
  uifw::Pixels font_size_;
  bool wrapping_indent_ = true;
  InlineMetrics inline_metrics_;
  LineTree lines_;
};

} // namespace plume_base::input::display_map::text_wrapper
