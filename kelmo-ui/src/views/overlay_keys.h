// The keys of an overlay whose search field holds the focus: Up and Down pressed alone move
// through its rows and Escape closes it. Its layer takes them before the field's own bindings,
// which would move the field's caret instead.
#pragma once

#include <optional>

#include "kelmo/views/root.h"
#include "uifw/input.h"

namespace kelmo::views::root::parts {

// What a keystroke asks of the overlay: -1 (Up) or +1 (Down) a row, 0 (Escape) to close; none
// for any other key or for one held with a modifier.
inline std::optional<int> overlay_key(const uifw::Keystroke& k) {
  const uifw::Modifiers& m = k.modifiers;
  if (m.control || m.alt || m.shift || m.platform)
    return std::nullopt;
  if (k.key == "up")
    return -1;
  if (k.key == "down")
    return 1;
  if (k.key == "escape")
    return 0;
  return std::nullopt;
}

// A capture key handler for the overlay's layer: runs step(RootView&, int, Window&, Cx&) for Up
// and Down, close(RootView&, Window&, Cx&) for Escape, and keeps those keys from the field.
template <class Step, class Close>
auto overlay_keys(uifw::WeakEntity<RootView> weak, Step step, Close close) {
  return [weak = std::move(weak), step = std::move(step),
          close = std::move(close)](const uifw::KeyDownEvent& e, uifw::Window& w, uifw::App& app) {
    const std::optional<int> key = overlay_key(e.keystroke);
    if (!key)
      return;
    w.stop_propagation();
    weak.update(app, [&](RootView& v, uifw::Context<RootView>& c) {
      if (*key == 0)
        close(v, w, c);
      else
        step(v, *key, w, c);
    });
  };
}

} // namespace kelmo::views::root::parts
