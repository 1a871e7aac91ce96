// The row model of the diff text pane: one continuous list of file headers, changed lines with
// a few unchanged lines around them, gap rows for longer unchanged stretches and notes, built
// from a diff's file list by the pure `build_rows`; the memo key that tells whether a file list
// is the one the rows were built from; and the text selection across rows (positions, their
// order, each row's part, the plain text a copy takes). The pane that draws the rows is
// RootView::render_diff_content.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kelmo_core/diff.h"

namespace kelmo::views::diff_view {

using kelmo_core::diff::FileDiff;
using PathSet = std::set<std::string>;

enum class DiffLineKind : uint8_t {
  Gap = 0,           // unchanged lines left out: "⋯ {} unchanged lines"
  Context = 1,       // an unchanged line, both numbers
  Added = 2,         // new number only
  Removed = 3,       // old number only
  FileHeader = 4,    // text: the file's path
  HeaderGap = 5,     // the empty row the header bar covers
  FileSeparator = 6, // empty, between two files and after the last
  Notice = 7,        // a file without text rows
};

// Rows of these kinds carry file content: only they are copied.
inline bool carries_text(DiffLineKind kind) {
  return kind == DiffLineKind::Context || kind == DiffLineKind::Added ||
         kind == DiffLineKind::Removed;
}

struct DiffLine {
  std::string text{};
  std::optional<uint32_t> old_line{}; // from 1
  std::optional<uint32_t> new_line{}; // from 1
  DiffLineKind kind = DiffLineKind::Context;
  bool operator==(const DiffLine&) const = default;
};

struct FileSummary {
  std::string path{};
  uint32_t added = 0;
  uint32_t removed = 0;
  bool has_text = false; // the file gave body rows (collapsed or not)
  bool operator==(const FileSummary&) const = default;
};

// The built rows. Copies share the three immutable arrays.
struct DiffRows {
  std::shared_ptr<const std::vector<DiffLine>> lines = empty_lines();
  std::shared_ptr<const std::vector<size_t>> file_starts = empty_starts(); // header row per file
  std::shared_ptr<const std::vector<FileSummary>> files = empty_files();
  // The largest line number of any row (0 when none carries one), so that the gutter is sized
  // without a pass over every row on every frame.
  uint32_t max_line = 0;

  size_t size() const { return lines->size(); }
  bool empty() const { return lines->empty(); }
  const DiffLine& operator[](size_t row) const { return (*lines)[row]; }
  // The file a row belongs to: the last whose header is not below it (0 before any).
  size_t file_of_row(size_t row) const;

private:
  static const std::shared_ptr<const std::vector<DiffLine>>& empty_lines();
  static const std::shared_ptr<const std::vector<size_t>>& empty_starts();
  static const std::shared_ptr<const std::vector<FileSummary>>& empty_files();
};

// For each file in order: a separator before every file but the first, the header and the row
// under it, then (unless collapsed) its lines: at most three unchanged lines on each side of a
// change, a gap row for a longer unchanged stretch that hides at least two lines (every line of
// an expanded file), a note when the file gives no rows; a separator after the last file.
// Unchanged lines take their text from the old side. Gap and note texts are the current
// language's.
DiffRows build_rows(std::span<const FileDiff> files, const PathSet& expanded,
                    const PathSet& collapsed);

// ---- The memo

// What rows were built from: each file's path and its old-text buffer, held so that a buffer
// cannot be freed and its address reused by another text while the key lives.
struct FileKey {
  std::string path;
  std::shared_ptr<const std::string> old_text;
};

struct DiffLinesCache {
  std::vector<FileKey> files{};
  PathSet expanded{};
  PathSet collapsed{};
  DiffRows rows{};
};

// Whether `files` are the files of the key: as many, each with the same path and the very same
// old-text buffer (or none in both); equal text in another buffer is another file list.
bool same_files(const std::vector<FileKey>& key, std::span<const FileDiff> files);
std::vector<FileKey> key_of(std::span<const FileDiff> files);

// ---- Selection

// A place in the rows: row index and byte offset into its text.
struct SelPos {
  size_t row = 0;
  size_t offset = 0;
  auto operator<=>(const SelPos&) const = default;
};

struct SelRange {
  SelPos start{};
  SelPos end{};
  bool empty() const { return start == end; }
};

// The two positions in order; none unless both are set.
std::optional<SelRange> ordered(const std::optional<SelPos>& anchor,
                                const std::optional<SelPos>& head);

// The part of row `row` (text of `len` bytes) a selection covers: [start, end) and whether it
// goes on past the row's end. None outside the range and for an empty piece at its last row.
struct RowSelection {
  size_t start = 0;
  size_t end = 0;
  bool to_end = false;
  bool operator==(const RowSelection&) const = default;
};
std::optional<RowSelection> row_selection(const std::optional<SelRange>& range, size_t row,
                                          size_t len);

// The text a copy of `range` takes: the selected pieces of the context, added and removed rows
// between its rows (clamped to the rows there are), joined by line feeds. Cuts never split a
// character.
std::string selected_text(const DiffRows& rows, const SelRange& range);

// ---- Drawing measures

inline constexpr float kRowHeight = 18.0f;
// Each line-number cell: 7.5 px per decimal digit of the largest number (1 without any) + 8.
float gutter_width(uint32_t max_line);

} // namespace kelmo::views::diff_view
