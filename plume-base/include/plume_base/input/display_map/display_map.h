// A text field's display map: buffer lines are split into wrap rows by soft wrapping, and folds
// hide whole wrap rows, which leaves the display rows. Every conversion between buffer lines,
// wrap rows and display rows is a logarithmic seek of the wrapper's line tree plus a binary
// search of the hidden spans; only a change of font, width or wrapping indent re-wraps all lines.
//
// Runs on the UI thread; the text system is passed wherever rows must be measured.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/input/display_map/folding.h"
#include "plume_base/input/display_map/text_measurer.h"
#include "plume_base/input/display_map/text_wrapper.h"
#include "plume_base/rope.h"
#include "uifw/text.h"

namespace plume_base::input::display_map {

using folding::FoldMap;
using folding::FoldRange;
using text_measurer::TextMeasurer;
using text_wrapper::InlineMetrics;
using text_wrapper::RowRange;
using text_wrapper::TextWrapper;

// Queries on the wrapper's rows that also know the folds.
class WrapMap {
public:
  WrapMap(const TextWrapper& wrapper, const FoldMap& folds) : wrapper_(&wrapper), folds_(&folds) {}
  // The line's wrap rows; for a line past the last, the empty range at the end.
  RowRange buffer_line_to_wrap_row_range(size_t line) const;
  size_t visible_wrap_row_count_for_line(size_t line) const;

private:
  const TextWrapper* wrapper_;
  const FoldMap* folds_;
};

class DisplayMap {
public:
  // An empty text without line rows, no inline metrics, wrapping indent on, nothing folded.
  DisplayMap(uifw::Font font, std::optional<uifw::Pixels> wrap_width, uifw::Pixels font_size);

  const TextWrapper& wrapper() const { return wrapper_; }
  const FoldMap& fold_map() const { return folds_; }
  WrapMap wrap_map() const { return WrapMap(wrapper_, folds_); }

  // Each re-wraps every line only when its value differs from the current one.
  void set_font(const uifw::Font& font, uifw::Pixels font_size, TextMeasurer& measurer);
  void on_layout_changed(std::optional<uifw::Pixels> wrap_width, TextMeasurer& measurer);
  void set_wrapping_indent(bool on, TextMeasurer& measurer);
  // The drawn widths of the inline tokens; re-wraps the lines whose tokens changed.
  void set_inline_metrics(InlineMetrics metrics, TextMeasurer& measurer);

  // After `edited` (a range of the old text) was replaced by `inserted`, giving `new_text`:
  // moves the inline metrics behind the edit, drops those it touched, re-wraps its lines.
  void on_text_changed(const rope::Rope& new_text, ByteRange edited, std::string_view inserted,
                       TextMeasurer& measurer);
  // One of several edits applied together: `edited`, a range of the old text, became `inserted`
  // bytes.
  struct Edit {
    ByteRange edited;
    size_t inserted = 0;
  };
  // The same for edits applied together, sorted by offset and none overlapping another: the
  // lines are re-wrapped in one pass.
  void on_text_changed(const rope::Rope& new_text, std::span<const Edit> edits,
                       TextMeasurer& measurer);
  // Before on_text_changed: drops the folds and candidates the edit touches and moves those
  // after it by the change in line count.
  void adjust_folds_for_edit(const rope::Rope& old_text, ByteRange edited,
                             std::string_view inserted);
  void set_fold_candidates(std::vector<FoldRange> candidates);
  // Replaces the candidates starting on the lines first..last by `fresh`.
  void merge_fold_candidates_for_edit(size_t first_line, size_t last_line,
                                      std::vector<FoldRange> fresh);
  // Folds or unfolds the candidate starting on the line (a click on its fold marker).
  void set_folded(size_t start_line, bool fold);

  size_t display_row_count() const { return folds_.display_row_count(); }
  // The first shown row of the line, or the nearest shown row before it when it is hidden.
  size_t buffer_line_to_display_row(size_t line) const;
  // The display rows of the line's shown rows; none when the line is hidden.
  std::optional<RowRange> buffer_line_to_display_row_range(size_t line) const;
  // The line shown at a display row; a row past the end counts as display row 0.
  size_t display_row_to_buffer_line(size_t display_row) const;
  // (display row, byte column within that row) of a buffer position, clamped to the text; a
  // hidden position gives the nearest shown row, column 0.
  std::pair<size_t, size_t> buffer_pos_to_display_pos(size_t line, size_t column) const;

private:
  void refresh_folds();
  bool shown(size_t wrap_row) const {
    return wrap_row < folds_.row_limit() && !folds_.is_hidden(wrap_row);
  }

  TextWrapper wrapper_;
  FoldMap folds_;
};

} // namespace plume_base::input::display_map
