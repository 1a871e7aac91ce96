/*
 * Shows completion items near the caret, with a documentation panel for the selected one, and
 * inserts the chosen item into the editor field. update_query has to run before show, since show
 * copies the stored query into the list's delegate for highlighting. The delegate holds the items
 * and the selected row, which key handling, confirming and rendering read. Choosing an item queues
 * an insertion over the range from the trigger start to the last shown offset, then dismisses the
 * menu.
 */
#include "plume_component/input/popovers/completion_menu.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "plume_base/rope.h"
#include "plume_component/icon.h"
#include "plume_component/input/popovers.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/anchored.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

namespace plume_component::input::popovers::completion_menu {

namespace st = plume_base::input::state;
namespace protocol = plume_base::input::lsp::protocol;
using list::delegate::IndexPath;
using uifw::px;
using uifw::rems;

// Returns how many bytes at the start of the label to highlight. The count is the length of the
// filter text if there is one, else of the query, and is capped at the label's length; no
// characters are compared. For the label "naïve" and the query "nai" the count is 3, which falls
// on the second byte of "ï", so it drops to 2 and "na" is marked. When the count equals the
// label's length the loop is skipped, so the label is not indexed past its end.
size_t highlighted_prefix(const CompletionItem& item, std::string_view query) {
  size_t n =
      std::min(item.label.size(), item.filter_text ? item.filter_text->size() : query.size());
  // Back onto the start of the character the count ends in.
  while (n > 0 && n < item.label.size() &&
         (static_cast<unsigned char>(item.label[n]) & 0xC0) == 0x80)
    --n;
  return n;
}

uifw::AnyElement CompletionMenuItem::render(uifw::Window&, uifw::App& cx) && {
  const theme::Theme& theme = theme::Theme::global(cx);
  const bool deprecated = item->deprecated.value_or(false);
  uifw::Div row = uifw::div()
                      .id(uifw::ElementId(uint64_t(ix)))
                      .flex()
                      .flex_row()
                      .items_center()
                      .p(rems(0.25f))
                      .gap(rems(0.5f))
                      .text_size(rems(0.75f))
                      .line_height(uifw::relative(1.0f))
                      .whitespace_nowrap()
                      .rounded(px(theme.radius / 2));
  row_hover_look(row, theme);
  if (selected)
    std::move(row).bg(theme.colors.accent_background).text_color(theme.colors.foreground);
  // A deprecated item is struck through, its detail too.
  std::optional<uifw::StrikethroughStyle> struck;
  if (deprecated)
    struck = uifw::StrikethroughStyle{px(1), std::nullopt};
  // The two marks meet at n and never overlap. For a deprecated "println" with the query "pri" and
  // no filter text, bytes 0 to 3 are blue and struck through and bytes 3 to 7 are just struck
  // through. An item that is not deprecated gets the blue mark at most, and empty ranges are not
  // added.
  const size_t n = highlighted_prefix(*item, query);
  std::vector<uifw::Highlight> marks;
  if (n > 0) {
    uifw::HighlightStyle prefix;
    prefix.color = theme.colors.base_blue;
    prefix.strikethrough = struck;
    marks.push_back({0, n, prefix});
  }
  if (struck && n < item->label.size()) {
    uifw::HighlightStyle rest;
    rest.strikethrough = struck;
    marks.push_back({n, item->label.size(), rest});
  }
  std::move(row).child(
      uifw::div().child(uifw::StyledText(item->label).with_highlights(std::move(marks))));
  if (item->detail) {
    uifw::HighlightStyle muted;
    muted.color = theme.colors.muted_foreground;
    muted.strikethrough = struck;
    std::move(row).child(
        uifw::div().child(uifw::StyledText(*item->detail)
                              .with_highlights({uifw::Highlight{0, item->detail->size(), muted}})));
  }
  return uifw::AnyElement(std::move(row));
}

size_t ContextMenuDelegate::items_count(size_t, const uifw::App&) const {
  return items->size();
}

// The row's pointer is built with the aliasing constructor of shared_ptr: it points at one item
// but shares ownership of the whole vector. A row therefore stays valid after show has swapped in
// other items.
std::optional<uifw::AnyElement>
ContextMenuDelegate::render_item(const IndexPath& path, bool selected, uifw::Window&, Cx&) {
  if (path.row >= items->size())
    return std::nullopt;
  // The row holds the whole answer, not a copy of its item.
  return uifw::AnyElement(
      CompletionMenuItem{std::shared_ptr<const CompletionItem>(items, &(*items)[path.row]), query,
                         path.row, selected});
}

uifw::AnyElement ContextMenuDelegate::render_empty(uifw::Window&, Cx& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  // Scaling the colour's own alpha, not setting a fixed one, keeps an already translucent theme
  // colour proportionally fainter.
  const uifw::Hsla muted = theme.colors.muted_foreground;
  return uifw::AnyElement(uifw::div()
                              .flex()
                              .flex_row()
                              .size_full()
                              .justify_center()
                              .text_color(muted.alpha(muted.a * 0.6f))
                              .child(icon::Icon().path("icons/inbox.svg").size(rems(3))));
}

// An empty index keeps the previous row. CompletionMenu::render picks the documentation by
// selected_ix, so a moved selection also changes that panel.
void ContextMenuDelegate::set_selected_index(std::optional<IndexPath> index, uifw::Window&,
                                             Cx& cx) {
  if (index)
    selected_ix = index->row;
  cx.notify();
}

void ContextMenuDelegate::confirm(uifw::Window& window, Cx& cx) {
  if (selected_ix >= items->size())
    return;
  std::optional<uifw::Entity<CompletionMenu>> owner = menu.upgrade();
  if (!owner)
    return;
  // Holds the vector while item points into it, since the delegate could be given other items
  // during the update.
  const SharedItems kept = items;
  const CompletionItem* item = &(*kept)[selected_ix];
  owner->update(
      cx, [&](CompletionMenu& m, CompletionMenu::Cx& mcx) { m.select_item(*item, window, mcx); });
}

uifw::Entity<CompletionMenu> CompletionMenu::make(const uifw::Entity<EditorField>& editor,
                                                  uifw::Window& window, uifw::App& cx) {
  // The delegate gets a weak handle because the menu owns the list and the list owns the delegate.
  // It is available here before the menu object itself exists.
  return cx.new_entity<CompletionMenu>([&](Cx& mcx) {
    uifw::Entity<ListState> list = mcx.new_entity<ListState>([&](ListState::Cx& lcx) {
      return ListState(std::make_unique<ContextMenuDelegate>(mcx.weak_entity()), window, lcx);
    });
    CompletionMenu menu(editor.downgrade(), list);
    menu.list_events_ =
        mcx.subscribe<list::list::ListEvent>(list, [](CompletionMenu& m, uifw::Entity<ListState>,
                                                      const list::list::ListEvent& e, Cx& ecx) {
          // Uses dismiss rather than hide, so the editor also drops its completion overlay.
          if (e.kind == list::list::ListEvent::Kind::Confirm)
            m.dismiss(ecx);
          ecx.notify();
        });
    return menu;
  });
}

// The first start is kept until hide clears it; later calls replace just the query. If completion
// begins at 10 and the user types on to 13, the start stays 10 while the query grows, and
// select_item then covers 10 to 13.
void CompletionMenu::update_query(size_t start, std::string query) {
  if (!trigger_start_)
    trigger_start_ = start;
  query_ = std::move(query);
}

// items must not be null, as it is read at once. An empty vector is accepted and leads render to
// close the menu.
void CompletionMenu::show(size_t offset, SharedItems items, uifw::Window& window, Cx& cx) {
  offset_ = offset;
  open_ = true;
  // Finds the row the list should measure for its width, judged by the bytes of label plus detail.
  // On a tie the later row wins: lengths 5, 9 and 9 give row 2.
  size_t widest = 0, widest_len = 0;
  for (size_t i = 0; i < items->size(); ++i) {
    const CompletionItem& item = (*items)[i];
    const size_t len = item.label.size() + (item.detail ? item.detail->size() : 0);
    if (len >= widest_len) {
      widest = i;
      widest_len = len;
    }
  }
  // Declared outside the update so the old items outlive it and are released afterwards. If the
  // pointer is null or has other owners its use count is not 1, and no background task is started.
  SharedItems replaced;
  list_.update(cx, [&](ListState& l, ListState::Cx& lcx) {
    auto& d = static_cast<ContextMenuDelegate&>(l.delegate_mut());
    d.query = query_;
    replaced = std::exchange(d.items, std::move(items));
    d.selected_ix = 0;
    // The new items must already be in the delegate here, because both this row and the one to
    // measure refer to them.
    l.set_selected_index(IndexPath{0, 0, 0}, window, lcx);
    l.set_item_to_measure_index(IndexPath{0, widest, 0}, lcx);
    lcx.notify();
  });
  // As the field does with the answer it replaces: thousands of items are freed off the UI
  // thread when the menu held the last reference.
  if (replaced.use_count() == 1)
    cx.background_executor().spawn([old = std::move(replaced)]() mutable { old.reset(); }).detach();
  cx.notify();
}

// With no recorded trigger start, both ends are offset_ and the range is empty.
void CompletionMenu::select_item(const CompletionItem& item, uifw::Window& window, Cx& cx) {
  // Read before dismiss, which clears trigger_start_ through hide. The closure carries the copies,
  // so later changes to the menu don't affect the insertion.
  const size_t start = trigger_start_.value_or(offset_), end = offset_;
  window.defer(cx, [editor = editor_, item, start, end](uifw::Window& w, uifw::App& app) {
    editor.update(app, [&](EditorField& s, uifw::Context<EditorField>& scx) {
      s.insert_completion(item, start, end, w, scx);
    });
  });
  dismiss(cx);
}

// Changes just the menu's own state; dismiss is the variant that tells the editor too. Clearing
// the start lets the next update_query set a fresh one.
void CompletionMenu::hide(Cx& cx) {
  open_ = false;
  trigger_start_.reset();
  cx.notify();
}

// The editor's part is deferred until after the current update, with a weak handle so the callback
// does not keep the editor alive.
void CompletionMenu::dismiss(Cx& cx) {
  hide(cx);
  cx.defer([editor = editor_](CompletionMenu&, Cx& dcx) {
    editor.update(dcx, [](EditorField& s, uifw::Context<EditorField>& scx) {
      s.dismiss_completion_overlay(scx);
    });
  });
}

bool CompletionMenu::handle_action(const uifw::AnyAction& action, uifw::Window& window, Cx& cx) {
  if (!open_)
    return false;
  // Runs for each action that reaches an open menu, also for those it then turns down by returning
  // false.
  window.propagate();
  if (st::Enter::is_primary(action)) {
    const auto& d = static_cast<const ContextMenuDelegate&>(list_.read(cx).delegate());
    if (d.selected_ix < d.items->size()) {
      // A copy, since the reference d should not be relied on once select_item starts changing
      // state.
      const CompletionItem item = (*d.items)[d.selected_ix];
      select_item(item, window, cx);
    }
    return true;
  }
  if (action.downcast<st::Escape>()) {
    dismiss(cx);
    return true;
  }
  return move_menu_selection(action, list_, window, cx);
}

uifw::AnyElement CompletionMenu::render(uifw::Window& window, Cx& cx) {
  if (!open_)
    return uifw::AnyElement(uifw::div());
  const auto& d = static_cast<const ContextMenuDelegate&>(list_.read(cx).delegate());
  // Clearing open_ also makes handle_action return false, so an empty list takes no keys.
  if (d.items->empty()) {
    open_ = false;
    return uifw::AnyElement(uifw::div());
  }
  // Serves as the limit for the list and as the width of the documentation. The test for narrow
  // needs room for both plus 8 pixels: with a width of 300 and an origin at x 100 that is 708, so
  // a 700 pixel window stacks the panels.
  const float width = kMenuWidth;
  std::optional<MenuPlacement> at = menu_placement(editor_, window, cx, width);
  if (!at)
    return uifw::AnyElement(uifw::div());
  // Beside the list while there is room for both, else below it.
  const bool narrow =
      at->origin.x.value + width + 4 + width + 4 > window.viewport_size().width.value;
  const uifw::Entity<CompletionMenu> self = cx.entity();
  // The handler sits on the container of both panels, so a press inside the documentation does not
  // count as outside and leaves the menu open.
  uifw::Div outer = uifw::div().flex().gap(px(4)).items_start().on_mouse_down_out(
      [self](const uifw::MouseDownEvent&, uifw::Window&, uifw::App& app) {
        self.update(app, [](CompletionMenu& m, Cx& mcx) { m.dismiss(mcx); });
      });
  outer = narrow ? std::move(outer).flex_col() : std::move(outer).flex_row();
  std::move(outer).child(editor_popover("completion-menu", cx)
                             .min_w(px(kMenuMinWidth))
                             .w(px(std::max(kMenuMinWidth, at->max_width)))
                             .child(list::list::List(list_).max_h(px(240))));
  // The row is checked against the item count before indexing, and items without documentation get
  // no second panel.
  if (d.selected_ix < d.items->size() && (*d.items)[d.selected_ix].documentation) {
    const protocol::Documentation& doc = *(*d.items)[d.selected_ix].documentation;
    std::string text = std::holds_alternative<std::string>(doc)
                           ? std::get<std::string>(doc)
                           : std::get<protocol::MarkupContent>(doc).value;
    // Below the list just the first line is shown. Without a newline, find gives npos and substr
    // keeps the whole text.
    if (narrow)
      text = text.substr(0, text.find('\n'));
    std::move(outer).child(
        uifw::div()
            .id("completion-documentation")
            .child(editor_popover("completion-menu", cx)
                       .w(px(width))
                       .px(rems(0.5f))
                       .child(render_markdown("doc", std::move(text), window, cx))));
  }
  return uifw::AnyElement(
      uifw::deferred(
          uifw::anchored().position(at->origin).snap_margin(px(8)).child(std::move(outer)))
          .priority(0));
}

} // namespace plume_component::input::popovers::completion_menu
