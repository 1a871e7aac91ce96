// The kit's searchable, virtualised list over any data source (its `ListDelegate`): only the
// rows in view are built, the arrow keys move the selection with wrap-around and scroll it into
// view, Enter or a click confirms, Escape cancels and still reaches the handlers around the
// list, and a right press remembers its row. A searchable list shows a search bar over a
// single-line query field: each changed query runs the delegate's search and shows the field
// loading until shortly after it finished. The owner hears `ListEvent`s; `List` places the
// state in a view and hands it its options at every frame.
#pragma once

#include "plume_base/index_path.h"
#include "plume_base/input/mode.h"
#include "plume_base/input/state.h"
#include "plume_base/virtual_list.h"
#include "plume_component/list/cache.h"
#include "plume_component/list/delegate.h"
#include "plume_component/sizing.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/executor.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/style.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plume_component::list::list {

using delegate::ListDelegate;
using plume_base::index_path::IndexPath;

// How a `List` draws its state; the element hands them over at every render, so values set on
// the state directly hold only until then.
struct ListOptions {
  // The padding of the scrolled row area; an edge not given is zero.
  uifw::EdgesRefinement<uifw::DefiniteLength> paddings{};
  // The query field's and the search bar's size.
  sizing::Size size = sizing::Size::Medium;
  // The row area's maximum height; when set, the rows take their height from their content.
  std::optional<uifw::Length> max_height;
  // Replaces the query field's placeholder while the list is searchable.
  std::optional<std::string> search_placeholder;
  bool scrollbar_visible = true;
};

// What the list tells its owner. A query change, a right press and the owner's own selection
// changes emit nothing.
struct ListEvent {
  enum class Kind : uint8_t {
    Select,  // the arrow keys moved the selection to `index`
    Confirm, // `index` was confirmed (Enter or a click)
    Cancel,  // Escape
  };
  Kind kind = Kind::Cancel;
  IndexPath index{};
  bool operator==(const ListEvent&) const = default;
};

class ListState {
public:
  using Cx = uifw::Context<ListState>;
  using QueryField = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

  // A list over `delegate` with its own query field (placeholder: the kit's "Search..." in the
  // current language), focus handle and scroll handle; nothing selected. Build it as the value
  // of its own entity (inside new_entity): the field's events go to the entity `cx` belongs to.
  ListState(std::unique_ptr<ListDelegate> delegate, uifw::Window& window, Cx& cx);
  ListState(ListState&&) = default;
  ListState& operator=(ListState&&) = default;

  ListDelegate& delegate_mut() { return *delegate_; }
  const ListDelegate& delegate() const { return *delegate_; }

  // ---- Flags, fixed by the owner before the list is shown.
  // Escape clears the selection (on by default).
  ListState&& reset_on_cancel(bool on) &&;
  // The search bar is shown (off by default).
  ListState&& searchable(bool on) &&;
  // Rows can be selected, clicked and confirmed (on by default).
  ListState&& selectable(bool on) &&;

  // ---- The owner's operations; none emits an event.
  // Sets the selection and tells the delegate; no scrolling.
  void set_selected_index(std::optional<IndexPath> index, uifw::Window& window, Cx& cx);
  // The item whose row defines every row's size (section 0, row 0 at first).
  void set_item_to_measure_index(IndexPath index, Cx& cx);
  // The next render scrolls the selected row to the top of the view; nothing without one.
  void scroll_to_selected_item(Cx& cx);
  void set_options(ListOptions options) { options_ = std::move(options); }
  void focus(uifw::Window& window) const;

  // ---- The list's actions; the owners of lists that never take the focus call them too.
  void on_action_select_next(uifw::Window& window, Cx& cx);
  void on_action_select_prev(uifw::Window& window, Cx& cx);
  void on_action_confirm(uifw::Window& window, Cx& cx);
  // Clears the selection (when resetting and selectable), emits Cancel and lets the action go
  // on to the handlers around the list.
  void on_action_cancel(uifw::Window& window, Cx& cx);

  // ---- The query flow.
  // A change of the field's trimmed text other than the last query searched: the field shows
  // loading, the delegate searches, the selection goes to the first row of the last frame's
  // rows (none without rows), and `start_search` waits for the result.
  void on_query_input_event(const plume_base::input::state::InputEvent& event, uifw::Window& window,
                            Cx& cx);
  // Awaits `search`, scrolls to the first row, records `query` as the last query, and 100 ms
  // later ends the loading state; replaces (so cancels) the task of the previous query.
  void start_search(std::string query, uifw::Task<void> search, uifw::Window& window, Cx& cx);
  void set_searching(bool searching, uifw::Window& window, Cx& cx);

  // ---- Rendering.
  // Measures the measure row (laid out alone, on one line: its max-content width and its
  // min-content height) and prepares the rows.
  void prepare_items_if_needed(uifw::Window& window, Cx& cx);
  uifw::AnyElement render(uifw::Window& window, Cx& cx);
  // The row of the item at `path`: its id "list-item-" + the path's text form, a list item to
  // assistive technology, the delegate's element, and (when selectable) its click and right
  // press.
  uifw::AnyElement render_list_item(const IndexPath& path, uifw::Window& window, Cx& cx);
  // The rows [range) of `rows` (the cache of the frame that asked): an item's row, else (a
  // header, a footer or a position past the end) an empty container.
  std::vector<uifw::AnyElement> render_items(const cache::RowsCache& rows, uifw::ItemRange range,
                                             uifw::Window& window, Cx& cx);

  // ---- Reads.
  const std::optional<IndexPath>& selected_index() const { return selected_index_; }
  const std::optional<IndexPath>& right_clicked_index() const { return right_clicked_index_; }
  const IndexPath& item_to_measure_index() const { return item_to_measure_index_; }
  // The last query whose search finished.
  const std::optional<std::string>& last_query() const { return last_query_; }
  const uifw::Entity<QueryField>& query_input() const { return query_input_; }
  const uifw::FocusHandle& focus_handle() const { return focus_handle_; }
  const ListOptions& options() const { return options_; }
  const cache::RowsCache& rows_cache() const { return rows_cache_; }
  const plume_base::virtual_list::VirtualListScrollHandle& scroll_handle() const {
    return scroll_handle_;
  }
  bool is_searchable() const { return searchable_; }
  bool is_selectable() const { return selectable_; }

private:
  // Select next or previous, to `target`: the selection set, scrolled to and announced.
  void select_to(IndexPath target, uifw::Window& window, Cx& cx);
  // The confirm steps after the selection is set: delegate told, delegate confirms, event.
  void confirm_selected(uifw::Window& window, Cx& cx);
  uifw::AnyElement render_search_bar(uifw::Window& window, Cx& cx);

  struct DeferredScroll {
    IndexPath index;
    uifw::ScrollStrategy strategy;
  };

  std::unique_ptr<ListDelegate> delegate_;
  uifw::Entity<QueryField> query_input_;
  uifw::FocusHandle focus_handle_;
  ListOptions options_;
  std::optional<std::string> last_query_;
  cache::RowsCache rows_cache_;
  std::optional<IndexPath> selected_index_;
  std::optional<IndexPath> right_clicked_index_;
  IndexPath item_to_measure_index_{};
  std::optional<DeferredScroll> deferred_scroll_to_index_;
  plume_base::virtual_list::VirtualListScrollHandle scroll_handle_;
  bool reset_on_cancel_ = true;
  bool searchable_ = false;
  bool selectable_ = true;
  uifw::Task<void> search_task_;
  uifw::Subscription query_subscription_;
};

// Places a list state in a view: padding and maximum height given to it act on the scrolled
// row area inside the list, not on its outer container ("list", full size).
class List : public uifw::Styled<List> {
public:
  explicit List(uifw::Entity<ListState> state) : state_(std::move(state)) {}

  uifw::StyleRefinement& style() { return style_; }
  List&& size(sizing::Size size) && {
    options_.size = size;
    return std::move(*this);
  }
  List&& search_placeholder(std::string text) && {
    options_.search_placeholder = std::move(text);
    return std::move(*this);
  }
  List&& scrollbar_visible(bool on) && {
    options_.scrollbar_visible = on;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  ListOptions options_;
  uifw::Entity<ListState> state_;
};

// Binds the list's keys in the key context "List": Escape cancels, Enter and secondary-Enter
// (Ctrl-Enter here) confirm, Up and Down move the selection.
void init(uifw::App& cx);

} // namespace plume_component::list::list
