#include "plume_base/text/text_view.h"

#include "plume_base/global_state.h"
#include "uifw/platform.h"

#include <variant>

namespace plume_base::text::text_view {

void handle_link_click(const SharedLinkHandler& handler, const SharedString& url,
                       const uifw::ClickEvent& event, uifw::Window& window, uifw::App& cx) {
  if (handler) {
    (*handler)(url, event, window, cx);
    return;
  }
  if (const auto* mouse = std::get_if<uifw::ClickEvent::Mouse>(&event.kind)) {
    const auto button = mouse->up.button;
    if (button != uifw::MouseButton::Left && button != uifw::MouseButton::Middle)
      return;
  }
  uifw::open_url(cx, view(url));
}

namespace {

// Runs `f` with `view` on top of the stack of text views being drawn.
template <class F> void with_view_pushed(const uifw::AnyEntity& view, uifw::App& cx, F&& f) {
  global_state::GlobalState::init(cx);
  cx.global_mut<global_state::GlobalState>().text_view_stack.push_back(view);
  f();
  cx.global_mut<global_state::GlobalState>().text_view_stack.pop_back();
}

} // namespace

std::pair<uifw::LayoutId, uifw::NoState>
TextViewScope::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App& cx) {
  return {child_.request_layout(window, cx), {}};
}

uifw::NoState TextViewScope::prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                                      uifw::NoState&, uifw::Window& window, uifw::App& cx) {
  with_view_pushed(view_, cx, [&] { child_.prepaint(window, cx); });
  return {};
}

void TextViewScope::paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>, uifw::NoState&,
                          uifw::NoState&, uifw::Window& window, uifw::App& cx) {
  with_view_pushed(view_, cx, [&] { child_.paint(window, cx); });
}

} // namespace plume_base::text::text_view
