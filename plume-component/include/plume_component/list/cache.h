// The flat row layout of a searchable list: the delegate's sections and item counts, with one
// measured size per kind of row, turned into the rows the virtual list shows and their sizes.
// It is rebuilt only when the counts or the sizes change; its lists are immutable once built and
// shared with the row callback of the frame that drew them. It also answers the keyboard's
// next and previous item and the path-to-row lookups of scroll requests (linear scans).
#pragma once

#include "plume_base/index_path.h"
#include "uifw/geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plume_component::list::cache {

using plume_base::index_path::IndexPath;

// One row of the list: an item (column 0), or the row before or after a section's items.
struct RowEntry {
  enum class Kind : uint8_t { Entry, SectionHeader, SectionFooter };
  Kind kind = Kind::Entry;
  // The item of an entry; a header's or footer's section is `path.section`.
  IndexPath path;

  static RowEntry entry(IndexPath path) { return {Kind::Entry, path}; }
  static RowEntry header(size_t section) { return {Kind::SectionHeader, {section, 0, 0}}; }
  static RowEntry footer(size_t section) { return {Kind::SectionFooter, {section, 0, 0}}; }
  bool is_entry() const { return kind == Kind::Entry; }
  bool operator==(const RowEntry&) const = default;
};

// The size of an item row, of a section header and of a section footer; zero where unmeasured.
struct MeasuredEntrySize {
  uifw::Size<uifw::Pixels> item_size{};
  uifw::Size<uifw::Pixels> section_header_size{};
  uifw::Size<uifw::Pixels> section_footer_size{};
  bool operator==(const MeasuredEntrySize&) const = default;
};

using SharedEntries = std::shared_ptr<const std::vector<RowEntry>>;
using SharedSizes = std::shared_ptr<const std::vector<uifw::Size<uifw::Pixels>>>;
using SharedCounts = std::shared_ptr<const std::vector<size_t>>;

class RowsCache {
public:
  // Empty: no rows, no sections, no items.
  RowsCache();

  // Rebuilds the rows when the per-section counts (items_count(section) for every section
  // below `sections_count`) or the measured sizes differ from the last build; true when it did.
  // A section without items has no rows; any other has a header, its items and a footer.
  bool prepare_if_needed(size_t sections_count, const MeasuredEntrySize& measured,
                         const std::function<size_t(size_t)>& items_count);

  // The item after `selected`, wrapping to the first; the first when `selected` is none or has
  // no row; section 0, row 0 when there is no item at all.
  IndexPath next(const std::optional<IndexPath>& selected) const;
  // The item before `selected`, wrapping to the last; the last when `selected` is none or has
  // no row; section 0, row 0 when there is no item at all.
  IndexPath prev(const std::optional<IndexPath>& selected) const;
  // The row of the first entry whose path equals `path` in all three parts.
  std::optional<size_t> position_of(const IndexPath& path) const;

  bool has_rows() const { return !entries_->empty(); }
  const SharedEntries& entries() const { return entries_; }
  const SharedSizes& entries_sizes() const { return entries_sizes_; }
  const SharedCounts& sections() const { return sections_; }
  size_t items_count() const { return items_count_; }
  const MeasuredEntrySize& measured_size() const { return measured_size_; }

private:
  std::optional<IndexPath> first_entry() const;
  std::optional<IndexPath> last_entry() const;

  SharedEntries entries_;
  SharedCounts sections_;
  SharedSizes entries_sizes_;
  size_t items_count_ = 0;
  MeasuredEntrySize measured_size_{};
};

} // namespace plume_component::list::cache
