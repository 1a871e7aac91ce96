/*
 * Builds and draws a pop-up menu of items, labels, rules and nested child menus. A menu is put
 * together as a value by chained calls inside build and then lives as an entity. Keys, hover and
 * clicks all work on selected_index_: confirm runs the selected row's handler or action, and
 * dismiss then closes the menu and its parents up to the root. A child is drawn only while its
 * submenu row is selected, and it knows its parent through a weak handle. Drawing records the
 * column's box and row heights, which the next render uses to place children and to choose which
 * rows of a scrollable menu to build.
 */
#include "plume_component/menu/popup_menu.h"

#include "plume_base/actions.h"
#include "plume_base/positioner.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/kbd.h"
#include "plume_component/scroll.h"
#include "plume_component/styled.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"
#include "uifw/keymap.h"
#include "uifw/window.h"

#include <algorithm>
#include <utility>

namespace plume_component::menu::popup_menu {

namespace {

using namespace plume_base::actions;
using uifw::AnchorCorner;
using uifw::px;
using uifw::rems;

// Used both as the panel's key context in render and as the scope of the bindings in init; the two
// must stay equal for the keys to reach a menu.
constexpr std::string_view kKeyContext = "PopupMenu";
// Besides capping the column, this is the width assumed when render tests whether a child menu
// still fits on the right.
constexpr float kDefaultMaxWidth = 500.0f;
constexpr float kDefaultMaxHeight = 450.0f;

// The corner is the one by which a child menu is pinned to its anchor point, so a left corner
// means that the child extends to the right of it.
bool opens_right(AnchorCorner corner) {
  return corner == AnchorCorner::TopLeft || corner == AnchorCorner::BottomLeft;
}

// A child pinned by a bottom corner grows upwards, so its anchor is the bottom of the row instead
// of the top.
bool bottom_corner(AnchorCorner corner) {
  return corner == AnchorCorner::BottomLeft || corner == AnchorCorner::BottomRight;
}

icon::Icon row_icon(icon::Icon icon) {
  return std::move(icon).with_size(sizing::Size::XSmall);
}

} // namespace

// ---- MenuItemElement

uifw::AnyElement MenuItemElement::render(uifw::Window&, uifw::App& cx) && {
  // Members are moved out as the row is built, which is why the method takes an expiring element:
  // it can be rendered once. The chained setters change `row` in place, so their results can be
  // dropped.
  const theme::Theme& theme = theme::Theme::global(cx);
  uifw::Div row = plume_base::styled::h_flex()
                      .id(id_)
                      .justify_between()
                      .py(rems(0.25f))
                      .px(rems(0.5f))
                      .gap(rems(0.25f))
                      .text_size(rems(1.0f))
                      .text_color(theme.colors.foreground);
  // The caller's style goes over the defaults above but under the disabled, hover and selected
  // colours set below, so those states show whatever style was given.
  row.style().refine(style_);
  // Attached before the disabled check, so a disabled row still reports the pointer entering and
  // leaving it.
  if (on_hover_)
    std::move(row).on_hover(std::move(on_hover_));
  // A disabled row gets neither the accent, even when selected, nor the click handler.
  if (disabled_) {
    std::move(row).text_color(theme.colors.muted_foreground);
  } else {
    const uifw::Fill accent = theme::color::to_fill(theme.tokens.accent_background.fill);
    const uifw::Hsla accent_text = theme.colors.accent_foreground;
    std::move(row).hover([&](auto s) { return std::move(s).bg(accent).text_color(accent_text); });
    if (selected_)
      std::move(row).bg(accent).text_color(accent_text);
    if (on_click_) {
      // The row takes the press, so that what lies beneath (a list, a text selection) does not
      // also act on it.
      std::move(row)
          .on_mouse_down(uifw::MouseButton::Left, [](const uifw::MouseDownEvent&, uifw::Window& w,
                                                     uifw::App&) { w.stop_propagation(); })
          .on_click(std::move(on_click_));
    }
  }
  std::move(row).children(std::move(children_));
  return row;
}

// ---- The rows a scrollable menu builds

// The heights of a scrollable menu's rows (measured once drawn, estimated until then) and their
// tops in the column's content, gaps included; the rows drawn in the last frame.
struct PopupMenu::RowWindow {
  // One height per drawn row, so a trailing separator has no entry here. A change in the number of
  // rows makes window_rows start again from estimates.
  std::vector<float> heights;
  std::vector<float> tops; // one more than heights: the last is the content's height plus a gap
  float gap = 0;
  // Set whenever a height or the gap changes; `tops` may be read only after sum() has cleared it.
  bool stale = true;
  // Half-open range [first, end) of the rows built last, kept so that the canvas in render can
  // match measured boxes to rows.
  size_t first = 0, end = 0;
  // The widest the column has been.
  float widest = 0;

  // Running total of heights and gaps. Three rows of 26 with a gap of 2 give tops 0, 28, 56 and
  // 84; the content itself is 84 - 2 = 82 high.
  void sum() {
    if (!stale)
      return;
    tops.resize(heights.size() + 1);
    float y = 0;
    for (size_t i = 0; i < heights.size(); ++i) {
      tops[i] = y;
      y += heights[i] + gap;
    }
    tops.back() = y;
    stale = false;
  }
  // The row at `y` (a gap counts with the row above it), and the first row starting at or below
  // `y`.
  size_t row_below(float y) const {
    // The closing entry of `tops` is left out of the search, so the result is a real row if there
    // are rows. With tops 0, 28 and a closing 56, y = 27 gives row 0 and y = 28 gives row 1; a
    // negative y gives row 0, as does an empty menu.
    const auto it = std::upper_bound(tops.begin(), tops.end() - 1, y);
    return it == tops.begin() ? 0 : static_cast<size_t>(it - tops.begin()) - 1;
  }
  // Gives the row count when no row starts that far down, so callers must clamp before using it as
  // an index.
  size_t row_from(float y) const {
    return static_cast<size_t>(std::lower_bound(tops.begin(), tops.end() - 1, y) - tops.begin());
  }
};

// ---- PopupMenuItem

PopupMenuItem PopupMenuItem::separator() {
  return PopupMenuItem(Kind::Separator);
}

PopupMenuItem PopupMenuItem::label(std::string_view text) {
  PopupMenuItem entry(Kind::Label);
  entry.label_ = std::string(text);
  return entry;
}

PopupMenuItem PopupMenuItem::item(std::string_view label) {
  PopupMenuItem entry(Kind::Item);
  entry.label_ = std::string(label);
  return entry;
}

// The render function is kept behind a shared pointer to const, so copies of the entry share one
// function; render_item calls it each time the row is built.
PopupMenuItem PopupMenuItem::element_item(RenderItem render) {
  PopupMenuItem entry(Kind::ElementItem);
  entry.render_ = std::make_shared<const RenderItem>(std::move(render));
  return entry;
}

// The entry only holds the child. Its parent link and layer are set by adopt, either in
// submenu_with_icon or, for an entry added through item(), at the next render.
PopupMenuItem PopupMenuItem::submenu(std::string_view label, uifw::Entity<PopupMenu> menu) {
  PopupMenuItem entry(Kind::Submenu);
  entry.label_ = std::string(label);
  entry.menu_ = std::move(menu);
  return entry;
}

// Like the other setters here, it does nothing on a kind that has no use for the value, so
// separators and labels stay bare. The result refers to the same object: move it into a variable
// within the same expression, since a temporary is gone after that.
PopupMenuItem&& PopupMenuItem::icon(icon::Icon icon) && {
  if (kind_ == Kind::Item || kind_ == Kind::ElementItem || kind_ == Kind::Submenu)
    icon_ = std::move(icon);
  return std::move(*this);
}

// An entry given both an icon and an image shows the icon, as icon_cell looks at that first.
PopupMenuItem&& PopupMenuItem::image(std::shared_ptr<const uifw::RenderImage> image) && {
  if (kind_ == Kind::Item || kind_ == Kind::ElementItem || kind_ == Kind::Submenu)
    image_ = std::move(image);
  return std::move(*this);
}

// The handler takes precedence over an action: confirm dispatches the action only if there is no
// handler. An entry may still carry both, and the action then supplies the key label.
PopupMenuItem&& PopupMenuItem::on_click(ClickHandler handler) && {
  if (kind_ == Kind::Item || kind_ == Kind::ElementItem)
    handler_ = std::make_shared<const ClickHandler>(std::move(handler));
  return std::move(*this);
}

PopupMenuItem&& PopupMenuItem::action(uifw::AnyAction action) && {
  if (kind_ == Kind::Item || kind_ == Kind::ElementItem)
    action_ = std::move(action);
  return std::move(*this);
}

PopupMenuItem&& PopupMenuItem::disabled(bool disabled) && {
  if (kind_ == Kind::Item || kind_ == Kind::ElementItem || kind_ == Kind::Submenu)
    disabled_ = disabled;
  return std::move(*this);
}

PopupMenuItem&& PopupMenuItem::checked(bool checked) && {
  if (kind_ == Kind::Item || kind_ == Kind::ElementItem)
    checked_ = checked;
  return std::move(*this);
}

// Affects drawing only: the row gets an external-link icon if show_link_icon_ is on. What a click
// does still comes from the handler or the action.
PopupMenuItem&& PopupMenuItem::is_link(bool is_link) && {
  if (kind_ == Kind::Item)
    is_link_ = is_link;
  return std::move(*this);
}

// Decides where the arrow keys may stop while they search. Hover does not ask it, and a wrap to
// row 0 does not either, so confirm checks the kind and the disabled flag again.
bool PopupMenuItem::is_selectable() const {
  return (kind_ == Kind::Item || kind_ == Kind::ElementItem || kind_ == Kind::Submenu) &&
         !disabled_;
}

// ---- PopupMenu: construction and builders

PopupMenu::PopupMenu(uifw::App&)
    : bounds_(std::make_shared<uifw::Bounds<uifw::Pixels>>()),
      row_window_(std::make_shared<RowWindow>()) {}

// The builder runs while the entity is being created, receives an empty menu by value and returns
// the filled one. Its context already belongs to the new entity, so submenu_with_icon can take a
// weak handle to the parent before the parent is complete.
uifw::Entity<PopupMenu> PopupMenu::build(uifw::Window& window, uifw::App& cx,
                                         const Builder& builder) {
  return cx.new_entity<PopupMenu>(
      [&](uifw::Context<PopupMenu>& mcx) { return builder(PopupMenu(mcx), window, mcx); });
}

// Dropped at the top of the menu and straight after another separator, so callers can add one
// before each optional group without checking. One left at the end is handled by drawn_count,
// since more entries may still follow here.
PopupMenu&& PopupMenu::separator() && {
  if (!items_.empty() && items_.back().kind() != PopupMenuItem::Kind::Separator)
    items_.push_back(PopupMenuItem::separator());
  return std::move(*this);
}

PopupMenu&& PopupMenu::label(std::string_view text) && {
  items_.push_back(PopupMenuItem::label(text));
  return std::move(*this);
}

// The `icon` call changes `entry` in place through the reference it returns, so the entry is
// complete when it is pushed.
PopupMenu&& PopupMenu::add_menu_item(std::string_view label, std::optional<icon::Icon> icon,
                                     uifw::AnyAction action, bool disabled) && {
  PopupMenuItem entry = PopupMenuItem::item(label).action(std::move(action)).disabled(disabled);
  if (icon)
    std::move(entry).icon(std::move(*icon));
  items_.push_back(std::move(entry));
  return std::move(*this);
}

PopupMenu&& PopupMenu::submenu_with_icon(std::string_view label, std::optional<icon::Icon> icon,
                                         uifw::Window& window, uifw::Context<PopupMenu>& cx,
                                         const Builder& builder) && {
  // The child is built completely, its own submenus included, before it is linked to this menu.
  uifw::Entity<PopupMenu> child = build(window, cx, builder);
  // Must come before the child handle is moved into the entry below. The weak handle keeps parent
  // and child from owning each other.
  adopt(child, cx.weak_entity(), cx);
  PopupMenuItem entry = PopupMenuItem::submenu(label, std::move(child));
  if (icon)
    std::move(entry).icon(std::move(*icon));
  items_.push_back(std::move(entry));
  return std::move(*this);
}

PopupMenu&& PopupMenu::item(PopupMenuItem entry) && {
  items_.push_back(std::move(entry));
  return std::move(*this);
}

// Replaces the default of 8 rem. In a scrollable menu it counts until the column has been
// measured; from then on the widest measured width is used.
PopupMenu&& PopupMenu::min_width(uifw::Pixels width) && {
  min_width_ = width;
  return std::move(*this);
}
PopupMenu&& PopupMenu::max_width(uifw::Pixels width) && {
  max_width_ = width;
  return std::move(*this);
}
// Has an effect only in a scrollable menu; otherwise the column is as tall as its rows.
PopupMenu&& PopupMenu::max_height(uifw::Pixels height) && {
  max_height_ = height;
  return std::move(*this);
}
// Only Small makes a difference here: rows of 20 pixels instead of 26, and half the corner radius.
PopupMenu&& PopupMenu::item_size(sizing::Size size) && {
  item_size_ = size;
  return std::move(*this);
}
// This handle has three uses: it is focused before an action is dispatched, it is asked first for
// the key label, and it takes the focus on dismissal if there is no previous focus to return to.
PopupMenu&& PopupMenu::action_focus(uifw::FocusHandle handle) && {
  action_focus_ = std::move(handle);
  return std::move(*this);
}
// Also decides whether a check counts towards the icon column: with checks on the right, a menu
// without icons or images has no such column.
PopupMenu&& PopupMenu::check_on_right(bool on) && {
  check_on_right_ = on;
  return std::move(*this);
}
PopupMenu&& PopupMenu::scrollable(bool on) && {
  scrollable_ = on;
  return std::move(*this);
}
PopupMenu&& PopupMenu::show_link_icon(bool on) && {
  show_link_icon_ = on;
  return std::move(*this);
}

void PopupMenu::adopt(const uifw::Entity<PopupMenu>& child, const uifw::WeakEntity<PopupMenu>& self,
                      uifw::App& cx) const {
  // The child's own children were wired while it was built, when it still thought itself a
  // root: the whole subtree moves up with it so that every level stays above its parent.
  struct Lift {
    // Children are collected inside the update and visited after it has returned, so the walk
    // itself has one menu in update at a time. If the adopting menu is on layer 0, its child gets
    // 1 and a grandchild 2, whatever they had before.
    static void apply(const uifw::Entity<PopupMenu>& menu, size_t priority, uifw::App& app) {
      std::vector<uifw::Entity<PopupMenu>> children;
      menu.update(app, [&](PopupMenu& m, uifw::Context<PopupMenu>&) {
        m.layer_priority_ = priority;
        for (const PopupMenuItem& entry : m.items_)
          if (entry.child())
            children.push_back(*entry.child());
      });
      for (const uifw::Entity<PopupMenu>& c : children)
        apply(c, priority + 1, app);
    }
  };
  child.update(cx, [&](PopupMenu& m, uifw::Context<PopupMenu>&) { m.parent_menu_ = self; });
  Lift::apply(child, layer_priority_ + 1, cx);
}

// ---- Focus handles shared down the tree

void PopupMenu::set_trigger_focus(std::optional<uifw::FocusHandle> handle, uifw::App& cx) {
  // Passed down through all levels so that a nested menu finds the same key labels as the root. It
  // reaches the children present at the time of the call, and adopt does not copy it, so set it
  // once the tree is built.
  trigger_focus_ = handle;
  for (const PopupMenuItem& entry : items_)
    if (entry.child())
      entry.child()->update(cx, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) {
        m.set_trigger_focus(handle, mcx);
      });
}

void PopupMenu::set_previous_focus(std::optional<uifw::FocusHandle> handle, uifw::App& cx) {
  // Goes down the tree because dismiss starts at the innermost menu, which is then the one that
  // gives the focus back.
  previous_focus_ = handle;
  for (const PopupMenuItem& entry : items_)
    if (entry.child())
      entry.child()->update(cx, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) {
        m.set_previous_focus(handle, mcx);
      });
}

// ---- Navigation

const PopupMenuItem* PopupMenu::selected_item() const {
  // The index can outlive a change of the entries, so one past the end counts as no selection. The
  // pointer is valid only as long as items_ is not changed.
  if (!selected_index_ || *selected_index_ >= items_.size())
    return nullptr;
  return &items_[*selected_index_];
}

void PopupMenu::set_selected_index(size_t index, uifw::Context<PopupMenu>& cx) {
  selected_index_ = index;
  // A scrollable menu may not have built this row yet, and its position among the column's
  // children depends on which rows are built, so the wish is stored until window_rows can act on
  // it. Hover sets selected_index_ directly, so pointing at a row does not scroll.
  if (scrollable_)
    reveal_ = index;
  else
    scroll_handle_.scroll_to_item(index);
  cx.notify();
}

void PopupMenu::select_down(uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  // Keeps surrounding elements from acting on the same key press.
  window.stop_propagation();
  if (!selected_index_) {
    set_selected_index(0, cx);
    return;
  }
  const size_t s = *selected_index_;
  // Separators, labels and disabled rows are stepped over: with an item, a separator, a disabled
  // item and an item, Down goes from row 0 to row 3.
  for (size_t i = s + 1; i < items_.size(); ++i)
    if (items_[i].is_selectable()) {
      set_selected_index(i, cx);
      return;
    }
  // Past the last selectable row the selection wraps to the top, whatever row 0 is.
  if (s != 0)
    set_selected_index(0, cx);
}

void PopupMenu::select_up(uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  window.stop_propagation();
  std::optional<size_t> next;
  // Clamped to the number of entries so that an outdated index cannot read past the end. At row 0
  // the loop has nothing to visit and the search below wraps round.
  if (selected_index_)
    for (size_t i = std::min(*selected_index_, items_.size()); i-- > 0;)
      if (items_[i].is_selectable()) {
        next = i;
        break;
      }
  // Reached with no selection or with nothing selectable above. Takes the last selectable row, or
  // row 0 if there is none.
  if (!next) {
    next = 0;
    for (size_t i = items_.size(); i-- > 0;)
      if (items_[i].is_selectable()) {
        next = i;
        break;
      }
  }
  // With a single selectable row the search can end where it began; nothing is scrolled or redrawn
  // then.
  if (selected_index_ != next)
    set_selected_index(*next, cx);
}

// Empty for a root menu and also when the parent entity no longer exists, so callers need only one
// check.
std::optional<uifw::Entity<PopupMenu>> PopupMenu::live_parent() const {
  return parent_menu_ ? parent_menu_->upgrade() : std::nullopt;
}

// True if this menu was opened to the left of its parent, so that the parent lies to the right. It
// reads the parent's corner, not this menu's own, which says where this menu's children open. A
// root gives false.
bool PopupMenu::parent_side(const uifw::App& cx) const {
  std::optional<uifw::Entity<PopupMenu>> parent = live_parent();
  return parent && !opens_right(parent->read(cx).submenu_corner_);
}

// Moves the keyboard into the child, which is already on screen because its row is selected.
// Returns whether the selected row is a submenu, which the left and right keys use to decide if
// they have handled the press.
bool PopupMenu::select_submenu(uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  const PopupMenuItem* entry = selected_item();
  if (!entry || entry->kind() != PopupMenuItem::Kind::Submenu)
    return false;
  entry->child()->update(cx, [&](PopupMenu& child, uifw::Context<PopupMenu>& ccx) {
    if (child.selected_index_ != size_t{0})
      child.set_selected_index(0, ccx);
    child.focus_handle_.focus(window);
  });
  cx.notify();
  return true;
}

// Clears the child's selection, and with it any grandchild shown there. The child itself stays
// visible, since this menu's own selection is not touched.
bool PopupMenu::unselect_submenu(uifw::Context<PopupMenu>& cx) {
  const PopupMenuItem* entry = selected_item();
  if (!entry || entry->kind() != PopupMenuItem::Kind::Submenu)
    return false;
  entry->child()->update(cx, [](PopupMenu& child, uifw::Context<PopupMenu>& ccx) {
    child.selected_index_.reset();
    ccx.notify();
  });
  return true;
}

void PopupMenu::focus_parent_menu(uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  std::optional<uifw::Entity<PopupMenu>> parent = live_parent();
  if (!parent)
    return;
  // Only this menu's selection is dropped. The parent keeps its submenu row selected, so this menu
  // remains on screen while the parent has the keyboard.
  selected_index_.reset();
  parent->update(cx, [&](PopupMenu& p, uifw::Context<PopupMenu>& pcx) {
    p.focus_handle_.focus(window);
    pcx.notify();
  });
}

// Left and right swap roles with the side on which menus open. In the usual layout Right enters
// the child and selects its row 0; Left in the child then finds the parent on the left and hands
// the focus back.
void PopupMenu::select_left(uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  const bool handled =
      opens_right(submenu_corner_) ? unselect_submenu(cx) : select_submenu(window, cx);
  if (!parent_side(cx))
    focus_parent_menu(window, cx);
  // A root menu with nothing to close leaves the key to what surrounds it (a menu bar).
  if (!parent_menu_ && !handled)
    window.propagate();
}

void PopupMenu::select_right(uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  const bool handled =
      opens_right(submenu_corner_) ? select_submenu(window, cx) : unselect_submenu(cx);
  // Applies to a menu that opened leftwards: its parent is on the right, so this key leads back to
  // it. For a root parent_side is false and the focus stays.
  if (parent_side(cx))
    focus_parent_menu(window, cx);
  if (!parent_menu_ && !handled)
    window.propagate();
}

// ---- Confirmation and dismissal

void PopupMenu::confirm(uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  // Separators, labels, disabled rows and submenu rows end here without closing the menu, so Enter
  // on a submenu row leaves everything open. Mouse clicks come through here as well, which is why
  // a handler receives an empty ClickEvent in both cases.
  const PopupMenuItem* entry = selected_item();
  if (!entry || entry->is_disabled() ||
      (entry->kind() != PopupMenuItem::Kind::Item &&
       entry->kind() != PopupMenuItem::Kind::ElementItem))
    return;
  // Copies: the handler may rebuild or drop this menu's entries.
  std::shared_ptr<const ClickHandler> handler = entry->handler();
  std::optional<uifw::AnyAction> action = entry->action_value();
  if (handler)
    (*handler)(uifw::ClickEvent{}, window, cx);
  else if (action)
    dispatch_confirm_action(*action, window, cx);
  // Runs after the handler or action, so that focus they moved out of the menu is seen by dismiss
  // and left alone.
  dismiss(window, cx);
}

void PopupMenu::dispatch_confirm_action(const uifw::AnyAction& action, uifw::Window& window,
                                        uifw::App& cx) {
  // The focus moves first so that the action is dispatched from the element it is meant for and
  // not from within the menu.
  if (action_focus_)
    action_focus_->focus(window);
  window.dispatch_action(action, cx);
}

void PopupMenu::dismiss(uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  // Clearing the selection also takes a shown child off the screen at the next draw.
  selected_index_.reset();
  cx.emit(uifw::DismissEvent{});
  // Focus the user put elsewhere while the menu was open stays there.
  if (!window.focused() || focus_handle_.contains_focused(window)) {
    if (previous_focus_)
      previous_focus_->focus(window);
    else if (action_focus_)
      action_focus_->focus(window);
  }
  cx.notify();
  // Closing goes up to the root, one DismissEvent per level. Once the inner menu has given the
  // focus back to something outside, the parents find it there and leave it.
  if (std::optional<uifw::Entity<PopupMenu>> parent = live_parent())
    parent->update(cx,
                   [&](PopupMenu& p, uifw::Context<PopupMenu>& pcx) { p.dismiss(window, pcx); });
}

void PopupMenu::on_mouse_down_out(const uifw::MouseDownEvent& event, uifw::Window& window,
                                  uifw::Context<PopupMenu>& cx) {
  // A press on the parent's column, on another of its rows for instance, is the parent's to
  // handle; closing here would take the whole chain down before that row got its click.
  if (std::optional<uifw::Entity<PopupMenu>> parent = live_parent())
    if (parent->read(cx).bounds().contains(event.position))
      return;
  // A shown child menu handles presses outside itself.
  if (const PopupMenuItem* entry = selected_item();
      entry && entry->kind() == PopupMenuItem::Kind::Submenu)
    return;
  dismiss(window, cx);
}

// ---- Drawing

std::optional<uifw::AnyElement> PopupMenu::keybinding_label(const uifw::AnyAction& action,
                                                            uifw::Window& window,
                                                            uifw::App& cx) const {
  // A binding can depend on where the focus is, and the open menu holds it itself, so the elements
  // the action is likely to be meant for are asked first. The first match wins; the menu's own
  // handle and then the global bindings are the last resorts.
  for (const std::optional<uifw::FocusHandle>* handle :
       {&action_focus_, &trigger_focus_, &previous_focus_})
    if (*handle)
      if (std::optional<kbd::Kbd> label =
              kbd::Kbd::binding_for_action_in(action, **handle, window, cx))
        return uifw::AnyElement(std::move(*label));
  if (std::optional<kbd::Kbd> label =
          kbd::Kbd::binding_for_action_in(action, focus_handle_, window, cx))
    return uifw::AnyElement(std::move(*label));
  if (std::optional<kbd::Kbd> label = kbd::Kbd::global_binding_for_action(action, cx))
    return uifw::AnyElement(std::move(*label));
  return std::nullopt;
}

uifw::AnyElement PopupMenu::render_item(size_t index, const PopupMenuItem& entry, bool icon_column,
                                        uifw::Pixels radius, uifw::Window& window,
                                        uifw::Context<PopupMenu>& cx) {
  using Kind = PopupMenuItem::Kind;
  const theme::Theme& theme = theme::Theme::global(cx);
  const bool small = item_size_ == sizing::Size::Small;
  const uifw::Pixels row_height = px(small ? 20.0f : 26.0f);
  // Small rows use half the radius, 4 pixels for a radius of 8, to suit their lower height.
  const uifw::Pixels row_radius = small ? px(radius.value / 2) : radius;
  const bool selected = selected_index_ == index;
  const bool check_here = !check_on_right_ && entry.is_checked();
  const uifw::WeakEntity<PopupMenu> weak = cx.weak_entity();
  const bool is_submenu = entry.kind() == Kind::Submenu;

  // The icon column's cell: the entry's icon, else its check, else a blank that keeps the
  // column's width.
  auto icon_cell = [&](bool with_icon, bool with_check) -> std::optional<uifw::AnyElement> {
    if (!icon_column)
      return std::nullopt;
    if (with_icon && entry.icon_value())
      return uifw::AnyElement(row_icon(*entry.icon_value()));
    if (with_icon && entry.image_value())
      return uifw::AnyElement(uifw::img(entry.image_value()).flex_none().size(rems(0.75f)));
    if (with_check)
      return uifw::AnyElement(row_icon(icon::Icon::build(icon::IconName::Check)));
    return uifw::AnyElement(row_icon(icon::Icon()));
  };
  auto add = [](uifw::Div& row, std::optional<uifw::AnyElement> child) {
    if (child)
      std::move(row).child(std::move(*child));
  };

  MenuItemElement row =
      MenuItemElement(uifw::ElementId(static_cast<int64_t>(index)))
          .text_size(rems(0.875f))
          .py(px(0))
          .px(px(8))
          .rounded(row_radius)
          .items_center()
          .selected(selected)
          .on_hover([weak, index, is_submenu](bool hovered, uifw::Window&, uifw::App& app) {
            // The closure holds the menu weakly, so a row still on screen does not keep a closed
            // menu alive.
            weak.update(app, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) {
              // Leaving a submenu row keeps it selected, because the pointer has to leave the row
              // to reach the child. Leaving another row clears the selection only if it is still
              // that row's, as the next row may have claimed it already.
              if (hovered)
                m.selected_index_ = index;
              else if (m.selected_index_ == index && !is_submenu)
                m.selected_index_.reset();
              mcx.notify();
            });
          });
  // A click selects its row and then goes through confirm, so mouse and keyboard share one path.
  // Submenu rows are not passed through here, as hovering already opens them.
  auto clickable = [&](MenuItemElement r) {
    if (entry.is_disabled())
      return r;
    return std::move(r).on_click(
        [weak, index](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
          w.prevent_default();
          w.stop_propagation();
          weak.update(app, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) {
            m.selected_index_ = index;
            m.confirm(w, mcx);
          });
        });
  };

  switch (entry.kind()) {
  case Kind::Separator: {
    // The negative side margin cancels the column's 0.25 rem padding, so the line runs from edge
    // to edge. Its 2 pixel border and two margins of 0.125 rem are the height window_rows
    // estimates: 6 pixels at 16 pixels per rem.
    uifw::Div rule = uifw::div()
                         .w_full()
                         .border_b(px(2))
                         .border_color(theme.colors.border)
                         .my(rems(0.125f))
                         .mx(rems(-0.25f));
    return std::move(row)
        .p(px(0))
        .h_auto()
        .disabled(true)
        .child(std::move(rule))
        .render(window, cx);
  }
  case Kind::Label: {
    uifw::Div content = plume_base::styled::h_flex();
    add(content, icon_cell(false, false));
    std::move(content).child(text::Text(entry.text()));
    return std::move(row).disabled(true).child(std::move(content)).render(window, cx);
  }
  case Kind::ElementItem: {
    // Only a least height: custom content may make the row taller, which is why a scrollable menu
    // measures its rows after drawing them.
    uifw::Div content = plume_base::styled::h_flex().min_h(row_height).gap(rems(0.25f));
    add(content, icon_cell(true, check_here));
    std::move(content).child((*entry.render_fn())(window, cx));
    if (check_on_right_ && entry.is_checked())
      std::move(content).child(row_icon(icon::Icon::build(icon::IconName::Check)));
    return clickable(std::move(row))
        .disabled(entry.is_disabled())
        .child(std::move(content))
        .render(window, cx);
  }
  case Kind::Item: {
    std::optional<uifw::AnyElement> binding;
    // The key label is looked up for the action even if a handler will run instead of it.
    if (entry.action_value())
      binding = keybinding_label(*entry.action_value(), window, cx);
    uifw::Div line = plume_base::styled::h_flex().flex_grow().justify_between().gap(rems(0.75f));
    if (entry.link() && show_link_icon_)
      std::move(line).child(plume_base::styled::h_flex()
                                .flex_grow()
                                .justify_between()
                                .gap(rems(0.375f))
                                .child(text::Text(entry.text()))
                                .child(row_icon(icon::Icon::build(icon::IconName::ExternalLink))
                                           .text_color(theme.colors.muted_foreground)));
    else
      std::move(line).child(text::Text(entry.text()));
    if (check_on_right_ && entry.is_checked())
      std::move(line).child(row_icon(icon::Icon::build(icon::IconName::Check)));
    add(line, std::move(binding));
    MenuItemElement r = clickable(std::move(row)).disabled(entry.is_disabled()).h(row_height);
    if (std::optional<uifw::AnyElement> cell = icon_cell(true, check_here))
      std::move(r).child(std::move(*cell));
    return std::move(r).child(std::move(line)).render(window, cx);
  }
  case Kind::Submenu: {
    uifw::Div content = plume_base::styled::h_flex().flex_grow().min_h(row_height).gap(rems(0.25f));
    add(content, icon_cell(true, false));
    std::move(content).child(plume_base::styled::h_flex()
                                 .flex_grow()
                                 .justify_between()
                                 .gap(rems(0.5f))
                                 .child(text::Text(entry.text()))
                                 .child(row_icon(icon::Icon::build(icon::IconName::ChevronRight))
                                            .text_color(theme.colors.muted_foreground)));
    std::move(row).disabled(entry.is_disabled()).child(std::move(content));
    // The selection alone decides whether the child is drawn; there is no separate open flag to
    // keep in step with it.
    if (selected) {
      // The child opens beside this row, measured from the row's own box (its padding
      // included); where that is is known only once the row is laid out, so the row's prepaint
      // hands the point to the positioner drawn later in the frame.
      auto anchor = std::make_shared<uifw::Point<uifw::Pixels>>();
      const AnchorCorner corner = submenu_corner_;
      const uifw::Pixels offset = submenu_offset_;
      // Equals the top padding of a menu column, so a child opening downwards has its first row
      // about level with this one.
      const uifw::Pixels lift = px(window.rem_size().value * 0.25f);
      std::move(row).child(
          uifw::canvas(
              [anchor, corner, offset, lift](uifw::Bounds<uifw::Pixels> b, uifw::Window&,
                                             uifw::App&) {
                const float x = b.origin.x.value + offset.value;
                *anchor = bottom_corner(corner)
                              ? uifw::Point<uifw::Pixels>{px(x), px(b.origin.y.value +
                                                                    b.size.height.value)}
                              : uifw::Point<uifw::Pixels>{px(x), px(b.origin.y.value - lift.value)};
                return uifw::NoState{};
              },
              [](uifw::Bounds<uifw::Pixels>, uifw::NoState&, uifw::Window&, uifw::App&) {})
              .absolute()
              .inset(px(0)));
      // Deferred so that the child is drawn over the rows that follow. One priority above this
      // menu's matches the layer adopt gave the child, so deeper levels end up on top.
      std::move(row).child(
          uifw::deferred(plume_base::positioner::Positioner::at_point({}, corner)
                             .follow_point(anchor)
                             .child(uifw::div().id("submenu").occlude().child(*entry.child())))
              .priority(static_cast<int32_t>(layer_priority_ + 1)));
    }
    return std::move(row).render(window, cx);
  }
  }
  // Each kind above returns its own row; this only gives the function a result after the switch.
  return uifw::div();
}

// Used for drawing only; selection and navigation go by items_.size(). An item followed by a
// separator gives 1.
size_t PopupMenu::drawn_count() const {
  // A trailing rule separates nothing.
  if (!items_.empty() && items_.back().kind() == PopupMenuItem::Kind::Separator)
    return items_.size() - 1;
  return items_.size();
}

// Adds only the rows near the visible part to the column, with one blank block above and one below
// standing in for the others, so that the content keeps its full height for scrolling. `view` is
// the visible height without the column's padding.
void PopupMenu::window_rows(uifw::Div& column, bool icon_column, uifw::Pixels radius,
                            uifw::Pixels view, uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  using Kind = PopupMenuItem::Kind;
  RowWindow& rows = *row_window_;
  const size_t n = drawn_count();
  const float rem = window.rem_size().value;
  // Only the number of rows is compared. If entries are replaced by as many others, the old
  // heights serve as estimates until those rows are drawn.
  if (rows.heights.size() != n) {
    // Until drawn, a row is as tall as its kind's least height.
    const float row_height = item_size_ == sizing::Size::Small ? 20.0f : 26.0f;
    rows.heights.resize(n);
    for (size_t i = 0; i < n; ++i)
      rows.heights[i] = items_[i].kind() == Kind::Separator ? 2.0f + rem * 0.25f : row_height;
    rows.stale = true;
  }
  // The gap is set in rem, so it follows a change of the root font size: 2 pixels at 16, 2.5 at
  // 20.
  if (rows.gap != rem * 0.125f) {
    rows.gap = rem * 0.125f;
    rows.stale = true;
  }
  rows.sum();

  // The scroll offset is negative when scrolled down, so its negation is the content position at
  // the top of the view.
  float top = -scroll_handle_.offset().y.value;
  // Taken and cleared at once, so a selection scrolls the column one time and the user can scroll
  // away from it afterwards.
  std::optional<size_t> reveal = std::exchange(reveal_, std::nullopt);
  if (reveal && *reveal < n) {
    // Scrolled here already, so that the rows built are the ones that will show; the column
    // settles the exact offset when it lays them out.
    const float y = rows.tops[*reveal], bottom = y + rows.heights[*reveal];
    if (y < top)
      top = y;
    else if (bottom > top + view.value)
      top = bottom - view.value;
    scroll_handle_.set_offset({scroll_handle_.offset().x, px(-top)});
    top = -scroll_handle_.offset().y.value;
  } else {
    reveal.reset();
  }

  // A screenful either side, so that a wheel turn shows rows before the next frame is built.
  size_t first = rows.row_below(top - view.value);
  size_t end = std::min(n, rows.row_from(top + 2 * view.value) + 1);
  // A selected submenu row keeps its child shown wherever the column was scrolled.
  if (const PopupMenuItem* entry = selected_item();
      entry && entry->kind() == Kind::Submenu && *selected_index_ < n) {
    // The built range has no holes, so rows between the selected one and the view are built as
    // well.
    first = std::min(first, *selected_index_);
    end = std::max(end, *selected_index_ + 1);
  }
  rows.first = first;
  rows.end = end;

  // The upper blank block is a child of the column too and shifts the rows' child indices by one.
  const size_t lead = first > 0 ? 1 : 0;
  if (first > 0)
    std::move(column).child(uifw::div().flex_none().h(px(rows.tops[first] - rows.gap)));
  // The blank heights leave out one gap, since the column adds its own between the block and its
  // neighbour. With first = 3, tops[3] - gap = 84 - 2 = 82, which is three rows of 26 and the two
  // gaps between them.
  for (size_t i = first; i < end; ++i)
    std::move(column).child(render_item(i, items_[i], icon_column, radius, window, cx));
  if (end < n)
    std::move(column).child(
        uifw::div().flex_none().h(px(rows.tops[n] - rows.gap - rows.tops[end])));
  // Translates a row number into a child index: for row 5 with first = 3 and a blank block on top
  // it is 1 + 5 - 3 = 3.
  if (reveal && *reveal >= first && *reveal < end)
    scroll_handle_.scroll_to_item(lead + *reveal - first);
}

uifw::AnyElement PopupMenu::render(uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  const uifw::Size<uifw::Pixels> viewport = window.viewport_size();
  // The box as it was drawn last, since this frame's layout is not known yet; placement below
  // therefore lags one frame behind a move or resize.
  const uifw::Bounds<uifw::Pixels> last = *bounds_;

  // Where child menus open: to the right and down unless last frame's column leaves no room.
  const float max_width = max_width_.value_or(px(kDefaultMaxWidth)).value;
  // Tests the column's left edge plus the greatest width allowed, not the actual width. In a
  // window 1200 wide a column at 800 with the default of 500 would reach 1300, so its children
  // open to the left.
  const bool overflow_right = viewport.width.value < last.origin.x.value + max_width;
  const bool overflow_bottom = viewport.height.value < last.origin.y.value + last.size.height.value;
  submenu_corner_ = overflow_right
                        ? (overflow_bottom ? AnchorCorner::BottomRight : AnchorCorner::TopRight)
                        : (overflow_bottom ? AnchorCorner::BottomLeft : AnchorCorner::TopLeft);
  // Counted from the row's left edge. A column 200 wide at x = 100 with 4 pixels of padding has
  // rows starting at 104, so the child begins at 104 + 192 = 296, overlapping the column's right
  // edge by 4.
  submenu_offset_ = overflow_right ? px(-16.0f) : px(last.size.width.value - 8.0f);

  // Children put in by hand rather than through submenu_with_icon are linked here.
  const uifw::WeakEntity<PopupMenu> self = cx.weak_entity();
  // Children that already have a parent are skipped, so this links a child once and not in every
  // frame.
  for (const PopupMenuItem& entry : items_)
    if (entry.child() && !entry.child()->read(cx).parent_menu_)
      adopt(*entry.child(), self, cx);

  // Half the window's height but at most 450: a window 800 high gives 400, one 1000 high gives
  // 450.
  const uifw::Pixels scroll_height =
      max_height_.value_or(px(std::min(viewport.height.value / 2, kDefaultMaxHeight)));

  // Decided over all entries, not only the rows being built, so that texts line up and do not
  // shift sideways as a scrollable menu moves.
  bool icon_column = false;
  for (const PopupMenuItem& entry : items_) {
    if (entry.kind() == PopupMenuItem::Kind::Separator ||
        entry.kind() == PopupMenuItem::Kind::Label)
      continue;
    if (entry.icon_value() || entry.image_value() || (!check_on_right_ && entry.is_checked()))
      icon_column = true;
  }
  const uifw::Pixels radius = px(std::min(theme.radius, 8.0f));

  uifw::Length min_width = min_width_ ? uifw::Length(*min_width_) : uifw::Length(rems(8.0f));
  // Never narrower than it has been, so that it keeps its width as rows scroll in and out.
  if (scrollable_ && row_window_->widest > 0)
    min_width = uifw::Length(px(row_window_->widest));
  uifw::Div column = plume_base::styled::v_flex()
                         .id("items")
                         .p(rems(0.25f))
                         .gap(rems(0.125f))
                         .min_w(min_width)
                         .max_w(max_width_.value_or(px(kDefaultMaxWidth)));
  if (scrollable_) {
    std::move(column).max_h(scroll_height).overflow_y_scroll().track_scroll(scroll_handle_);
    // Before anything has been measured the greatest allowed height stands in, which may build
    // more rows than needed but not too few. The half rem taken off is the column's padding above
    // and below.
    const float last_height =
        last.size.height.value > 0 ? last.size.height.value : scroll_height.value;
    window_rows(column, icon_column, radius, px(last_height - window.rem_size().value * 0.5f),
                window, cx);
  } else {
    for (size_t i = 0; i < drawn_count(); ++i)
      std::move(column).child(render_item(i, items_[i], icon_column, radius, window, cx));
  }
  // An overlay filling the column that paints nothing; its first callback stores this frame's
  // measurements for the next one. It is added last so that it does not shift the child indices by
  // which rows are looked up. It holds shared pointers to what it writes, so it does not need the
  // menu entity.
  std::move(column).child(
      uifw::canvas(
          [bounds = bounds_, rows = scrollable_ ? row_window_ : nullptr,
           handle = scroll_handle_](uifw::Bounds<uifw::Pixels> b, uifw::Window&, uifw::App&) {
            *bounds = b;
            if (rows) {
              // The drawn rows' real heights replace the estimates for the frames to come.
              const size_t lead = rows->first > 0 ? 1 : 0;
              // Uses the same child index rule as window_rows. A height is written only if it
              // differs, so tops are summed again only when something has changed.
              for (size_t i = rows->first; i < rows->end; ++i)
                if (std::optional<uifw::Bounds<uifw::Pixels>> row =
                        handle.bounds_for_item(lead + i - rows->first);
                    row && row->size.height.value != rows->heights[i]) {
                  rows->heights[i] = row->size.height.value;
                  rows->stale = true;
                }
              // Grows only, and feeds the least width in render, so the column does not become
              // narrower when its widest row scrolls out of the built range.
              rows->widest = std::max(rows->widest, b.size.width.value);
            }
            return uifw::NoState{};
          },
          [](uifw::Bounds<uifw::Pixels>, uifw::NoState&, uifw::Window&, uifw::App&) {})
          .absolute()
          .inset(px(0)));

  // Turns a member function into an action handler that holds the menu weakly and does not run on
  // one that is gone. The action type cannot be deduced from the arguments, hence the explicit
  // template call at each use.
  auto on = [self]<class A>(void (PopupMenu::*op)(uifw::Window&, uifw::Context<PopupMenu>&)) {
    return [self, op](const A&, uifw::Window& w, uifw::App& app) {
      self.update(app, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) { (m.*op)(w, mcx); });
    };
  };
  uifw::Div panel =
      plume_base::styled::v_flex()
          .id("popup-menu")
          .key_context(kKeyContext)
          .track_focus(focus_handle_)
          .on_action<SelectUp>(on.template operator()<SelectUp>(&PopupMenu::select_up))
          .on_action<SelectDown>(on.template operator()<SelectDown>(&PopupMenu::select_down))
          .on_action<SelectLeft>(on.template operator()<SelectLeft>(&PopupMenu::select_left))
          .on_action<SelectRight>(on.template operator()<SelectRight>(&PopupMenu::select_right))
          .on_action<Confirm>(on.template operator()<Confirm>(&PopupMenu::confirm))
          .on_action<Cancel>(on.template operator()<Cancel>(&PopupMenu::dismiss))
          .on_mouse_down_out(
              [self](const uifw::MouseDownEvent& event, uifw::Window& w, uifw::App& app) {
                self.update(app, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) {
                  m.on_mouse_down_out(event, w, mcx);
                });
              });
  panel = styled::popover_style(std::move(panel), cx);
  std::move(panel).text_color(theme.colors.popover_foreground).child(std::move(column));
  // The bar is attached to the panel, outside the scrolled column, and shares the scroll handle,
  // so dragging it and revealing a row move the same offset.
  if (scrollable_)
    panel =
        scroll::scrollbar(std::move(panel), plume_base::scrollbar::scrollbar_handle(scroll_handle_),
                          scroll::ScrollbarAxis::Vertical);
  return panel;
}

// Binds the keys that render's action handlers answer. The context limits them to a focused menu,
// so the arrows, Enter and Escape keep their usual meaning elsewhere.
void init(uifw::App& cx) {
  const std::string context(kKeyContext);
  uifw::bind_keys(cx, {
                          {"enter", Confirm{false}, context},
                          {"escape", Cancel{}, context},
                          {"up", SelectUp{}, context},
                          {"down", SelectDown{}, context},
                          {"left", SelectLeft{}, context},
                          {"right", SelectRight{}, context},
                      });
}

} // namespace plume_component::menu::popup_menu
