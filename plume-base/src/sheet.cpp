#include "plume_base/sheet.h"

#include "plume_base/actions.h"
#include "plume_base/focus_trap.h"
#include "uifw/elements/anchored.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <memory>

namespace plume_base::sheet {

namespace {

// What a sheet does once something asked it to close.
struct Closer {
  RequestClose request_close;
  dialog::CloseHandler on_close;

  void close(uifw::Window& window, uifw::App& cx) const {
    request_close(window, cx);
    on_close(uifw::ClickEvent{}, window, cx);
  }
};

} // namespace

Sheet::Sheet(uifw::App&)
    : request_close_([](uifw::Window&, uifw::App&) {}),
      on_close_([](const uifw::ClickEvent&, uifw::Window&, uifw::App&) {}) {}

Sheet&& Sheet::request_close(RequestClose f) && {
  request_close_ = std::move(f);
  return std::move(*this);
}
Sheet&& Sheet::on_close(dialog::CloseHandler f) && {
  on_close_ = std::move(f);
  return std::move(*this);
}
Sheet&& Sheet::focus_handle(uifw::FocusHandle handle) && {
  focus_handle_ = std::move(handle);
  return std::move(*this);
}

uifw::AnyElement Sheet::render(uifw::Window& window, uifw::App&) && {
  auto closer =
      std::make_shared<const Closer>(Closer{std::move(request_close_), std::move(on_close_)});
  const uifw::Size<uifw::Pixels> viewport = window.viewport_size();

  focus_trap::FocusTrapContainer trap =
      focus_trap::focus_trap(uifw::div().size_full(), uifw::ElementId("sheet"), focus_handle_);
  if (overlay) {
    uifw::Div wrapper = uifw::div().absolute().inset_0();
    if (modal) {
      auto press = [closer, title_bar = title_bar_height, closes = close_on_click_outside](
                       const uifw::MouseDownEvent& e, uifw::Window& w, uifw::App& cx) {
        // The band of the window's title bar keeps its own presses.
        if (title_bar && e.position.y.value < *title_bar)
          return;
        w.stop_propagation();
        if (e.button == uifw::MouseButton::Left && closes)
          closer->close(w, cx);
      };
      for (uifw::MouseButton button :
           {uifw::MouseButton::Left, uifw::MouseButton::Right, uifw::MouseButton::Middle})
        std::move(wrapper).on_mouse_down(button, press);
    }
    std::move(trap).child(std::move(wrapper).child(std::move(*overlay)));
  }
  if (content)
    std::move(trap).child(std::move(*content));

  uifw::Div host = uifw::div()
                       .id("sheet-host")
                       .absolute()
                       .top(uifw::px(0))
                       .left(uifw::px(0))
                       .w(viewport.width)
                       .h(viewport.height)
                       .key_context("Sheet")
                       .on_action<actions::Cancel>(
                           [closer](const actions::Cancel&, uifw::Window& w, uifw::App& cx) {
                             // Whatever holds the sheet may want the Cancel too.
                             w.propagate();
                             closer->close(w, cx);
                           });
  // The backdrop keeps presses from what lies beneath it. The host, not the backdrop itself,
  // blocks them: a blocking backdrop would hide the wrapper listening around it.
  if (overlay)
    std::move(host).occlude();
  // The anchored element puts its content's top-left corner at the window's origin, so the
  // host's own insets hold inside a frame as large as the viewport.
  return uifw::anchored().child(
      uifw::div()
          .w(viewport.width)
          .h(viewport.height)
          .child(std::move(host).refine_style(style_).child(std::move(trap))));
}

} // namespace plume_base::sheet
