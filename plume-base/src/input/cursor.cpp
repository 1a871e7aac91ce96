/*
 * Keeps a field's selections in a list whose front element is the active one. The list has at
 * least one element: it starts with a default selection, and replacing it with an empty list is
 * ignored. Merging sorts by position, so it has to bring the active selection back to the front
 * afterwards.
 */
#include "plume_base/input/cursor.h"

#include <algorithm>
#include <utility>

#include "uifw/check.h"

namespace plume_base::input::cursor {

namespace {
constexpr const char* kNeverEmpty = "Selections always has at least one selection";
}

Selections::Selections() : list_{CursorSelection{}} {}

const CursorSelection& Selections::active() const {
  uifw::check(!list_.empty(), kNeverEmpty);
  return list_.front();
}

CursorSelection& Selections::active_mut() {
  uifw::check(!list_.empty(), kNeverEmpty);
  return list_.front();
}

void Selections::replace_all(std::vector<CursorSelection> selections) {
  if (!selections.empty())
    list_ = std::move(selections);
}

void Selections::remove_all_but_active() {
  list_.resize(1);
}

void Selections::push(CursorSelection selection) {
  list_.push_back(std::move(selection));
}

void Selections::merge_overlapping() {
  if (list_.size() <= 1)
    return;
  const size_t active_id = list_.front().id;
  std::stable_sort(list_.begin(), list_.end(),
                   [](const CursorSelection& a, const CursorSelection& b) {
                     return a.range.start < b.range.start;
                   });
  std::vector<CursorSelection> merged;
  merged.reserve(list_.size());
  for (CursorSelection& s : list_) {
    // Touching ranges merge too: 0 to 3 and 3 to 5 become 0 to 5.
    if (merged.empty() || s.range.start > merged.back().range.end) {
      merged.push_back(std::move(s));
      continue;
    }
    CursorSelection& last = merged.back();
    // Has to be compared before the end is widened. Exact duplicates keep the preferred column; a
    // truly widened selection loses it.
    const bool identical = s.range == last.range;
    last.range.end = std::max(last.range.end, s.range.end);
    // The merged selection takes over the active one's id and direction, so the search below still
    // finds it.
    if (s.id == active_id) {
      last.id = s.id;
      last.reversed = s.reversed;
    }
    if (!identical)
      last.preferred_column.reset();
  }
  auto it = std::find_if(merged.begin(), merged.end(),
                         [&](const CursorSelection& s) { return s.id == active_id; });
  if (it != merged.end())
    std::swap(*it, merged.front());
  list_ = std::move(merged);
}

} // namespace plume_base::input::cursor
