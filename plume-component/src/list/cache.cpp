/*
 * Flattens a sectioned list into one sequence of rows, with a parallel vector holding the size of
 * each row, and answers selection questions against it. prepare_if_needed rebuilds both when the
 * counts or measured sizes change, and the lookups read what the last rebuild left. Stepping up or
 * down turns a path into a flat position, then scans for the nearest item and wraps at the ends. A
 * rebuild puts new vectors behind the shared pointers, so a copy of the cache taken earlier keeps
 * its own matching rows.
 */
#include "plume_component/list/cache.h"

#include <utility>

namespace plume_component::list::cache {

RowsCache::RowsCache()
    : entries_(std::make_shared<const std::vector<RowEntry>>()),
      sections_(std::make_shared<const std::vector<size_t>>()),
      entries_sizes_(std::make_shared<const std::vector<uifw::Size<uifw::Pixels>>>()) {}

bool RowsCache::prepare_if_needed(size_t sections_count, const MeasuredEntrySize& measured,
                                  const std::function<size_t(size_t)>& items_count) {
  std::vector<size_t> counts;
  counts.reserve(sections_count);
  for (size_t section = 0; section < sections_count; ++section)
    counts.push_back(items_count(section));
  if (counts == *sections_ && measured == measured_size_)
    return false;

  size_t total = 0;
  for (size_t n : counts)
    total += n;
  auto entries = std::make_shared<std::vector<RowEntry>>();
  auto sizes = std::make_shared<std::vector<uifw::Size<uifw::Pixels>>>();
  // An upper bound: two extra places per section for header and footer, though an empty section
  // uses neither.
  entries->reserve(total + 2 * counts.size());
  sizes->reserve(total + 2 * counts.size());
  for (size_t section = 0; section < counts.size(); ++section) {
    // An empty section gets no header or footer either; position_of counts on this when it skips
    // zero counts.
    if (counts[section] == 0)
      continue;
    entries->push_back(RowEntry::header(section));
    sizes->push_back(measured.section_header_size);
    for (size_t row = 0; row < counts[section]; ++row) {
      entries->push_back(RowEntry::entry({section, row, 0}));
      sizes->push_back(measured.item_size);
    }
    entries->push_back(RowEntry::footer(section));
    sizes->push_back(measured.section_footer_size);
  }
  measured_size_ = measured;
  sections_ = std::make_shared<const std::vector<size_t>>(std::move(counts));
  entries_ = std::move(entries);
  entries_sizes_ = std::move(sizes);
  items_count_ = total;
  return true;
}

std::optional<IndexPath> RowsCache::first_entry() const {
  for (const RowEntry& row : *entries_)
    if (row.is_entry())
      return row.path;
  return std::nullopt;
}

std::optional<IndexPath> RowsCache::last_entry() const {
  for (auto it = entries_->rbegin(); it != entries_->rend(); ++it)
    if (it->is_entry())
      return it->path;
  return std::nullopt;
}

std::optional<size_t> RowsCache::position_of(const IndexPath& path) const {
  // Worked out from the counts rather than searched for: every section with items takes a
  // header, its items and a footer, and the keys ask this twice a step on lists of any length.
  const std::vector<size_t>& counts = *sections_;
  if (path.column != 0 || path.section >= counts.size() || path.row >= counts[path.section])
    return std::nullopt;
  // With counts {2, 0, 3}, section 2 row 1 passes 2 + 2 rows of section 0 and none of section 1,
  // then its own header: 4 + 1 + 1 = 6.
  size_t at = 0;
  for (size_t section = 0; section < path.section; ++section)
    if (counts[section] > 0)
      at += counts[section] + 2;
  return at + 1 + path.row;
}

IndexPath RowsCache::next(const std::optional<IndexPath>& selected) const {
  if (!selected)
    return {};
  const std::vector<RowEntry>& rows = *entries_;
  if (std::optional<size_t> at = position_of(*selected))
    for (size_t i = *at + 1; i < rows.size(); ++i)
      if (rows[i].is_entry())
        return rows[i].path;
  // Reached after the last item, and also when the selected path is no longer in the list.
  return first_entry().value_or(IndexPath{});
}

IndexPath RowsCache::prev(const std::optional<IndexPath>& selected) const {
  const IndexPath target = selected.value_or(IndexPath{});
  const std::vector<RowEntry>& rows = *entries_;
  // The test runs before the decrement, so the scan ends at 0 without the unsigned index wrapping.
  if (std::optional<size_t> at = position_of(target))
    for (size_t i = *at; i-- > 0;)
      if (rows[i].is_entry())
        return rows[i].path;
  return last_entry().value_or(IndexPath{});
}

} // namespace plume_component::list::cache
