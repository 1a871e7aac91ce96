/*
 * Keeps the ranges that can be folded and those that are, both by buffer line, and turns the
 * folded ones into sorted, disjoint spans of hidden wrap rows. Each span carries the count of rows
 * hidden before it, so converting between wrap and display rows takes one binary search. Changing
 * the folds only sets dirty_; the spans follow at the next rebuild, which needs the wrapper to be
 * up to date. While nothing is folded the spans are not consulted and row numbers pass through
 * unchanged.
 */
#include "plume_base/input/display_map/folding.h"

#include <algorithm>

#include "uifw/check.h"

namespace plume_base::input::display_map::folding {

// The sort is stable and unique keeps the first of equals, so of several ranges starting on one
// line the earliest in the input stays.
void sort_and_dedupe(std::vector<FoldRange>& ranges) {
  std::stable_sort(ranges.begin(), ranges.end(), [](const FoldRange& a, const FoldRange& b) {
    return a.start_line < b.start_line;
  });
  ranges.erase(std::unique(ranges.begin(), ranges.end(),
                           [](const FoldRange& a, const FoldRange& b) {
                             return a.start_line == b.start_line;
                           }),
               ranges.end());
}

FoldRange::FoldRange(size_t start, size_t end) : start_line(start), end_line(end) {
  // Equal lines must pass: merge_candidates_for_edit builds such ranges as search keys.
  uifw::check(start <= end, "fold start_line must be <= end_line");
}

// Folding copies the candidate that starts on the line and does nothing without one, or when the
// line is already folded. Unfolding needs no candidate.
void FoldMap::set_folded(size_t start_line, bool fold) {
  if (!fold) {
    std::erase_if(folded_, [&](const FoldRange& r) { return r.start_line == start_line; });
    dirty_ = true;
    return;
  }
  auto candidate = std::find_if(candidates_.begin(), candidates_.end(),
                                [&](const FoldRange& r) { return r.start_line == start_line; });
  if (candidate == candidates_.end())
    return;
  if (std::any_of(folded_.begin(), folded_.end(),
                  [&](const FoldRange& r) { return r.start_line == start_line; }))
    return;
  folded_.push_back(*candidate);
  std::stable_sort(folded_.begin(), folded_.end(), [](const FoldRange& a, const FoldRange& b) {
    return a.start_line < b.start_line;
  });
  dirty_ = true;
}

// A fold survives only if some new candidate starts on its line.
void FoldMap::set_candidates(std::vector<FoldRange> candidates) {
  sort_and_dedupe(candidates);
  candidates_ = std::move(candidates);
  size_t erased = std::erase_if(folded_, [&](const FoldRange& r) {
    return !std::binary_search(
        candidates_.begin(), candidates_.end(), r,
        [](const FoldRange& a, const FoldRange& b) { return a.start_line < b.start_line; });
  });
  // The dropped ranges' rows must show again.
  if (erased > 0)
    dirty_ = true;
}

namespace {

bool starts_before(const FoldRange& a, const FoldRange& b) {
  return a.start_line < b.start_line;
}

} // namespace

// The candidates are kept sorted with one per start line, so an edit touches only the stretch
// between the first and the last line it names: the rest is moved, never sorted again (a large
// file has tens of thousands of candidates and a keystroke a handful). The result is the one of
// appending `fresh` and sorting everything again: a kept candidate wins over a fresh one starting
// on its line, and of several fresh ones the first.
void FoldMap::merge_candidates_for_edit(size_t first_line, size_t last_line,
                                        std::vector<FoldRange> fresh) {
  const auto line = [](size_t at) { return FoldRange(at, at); };
  // With the lines the wrong way round the two bounds could cross, so nothing is erased.
  if (first_line <= last_line)
    candidates_.erase(
        std::lower_bound(candidates_.begin(), candidates_.end(), line(first_line), starts_before),
        std::upper_bound(candidates_.begin(), candidates_.end(), line(last_line), starts_before));
  if (fresh.empty())
    return;
  sort_and_dedupe(fresh);
  // Fresh candidates may start outside the erased lines, so kept ones can lie among them; [from,
  // to) is the stretch to interleave.
  const auto from =
      std::lower_bound(candidates_.begin(), candidates_.end(), fresh.front(), starts_before);
  const auto to = std::upper_bound(from, candidates_.end(), fresh.back(), starts_before);
  std::vector<FoldRange> merged;
  merged.reserve(static_cast<size_t>(to - from) + fresh.size());
  auto kept = from;
  for (const FoldRange& r : fresh) {
    while (kept != to && kept->start_line < r.start_line)
      merged.push_back(*kept++);
    // On a shared start line the fresh candidate is left out, and the kept one is added by a later
    // round or by the final insert.
    if (kept == to || kept->start_line != r.start_line)
      merged.push_back(r);
  }
  merged.insert(merged.end(), kept, to);
  // The stretch grows by the fresh candidates that stayed: room for them after it, then the
  // merged stretch over both.
  const auto at = from - candidates_.begin();
  const auto old_size = to - from;
  // Every kept candidate is in merged, so it has at least old_size entries. Candidates 10, 14 with
  // fresh 12, 14 give the stretch {14} and merged {12, 14}: 14 is inserted after the stretch, then
  // 12 overwrites the old 14. The index `at` is used because the insert can invalidate `from`.
  candidates_.insert(candidates_.begin() + at + old_size, merged.begin() + old_size, merged.end());
  std::copy(merged.begin(), merged.begin() + old_size, candidates_.begin() + at);
}

void FoldMap::adjust_folds_for_edit(size_t a, size_t b, int64_t line_delta) {
  auto adjust = [&](std::vector<FoldRange>& ranges) {
    std::erase_if(ranges, [&](const FoldRange& r) { return r.start_line <= b && r.end_line >= a; });
    if (line_delta == 0)
      return;
    auto shift = [&](size_t line) {
      if (line_delta < 0 && static_cast<size_t>(-line_delta) > line)
        return size_t{0};
      return line + static_cast<size_t>(line_delta);
    };
    for (FoldRange& r : ranges)
      if (r.start_line > b) {
        r.start_line = shift(r.start_line);
        r.end_line = shift(r.end_line);
      }
  };
  adjust(folded_);
  adjust(candidates_);
  dirty_ = true;
}

void FoldMap::mark_unfolded(size_t row_count) {
  // The spans are not updated here, so the next rebuild must not be skipped.
  dirty_ = true;
  row_count_ = row_count;
}

void FoldMap::rebuild(const TextWrapper& wrapper) {
  size_t rows = wrapper.wrap_row_count();
  if (!dirty_ && rows == row_count_)
    return;
  row_count_ = rows;
  std::vector<RowRange> ranges;
  for (const FoldRange& r : folded_) {
    if (r.end_line < r.start_line + 2)
      continue;
    // Covers all wrap rows of the lines in between. An end line past the text yields the total row
    // count, so the hidden range then runs to the end.
    RowRange hidden{wrapper.line_wrap_rows(r.start_line + 1).start,
                    wrapper.line_wrap_rows(r.end_line).start};
    if (hidden.start < hidden.end)
      ranges.push_back(hidden);
  }
  set_hidden_rows(rows, std::move(ranges));
  dirty_ = false;
}

// Clamps the ranges to the rows there are and joins those that overlap or touch, so that no row is
// counted twice. [2, 5), [4, 7) and [10, 12) become [2, 7) with 0 hidden before it and [10, 12)
// with 5, 7 in total.
void FoldMap::set_hidden_rows(size_t row_total, std::vector<RowRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const RowRange& a, const RowRange& b) { return a.start < b.start; });
  row_total_ = row_total;
  hidden_spans_.clear();
  hidden_total_ = 0;
  for (const RowRange& r : ranges) {
    size_t end = std::min(r.end, row_total);
    if (r.start >= end)
      continue;
    if (!hidden_spans_.empty() && r.start <= hidden_spans_.back().end) {
      HiddenSpan& last = hidden_spans_.back();
      if (end > last.end) {
        hidden_total_ += end - last.end;
        last.end = end;
      }
      continue;
    }
    hidden_spans_.push_back({r.start, end, hidden_total_});
    hidden_total_ += end - r.start;
  }
}

size_t FoldMap::display_row_count() const {
  return folded_.empty() ? row_count_ : row_total_ - hidden_total_;
}

// The only span that can hold the row, or null when the row lies before the first span.
const HiddenSpan* FoldMap::span_at_or_before(size_t wrap_row) const {
  auto it = std::upper_bound(hidden_spans_.begin(), hidden_spans_.end(), wrap_row,
                             [](size_t row, const HiddenSpan& s) { return row < s.start; });
  return it == hidden_spans_.begin() ? nullptr : &*std::prev(it);
}

bool FoldMap::is_hidden(size_t wrap_row) const {
  if (folded_.empty())
    return false;
  const HiddenSpan* s = span_at_or_before(wrap_row);
  return s && wrap_row < s->end;
}

// The row must be visible. With spans [2, 7) and [10, 12), row 8 becomes 8 - 5 = 3; hidden row 3
// would also have 5 taken off and wrap around.
size_t FoldMap::display_row_of(size_t wrap_row) const {
  if (folded_.empty())
    return wrap_row;
  auto after = std::upper_bound(hidden_spans_.begin(), hidden_spans_.end(), wrap_row,
                                [](size_t row, const HiddenSpan& s) { return row < s.start; });
  return wrap_row - (after == hidden_spans_.end() ? hidden_total_ : after->hidden_before);
}

// The inverse of display_row_of for visible rows. With those same spans, display row 3 lies past
// the first span, which sits at display row 2, so it becomes 3 + 0 + 5 = 8.
size_t FoldMap::wrap_row_of(size_t display_row) const {
  if (folded_.empty())
    return display_row;
  // The spans are found by where they sit among the display rows.
  auto after = std::upper_bound(
      hidden_spans_.begin(), hidden_spans_.end(), display_row,
      [](size_t row, const HiddenSpan& s) { return row < s.start - s.hidden_before; });
  if (after == hidden_spans_.begin())
    return display_row;
  const HiddenSpan& s = *std::prev(after);
  return display_row + s.hidden_before + (s.end - s.start);
}

// A hidden row goes to the visible row just above its span, or to row 0 when nothing is visible
// above it. Rows past the end are clamped to the last display row.
size_t FoldMap::nearest_visible_display_row(size_t wrap_row) const {
  size_t count = display_row_count();
  size_t last = count == 0 ? 0 : count - 1;
  if (folded_.empty() || wrap_row >= row_total_)
    return std::min(wrap_row, last);
  const HiddenSpan* s = span_at_or_before(wrap_row);
  if (s && wrap_row < s->end) {
    size_t at = s->start - s->hidden_before;
    return at == 0 ? 0 : at - 1;
  }
  return display_row_of(wrap_row);
}

} // namespace plume_base::input::display_map::folding
