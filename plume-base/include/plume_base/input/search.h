// A text field's find-and-replace session: the query, the find panel's options and the matcher
// that keeps every occurrence of the query in the field's text with a current one.
//
// The query is found literally (no wildcards, no word boundaries), leftmost first and without
// overlaps: after an occurrence the scan goes on at its end, so "aa" occurs twice in "aaaa".
// With case folding only the ASCII letters fold; every other byte must match exactly. Any query
// can be searched for: invalid UTF-8, line breaks and a query longer than the text are bytes
// like any other.
//
// A new text is searched again only where it differs from the last one: occurrences before the
// change are kept, those after it shifted, and the scan runs from the last kept occurrence until
// it falls back into step with the old occurrences behind the change. An unchanged text costs
// one identity check of the rope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/rope.h"

namespace plume_base::input::search {

using Matches = std::vector<ByteRange>;

// Every occurrence of `query` in `text` by a scan of the whole text: what the matcher's
// recomputation must always equal.
Matches find_all(const rope::Rope& text, std::string_view query, bool case_insensitive);

class SearchMatcher {
public:
  // A new query (empty: no matches); the matches are computed over the whole text and the
  // first becomes current.
  void update_query(std::string_view query, bool case_insensitive);
  // Makes `text` the searched text. The same text only clears the keep-current flag; another is
  // searched where it changed, and the current occurrence goes back to the first (kept, clamped,
  // after `keep_current_index`).
  void update(const rope::Rope& text);

  // min(index, count - 1), or 0 without matches.
  void set_current_match_index(size_t index);
  // The first occurrence ending at or after the offset is current (the last when all end
  // before it); nothing without matches.
  void update_cursor_by_offset(size_t offset);
  // The occurrence after the current one, wrapping, without moving.
  std::optional<ByteRange> peek() const;
  // Steps forward (backward), wrapping, and returns the new current occurrence.
  std::optional<ByteRange> next();
  std::optional<ByteRange> next_back();
  // "current/total" counting from 1, "0/0" without matches.
  std::string label() const;
  // The next recomputation keeps the current index (clamped) instead of going back to 0.
  void keep_current_index() { keep_current_index_ = true; }

  const rope::Rope& text() const { return text_; }
  const std::shared_ptr<const Matches>& matches() const { return matches_; }
  size_t len() const { return matches_ ? matches_->size() : 0; }
  size_t current_match_index() const { return current_match_index_; }
  std::optional<ByteRange> current() const;
  bool has_query() const { return !pattern_.empty(); }

private:
  void recompute();
  void rescan_changed(const rope::Rope& old_text);
  void finish_recompute(std::shared_ptr<const Matches> matches);

  rope::Rope text_;
  // The query as searched for: ASCII lower case when folding.
  std::string pattern_;
  bool fold_ = false;
  std::shared_ptr<const Matches> matches_;
  size_t current_match_index_ = 0;
  bool keep_current_index_ = false;
};

struct SearchSession {
  // Set by an open that changed the query: the first byte the field showed then, from which the
  // panel picks the current occurrence.
  std::optional<size_t> anchor_offset;
  SearchMatcher matcher;
  std::string query;
  bool visible = false;      // the find panel shows for the field
  bool replace_mode = false; // with its replace row
  bool case_insensitive = true;
  bool active = false; // edits keep the matcher up to date, and the matches are drawn

  // Stores the query and the flag, and rebuilds the matcher only when either changed.
  void update_query(std::string_view new_query, bool new_case_insensitive);
};

} // namespace plume_base::input::search
