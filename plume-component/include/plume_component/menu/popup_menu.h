// The kit's drawn menu: a panel of rows (items, element items, submenus, labels and separators)
// walked with the pointer or the arrow keys and confirmed with a click or Enter. A menu is an
// entity of its own: it takes the keyboard through its focus handle, emits uifw::DismissEvent
// when it closes (every level of a chain of child menus emits its own) and hands the focus back.
// Its owner only places it; it never needs the owner to close it.
#pragma once

#include "plume_component/icon.h"
#include "plume_component/sizing.h"
#include "uifw/action.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/input.h"
#include "uifw/scroll_handle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {
class Div;
struct RenderImage;
} // namespace uifw

namespace plume_component::menu::popup_menu {

class PopupMenu;

// One row of a menu: the menu's interactive look (text colour, highlight under the pointer and
// when selected, muted when disabled), its hover reports and its click. A press on an enabled
// row with a click handler goes no further.
class MenuItemElement : public uifw::Styled<MenuItemElement>,
                        public uifw::ParentElement<MenuItemElement> {
public:
  using OnClick = std::function<void(const uifw::ClickEvent&, uifw::Window&, uifw::App&)>;
  using OnHover = std::function<void(bool, uifw::Window&, uifw::App&)>;

  explicit MenuItemElement(uifw::ElementId id) : id_(std::move(id)) {}

  uifw::StyleRefinement& style() { return style_; }
  MenuItemElement&& on_click(OnClick handler) {
    on_click_ = std::move(handler);
    return std::move(*this);
  }
  // Also reported for a disabled row.
  MenuItemElement&& on_hover(OnHover handler) {
    on_hover_ = std::move(handler);
    return std::move(*this);
  }
  MenuItemElement&& disabled(bool disabled) {
    disabled_ = disabled;
    return std::move(*this);
  }
  MenuItemElement&& selected(bool selected) {
    selected_ = selected;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  uifw::ElementId id_;
  OnClick on_click_;
  OnHover on_hover_;
  bool disabled_ = false;
  bool selected_ = false;
};

// A click handler of an entry, shared between the frames that draw it.
using ClickHandler = std::function<void(const uifw::ClickEvent&, uifw::Window&, uifw::App&)>;
// Draws an element item's content anew every frame.
using RenderItem = std::function<uifw::AnyElement(uifw::Window&, uifw::App&)>;

// One entry of a menu. Separators and labels are never selectable; the other kinds are unless
// disabled.
class PopupMenuItem {
public:
  enum class Kind : uint8_t { Separator, Label, Item, ElementItem, Submenu };

  static PopupMenuItem separator();
  static PopupMenuItem label(std::string_view text);
  // An enabled, unchecked item that is no link, without icon, action or handler.
  static PopupMenuItem item(std::string_view label);
  static PopupMenuItem element_item(RenderItem render);
  // An enabled row opening `menu` beside it; the row owns the child.
  static PopupMenuItem submenu(std::string_view label, uifw::Entity<PopupMenu> menu);

  // Each of these applies to the kinds that carry the field and leaves any other entry as it
  // is, dropping the argument: an icon on items, element items and submenus; a handler and an
  // action on items and element items; `checked` likewise; `is_link` on items; `disabled` on
  // items, element items and submenus.
  PopupMenuItem&& icon(icon::Icon icon) &&;
  // A raster image drawn where the icon goes (the same kinds take it); an icon wins over it.
  PopupMenuItem&& image(std::shared_ptr<const uifw::RenderImage> image) &&;
  PopupMenuItem&& on_click(ClickHandler handler) &&;
  PopupMenuItem&& action(uifw::AnyAction action) &&;
  PopupMenuItem&& disabled(bool disabled) &&;
  PopupMenuItem&& checked(bool checked) &&;
  PopupMenuItem&& is_link(bool is_link) &&;

  Kind kind() const { return kind_; }
  // What keyboard navigation may land on.
  bool is_selectable() const;
  bool is_disabled() const { return disabled_; }
  bool is_checked() const { return checked_; }
  bool link() const { return is_link_; }
  const std::string& text() const { return label_; }
  const std::optional<icon::Icon>& icon_value() const { return icon_; }
  const std::shared_ptr<const uifw::RenderImage>& image_value() const { return image_; }
  const std::optional<uifw::AnyAction>& action_value() const { return action_; }
  const std::shared_ptr<const ClickHandler>& handler() const { return handler_; }
  const std::shared_ptr<const RenderItem>& render_fn() const { return render_; }
  // The child of a submenu entry.
  const std::optional<uifw::Entity<PopupMenu>>& child() const { return menu_; }

private:
  explicit PopupMenuItem(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string label_;
  std::optional<icon::Icon> icon_;
  std::shared_ptr<const uifw::RenderImage> image_;
  std::optional<uifw::AnyAction> action_;
  std::shared_ptr<const ClickHandler> handler_;
  std::shared_ptr<const RenderItem> render_;
  std::optional<uifw::Entity<PopupMenu>> menu_;
  bool disabled_ = false;
  bool checked_ = false;
  bool is_link_ = false;
};

class PopupMenu {
public:
  // Fills a fresh menu; runs once, inside the new menu's context.
  using Builder = std::function<PopupMenu(PopupMenu, uifw::Window&, uifw::Context<PopupMenu>&)>;

  // Deferred-drawing priority of a root menu; each child level draws one above its parent.
  static constexpr size_t kRootLayerPriority = 100;

  // An empty root menu with a new focus handle and scroll handle.
  explicit PopupMenu(uifw::App& cx);
  PopupMenu(PopupMenu&&) = default;
  PopupMenu& operator=(PopupMenu&&) = default;

  // A new menu entity whose entries `builder` gives.
  static uifw::Entity<PopupMenu> build(uifw::Window& window, uifw::App& cx, const Builder& builder);

  // ---- Builders
  // A rule, unless the menu is empty or already ends with one.
  PopupMenu&& separator() &&;
  PopupMenu&& label(std::string_view text) &&;
  PopupMenu&& add_menu_item(std::string_view label, std::optional<icon::Icon> icon,
                            uifw::AnyAction action, bool disabled) &&;
  // A row opening a child menu that `builder` fills; the child links back to this menu and
  // draws one layer above it.
  PopupMenu&& submenu_with_icon(std::string_view label, std::optional<icon::Icon> icon,
                                uifw::Window& window, uifw::Context<PopupMenu>& cx,
                                const Builder& builder) &&;
  // Appends a ready-made entry.
  PopupMenu&& item(PopupMenuItem entry) &&;

  // ---- Options nothing changes after creation but that the drawing honours.
  PopupMenu&& min_width(uifw::Pixels width) &&;
  PopupMenu&& max_width(uifw::Pixels width) &&;
  PopupMenu&& max_height(uifw::Pixels height) &&;
  PopupMenu&& item_size(sizing::Size size) &&;
  PopupMenu&& action_focus(uifw::FocusHandle handle) &&;
  PopupMenu&& check_on_right(bool on) &&;
  PopupMenu&& scrollable(bool on) &&;
  PopupMenu&& show_link_icon(bool on) &&;

  // ---- Reads
  const std::vector<PopupMenuItem>& items() const { return items_; }
  std::optional<size_t> selected_index() const { return selected_index_; }
  const uifw::FocusHandle& focus_handle() const { return focus_handle_; }
  const std::optional<uifw::FocusHandle>& previous_focus() const { return previous_focus_; }
  size_t layer_priority() const { return layer_priority_; }
  const std::optional<uifw::WeakEntity<PopupMenu>>& parent_menu() const { return parent_menu_; }
  uifw::AnchorCorner submenu_corner() const { return submenu_corner_; }
  uifw::Pixels submenu_offset() const { return submenu_offset_; }
  // The entry column's bounds in the last frame.
  uifw::Bounds<uifw::Pixels> bounds() const { return *bounds_; }

  // ---- Operations of owners (the whole tree of child menus gets the same handle).
  void set_trigger_focus(std::optional<uifw::FocusHandle> handle, uifw::App& cx);
  void set_previous_focus(std::optional<uifw::FocusHandle> handle, uifw::App& cx);

  // ---- Navigation and confirmation
  void select_up(uifw::Window& window, uifw::Context<PopupMenu>& cx);
  void select_down(uifw::Window& window, uifw::Context<PopupMenu>& cx);
  void select_left(uifw::Window& window, uifw::Context<PopupMenu>& cx);
  void select_right(uifw::Window& window, uifw::Context<PopupMenu>& cx);
  // Runs the selected enabled item's handler, else dispatches its action; then dismisses.
  void confirm(uifw::Window& window, uifw::Context<PopupMenu>& cx);
  // Focuses `action_focus` when set and dispatches `action` from the focused element.
  void dispatch_confirm_action(const uifw::AnyAction& action, uifw::Window& window, uifw::App& cx);
  // Closes this menu and every live parent above it, each emitting its dismiss event.
  void dismiss(uifw::Window& window, uifw::Context<PopupMenu>& cx);
  void on_mouse_down_out(const uifw::MouseDownEvent& event, uifw::Window& window,
                         uifw::Context<PopupMenu>& cx);

  uifw::AnyElement render(uifw::Window& window, uifw::Context<PopupMenu>& cx);

private:
  std::optional<uifw::Entity<PopupMenu>> live_parent() const;
  // Whether the parent lies to the right (it opens its children to the left).
  bool parent_side(const uifw::App& cx) const;
  bool select_submenu(uifw::Window& window, uifw::Context<PopupMenu>& cx);
  bool unselect_submenu(uifw::Context<PopupMenu>& cx);
  void focus_parent_menu(uifw::Window& window, uifw::Context<PopupMenu>& cx);
  void set_selected_index(size_t index, uifw::Context<PopupMenu>& cx);
  // The entries drawn as rows: all but a trailing separator.
  size_t drawn_count() const;
  // The rows of a scrollable menu's column near its visible part, between blank spans.
  void window_rows(uifw::Div& column, bool icon_column, uifw::Pixels radius, uifw::Pixels view,
                   uifw::Window& window, uifw::Context<PopupMenu>& cx);
  // The selected entry, when the selection lies inside the list.
  const PopupMenuItem* selected_item() const;
  // Links `child` to this menu and puts it (and its own children) one layer above.
  void adopt(const uifw::Entity<PopupMenu>& child, const uifw::WeakEntity<PopupMenu>& self,
             uifw::App& cx) const;
  uifw::AnyElement render_item(size_t index, const PopupMenuItem& entry, bool icon_column,
                               uifw::Pixels radius, uifw::Window& window,
                               uifw::Context<PopupMenu>& cx);
  std::optional<uifw::AnyElement> keybinding_label(const uifw::AnyAction& action,
                                                   uifw::Window& window, uifw::App& cx) const;

  std::optional<size_t> selected_index_;
  std::vector<PopupMenuItem> items_;
  std::optional<uifw::Pixels> min_width_;
  std::optional<uifw::Pixels> max_width_;
  std::optional<uifw::Pixels> max_height_;
  sizing::Size item_size_ = sizing::Size::Medium;
  uifw::FocusHandle focus_handle_;
  std::optional<uifw::FocusHandle> action_focus_;
  std::optional<uifw::FocusHandle> previous_focus_;
  std::optional<uifw::FocusHandle> trigger_focus_;
  uifw::AnchorCorner submenu_corner_ = uifw::AnchorCorner::TopLeft;
  uifw::Pixels submenu_offset_{0.0f};
  uifw::ScrollHandle scroll_handle_;
  // Written at prepaint, read by the next frame's render.
  std::shared_ptr<uifw::Bounds<uifw::Pixels>> bounds_;
  // A scrollable menu may hold thousands of entries: only the rows near the visible part of its
  // column are built each frame, the others stand as two blank spans of their heights.
  struct RowWindow;
  std::shared_ptr<RowWindow> row_window_;
  // The entry a scrollable menu brings into view when it next renders.
  std::optional<size_t> reveal_;
  std::optional<uifw::WeakEntity<PopupMenu>> parent_menu_;
  size_t layer_priority_ = kRootLayerPriority;
  bool check_on_right_ = false;
  bool scrollable_ = false;
  bool show_link_icon_ = true;
};

// Binds Enter, Escape and the arrows in the key context "PopupMenu".
void init(uifw::App& cx);

} // namespace plume_component::menu::popup_menu
