#include "plume_component/menu/context_menu.h"

#include "plume_base/positioner.h"
#include "uifw/elements/anchored.h"
#include "uifw/elements/deferred.h"
#include "uifw/window.h"

#include <utility>

namespace plume_component::menu::context_menu {

namespace {

using popup_menu::PopupMenu;

// The open menu, a child of the wrapped element that takes no room in its flow: while shown it
// draws the menu in a layer above the window's content and keeps the focus inside it.
class DeferredMenu {
public:
  DeferredMenu(std::shared_ptr<bool> shown, uifw::Entity<PopupMenu> menu,
               uifw::Point<uifw::Pixels> position, uifw::AnchorCorner anchor)
      : shown_(std::move(shown)), menu_(std::move(menu)), position_(position), anchor_(anchor) {}

  using RequestLayoutState = uifw::NoState;
  using PrepaintState = uifw::NoState;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }

  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App&) {
    uifw::Style style;
    style.position = uifw::Position::Absolute;
    return {window.request_layout(style, {}), {}};
  }

  uifw::NoState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
                         uifw::NoState&, uifw::Window& window, uifw::App& cx) {
    if (!*shown_)
      return {};
    const uifw::FocusHandle& focus = menu_.read(cx).focus_handle();
    // Focus put elsewhere comes back into the menu while it is drawn; inside it (a submenu) it
    // stays where it is.
    if (!focus.contains_focused(window))
      focus.focus(window);
    const uifw::Size<uifw::Pixels> viewport = window.viewport_size();
    // Covers the window: nothing beneath scrolls while the menu is shown, presses pass through
    // (the menu closes itself on a press outside).
    uifw::Div blocker = uifw::div()
                            .w(viewport.width)
                            .h(viewport.height)
                            .on_scroll_wheel([](const uifw::ScrollWheelEvent&, uifw::Window& w,
                                                uifw::App&) { w.stop_propagation(); })
                            .child(plume_base::positioner::Positioner::at_point(position_, anchor_)
                                       .margin(uifw::px(8))
                                       .child(uifw::div().occlude().child(menu_)));
    element_.emplace(uifw::deferred(uifw::anchored().child(std::move(blocker)))
                         .priority(static_cast<int32_t>(PopupMenu::kRootLayerPriority)));
    element_->prepaint_as_root(
        bounds.origin,
        uifw::Size<uifw::AvailableSpace>{uifw::AvailableSpace::definite(viewport.width),
                                         uifw::AvailableSpace::definite(viewport.height)},
        window, cx);
    return {};
  }

  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>, uifw::NoState&,
             uifw::NoState&, uifw::Window& window, uifw::App& cx) {
    if (element_)
      element_->paint(window, cx);
  }

private:
  std::shared_ptr<bool> shown_;
  uifw::Entity<PopupMenu> menu_;
  uifw::Point<uifw::Pixels> position_;
  uifw::AnchorCorner anchor_;
  std::optional<uifw::AnyElement> element_;
};

// Runs once the event cycle of the right press is over, in the press's window.
void open_menu(const std::shared_ptr<const ContextMenu::Builder>& builder,
               const std::shared_ptr<ContextMenuSharedState>& shared,
               const std::optional<uifw::FocusHandle>& previous_focus, uifw::Window& window,
               uifw::App& cx) {
  uifw::Entity<PopupMenu> menu =
      builder ? PopupMenu::build(window, cx, *builder) : cx.new_entity<PopupMenu>(PopupMenu(cx));
  menu.update(cx, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) {
    m.set_trigger_focus(shared->trigger_focus, mcx);
    m.set_previous_focus(previous_focus, mcx);
  });
  // The dismissed menu stays stored (a later right press replaces it); only `open` falls.
  uifw::Subscription subscription = cx.subscribe<uifw::DismissEvent>(
      menu, [weak = std::weak_ptr<ContextMenuSharedState>(shared), handle = window.handle()](
                uifw::Entity<PopupMenu>, const uifw::DismissEvent&, uifw::App& app) {
        std::shared_ptr<ContextMenuSharedState> state = weak.lock();
        if (!state)
          return;
        state->open = false;
        app.update_window(handle, [](uifw::Window& w, uifw::App&) { w.refresh(); });
      });
  // Focused now, not first by the frame that draws it: that frame is then the only one. A menu
  // without entries is never drawn, and a focus no drawn element tracks is dropped.
  if (!menu.read(cx).items().empty())
    menu.read(cx).focus_handle().focus(window);
  shared->menu = std::move(menu);
  shared->subscription = std::move(subscription);
  window.refresh();
}

} // namespace

ContextMenu&& ContextMenu::menu(Builder builder) && {
  builder_ = std::make_shared<const Builder>(std::move(builder));
  return std::move(*this);
}

std::pair<uifw::LayoutId, ContextMenu::RequestLayoutState>
ContextMenu::request_layout(const uifw::GlobalElementId* id, uifw::Window& window, uifw::App& cx) {
  std::shared_ptr<ContextMenuSharedState> shared = window.with_element_state<RequestLayoutState>(
      *id,
      [] {
        return RequestLayoutState{std::make_shared<bool>(false),
                                  std::make_shared<ContextMenuSharedState>(), std::nullopt};
      },
      [](RequestLayoutState& kept) { return kept.shared; });
  if (!shared->trigger_focus)
    shared->trigger_focus.emplace();
  auto shown = std::make_shared<bool>(false);
  if (shared->menu && shared->open && !shared->menu->read(cx).items().empty())
    std::move(*element_).child(DeferredMenu(shown, *shared->menu, shared->position, anchor_));
  uifw::AnyElement element(std::move(*element_));
  element_.reset();
  const uifw::LayoutId layout_id = element.request_layout(window, cx);
  return {layout_id, RequestLayoutState{std::move(shown), std::move(shared), std::move(element)}};
}

uifw::Hitbox ContextMenu::prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
                                   RequestLayoutState& state, uifw::Window& window, uifw::App& cx) {
  // A menu whose opening point left the element (scrolled away) is not drawn but stays open.
  *state.shown = bounds.contains(state.shared->position);
  window.with_dispatch_node([&] {
    if (state.shared->trigger_focus)
      window.set_focus_handle(*state.shared->trigger_focus);
    state.element->prepaint(window, cx);
  });
  return window.insert_hitbox(bounds);
}

void ContextMenu::paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                        RequestLayoutState& state, uifw::Hitbox& hitbox, uifw::Window& window,
                        uifw::App& cx) {
  state.element->paint(window, cx);
  window.on_mouse_event<uifw::MouseDownEvent>(
      [builder = builder_, shared = state.shared, hitbox](const uifw::MouseDownEvent& event,
                                                          uifw::DispatchPhase phase,
                                                          uifw::Window& w, uifw::App& app) {
        if (phase != uifw::DispatchPhase::Bubble || event.button != uifw::MouseButton::Right ||
            !hitbox.is_hovered(w))
          return;
        // A press while this element's open menu has the focus gives the next menu the focus
        // from before that menu, not the menu itself.
        std::optional<uifw::FocusHandle> previous = w.focused();
        if (shared->menu && previous == shared->menu->read(app).focus_handle())
          previous = shared->menu->read(app).previous_focus();
        shared->menu.reset();
        shared->subscription.reset();
        shared->position = event.position;
        shared->open = true;
        w.defer(app, [builder, shared, previous](uifw::Window& win, uifw::App& later) {
          open_menu(builder, shared, previous, win, later);
        });
      });
}

ContextMenu ContextMenuExt::context_menu(uifw::Div element, ContextMenu::Builder builder,
                                         std::source_location loc) {
  uifw::ElementId id = element.id() ? uifw::ElementId("context-menu-" + element.id()->to_string())
                                    : uifw::ElementId(loc);
  return ContextMenu(std::move(id), std::move(element)).menu(std::move(builder));
}

} // namespace plume_component::menu::context_menu
