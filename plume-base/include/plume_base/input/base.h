// The box around a text field's view: its frame (border and background by the field's focus,
// hover, disabled and error state), its prefix and suffix children, its focus tracking and what
// assistive technology is told about the field. The field's own view is
// `InputBaseState::render` (state.h), drawn by this module: the key context "Input" with the
// field's actions and pointer listeners, the text element and, in the multi-line modes, the
// editor scrollbar.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plume_base/input/mode.h"
#include "uifw/accessibility.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/interactive.h"
#include "uifw/style.h"

namespace plume_base::input::state {
template <class M> class InputBaseState;
}

namespace plume_base::input::base {

// The two state styles of a container, each merged over its base style only while its switch
// is on: the first while the field holds focus, the second while it is disabled (the owner
// decides). The second wins where both set a field.
struct InputStyles {
  uifw::StyleRefinement first;
  uifw::StyleRefinement second;
};

// A one-frame container: built by chained calls, rendered once into a plain container with the
// element id given here. Its ordinary style setters write the base style; every interactive or
// accessibility setting (track_focus, capture_action, accessibility_label, ...) goes to the
// container directly.
class InputBase : public uifw::Styled<InputBase>,
                  public uifw::ParentElement<InputBase>,
                  public uifw::InteractiveElement<InputBase> {
public:
  explicit InputBase(uifw::ElementId id);
  InputBase(InputBase&&) = default;
  InputBase& operator=(InputBase&&) = default;

  uifw::StyleRefinement& style() { return style_; }
  uifw::Interactivity& interactivity() { return base_.interactivity(); }

  // f(StyleBuilder) -> StyleBuilder: merged into the first state style; fields set by a later
  // call win.
  template <class F> InputBase&& styles(F&& f) {
    uifw::StyleBuilder built = std::forward<F>(f)(uifw::StyleBuilder());
    input_styles.first.refine(built.style());
    return std::move(*this);
  }
  // The field's text, as assistive technology reads it (a shared copy of `text`).
  InputBase&& aria_value(std::string text) {
    return std::move(*this).accessibility_text(std::move(text));
  }

  // The base style, then the switched-on state styles, over the container; the role resolved
  // (unset: a text input; none: the container's own; else the one given); the children after
  // the container's own.
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

  InputStyles input_styles;
  bool first_state = false;
  bool second_state = false;
  uifw::RoleOverride role = uifw::RoleOverride::unset();

private:
  uifw::Div base_;
  uifw::StyleRefinement style_;
};

// The role of a field by the kind of text it takes: a multi-line field is multi-line text;
// otherwise "tel", "email", "url", "password" or "new-password", "date-time" and "bday" name
// their own role, anything else is a text input.
uifw::Role field_role(std::optional<std::string_view> content_type, bool multi_line);

// What the owner of a field says about it to assistive technology.
struct FieldAccessibility {
  std::optional<std::string> content_type; // "password", "tel", ... (none: plain text)
  std::optional<std::string> label;        // the author's label
  std::optional<std::string> identifier;   // the author's name for the element
  // Unset: the field's role by its content type; none: the container's own; else this role.
  uifw::RoleOverride role = uifw::RoleOverride::unset();
};

// The container's records for the field, as the frame draws it: its role; its whole text only
// while the window's accessibility is active and the text is neither masked nor a password; the
// label (the author's, else a non-empty placeholder that is not the mask pattern's); the
// placeholder; a focus action unless the field is disabled, and a set-value action (replacing the
// whole text) only while it is neither disabled nor read-only, checked again when it runs.
template <class M>
InputBase describe_field(InputBase base, const uifw::Entity<state::InputBaseState<M>>& field,
                         const FieldAccessibility& accessibility, const uifw::Window& window,
                         const uifw::App& cx);

extern template InputBase
describe_field(InputBase, const uifw::Entity<state::InputBaseState<mode::InputMode>>&,
               const FieldAccessibility&, const uifw::Window&, const uifw::App&);
extern template InputBase
describe_field(InputBase, const uifw::Entity<state::InputBaseState<mode::TextareaMode>>&,
               const FieldAccessibility&, const uifw::Window&, const uifw::App&);
extern template InputBase
describe_field(InputBase, const uifw::Entity<state::InputBaseState<mode::EditorMode>>&,
               const FieldAccessibility&, const uifw::Window&, const uifw::App&);

} // namespace plume_base::input::base
