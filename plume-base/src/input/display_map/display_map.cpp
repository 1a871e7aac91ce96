/*
 * Converts between buffer lines, the wrap rows they take once soft-wrapped, and the display rows
 * left after folded rows are taken out. wrapper_ supplies the wrap rows and folds_ the hidden
 * ones, so a lookup goes through one and then the other. Hidden rows are stored as wrap row
 * numbers, which is why changes to the wrapping or the folds end in refresh_folds. The exception
 * is adjust_folds_for_edit, which only renumbers lines: it has to run before on_text_changed,
 * whose refresh then places the folds among the new rows.
 */
#include "plume_base/input/display_map/display_map.h"
#include "line_rows.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace plume_base::input::display_map {

using text_wrapper::InlineMetric;
using uifw::Pixels;

// A line past the last one gives an empty range at the total row count.
RowRange WrapMap::buffer_line_to_wrap_row_range(size_t line) const {
  return wrapper_->line_wrap_rows(line);
}

// A line lying wholly inside a fold gives 0.
size_t WrapMap::visible_wrap_row_count_for_line(size_t line) const {
  RowRange rows = wrapper_->line_wrap_rows(line);
  size_t visible = 0;
  for (size_t r = rows.start; r < rows.end; ++r)
    if (r < folds_->row_limit() && !folds_->is_hidden(r))
      ++visible;
  return visible;
}

DisplayMap::DisplayMap(uifw::Font font, std::optional<Pixels> wrap_width, Pixels font_size)
    : wrapper_(std::move(font), wrap_width, font_size) {}

// With nothing folded, FoldMap passes row numbers through unchanged, so the row count is all it
// needs and no spans are built.
void DisplayMap::refresh_folds() {
  if (!folds_.folded().empty())
    folds_.rebuild(wrapper_);
  else
    folds_.mark_unfolded(wrapper_.wrap_row_count());
}

void DisplayMap::set_font(const uifw::Font& font, Pixels font_size, TextMeasurer& measurer) {
  if (font == wrapper_.font() && font_size == wrapper_.font_size())
    return;
  // The font goes in before the rewrap, which measures with whatever font the wrapper holds.
  wrapper_.set_font(font, font_size);
  wrapper_.rewrap_all(measurer);
  refresh_folds();
}

// No width turns soft wrap off, and each line then takes one row.
void DisplayMap::on_layout_changed(std::optional<Pixels> wrap_width, TextMeasurer& measurer) {
  if (wrap_width == wrapper_.wrap_width())
    return;
  wrapper_.set_wrap_width(wrap_width);
  wrapper_.rewrap_all(measurer);
  refresh_folds();
}

void DisplayMap::set_wrapping_indent(bool on, TextMeasurer& measurer) {
  if (on == wrapper_.wrapping_indent())
    return;
  wrapper_.set_wrapping_indent(on);
  wrapper_.rewrap_all(measurer);
  refresh_folds();
}

// Re-wraps only the lines where a metric came, went or changed width. Both lists must be sorted by
// start, end and width, or the walk below would report entries they share as different.
void DisplayMap::set_inline_metrics(InlineMetrics metrics, TextMeasurer& measurer) {
  static const std::vector<InlineMetric> kNone;
  const InlineMetrics& current = wrapper_.inline_metrics();
  if (metrics == current)
    return;
  const std::vector<InlineMetric>& before = current ? *current : kNone;
  const std::vector<InlineMetric>& after = metrics ? *metrics : kNone;
  if (before == after)
    return;
  // The entries present in only one list, walked in order.
  auto key = [](const InlineMetric& m) {
    // Width is part of the key, so a metric resized from 10 to 12 counts as one removed and one
    // added, and its line is re-wrapped.
    return std::tuple(m.range.start, m.range.end, m.width.value);
  };
  std::vector<size_t> lines;
  size_t i = 0, j = 0;
  while (i < before.size() || j < after.size()) {
    if (j == after.size() || (i < before.size() && key(before[i]) < key(after[j]))) {
      lines.push_back(wrapper_.text().offset_to_point(before[i++].range.start).row);
    } else if (i == before.size() || key(after[j]) < key(before[i])) {
      lines.push_back(wrapper_.text().offset_to_point(after[j++].range.start).row);
    } else {
      ++i, ++j;
    }
  }
  std::sort(lines.begin(), lines.end());
  // A line with several changed metrics was collected once for each; it needs only one rewrap.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  // The lines are collected before this, since `before` refers to the list being replaced here.
  wrapper_.set_inline_metrics(std::move(metrics));
  for (size_t line : lines)
    wrapper_.rewrap_line(line, measurer);
  refresh_folds();
}

void DisplayMap::on_text_changed(const rope::Rope& new_text, ByteRange edited,
                                 std::string_view inserted, TextMeasurer& measurer) {
  const Edit edit{edited, inserted.size()};
  on_text_changed(new_text, std::span(&edit, 1), measurer);
}

// The edits carry offsets of the old text and must be ascending and free of overlap: the running
// shift below depends on it.
void DisplayMap::on_text_changed(const rope::Rope& new_text, std::span<const Edit> edits,
                                 TextMeasurer& measurer) {
  if (const InlineMetrics& current = wrapper_.inline_metrics()) {
    // The metrics behind each edit move by it, those it touches drop; from the last edit back,
    // each edit's offsets are those of the text it was applied to.
    std::vector<InlineMetric> metrics = *current;
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
      std::vector<InlineMetric> moved;
      moved.reserve(metrics.size());
      size_t removed = e->edited.len();
      for (InlineMetric m : metrics) {
        // A metric ending exactly where the edit starts stays put, and one starting where it ends
        // moves. With edit [4, 6) inserting 5 bytes, a metric at [10, 12) goes to [13, 15).
        if (m.range.end <= e->edited.start) {
          moved.push_back(m);
        } else if (m.range.start >= e->edited.end) {
          // This cannot underflow: the metric starts at or after the edit's end, which is at least
          // the removed length.
          size_t start = m.range.start - removed;
          // Compared by subtraction so that the test itself cannot wrap; a metric whose new
          // offsets would not fit in size_t is dropped.
          if (std::numeric_limits<size_t>::max() - start < e->inserted ||
              std::numeric_limits<size_t>::max() - (m.range.end - removed) < e->inserted)
            continue;
          m.range = {start + e->inserted, m.range.end - removed + e->inserted};
          moved.push_back(m);
        }
      }
      metrics = std::move(moved);
    }
    // This precedes the update, which looks metrics up by offsets in the new text. A new list is
    // made because the current one is shared and const to its holders.
    wrapper_.set_inline_metrics(std::make_shared<std::vector<InlineMetric>>(std::move(metrics)));
  }
  std::vector<text_wrapper::TextEdit> wrapped;
  wrapped.reserve(edits.size());
  // Bytes gained so far, which place each insertion in the new text. Edit [2, 4) inserting 5 lands
  // at [2, 7) and leaves a shift of 3, so an insertion of 1 at old offset 10 lands at [13, 14).
  int64_t shift = 0;
  for (const Edit& e : edits) {
    size_t start = static_cast<size_t>(static_cast<int64_t>(e.edited.start) + shift);
    wrapped.push_back({e.edited, {start, start + e.inserted}});
    shift += static_cast<int64_t>(e.inserted) - static_cast<int64_t>(e.edited.len());
  }
  wrapper_.update(new_text, wrapped, measurer);
  refresh_folds();
}

void DisplayMap::adjust_folds_for_edit(const rope::Rope& old_text, ByteRange edited,
                                       std::string_view inserted) {
  if (folds_.folded().empty() && folds_.candidates().empty())
    return;
  size_t a = old_text.offset_to_point(edited.start).row;
  size_t b = old_text.offset_to_point(std::min(edited.end, old_text.len())).row;
  auto feeds = static_cast<int64_t>(std::count(inserted.begin(), inserted.end(), '\n'));
  folds_.adjust_folds_for_edit(a, b, feeds - static_cast<int64_t>(b - a));
}

void DisplayMap::set_fold_candidates(std::vector<FoldRange> candidates) {
  folds_.set_candidates(std::move(candidates));
  refresh_folds();
}

void DisplayMap::merge_fold_candidates_for_edit(size_t first_line, size_t last_line,
                                                std::vector<FoldRange> fresh) {
  folds_.merge_candidates_for_edit(first_line, last_line, std::move(fresh));
  refresh_folds();
}

void DisplayMap::set_folded(size_t start_line, bool fold) {
  folds_.set_folded(start_line, fold);
  refresh_folds();
}

// Gives the line's first visible row; for a line hidden entirely, the visible row nearest to the
// fold.
size_t DisplayMap::buffer_line_to_display_row(size_t line) const {
  RowRange rows = wrapper_.line_wrap_rows(line);
  for (size_t r = rows.start; r < rows.end && r < folds_.row_limit();) {
    if (!folds_.is_hidden(r))
      return folds_.display_row_of(r);
    // Skip the rest of the span hiding r.
    const auto& spans = folds_.hidden_spans();
    auto it = std::upper_bound(spans.begin(), spans.end(), r,
                               [](size_t row, const auto& s) { return row < s.start; });
    // A span was just found to hide r, so there is one to step back to, and its end lies past r,
    // so the loop moves on.
    r = std::prev(it)->end;
  }
  return folds_.nearest_visible_display_row(rows.start);
}

// Empty when no row of the line is shown; otherwise the range runs from the first shown row to one
// past the last.
std::optional<RowRange> DisplayMap::buffer_line_to_display_row_range(size_t line) const {
  RowRange rows = wrapper_.line_wrap_rows(line);
  std::optional<size_t> first, last;
  for (size_t r = rows.start; r < rows.end; ++r)
    if (shown(r)) {
      first = r;
      break;
    }
  if (!first)
    return std::nullopt;
  // Counts down with r one past the row tested, so that row 0 can be tested without wrapping
  // around.
  for (size_t r = rows.end; r > *first; --r)
    if (shown(r - 1)) {
      last = r - 1;
      break;
    }
  return RowRange{folds_.display_row_of(*first), folds_.display_row_of(last.value_or(*first)) + 1};
}

// A display row past the end is read as row 0.
size_t DisplayMap::display_row_to_buffer_line(size_t display_row) const {
  if (display_row >= display_row_count())
    display_row = 0;
  return wrapper_.wrap_row_to_line(folds_.wrap_row_of(display_row));
}

// A column past the line's end is clamped to it. At a wrap boundary the later row wins: with rows
// [0, 10) and [10, 18), column 10 is column 0 of the second row. A hidden position gives column 0
// of the nearest visible row.
std::pair<size_t, size_t> DisplayMap::buffer_pos_to_display_pos(size_t line, size_t column) const {
  // The line tree knows each line's length, so the text itself is not searched.
  text_wrapper::DisplayPoint p{wrapper_.wrap_row_count(), 0, 0};
  if (!wrapper_.lines().empty()) {
    text_wrapper::LineAt at = text_wrapper::line_at(wrapper_.lines(), line);
    p = text_wrapper::display_point_in_line(at, std::min(column, at.item->len), false);
  }
  if (!shown(p.row))
    return {folds_.nearest_visible_display_row(p.row), 0};
  return {folds_.display_row_of(p.row), p.column};
}

} // namespace plume_base::input::display_map
