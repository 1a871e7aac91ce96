// `Canvas`: a styled box painted by hand. prepaint(bounds, Window&, App&) runs in the prepaint
// phase and its result goes to paint(bounds, T&, Window&, App&).
#pragma once

#include "uifw/element.h"
#include "uifw/style.h"
#include "uifw/window.h"

#include <functional>
#include <optional>
#include <type_traits>

namespace uifw {

// Carries a hand-painted box through layout, prepaint and paint, handing each phase's result to
// the next. The style is resolved once at layout and reused by paint, while the prepaint
// callback's value travels in an optional that paint dereferences, so prepaint must have run
// first.
template <class T> class Canvas : public Styled<Canvas<T>> {
public:
  using PrepaintFn = std::function<T(Bounds<Pixels>, Window&, App&)>;
  using PaintFn = std::function<void(Bounds<Pixels>, T&, Window&, App&)>;
  Canvas(PrepaintFn prepaint, PaintFn paint)
      : prepaint_(std::move(prepaint)), paint_(std::move(paint)) {}
  StyleRefinement& style() { return style_; }

  struct RequestLayoutState {
    Style style;
  };
  using PrepaintState = std::optional<T>;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId*, Window& window,
                                                         App&) {
    Style style = Style::refined(style_);
    // With no children passed, the box gets no size from what the callbacks draw; the style has to
    // give it one.
    LayoutId id = window.request_layout(style, {});
    return {id, {std::move(style)}};
  }
  PrepaintState prepaint(const GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState&,
                         Window& window, App& cx) {
    return prepaint_(bounds, window, cx);
  }
  void paint(const GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState& state,
             PrepaintState& prepainted, Window& window, App& cx) {
    // Only painting is skipped here; the prepaint callback has already run for a hidden canvas.
    if (state.style.display == Display::None || state.style.visibility == Visibility::Hidden)
      return;
    window.with_element_opacity(state.style.opacity, [&] {
      window.with_text_style(state.style.text, [&] { paint_(bounds, *prepainted, window, cx); });
    });
  }

private:
  StyleRefinement style_;
  PrepaintFn prepaint_;
  PaintFn paint_;
};

// T is deduced from what `prepaint` returns, which therefore cannot be void. Both callables must
// be copyable, since std::function stores them.
template <class P, class F> auto canvas(P prepaint, F paint) {
  using T = std::invoke_result_t<P&, Bounds<Pixels>, Window&, App&>;
  return Canvas<T>(std::move(prepaint), std::move(paint));
}

} // namespace uifw
