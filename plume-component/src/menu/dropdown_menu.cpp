/*
 * Attaches a popup menu to a button, shown through a popover whose content is the menu built for
 * that opening. Rendering goes through TriggerFocus, which keeps one focus handle across frames
 * and passes it to render_popover, and from there it reaches the menu. The open menu sits in keyed
 * state, so redraws return the same one until the popover closes or the menu is dismissed. The
 * elements themselves are used once: their contents are moved out as they are laid out.
 */
#include "plume_component/menu/dropdown_menu.h"

#include "uifw/window.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace plume_component::menu::dropdown_menu {

namespace {

using popover::PopoverState;
using popup_menu::PopupMenu;

// The trigger's focus handle, kept under its id across frames.
struct TriggerFocusState {
  uifw::FocusHandle focus;
};

} // namespace

// ---- TriggerFocus

std::pair<uifw::LayoutId, TriggerFocus::Frame>
TriggerFocus::request_layout(const uifw::GlobalElementId* id, uifw::Window& window, uifw::App& cx) {
  // The state is stored under the element's id, so later frames get the same handle back; a new
  // one is made only when the id has no state yet.
  uifw::FocusHandle focus = window.with_element_state<TriggerFocusState>(
      *id, [] { return TriggerFocusState{}; },
      [](TriggerFocusState& state) { return state.focus; });
  // The content is given up at the first layout, so a second layout of the same object would have
  // nothing to draw and ends the program here.
  if (!content_) {
    std::fprintf(stderr, "TriggerFocus is laid out once\n");
    std::abort();
  }
  Content content = std::exchange(content_, nullptr);
  uifw::AnyElement element = content(focus, window, cx);
  const uifw::LayoutId layout_id = element.request_layout(window, cx);
  return {layout_id, Frame{std::move(element), std::move(focus)}};
}

uifw::NoState TriggerFocus::prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                                     Frame& frame, uifw::Window& window, uifw::App& cx) {
  window.with_dispatch_node([&] {
    // Set before the child is prepainted within the same node, so that the trigger's focus handle
    // belongs to the node around the button.
    window.set_focus_handle(frame.focus);
    frame.element->prepaint(window, cx);
  });
  return {};
}

void TriggerFocus::paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>, Frame& frame,
                         uifw::NoState&, uifw::Window& window, uifw::App& cx) {
  frame.element->paint(window, cx);
}

// ---- DropdownMenuPopover

DropdownMenuPopover::DropdownMenuPopover(const uifw::ElementId& id, AnchorCorner anchor,
                                         button::button::Button trigger, Builder builder)
    : id_("dropdown-menu:" + id.to_string()), trigger_(std::move(trigger)), anchor_(anchor),
      builder_(std::make_shared<const Builder>(std::move(builder))) {}

uifw::AnyElement DropdownMenuPopover::render(uifw::Window&, uifw::App&) && {
  // Copied first, because the next line moves the whole object away.
  uifw::ElementId id = id_;
  // Held through a shared pointer, the popover can be moved out of a lambda that is neither
  // mutable nor move-only. That works for one call, and TriggerFocus makes just one, since it
  // gives up its content at the first layout.
  auto self = std::make_shared<std::optional<DropdownMenuPopover>>(std::move(*this));
  return TriggerFocus(std::move(id),
                      [self](const uifw::FocusHandle& focus, uifw::Window& window, uifw::App& cx) {
                        DropdownMenuPopover popover = std::move(**self);
                        // An optional still holds a value after its content is moved out, so it is
                        // emptied explicitly.
                        self->reset();
                        return std::move(popover).render_popover(focus, window, cx);
                      });
}

uifw::AnyElement DropdownMenuPopover::render_popover(const uifw::FocusHandle& trigger_focus,
                                                     uifw::Window& window, uifw::App& cx) && {
  // The popover element is made anew for each render; this state, found again by id, is what
  // carries the open menu from one to the next.
  uifw::Entity<DropdownMenuState> state = window.use_keyed_state<DropdownMenuState>(
      id_, cx,
      [](uifw::Window&, uifw::Context<DropdownMenuState>&) { return DropdownMenuState{}; });

  // Built whenever the open popover draws its content: the menu of this opening, made once.
  auto content = [state, builder = builder_, trigger_focus](
                     uifw::Window& w, uifw::Context<PopoverState>& pcx) -> uifw::AnyElement {
    if (std::optional<uifw::Entity<PopupMenu>> open = state.read(pcx).menu)
      return *open;
    uifw::Entity<PopupMenu> menu = PopupMenu::build(w, pcx, *builder);
    menu.update(pcx, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) {
      m.set_trigger_focus(trigger_focus, mcx);
    });
    const uifw::Entity<PopoverState> popover = pcx.entity();
    state.update(pcx, [&](DropdownMenuState& s, uifw::Context<DropdownMenuState>& scx) {
      s.menu = menu;
      // However the popover closes, the next opening starts from a new menu.
      s.popover_watch = scx.observe(popover, [](DropdownMenuState& d, uifw::Entity<PopoverState> p,
                                                uifw::Context<DropdownMenuState>& dcx) {
        // An observer also hears of changes that leave the popover open, so the menu is dropped
        // only once it is really closed.
        if (d.menu && !p.read(dcx).open) {
          d.menu.reset();
          dcx.notify();
        }
      });
    });
    // Focus moves into the menu once, when it is made. Redraws return early above, so they leave
    // the focus where the user has put it.
    menu.read(pcx).focus_handle().focus(w);
    // The cast selects the App's subscribe, whose callback gets no popover context. The
    // subscription is detached rather than stored, so it refers to the popover and the state
    // weakly and keeps neither alive.
    static_cast<uifw::App&>(pcx)
        .subscribe<uifw::DismissEvent>(
            menu,
            [weak_popover = popover.downgrade(), weak_state = state.downgrade(),
             handle = w.handle()](uifw::Entity<PopupMenu>, const uifw::DismissEvent&,
                                  uifw::App& app) {
              // Dismissing the popover needs a window, which this callback is not given, so it is
              // entered through the saved handle.
              app.update_window(handle, [&](uifw::Window& win, uifw::App& wapp) {
                weak_popover.update(wapp, [&](PopoverState& s, uifw::Context<PopoverState>& scx) {
                  s.dismiss(win, scx);
                });
              });
              weak_state.update(app,
                                [](DropdownMenuState& s, uifw::Context<DropdownMenuState>& scx) {
                                  // The observer above may have cleared the menu already;
                                  // resetting an empty optional does nothing, so the order of the
                                  // two does not matter.
                                  s.menu.reset();
                                  scx.notify();
                                });
            })
        .detach();
    return menu;
  };

  // The prefix keeps this id apart from the one used for the trigger focus and the keyed state:
  // for a button with the id "file" they are "popover:dropdown-menu:file" and
  // "dropdown-menu:file".
  popover::Popover popover =
      popover::Popover(uifw::ElementId("popover:" + id_.to_string()))
          .anchor(anchor_)
          .arrow(false)
          .framed(false)
          .default_open(false)
          .close_on_outside_press(false) // the menu closes itself on a press outside
          .trigger_button(uifw::MouseButton::Left)
          .trigger(std::move(trigger_))
          .content(std::make_shared<const popover::Popover::ContentBuilder>(std::move(content)));
  if (on_open_change_)
    std::move(popover).on_open_change(std::move(on_open_change_));
  return popover;
}

DropdownMenuPopover DropdownMenu::dropdown_menu_with_anchor(button::button::Button trigger,
                                                            AnchorCorner anchor,
                                                            DropdownMenuPopover::Builder builder) {
  // Read in a statement of its own, because C++ does not fix the order in which arguments are
  // evaluated: inside the call below, the button could already have been moved from.
  const uifw::ElementId id = trigger.element_id();
  return DropdownMenuPopover(id, anchor, std::move(trigger), std::move(builder));
}

} // namespace plume_component::menu::dropdown_menu
