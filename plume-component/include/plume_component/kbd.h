// Key-binding badges: one keystroke written as Linux users read keys ("Ctrl+Shift+P"), found
// from the key bindings of an action, drawn as text or in a small rounded box.
#pragma once

#include "uifw/action.h"
#include "uifw/element.h"
#include "uifw/focus.h"
#include "uifw/input.h"
#include "uifw/keymap.h"
#include "uifw/style.h"

#include <optional>
#include <string>
#include <string_view>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_component::kbd {

class Kbd : public uifw::Styled<Kbd> {
public:
  // A framed, filled badge of `keystroke`.
  explicit Kbd(uifw::Keystroke keystroke) : keystroke_(std::move(keystroke)) {}

  // The badge of the binding's keystroke.
  static Kbd from_binding(const uifw::KeyBinding& binding);
  // The badge of the highest-precedence binding of `action`: in the key context `context` when
  // it is given and parses, else for the window's focused path; none when nothing is bound.
  static std::optional<Kbd> binding_for_action(const uifw::AnyAction& action,
                                               std::optional<std::string_view> context,
                                               const uifw::Window& window, const uifw::App& cx);
  // The same for the path of the element tracking `handle`.
  static std::optional<Kbd> binding_for_action_in(const uifw::AnyAction& action,
                                                  const uifw::FocusHandle& handle,
                                                  const uifw::Window& window, const uifw::App& cx);
  // The same among the bindings that name no key context.
  static std::optional<Kbd> global_binding_for_action(const uifw::AnyAction& action,
                                                      const uifw::App& cx);

  // The modifiers held, in the order Ctrl, Alt, Shift, Super, then the key, joined with "+":
  // "cmd" and "secondary" are Ctrl, the function modifier shows nothing, a one-character key
  // is upper-cased and named keys are spelt out ("Page Down", "Esc").
  static std::string format(const uifw::Keystroke& keystroke);

  uifw::StyleRefinement& style() { return style_; }
  const uifw::Keystroke& keystroke() const { return keystroke_; }
  // Drawn in its box (the default) or as the bare text.
  Kbd&& framed(bool on) {
    framed_ = on;
    return std::move(*this);
  }
  // A bordered box on the window's background instead of the filled one.
  Kbd&& outline(bool on) {
    outline_ = on;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  uifw::Keystroke keystroke_;
  bool framed_ = true;
  bool outline_ = false;
};

} // namespace plume_component::kbd
