// The data source and row renderer of a searchable list: how many sections and items there
// are, the element of each item, what is shown when there are none, and what the owner does on
// a selection, a confirm and a new query. The list owns its delegate; its calls come with the
// list's own context, through which the delegate asks for a redraw.
#pragma once

#include "plume_base/index_path.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/executor.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace plume_component::list::list {
class ListState;
}

namespace plume_component::list::delegate {

using plume_base::index_path::IndexPath;

class ListDelegate {
public:
  using Cx = uifw::Context<list::ListState>;

  virtual ~ListDelegate() = default;

  // Asked at every row preparation: one section unless the delegate says otherwise.
  virtual size_t sections_count(const uifw::App& cx) const;
  // The number of items of `section`; asked once per section at every row preparation.
  virtual size_t items_count(size_t section, const uifw::App& cx) const = 0;
  // The element of the item at `path` (shown selected when `selected`), for every visible row
  // and the measure row; none for a path past the items (the row stays empty).
  virtual std::optional<uifw::AnyElement> render_item(const IndexPath& path, bool selected,
                                                      uifw::Window& window, Cx& cx) = 0;
  // Shown instead of the rows while there is no item: an empty container unless overridden.
  virtual uifw::AnyElement render_empty(uifw::Window& window, Cx& cx);
  // The list's selection changed (none: nothing selected); the delegate records it.
  virtual void set_selected_index(std::optional<IndexPath> index, uifw::Window& window, Cx& cx) = 0;
  // The recorded selection was confirmed (Enter or a click). Nothing unless overridden.
  virtual void confirm(uifw::Window& window, Cx& cx);
  // A task that completes once the items match `query`; the list awaits it, and drops (so
  // cancels) it when a newer query comes. An empty task counts as complete (the default).
  virtual uifw::Task<void> perform_search(std::string_view query, uifw::Window& window, Cx& cx);
};

} // namespace plume_component::list::delegate
