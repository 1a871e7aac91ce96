// The parts of the text view that the blocks and inline elements drawing inside it use: what a
// click on a link does (the view's own link handler takes it when set; otherwise a left or
// middle click, or a click from the keyboard, opens the URL through the desktop) and the scope
// that keeps a view's state on the kit's stack of text views being drawn. The element itself is
// in text_view.h.
#pragma once

#include "plume_base/text/shared.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/input.h"

#include <functional>
#include <memory>
#include <optional>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::text::text_view {

// Receives link clicks instead of the desktop's URL opener.
using LinkHandler = std::function<void(const SharedString& url, const uifw::ClickEvent&,
                                       uifw::Window&, uifw::App&)>;
using SharedLinkHandler = std::shared_ptr<const LinkHandler>;

void handle_link_click(const SharedLinkHandler& handler, const SharedString& url,
                       const uifw::ClickEvent& event, uifw::Window& window, uifw::App& cx);

// One laid-out piece of a clamped view's text, recorded by the elements drawing it: its top and
// bottom edges (window coordinates) and its line height.
struct LineSpan {
  float top = 0;
  float bottom = 0;
  float line_height = 0;
};

// Runs `f` with `view` on top of the kit's stack of text views being drawn.
void with_view_pushed(const uifw::AnyEntity& view, uifw::App& cx, const std::function<void()>& f);

// Keeps a view's state on the kit's stack of text views being drawn while `child` is prepainted
// and painted, so that the runs of text inside find the view they belong to.
class TextViewScope {
public:
  TextViewScope(uifw::AnyEntity view, uifw::AnyElement child)
      : view_(std::move(view)), child_(std::move(child)) {}

  using RequestLayoutState = uifw::NoState;
  using PrepaintState = uifw::NoState;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App& cx);
  uifw::NoState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>, uifw::NoState&,
                         uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>, uifw::NoState&,
             uifw::NoState&, uifw::Window& window, uifw::App& cx);

private:
  uifw::AnyEntity view_;
  uifw::AnyElement child_;
};

} // namespace plume_base::text::text_view
