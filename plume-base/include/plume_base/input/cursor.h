// Carets and selections of a text field: one `CursorSelection` per caret, and the never-empty
// `Selections` list whose first element is the active selection.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "plume_base/byte_range.h"

namespace plume_base::input::cursor {

// The horizontal goal of vertical motion: the caret's x inside its laid-out row and its byte
// column in its buffer line when the goal was set.
struct PreferredColumn {
  float x = 0;
  size_t column = 0;
  bool operator==(const PreferredColumn&) const = default;
};

struct CursorSelection {
  std::optional<PreferredColumn> preferred_column; // none when the row had no layout
  size_t id = 0;                                   // unique within the field
  ByteRange range;                                 // start <= end; empty is a plain caret
  bool reversed = false;                           // the caret is at the start of the range

  // The moving end: the start when reversed, else the end.
  size_t caret() const { return reversed ? range.start : range.end; }
  // The fixed end, opposite the caret.
  size_t anchor() const { return reversed ? range.end : range.start; }
  bool empty() const { return range.start == range.end; }
};

// The field's carets. Never empty: the first element is the active selection. The list also
// keeps the counter that gives every new caret its identity.
class Selections {
public:
  // One caret at offset 0 with id 0; the next identity is 1.
  Selections();

  const CursorSelection& active() const;
  CursorSelection& active_mut();

  // Takes the new list, whose first element becomes the active selection. An empty list is
  // discarded and the old one stays.
  void replace_all(std::vector<CursorSelection> selections);
  // Keeps only the active selection.
  void remove_all_but_active();
  // Sorts by start and merges overlapping or touching selections; the active one survives as
  // the selection that absorbed it and is moved back to the front.
  void merge_overlapping();

  // Appends a caret (for multiple cursors); give it an identity from next_id().
  void push(CursorSelection selection);
  // The identity for a new caret; every call gives a new one.
  size_t next_id() { return next_id_++; }

  size_t size() const { return list_.size(); }
  const CursorSelection& operator[](size_t i) const { return list_[i]; }
  CursorSelection& operator[](size_t i) { return list_[i]; }
  const std::vector<CursorSelection>& all() const { return list_; }
  std::vector<CursorSelection>::const_iterator begin() const { return list_.begin(); }
  std::vector<CursorSelection>::const_iterator end() const { return list_.end(); }

private:
  std::vector<CursorSelection> list_;
  size_t next_id_ = 1;
};

} // namespace plume_base::input::cursor
