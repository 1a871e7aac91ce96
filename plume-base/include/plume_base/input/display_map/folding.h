// Code folding: the foldable spans of buffer lines offered by the highlighter, the ones folded
// now, and the wrap rows they hide. Folding a range hides the lines strictly between its start
// line (which shows the fold marker) and its end line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plume_base/input/display_map/text_wrapper.h"

namespace plume_base::input::display_map::folding {

using text_wrapper::RowRange;
using text_wrapper::TextWrapper;

struct FoldRange {
  size_t start_line = 0;
  size_t end_line = 0;
  // Stops the process when start_line is after end_line.
  FoldRange(size_t start_line, size_t end_line);
  bool operator==(const FoldRange&) const = default;
};

// Orders fold ranges by start line (stably) and keeps the first of those starting on one line.
void sort_and_dedupe(std::vector<FoldRange>& ranges);

// A run of hidden wrap rows [start, end) and the rows hidden by all earlier spans.
struct HiddenSpan {
  size_t start = 0;
  size_t end = 0;
  size_t hidden_before = 0;
  bool operator==(const HiddenSpan&) const = default;
};

class FoldMap {
public:
  const std::vector<FoldRange>& candidates() const { return candidates_; }
  const std::vector<FoldRange>& folded() const { return folded_; }
  const std::vector<HiddenSpan>& hidden_spans() const { return hidden_spans_; }
  size_t hidden_total() const { return hidden_total_; }
  size_t row_total() const { return row_total_; }
  size_t row_count() const { return row_count_; }
  bool dirty() const { return dirty_; }

  // Folds the candidate starting on the line (nothing when there is none or it is folded
  // already), or unfolds every folded range starting there.
  void set_folded(size_t start_line, bool fold);
  // Sorted by start line, one per start line (the first); folded ranges that no longer start a
  // candidate are dropped.
  void set_candidates(std::vector<FoldRange> candidates);
  // Replaces the candidates starting on the lines first..last by `fresh`.
  void merge_candidates_for_edit(size_t first_line, size_t last_line, std::vector<FoldRange> fresh);
  // For an edit of the lines a..b that changed the line count by `line_delta`: drops the folded
  // ranges and candidates touching a..b and moves those after b.
  void adjust_folds_for_edit(size_t a, size_t b, int64_t line_delta);
  // Nothing folded: no spans, and the display rows are the wrapper's rows.
  void mark_unfolded(size_t row_count);
  // Rebuilds the hidden spans when dirty or when the wrapper's row count changed.
  void rebuild(const TextWrapper& wrapper);
  // Merges the ranges of hidden rows, clamped to `row_total`, into disjoint sorted spans.
  void set_hidden_rows(size_t row_total, std::vector<RowRange> ranges);

  size_t display_row_count() const;
  bool is_hidden(size_t wrap_row) const;
  // Rows at or past this are not shown.
  size_t row_limit() const { return folded_.empty() ? row_count_ : row_total_; }
  // The display row of a wrap row that is shown.
  size_t display_row_of(size_t wrap_row) const;
  // The wrap row shown at a display row below the display row count.
  size_t wrap_row_of(size_t display_row) const;
  // The display row of a wrap row, or the nearest shown one before it.
  size_t nearest_visible_display_row(size_t wrap_row) const;

private:
  // The last span starting at or before the row, or none.
  const HiddenSpan* span_at_or_before(size_t wrap_row) const;

  std::vector<HiddenSpan> hidden_spans_;
  std::vector<FoldRange> candidates_;
  std::vector<FoldRange> folded_;
  size_t hidden_total_ = 0;
  size_t row_total_ = 0;
  size_t row_count_ = 0;
  bool dirty_ = false;
};

} // namespace plume_base::input::display_map::folding
