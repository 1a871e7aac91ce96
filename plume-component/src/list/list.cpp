/*
 * Runs a searchable, selectable list on top of a delegate that supplies the counts, the row
 * contents and the reactions. A render first refreshes the row cache, then resolves a pending
 * scroll against it, and draws either the delegate's empty element or a virtual list that asks for
 * rows by range. Keys, clicks and query changes update the selection and tell the delegate, while
 * scrolling to the selection waits for the next render, when row positions are current. The List
 * element hands its options and part of its style to this state before the state is drawn.
 */
#include "plume_component/list/list.h"

#include "keel/text.h"
#include "plume_base/actions.h"
#include "plume_base/styled.h"
#include "plume_component/i18n.h"
#include "plume_component/icon.h"
#include "plume_component/input/input.h"
#include "plume_component/scroll.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/layout.h"
#include "uifw/window.h"

#include <chrono>
#include <string_view>
#include <utility>

namespace plume_component::list::list {

namespace {

using namespace plume_base::actions;
using uifw::px;
using uifw::rems;

// Used both by render for the root element and by init for the key bindings; the keys reach the
// list only while the two agree.
constexpr std::string_view kKeyContext = "List";
// How long the field keeps showing loading after a search finished.
constexpr std::chrono::milliseconds kLoadingTail{100};

} // namespace

// ---- Construction and the owner's operations

ListState::ListState(std::unique_ptr<ListDelegate> delegate, uifw::Window& window, Cx& cx)
    : delegate_(std::move(delegate)),
      query_input_(cx.new_entity<QueryField>(
          [&](uifw::Context<QueryField>& fcx) { return QueryField(window, fcx); })) {
  query_input_.update(cx, [](QueryField& field, uifw::Context<QueryField>&) {
    field.placeholder = std::make_shared<const std::string>(translate("List.search_placeholder"));
  });
  // The callback is given no window, so the handle is captured here and the window entered through
  // it before the event is handled.
  query_subscription_ = cx.subscribe<plume_base::input::state::InputEvent>(
      query_input_,
      [handle = window.handle()](ListState& list, uifw::Entity<QueryField>,
                                 const plume_base::input::state::InputEvent& event, Cx& lcx) {
        lcx.update_window(
            handle, [&](uifw::Window& w, uifw::App&) { list.on_query_input_event(event, w, lcx); });
      });
}

ListState&& ListState::reset_on_cancel(bool on) && {
  reset_on_cancel_ = on;
  return std::move(*this);
}

ListState&& ListState::searchable(bool on) && {
  searchable_ = on;
  return std::move(*this);
}

ListState&& ListState::selectable(bool on) && {
  selectable_ = on;
  return std::move(*this);
}

// Stores the selection and tells the delegate, but emits no event and asks for no redraw itself;
// callers that need those add them.
void ListState::set_selected_index(std::optional<IndexPath> index, uifw::Window& window, Cx& cx) {
  selected_index_ = index;
  delegate_->set_selected_index(index, window, cx);
}

void ListState::set_item_to_measure_index(IndexPath index, Cx& cx) {
  item_to_measure_index_ = index;
  cx.notify();
}

void ListState::scroll_to_selected_item(Cx& cx) {
  if (!selected_index_)
    return;
  // Only a request: the path is turned into a row position in the next render, after the cache is
  // refreshed. A later request replaces one still waiting.
  deferred_scroll_to_index_ = DeferredScroll{*selected_index_, uifw::ScrollStrategy::Top};
  cx.notify();
}

void ListState::focus(uifw::Window& window) const {
  focus_handle_.focus(window);
}

// ---- Actions

void ListState::on_action_select_next(uifw::Window& window, Cx& cx) {
  // Without this test an empty list would select section 0, row 0, which next returns as its last
  // fallback.
  if (rows_cache_.has_rows())
    select_to(rows_cache_.next(selected_index_), window, cx);
}

void ListState::on_action_select_prev(uifw::Window& window, Cx& cx) {
  if (rows_cache_.has_rows())
    select_to(rows_cache_.prev(selected_index_), window, cx);
}

void ListState::select_to(IndexPath target, uifw::Window& window, Cx& cx) {
  if (!selectable_)
    return;
  // The selection has to be stored first, because scroll_to_selected_item takes its target from
  // selected_index_.
  set_selected_index(target, window, cx);
  scroll_to_selected_item(cx);
  cx.emit(ListEvent{ListEvent::Kind::Select, target});
  cx.notify();
}

// Needs a selection, as the index is dereferenced without a test: the key action checks for one
// and the click handler sets one just before calling. The delegate is told the index again because
// confirm carries none, and because a click writes selected_index_ without going through
// set_selected_index.
void ListState::confirm_selected(uifw::Window& window, Cx& cx) {
  delegate_->set_selected_index(selected_index_, window, cx);
  delegate_->confirm(window, cx);
  cx.emit(ListEvent{ListEvent::Kind::Confirm, *selected_index_});
  cx.notify();
}

void ListState::on_action_confirm(uifw::Window& window, Cx& cx) {
  if (!rows_cache_.has_rows() || !selected_index_)
    return;
  confirm_selected(window, cx);
}

void ListState::on_action_cancel(uifw::Window& window, Cx& cx) {
  // Lets the action travel on, so that an element around the list can react to the same cancel.
  window.propagate();
  // The selection is dropped only if both options are on; the Cancel event below is emitted either
  // way.
  if (reset_on_cancel_ && selectable_) {
    selected_index_.reset();
    delegate_->set_selected_index(std::nullopt, window, cx);
  }
  cx.emit(ListEvent{ListEvent::Kind::Cancel, {}});
  cx.notify();
}

// ---- The query flow

void ListState::on_query_input_event(const plume_base::input::state::InputEvent& event,
                                     uifw::Window& window, Cx& cx) {
  if (!std::holds_alternative<plume_base::input::state::input_event::Change>(event))
    return;
  const std::string text = query_input_.read(cx).value();
  std::string query(keel::text::trim(text));
  // Compared after trimming, so typing a space after "ab" gives "ab" again and starts no new
  // search.
  if (last_query_ == query)
    return;
  set_searching(true, window, cx);
  uifw::Task<void> search = delegate_->perform_search(query, window, cx);
  // A new query moves the selection back to section 0, row 0, or clears it if the cached rows are
  // empty. The cache is still the one from the last render at this point.
  if (selectable_) {
    if (rows_cache_.has_rows()) {
      set_selected_index(IndexPath{}, window, cx);
      scroll_to_selected_item(cx);
    } else {
      set_selected_index(std::nullopt, window, cx);
    }
  }
  start_search(std::move(query), std::move(search), window, cx);
}

void ListState::start_search(std::string query, uifw::Task<void> search, uifw::Window& window,
                             Cx& cx) {
  // The task is kept in the list, where the next search replaces it. The coroutine refers to the
  // list weakly, so a running search does not keep the list alive.
  search_task_ = cx.spawn_in(
      window,
      [query = std::move(query),
       search = std::move(search)](uifw::WeakEntity<ListState> self,
                                   uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
        // An empty task is not awaited, so the update below follows directly.
        if (!search.is_empty())
          co_await std::move(search);
        self.update(acx, [&](ListState& list, Cx& lcx) {
          // The view goes back to the top once the search is done, as an offset reached in the
          // earlier results says nothing about the new ones.
          list.scroll_handle_.scroll_to_item(0, uifw::ScrollStrategy::Top);
          list.last_query_ = query;
          lcx.notify();
        });
        co_await acx.foreground_executor().timer(kLoadingTail);
        // set_searching takes a window, so the window is entered first and the list updated inside
        // it.
        acx.update([&](uifw::Window& w, uifw::App& app) {
          self.update(app, [&](ListState& list, Cx& lcx) { list.set_searching(false, w, lcx); });
        });
      });
}

void ListState::set_searching(bool searching, uifw::Window&, Cx& cx) {
  // The loading state is held by the query field; the list keeps no flag of its own.
  query_input_.update(cx, [&](QueryField& field, uifw::Context<QueryField>& fcx) {
    field.set_loading(searching, fcx);
  });
  cx.notify();
}

// ---- Rendering

void ListState::prepare_items_if_needed(uifw::Window& window, Cx& cx) {
  const size_t sections = delegate_->sections_count(cx);
  // Asked once and used three times: for the choice of the row to measure, for its fallback, and
  // as the count of section 0 given to the cache.
  const size_t first_count = sections > 0 ? delegate_->items_count(0, cx) : 0;
  std::optional<IndexPath> measure;
  // The requested row is measured only if it exists in section 0. With 5 items there, a request
  // for row 7 falls back to row 0.
  if (item_to_measure_index_.section == 0 && item_to_measure_index_.row < first_count)
    measure = item_to_measure_index_;
  else if (first_count > 0)
    measure = IndexPath{};

  cache::MeasuredEntrySize measured;
  if (measure) {
    // This row is laid out only to learn its size and is then dropped. Its size is used for all
    // item rows, so the chosen row should be typical of the rest. The delegate therefore renders
    // one row more than is drawn, on each render, even if the cache turns out to be current.
    uifw::AnyElement row = render_list_item(*measure, window, cx);
    // Across at max-content: under a min-content width this framework's text wraps at every
    // opportunity, and the row would measure as a column of single words.
    measured.item_size = row.layout_as_root(
        {uifw::AvailableSpace::max_content(), uifw::AvailableSpace::min_content()}, window, cx);
  }
  rows_cache_.prepare_if_needed(sections, measured, [&](size_t section) {
    return section == 0 ? first_count : delegate_->items_count(section, cx);
  });
}

uifw::AnyElement ListState::render_list_item(const IndexPath& path, uifw::Window& window, Cx& cx) {
  // Section and row decide; the column is left out, so a selection that differs only in its column
  // still marks this row.
  const bool selected = selected_index_ && selected_index_->section == path.section &&
                        selected_index_->row == path.row;
  uifw::Div row = uifw::div()
                      .id(uifw::ElementId("list-item-" + plume_base::index_path::to_string(path)))
                      .w_full()
                      .overflow_hidden()
                      .role(uifw::Role::ListItem)
                      .position_in_set(static_cast<uint32_t>(path.row + 1))
                      .size_of_set(static_cast<uint32_t>(rows_cache_.items_count()))
                      .accessibility_selected(selected);
  // The delegate may return nothing for a path. The container is still returned, so the row keeps
  // its place in the list.
  if (std::optional<uifw::AnyElement> item = delegate_->render_item(path, selected, window, cx))
    std::move(row).child(std::move(*item));
  if (selectable_) {
    // The handlers hold the list weakly, so the elements drawn for it do not keep it alive.
    const uifw::WeakEntity<ListState> self = cx.weak_entity();
    std::move(row)
        .on_click([self, path](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
          self.update(app, [&](ListState& list, Cx& lcx) {
            list.right_clicked_index_.reset();
            // Written directly rather than through set_selected_index, because confirm_selected
            // passes the index to the delegate straight after. It must be set before that call,
            // which dereferences it.
            list.selected_index_ = path;
            list.confirm_selected(w, lcx);
          });
        })
        .on_mouse_down(uifw::MouseButton::Right,
                       [self, path](const uifw::MouseDownEvent&, uifw::Window&, uifw::App& app) {
                         self.update(app, [&](ListState& list, Cx& lcx) {
                           // A right press marks the row and leaves the selection alone. While the
                           // mark is set, render adds the handler that clears it on a press
                           // outside.
                           list.right_clicked_index_ = path;
                           lcx.notify();
                         });
                       });
  }
  return row;
}

// The rows come from the cache copy captured when the virtual list was made, not from rows_cache_,
// so the range and the entries belong together even if the member has been rebuilt since.
std::vector<uifw::AnyElement> ListState::render_items(const cache::RowsCache& rows,
                                                      uifw::ItemRange range, uifw::Window& window,
                                                      Cx& cx) {
  std::vector<uifw::AnyElement> out;
  // An empty or reversed range reserves nothing, which avoids a subtraction that goes below zero.
  out.reserve(range.end > range.start ? range.end - range.start : 0);
  const std::vector<cache::RowEntry>& entries = *rows.entries();
  // An item's row is a container of its own: it takes the item's place without another one
  // around it.
  for (size_t i = range.start; i < range.end; ++i) {
    // Headers, footers and positions past the end become bare elements, so the result holds one
    // element for each position asked for.
    if (i < entries.size() && entries[i].is_entry())
      out.push_back(render_list_item(entries[i].path, window, cx));
    else
      out.emplace_back(uifw::div());
  }
  return out;
}

uifw::AnyElement ListState::render_search_bar(uifw::Window& window, Cx& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  // The bar draws the frame; the field inside it has none of its own. Its loading spinner
  // follows the query field's searching state.
  return plume_base::styled::h_flex()
      .px(rems(options_.size == sizing::Size::Small ? 0.375f : 0.5f))
      .border_b_1()
      .border_color(theme.colors.border)
      .child(input::input::Input(query_input_)
                 .size(options_.size)
                 .prefix(icon::Icon::build(icon::IconName::Search)
                             .text_color(theme.colors.muted_foreground)
                             .with_size(options_.size))
                 .px(px(0))
                 .py(px(0))
                 .appearance(false)
                 .cleanable(true)
                 .render(window, cx));
}

uifw::AnyElement ListState::render(uifw::Window& window, Cx& cx) {
  // Has to come first: the scroll lookup, the test for an empty list and the virtual list's sizes
  // below all read the rows it refreshes.
  prepare_items_if_needed(window, cx);

  // The exchange clears the request as it is read, so it is tried in a single render. If its path
  // no longer names an item, it is dropped without scrolling.
  if (std::optional<DeferredScroll> request = std::exchange(deferred_scroll_to_index_, {}))
    if (std::optional<size_t> at = rows_cache_.position_of(request->index))
      scroll_handle_.scroll_to_item(*at, request->strategy);

  if (searchable_ && options_.search_placeholder) {
    const std::shared_ptr<const std::string>& current = query_input_.read(cx).placeholder;
    // The texts are compared, not the pointers, so the field is updated only when the wording
    // differs and not on each render.
    if (!current || *current != *options_.search_placeholder)
      query_input_.update(cx, [&](QueryField& field, uifw::Context<QueryField>& fcx) {
        field.set_placeholder(*options_.search_placeholder, fcx);
      });
  }

  const uifw::WeakEntity<ListState> self = cx.weak_entity();
  // Turns a member function into an action handler. A only sets the type in the handler's
  // signature, and the action's value is not passed on. A cannot be deduced from op, so the calls
  // below have to name it explicitly.
  auto on = [self]<class A>(void (ListState::*op)(uifw::Window&, Cx&)) {
    return [self, op](const A&, uifw::Window& w, uifw::App& app) {
      self.update(app, [&](ListState& list, Cx& lcx) { (list.*op)(w, lcx); });
    };
  };
  uifw::Div root = plume_base::styled::v_flex()
                       .key_context(kKeyContext)
                       .id("list-state")
                       .track_focus(focus_handle_)
                       .size_full()
                       .overflow_hidden();
  if (searchable_)
    std::move(root).child(render_search_bar(window, cx));
  std::move(root)
      .on_action<Cancel>(on.template operator()<Cancel>(&ListState::on_action_cancel))
      .on_action<Confirm>(on.template operator()<Confirm>(&ListState::on_action_confirm))
      .on_action<SelectDown>(on.template operator()<SelectDown>(&ListState::on_action_select_next))
      .on_action<SelectUp>(on.template operator()<SelectUp>(&ListState::on_action_select_prev));

  uifw::Div rows =
      plume_base::styled::v_flex().relative().flex_grow().size_full().overflow_hidden();
  if (options_.max_height)
    std::move(rows).max_h(*options_.max_height);
  if (rows_cache_.items_count() == 0) {
    std::move(rows).child(delegate_->render_empty(window, cx));
  } else {
    // The virtual list takes flat positions, so the path is converted: section 0, row 0 is
    // position 1, since the header has 0. If the requested path names no item, that first row is
    // tried, and position 0 is the last resort.
    const size_t measuring =
        rows_cache_.position_of(item_to_measure_index_)
            .value_or(rows_cache_.position_of(rows_cache_.next({})).value_or(0));
    plume_base::virtual_list::VirtualList list =
        plume_base::virtual_list::virtual_list(
            cx.entity(), "virtual-list", rows_cache_.entries_sizes(),
            [cache = rows_cache_](ListState& state, uifw::ItemRange range, uifw::Window& w,
                                  Cx& lcx) { return state.render_items(cache, range, w, lcx); })
            .track_scroll(scroll_handle_)
            .sample_index(measuring)
            .size_to_content(options_.max_height.has_value());
    // All four edges are written, so one that the options leave unset becomes zero. The padding
    // goes on the virtual list itself, inside the container that clips it and holds the scrollbar.
    uifw::EdgesRefinement<uifw::DefiniteLength>& padding = list.style().padding;
    padding.top = options_.paddings.top.value_or(px(0));
    padding.right = options_.paddings.right.value_or(px(0));
    padding.bottom = options_.paddings.bottom.value_or(px(0));
    padding.left = options_.paddings.left.value_or(px(0));
    std::move(rows).child(std::move(list));
  }
  if (options_.scrollbar_visible)
    rows = scroll::scrollbar(
        std::move(rows),
        std::make_shared<plume_base::virtual_list::VirtualListScrollHandle>(scroll_handle_),
        scroll::ScrollbarAxis::Vertical);
  std::move(root).child(std::move(rows));

  // Added only while a row carries the right-click mark. Clearing the mark asks for a redraw,
  // which then leaves this handler out.
  if (right_clicked_index_)
    std::move(root).on_mouse_down_out(
        [self](const uifw::MouseDownEvent&, uifw::Window&, uifw::App& app) {
          self.update(app, [&](ListState& list, Cx& lcx) {
            list.right_clicked_index_.reset();
            lcx.notify();
          });
        });
  return root;
}

// ---- The element

uifw::AnyElement List::render(uifw::Window&, uifw::App& cx) && {
  // Padding and maximum height belong to the scrolling part, so they move into the options for the
  // state to apply. They are cleared from the style here; otherwise refine below would apply them
  // a second time, to the outer element.
  options_.paddings = style_.padding;
  options_.max_height = style_.max_size.height;
  style_.padding = {};
  style_.max_size.height.reset();
  // The options are handed over before the state is added as a child, so that its render works
  // with the current ones.
  state_.update(cx,
                [&](ListState& state, ListState::Cx&) { state.set_options(std::move(options_)); });
  uifw::Div outer = uifw::div().id("list").size_full();
  outer.style().refine(style_);
  std::move(outer).child(state_);
  return outer;
}

// Needed for keyboard use: render only attaches handlers for the actions, and these bindings turn
// key presses into those actions.
void init(uifw::App& cx) {
  const std::string context(kKeyContext);
  uifw::bind_keys(cx, {
                          {"escape", Cancel{}, context},
                          {"enter", Confirm{false}, context},
                          {"secondary-enter", Confirm{true}, context},
                          {"up", SelectUp{}, context},
                          {"down", SelectDown{}, context},
                      });
}

} // namespace plume_component::list::list
