// The window-wide text selection as the rest of the kit reaches it: the selected text, clearing
// it, the scope a selection may not leave (a dialog's or a sheet's content), and the layer
// that draws the highlights below a window's main view.
//
// No element takes part in a selection yet, so no window has selection state: the selected
// text is empty, clearing does nothing, the layer draws nothing and the active scope is only
// remembered per window, to be applied once the window's selection state exists.
#pragma once

#include "uifw/element.h"

#include <cstdint>
#include <optional>
#include <string>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::text_selection {

// Names a text-selection scope.
class TextSelectionScopeId {
public:
  // A scope id distinct from every other made in this process.
  static TextSelectionScopeId unique();
  uint64_t value() const { return value_; }
  bool operator==(const TextSelectionScopeId&) const = default;

private:
  explicit TextSelectionScopeId(uint64_t value) : value_(value) {}
  uint64_t value_;
};

struct TextSelection {
  // The window's selected text: the selected pieces in document order, empty pieces left
  // out, joined with line breaks; empty when the window has no selection.
  static std::string selected_text(uifw::Window& window, uifw::App& cx);
  // Clears the window's selection.
  static void clear(uifw::Window& window, uifw::App& cx);
  // Makes `scope` the window's active scope (none: the main content).
  static void activate_scope(std::optional<TextSelectionScopeId> scope, uifw::Window& window,
                             uifw::App& cx);
  // The scope last activated for the window; none for the main content.
  static std::optional<TextSelectionScopeId> active_scope(const uifw::Window& window,
                                                          const uifw::App& cx);
};

// Wraps an element so that a selection started inside it stays within `scope`; laid out and
// drawn exactly as the element.
class TextSelectionScopeMarker {
public:
  TextSelectionScopeMarker(uifw::AnyElement element, TextSelectionScopeId scope)
      : element_(std::move(element)), scope_(scope) {}
  TextSelectionScopeId scope() const { return scope_; }

  using RequestLayoutState = uifw::NoState;
  using PrepaintState = uifw::NoState;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId* id,
                                                          uifw::Window& window, uifw::App& cx);
  uifw::NoState prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                         uifw::NoState& layout, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
             uifw::NoState& layout, uifw::NoState& prepaint, uifw::Window& window, uifw::App& cx);

private:
  uifw::AnyElement element_;
  TextSelectionScopeId scope_;
};

// The layer of selection highlights: it covers the whole window (absolutely positioned, so it
// takes no room from the main view) and draws the window's selection.
struct TextSelectionLayer {
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;
};

} // namespace plume_base::text_selection
