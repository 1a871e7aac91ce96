/*
 * Turns file diffs into one flat list of display rows and works out what a text selection over
 * those rows covers. build_rows walks the files in order and has BodyBuilder append each body,
 * which merges the hunks with context cut from the old text. The row index of each file header is
 * kept on the side, so file_of_row can map a row back to its file. key_of and same_files tell
 * whether a list of files matches one seen before. A selection goes through ordered first, since
 * row_selection and selected_text count on a start that is not after the end.
 */
#include "kelmo/views/diff_view.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "kelmo/i18n.h"

namespace kelmo::views::diff_view {

namespace {

// The old text's lines: split at line feeds, each line's trailing carriage return dropped, no
// empty line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, so they hold only while that string lives unchanged. "a\r\n\nb"
  // gives "a", an empty line and "b".
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    out.push_back(line);
    at = next;
  }
  return out;
}

uint32_t to_u32(size_t n) {
  return static_cast<uint32_t>(n);
}

// Appends the body rows of one file with an old text.
class BodyBuilder {
public:
  BodyBuilder(std::vector<DiffLine>& out, std::span<const std::string_view> old, bool expanded)
      : out_(out), old_(old), expanded_(expanded) {}

  void file(const FileDiff& f) {
    bool first = true;
    for (const kelmo_core::diff::DiffHunk& h : f.hunks) {
      // A hunk past the old text or before the last one (never delivered) is held to the old
      // text and to the lines already shown.
      const size_t start = std::clamp<size_t>(h.old_start, old_pos_, old_.size());
      const size_t gap = start - old_pos_;
      // Up to 3 lines of context follow the previous hunk and up to 3 lead into this one. A gap of
      // 10 shows 3, hides 4 and shows 3; before the first hunk it hides 7 and shows 3. A single
      // leftover line is shown, since a gap row would take as much room: a gap of 7 appears whole.
      const size_t trailing = first ? 0 : std::min<size_t>(gap, 3);
      size_t leading = std::min<size_t>(gap - trailing, 3);
      size_t shown = trailing;
      if (expanded_ || gap - trailing - leading < 2) {
        leading = 0;
        shown = gap;
      }
      context(shown);
      if (shown + leading < gap)
        hidden(gap - shown - leading);
      context(leading);
      for (size_t i = 0; i < h.removed.size(); ++i)
        push({h.removed[i], to_u32(h.old_start + i + 1), std::nullopt, DiffLineKind::Removed});
      for (size_t i = 0; i < h.added.size(); ++i)
        push({h.added[i], std::nullopt, to_u32(h.new_start + i + 1), DiffLineKind::Added});
      // Together with the next line this keeps the cursor between `start` and the end of the old
      // text. The clamp for the next hunk needs its lower bound within the upper one, and `gap`
      // would wrap around if the cursor ran past `start`.
      old_pos_ = std::min<size_t>(size_t(h.old_start) + h.removed.size(), old_.size());
      old_pos_ = std::max(old_pos_, start);
      // The new side is set from the hunk instead of counted on, so the context after it is
      // numbered from the hunk's own position.
      new_pos_ = size_t(h.new_start) + h.added.size();
      first = false;
    }
    const size_t rest = old_.size() - old_pos_;
    // Without hunks there is no change to give context to, so two or more old lines fold into one
    // gap row. After a last hunk, 4 remaining lines are all shown, while 5 become 3 shown and 2
    // hidden.
    const size_t tail = f.hunks.empty() ? 0 : std::min<size_t>(rest, 3);
    const size_t shown = expanded_ || rest - tail < 2 ? rest : tail;
    context(shown);
    if (shown < rest)
      hidden(rest - shown);
  }

  uint32_t max_line() const { return max_line_; }

private:
  // The next `n` old lines as context rows, both cursors moving on.
  void context(size_t n) {
    for (size_t i = 0; i < n; ++i)
      push({std::string(old_[old_pos_ + i]), to_u32(old_pos_ + i + 1), to_u32(new_pos_ + i + 1),
            DiffLineKind::Context});
    old_pos_ += n;
    new_pos_ += n;
  }
  // Both cursors also pass the lines left out, or the context after the gap would get the wrong
  // text and numbers.
  void hidden(size_t n) {
    push({i18n::messages().diff.unchanged_lines(n), std::nullopt, std::nullopt, DiffLineKind::Gap});
    old_pos_ += n;
    new_pos_ += n;
  }
  void push(DiffLine line) {
    max_line_ = std::max({max_line_, line.old_line.value_or(0), line.new_line.value_or(0)});
    out_.push_back(std::move(line));
  }

  std::vector<DiffLine>& out_;
  std::span<const std::string_view> old_;
  bool expanded_;
  // Zero-based positions of the next line on each side; rows show them plus one.
  size_t old_pos_ = 0;
  size_t new_pos_ = 0;
  uint32_t max_line_ = 0;
};

} // namespace

const std::shared_ptr<const std::vector<DiffLine>>& DiffRows::empty_lines() {
  static const auto empty = std::make_shared<const std::vector<DiffLine>>();
  return empty;
}
const std::shared_ptr<const std::vector<size_t>>& DiffRows::empty_starts() {
  static const auto empty = std::make_shared<const std::vector<size_t>>();
  return empty;
}
const std::shared_ptr<const std::vector<FileSummary>>& DiffRows::empty_files() {
  static const auto empty = std::make_shared<const std::vector<FileSummary>>();
  return empty;
}

// Finds the first header after `row` and steps back one file. With headers at 0 and 9, row 8
// belongs to file 0 and row 9 to file 1, so a separator counts with the file above it. The search
// needs ascending starts, which build_rows gives by recording the growing row count.
size_t DiffRows::file_of_row(size_t row) const {
  const std::vector<size_t>& starts = *file_starts;
  auto it = std::upper_bound(starts.begin(), starts.end(), row);
  return it == starts.begin() ? 0 : size_t(it - starts.begin()) - 1;
}

DiffRows build_rows(std::span<const FileDiff> files, const PathSet& expanded,
                    const PathSet& collapsed) {
  DiffRows rows;
  if (files.empty())
    return rows;
  auto lines = std::make_shared<std::vector<DiffLine>>();
  auto starts = std::make_shared<std::vector<size_t>>();
  auto summaries = std::make_shared<std::vector<FileSummary>>();
  starts->reserve(files.size());
  summaries->reserve(files.size());
  // Rows are built in place: each file's body goes straight after its header, dropped again
  // when the file is collapsed. The estimate (changed lines, seven rows of context and gap a
  // hunk, four rows a file) spares most reallocations.
  size_t estimate = 1;
  for (const FileDiff& f : files)
    estimate += 4 + size_t(f.added) + f.removed + 7 * (f.hunks.size() + 1);
  lines->reserve(estimate);
  std::vector<std::string_view> old;
  for (size_t i = 0; i < files.size(); ++i) {
    const FileDiff& f = files[i];
    if (i > 0)
      lines->push_back({{}, std::nullopt, std::nullopt, DiffLineKind::FileSeparator});
    starts->push_back(lines->size());
    lines->push_back({f.path, std::nullopt, std::nullopt, DiffLineKind::FileHeader});
    lines->push_back({{}, std::nullopt, std::nullopt, DiffLineKind::HeaderGap});
    const size_t body_at = lines->size();
    const bool folded = collapsed.contains(f.path);
    if (f.old_text) {
      old = split_lines(*f.old_text);
      BodyBuilder builder(*lines, old, expanded.contains(f.path));
      builder.file(f);
      // A collapsed file's line numbers are not on show, so they must not widen the gutter.
      if (!folded)
        rows.max_line = std::max(rows.max_line, builder.max_line());
    }
    // Read before the body is erased, so the summary of a collapsed file still tells whether it
    // has rows to unfold.
    const bool has_text = lines->size() > body_at;
    summaries->push_back({f.path, f.added, f.removed, has_text});
    if (folded)
      lines->erase(lines->begin() + std::ptrdiff_t(body_at), lines->end());
    else if (!has_text)
      lines->push_back({std::string(i18n::messages().diff.no_text_differences_in_this),
                        std::nullopt, std::nullopt, DiffLineKind::Notice});
  }
  lines->push_back({{}, std::nullopt, std::nullopt, DiffLineKind::FileSeparator});
  rows.lines = std::move(lines);
  rows.file_starts = std::move(starts);
  rows.files = std::move(summaries);
  return rows;
}

// ---- The memo

bool same_files(const std::vector<FileKey>& key, std::span<const FileDiff> files) {
  if (key.size() != files.size())
    return false;
  for (size_t i = 0; i < files.size(); ++i)
    if (key[i].old_text != files[i].old_text || key[i].path != files[i].path)
      return false;
  return true;
}

// Holds just the fields that same_files compares, in file order; a field added to one must be
// added to the other.
std::vector<FileKey> key_of(std::span<const FileDiff> files) {
  std::vector<FileKey> key;
  key.reserve(files.size());
  for (const FileDiff& f : files)
    key.push_back({f.path, f.old_text});
  return key;
}

// ---- Selection

std::optional<SelRange> ordered(const std::optional<SelPos>& anchor,
                                const std::optional<SelPos>& head) {
  if (!anchor || !head)
    return std::nullopt;
  return *head < *anchor ? SelRange{*head, *anchor} : SelRange{*anchor, *head};
}

// Gives the selected byte span of one row, with offsets cut to its length. For a range from row 2,
// offset 5 to row 4, offset 3, a 10-byte row 2 gives 5 to 10, row 3 its whole length and row 4
// gives 0 to 3.
std::optional<RowSelection> row_selection(const std::optional<SelRange>& range, size_t row,
                                          size_t len) {
  if (!range || row < range->start.row || row > range->end.row)
    return std::nullopt;
  RowSelection s;
  s.start = row == range->start.row ? std::min(range->start.offset, len) : 0;
  s.end = row == range->end.row ? std::min(range->end.offset, len) : len;
  // Set when the selection runs on into a later row. It keeps an empty line in the middle of a
  // range selected, although its start and end are equal.
  s.to_end = row < range->end.row;
  if (s.start == s.end && !s.to_end)
    return std::nullopt;
  return s;
}

namespace {

bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string selected_text(const DiffRows& rows, const SelRange& range) {
  std::string out;
  if (rows.empty())
    return out;
  const size_t last = rows.size() - 1;
  const size_t end_row = std::min(range.end.row, last);
  const size_t start_row = std::min(range.start.row, end_row);
  bool first = true;
  for (size_t r = start_row; r <= end_row; ++r) {
    const DiffLine& line = rows[r];
    if (!carries_text(line.kind))
      continue;
    const std::string& text = line.text;
    size_t end = text.size();
    if (r == range.end.row) {
      end = std::min(range.end.offset, text.size());
      if (end < text.size() && continuation(text[end]))
        end = text.size();
    }
    size_t begin = 0;
    if (r == range.start.row) {
      begin = std::min(range.start.offset, text.size());
      while (begin < text.size() && continuation(text[begin]))
        ++begin;
      // Keeps `end - begin` from wrapping around when the start offset lies past the end offset on
      // the same row.
      begin = std::min(begin, end);
    }
    // The flag, not `out.empty()`, decides on the line break, so an empty first line still gets
    // its own.
    if (!first)
      out.push_back('\n');
    out.append(text, begin, end - begin);
    first = false;
  }
  return out;
}

float gutter_width(uint32_t max_line) {
  int digits = 1;
  for (uint32_t n = std::max<uint32_t>(max_line, 1); n >= 10; n /= 10)
    ++digits;
  return float(digits) * 7.5f + 8.0f;
}

} // namespace kelmo::views::diff_view
