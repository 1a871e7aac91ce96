// Source-level readers behind the markdown syntax tree, for what the platform reader does not
// report: the line table that turns lines and columns into offsets, link reference
// definitions, flow math and footnote labels.
#pragma once

#include "plume_base/text/format/mdast.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace plume_base::text::format::mdast {

// Byte offsets of the starts of lines, with the line endings LF, CR and CR LF.
class LineTable {
public:
  explicit LineTable(std::string_view text);
  size_t lines() const { return starts_.size(); }
  size_t start(size_t line) const { return starts_[line - 1]; }
  // The end of a line's content, before its line ending.
  size_t content_end(size_t line) const;
  // The offset of a 1-based line and byte column; none outside the text.
  std::optional<size_t> offset(int line, int column) const;
  Point point(size_t offset) const;

private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

inline bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}

// The offset of the first line ending in `s`, or its size (one pass, unlike a search for
// either of two bytes).
inline size_t first_line_end(std::string_view s) {
  return static_cast<size_t>(
      std::find_if(s.begin(), s.end(), [](char c) { return is_line_end(c); }) - s.begin());
}

// Gives a reference or definition its label as written and the label normalised.
void set_label(Node& node, std::string_view label);

// The link reference definitions written in `text` from `from` to `to`, in order: the first
// may start at `from`, later ones at line starts; lines that are not definitions are passed
// over.
Nodes read_definitions(std::string_view text, const LineTable& lines, size_t from, size_t to);

// Puts `found` (in source order) among `children` (in source order, a child without a position
// staying after the one before it): one pass, each node moved once.
void merge_by_source(Nodes& children, Nodes found);

// Puts back the link reference definitions of block quotes and list items, which the reader
// drops: they are read from the lines of each container that none of its children covers, with
// the container prefixes ("> ", an item's indentation) taken off, and placed among the
// children in source order with the spans of their own bytes.
void recover_container_definitions(Node& root, std::string_view text, const LineTable& lines);

// The math blocks between "$$" fence lines at the top level (outside fenced code, after a blank
// line, closed), each with its position; their bytes in `text` are blanked, line endings kept.
Nodes take_flow_math(std::string& text, const LineTable& lines);

// The labels of lines that look like footnote definitions ("[^label]:").
std::vector<std::string> footnote_labels(std::string_view text, const LineTable& lines);

} // namespace plume_base::text::format::mdast
