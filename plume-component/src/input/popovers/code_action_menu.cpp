/*
 * Shows a list of code actions near the caret and hands the chosen one to the editor field. The
 * items and the selected row live in the list's delegate, which the menu reaches by casting the
 * list's delegate to its own type. show fills that delegate and opens the menu, handle_action
 * takes keys while it is open, and render draws from the same delegate. A choice by Enter or by
 * the list's confirm ends in select_item, which queues the action on the editor and then hides the
 * menu.
 */
#include "plume_component/input/popovers/code_action_menu.h"

#include <algorithm>
#include <utility>

#include "plume_component/input/popovers.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/anchored.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

namespace plume_component::input::popovers::code_action_menu {

namespace st = plume_base::input::state;
using list::delegate::IndexPath;
using uifw::px;
using uifw::rems;

size_t MenuDelegate::items_count(size_t, const uifw::App&) const {
  return items.size();
}

std::optional<uifw::AnyElement> MenuDelegate::render_item(const IndexPath& path, bool selected,
                                                          uifw::Window&, Cx& cx) {
  if (path.row >= items.size())
    return std::nullopt;
  const theme::Theme& theme = theme::Theme::global(cx);
  uifw::Div row = uifw::div()
                      .id(uifw::ElementId("code-action", uint64_t(path.row)))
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
    std::move(row).bg(theme.colors.accent_background).text_color(theme.colors.accent_foreground);
  return uifw::AnyElement(
      std::move(row).child(uifw::div().child(uifw::StyledText(items[path.row]->action.title))));
}

// An empty index leaves the old row in place, so selected_index stays a plain row number that
// confirm and handle_action can compare with the item count.
void MenuDelegate::set_selected_index(std::optional<IndexPath> index, uifw::Window&, Cx&) {
  if (index)
    selected_index = index->row;
}

// With no items the first test is 0 >= 0, so an empty list confirms nothing.
void MenuDelegate::confirm(uifw::Window& window, Cx& cx) {
  if (selected_index >= items.size())
    return;
  // The menu holds the list and the list holds this delegate, so a strong handle back to the menu
  // would form a cycle that keeps them alive. The weak one has to be upgraded first.
  std::optional<uifw::Entity<CodeActionMenu>> owner = menu.upgrade();
  if (!owner)
    return;
  // This shared reference keeps the item alive through the update, even if the delegate's items
  // are replaced meanwhile.
  const std::shared_ptr<const CodeActionItem> item = items[selected_index];
  owner->update(
      cx, [&](CodeActionMenu& m, CodeActionMenu::Cx& mcx) { m.select_item(*item, window, mcx); });
}

uifw::Entity<CodeActionMenu> CodeActionMenu::make(const uifw::Entity<EditorField>& editor,
                                                  uifw::Window& window, uifw::App& cx) {
  // The list is created while the menu entity is still being built, because its delegate needs the
  // menu's weak handle from the start.
  return cx.new_entity<CodeActionMenu>([&](Cx& mcx) {
    uifw::Entity<ListState> list = mcx.new_entity<ListState>([&](ListState::Cx& lcx) {
      return ListState(std::make_unique<MenuDelegate>(mcx.weak_entity()), window, lcx);
    });
    CodeActionMenu menu(editor.downgrade(), list);
    menu.list_events_ =
        mcx.subscribe<list::list::ListEvent>(list, [](CodeActionMenu& m, uifw::Entity<ListState>,
                                                      const list::list::ListEvent& e, Cx& ecx) {
          if (e.kind == list::list::ListEvent::Kind::Confirm)
            m.hide(ecx);
          ecx.notify();
        });
    return menu;
  });
}

// Ownership of the items passes to the delegate as shared constant pointers. An empty vector still
// opens the menu; render closes it again.
void CodeActionMenu::show(size_t, std::vector<CodeActionItem> items, uifw::Window& window, Cx& cx) {
  open_ = true;
  list_.update(cx, [&](ListState& l, ListState::Cx& lcx) {
    auto& d = static_cast<MenuDelegate&>(l.delegate_mut());
    d.items.clear();
    for (CodeActionItem& item : items)
      d.items.push_back(std::make_shared<const CodeActionItem>(std::move(item)));
    // Selecting comes after the refill, so row 0 already means the first new item.
    l.set_selected_index(IndexPath{0, 0, 0}, window, lcx);
    d.selected_index = 0;
    lcx.notify();
  });
  cx.notify();
}

// The editor is told through a deferred callback rather than inside the current update, and the
// callback holds it weakly.
void CodeActionMenu::hide(Cx& cx) {
  open_ = false;
  cx.defer([editor = editor_](CodeActionMenu&, Cx& dcx) {
    editor.update(dcx, [](EditorField& s, uifw::Context<EditorField>& scx) {
      s.dismiss_code_action_overlay(scx);
    });
  });
  cx.notify();
}

// Returns whether the menu used the action. Enter counts as used even when no item is selected,
// while actions other than Enter, Escape and up or down give false.
bool CodeActionMenu::handle_action(const uifw::AnyAction& action, uifw::Window& window, Cx& cx) {
  if (!open_)
    return false;
  window.propagate();
  if (st::Enter::is_primary(action)) {
    const auto& d = static_cast<const MenuDelegate&>(list_.read(cx).delegate());
    if (d.selected_index < d.items.size()) {
      // Copied out because d refers into the list's state, while select_item needs the mutable
      // context.
      const CodeActionItem item = *d.items[d.selected_index];
      select_item(item, window, cx);
    }
    return true;
  }
  if (action.downcast<st::Escape>()) {
    hide(cx);
    return true;
  }
  return move_menu_selection(action, list_, window, cx);
}

// The closure runs later, so it owns a copy of the item. It is queued before hide queues the
// dismissal.
void CodeActionMenu::select_item(const CodeActionItem& item, uifw::Window& window, Cx& cx) {
  window.defer(cx, [editor = editor_, item](uifw::Window& w, uifw::App& app) {
    editor.update(app, [&](EditorField& s, uifw::Context<EditorField>& scx) {
      s.perform_code_action(item, w, scx);
    });
  });
  hide(cx);
}

uifw::AnyElement CodeActionMenu::render(uifw::Window& window, Cx& cx) {
  if (!open_)
    return uifw::AnyElement(uifw::div());
  const auto& d = static_cast<const MenuDelegate&>(list_.read(cx).delegate());
  if (d.items.empty()) {
    open_ = false;
    return uifw::AnyElement(uifw::div());
  }
  // Without a placement nothing is drawn, but open_ stays true, so a later render can try again.
  std::optional<MenuPlacement> at = menu_placement(editor_, window, cx);
  if (!at)
    return uifw::AnyElement(uifw::div());
  const uifw::Entity<CodeActionMenu> self = cx.entity();
  uifw::Div popover =
      editor_popover("code-action-menu", cx)
          .min_w(px(kMenuMinWidth))
          .w(px(std::max(kMenuMinWidth, at->max_width)))
          .on_mouse_down_out([self](const uifw::MouseDownEvent&, uifw::Window&, uifw::App& app) {
            self.update(app, [](CodeActionMenu& m, Cx& mcx) { m.hide(mcx); });
          })
          .child(list::list::List(list_).max_h(px(480)));
  return uifw::AnyElement(
      uifw::deferred(
          uifw::anchored().position(at->origin).snap_margin(px(8)).child(std::move(popover)))
          .priority(0));
}

} // namespace plume_component::input::popovers::code_action_menu
