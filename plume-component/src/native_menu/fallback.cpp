/*
 * Holds at most one open popup menu and draws it at a given point above the window's content.
 * show_menu stores the menu, its position and its dismissal subscription as one value, render
 * draws from that value, and the menu's dismiss event clears it.
 */
#include "plume_component/native_menu/fallback.h"

#include "plume_base/positioner.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

namespace plume_component::native_menu::fallback {

using menu::popup_menu::PopupMenu;

void FallbackMenuOverlay::show_menu(uifw::Entity<PopupMenu> menu,
                                    uifw::Point<uifw::Pixels> position,
                                    uifw::Context<FallbackMenuOverlay>& cx) {
  // Replacing the open menu drops its subscription: its dismissal no longer empties the overlay.
  uifw::Subscription dismissed = cx.subscribe<uifw::DismissEvent>(
      menu, [](FallbackMenuOverlay& overlay, uifw::Entity<PopupMenu>, const uifw::DismissEvent&,
               uifw::Context<FallbackMenuOverlay>& ocx) {
        overlay.open_.reset();
        ocx.notify();
      });
  // The menu is moved only now, because subscribing above still needed it.
  open_ = OpenMenu{std::move(menu), position, std::move(dismissed)};
  cx.notify();
}

uifw::AnyElement FallbackMenuOverlay::render(uifw::Window&, uifw::Context<FallbackMenuOverlay>&) {
  uifw::Div layer = uifw::div();
  // Deferred drawing at the menu's priority puts it above ordinary content, and the occluding
  // wrapper keeps the pointer from what lies beneath.
  if (open_)
    std::move(layer).child(uifw::deferred(plume_base::positioner::Positioner::at_point(
                                              open_->position, uifw::AnchorCorner::TopLeft)
                                              .margin(uifw::px(8))
                                              .child(uifw::div().occlude().child(open_->menu)))
                               .priority(static_cast<int32_t>(PopupMenu::kRootLayerPriority)));
  return layer;
}

} // namespace plume_component::native_menu::fallback
