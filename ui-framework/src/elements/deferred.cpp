/*
 * Lays its child out in place, then at prepaint moves it into the window's deferred draws with its
 * priority and empties child_.
 */
#include "uifw/elements/deferred.h"

#include "uifw/window.h"

namespace uifw {

std::pair<LayoutId, NoState> Deferred::request_layout(const GlobalElementId*, Window& window,
                                                      App& cx) {
  return {child_->request_layout(window, cx), {}};
}

NoState Deferred::prepaint(const GlobalElementId*, Bounds<Pixels>, NoState&, Window& window, App&) {
  window.defer_draw(std::move(*child_), priority_);
  child_.reset();
  return {};
}

} // namespace uifw
