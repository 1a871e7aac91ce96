// A field's view (InputBaseState::render) and the container the component layer puts around it.
#include "plume_base/input/base.h"

#include <memory>
#include <variant>

#include "plume_base/input/editor_scrollbar.h"
#include "plume_base/input/element.h"
#include "plume_base/input/field_listeners.h"
#include "plume_base/input/kind.h"
#include "plume_base/input/state.h"
#include "plume_base/styled.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input {

namespace base {

InputBase::InputBase(uifw::ElementId id) : base_(uifw::div().id(std::move(id))) {}

uifw::AnyElement InputBase::render(uifw::Window&, uifw::App&) && {
  // The caller's style and the two state styles are merged up front and applied to the base only
  // at the end, over what it already has.
  const uifw::StyleRefinement merged = styled::with_state_styles(
      style_, input_styles.first, first_state, input_styles.second, second_state);
  uifw::RoleOverride& own = base_.interactivity().accessibility().role;
  // An unset role falls back to a plain text input, an explicit one is copied, and None leaves the
  // role already on the base untouched.
  switch (role.kind) {
  case uifw::RoleOverride::Kind::Unset:
    own = uifw::RoleOverride::of(uifw::Role::TextInput);
    break;
  case uifw::RoleOverride::Kind::None:
    break;
  case uifw::RoleOverride::Kind::Explicit:
    own = role;
    break;
  }
  for (uifw::AnyElement& c : children_)
    base_.child_elements().push_back(std::move(c));
  base_.style().refine(merged);
  return uifw::AnyElement(std::move(base_));
}

uifw::Role field_role(std::optional<std::string_view> content_type, bool multi_line) {
  using uifw::Role;
  // Being multi-line outranks the content type: a multi-line field of type "email" is still
  // reported as MultilineTextInput.
  if (multi_line)
    return Role::MultilineTextInput;
  const std::string_view t = content_type.value_or("");
  if (t == "tel")
    return Role::PhoneNumberInput;
  if (t == "email")
    return Role::EmailInput;
  if (t == "url")
    return Role::UrlInput;
  if (t == "password" || t == "new-password")
    return Role::PasswordInput;
  if (t == "date-time")
    return Role::DateTimeInput;
  if (t == "bday")
    return Role::DateInput;
  // A missing content type, or one not listed above, ends up here.
  return Role::TextInput;
}

template <class M>
InputBase describe_field(InputBase base, const uifw::Entity<state::InputBaseState<M>>& field,
                         const FieldAccessibility& a, const uifw::Window& window,
                         const uifw::App& cx) {
  using S = state::InputBaseState<M>;
  const S& s = field.read(cx);
  const state::InputPresentation p = s.presentation();
  // A role set by the caller is handed over as it is, None included; only an unset one is derived
  // from the content type.
  base.role = a.role.kind == uifw::RoleOverride::Kind::Unset
                  ? uifw::RoleOverride::of(field_role(a.content_type, p.multi_line))
                  : a.role;
  // The content type is tested apart from the mask, so a password field that currently shows its
  // text still does not expose its value below.
  const bool password = a.content_type == "password" || a.content_type == "new-password";
  // The value is read out only while accessibility is active, which spares other frames the work.
  if (window.accessibility_active() && !p.masked && !password)
    base.aria_value(s.value());
  if (a.identifier)
    base.accessibility_id(*a.identifier);
  const bool has_placeholder = p.placeholder && !p.placeholder->empty();
  // The caller's label comes first. Otherwise the placeholder serves as the name, unless it is the
  // same text as the mask's placeholder.
  if (a.label)
    base.accessibility_label(*a.label);
  else if (has_placeholder && p.mask_placeholder != *p.placeholder)
    base.accessibility_label(*p.placeholder);
  if (has_placeholder)
    base.accessibility_placeholder(*p.placeholder);
  // The listeners hold the field weakly, so the element does not keep it alive.
  const uifw::WeakEntity<S> weak = field.downgrade();
  if (!p.disabled)
    base.on_accessibility_focus([weak](uifw::Window& w, uifw::App& app) {
      weak.update(app, [&](S& f, uifw::Context<S>& fcx) {
        // The field may have been disabled since this element was built, so the state is checked
        // again when the request arrives.
        if (!f.disabled)
          f.focus(w, fcx);
      });
    });
  // A read-only field can take the focus but gets no listener for setting its value.
  if (!p.disabled && !p.readonly)
    base.on_accessibility_set_value(
        [weak](const std::string& text, uifw::Window& w, uifw::App& app) {
          weak.update(app, [&](S& f, uifw::Context<S>& fcx) {
            if (!f.disabled && !f.readonly)
              f.replace_all(text, w, fcx);
          });
        });
  return base;
}

// The template is defined here, so each of the three modes is instantiated for callers in other
// files.
template InputBase describe_field(InputBase,
                                  const uifw::Entity<state::InputBaseState<mode::InputMode>>&,
                                  const FieldAccessibility&, const uifw::Window&, const uifw::App&);
template InputBase describe_field(InputBase,
                                  const uifw::Entity<state::InputBaseState<mode::TextareaMode>>&,
                                  const FieldAccessibility&, const uifw::Window&, const uifw::App&);
template InputBase describe_field(InputBase,
                                  const uifw::Entity<state::InputBaseState<mode::EditorMode>>&,
                                  const FieldAccessibility&, const uifw::Window&, const uifw::App&);

} // namespace base

namespace state {

namespace {

// A pending refresh: a code editor without a highlighter builds one for its language and gives
// it the whole text (one that exists already follows the edits); with folding on, its fold
// candidates replace the field's; the code editor asks again for its language features.
template <class M>
void refresh_highlighter(InputBaseState<M>& s, uifw::Window& window,
                         uifw::Context<InputBaseState<M>>& cx) {
  if constexpr (M::kCodeEditor) {
    if (auto* editor = std::get_if<CodeEditorLayout>(&s.layout)) {
      const highlighting::HighlighterFactory* factory = editor->highlighter_factory.get();
      editor->highlighter->borrow_mut([&](std::unique_ptr<highlighting::InputHighlighter>& h) {
        // An existing highlighter is kept. If there is no factory, or it returns null, h stays
        // empty and the next refresh tries again.
        if (!h && factory && *factory) {
          h = (*factory)(*editor->language.name());
          if (h)
            h->update(std::nullopt, s.text, editor->folding, window, cx);
        }
        // A highlighter built just above has already been given the text, so its fold ranges can
        // be used in the same pass.
        if (h && editor->folding)
          s.display_map.set_fold_candidates(h->fold_ranges());
      });
    }
  }
  // This runs for every mode and layout, not just for the code editor.
  kind::InputModeKind<M>::refresh_language_features(s, window, cx);
}

} // namespace

template <class M> uifw::AnyElement InputBaseState<M>::render(uifw::Window& window, Cx& cx) {
  using uifw::px;
  // Resolved anew at each draw, before the child elements are built from this state.
  resolved_style = editor_style.resolved(cx);
  const uifw::Entity<InputBaseState> self = cx.entity();
  // Refreshing waits for a draw, so several requests made between two draws cost one refresh.
  if (highlight_pending) {
    refresh_highlighter(*this, window, cx);
    highlight_pending = false;
  }

  uifw::Div d = uifw::div().id("input-state").key_context("Input").track_focus(focus_handle);
  d = on_field_actions(std::move(d), self, cx);
  // A press focuses the field before the field places its caret.
  auto press_focus = [handle = focus_handle](const uifw::MouseDownEvent&, uifw::Window& w,
                                             uifw::App&) {
    // An earlier handler that prevented the default keeps the focus where it is.
    if (!w.default_prevented())
      handle.focus(w);
  };
  // These are attached before on_field_pointer adds the field's own handlers, which is what puts
  // the focus first.
  d.on_mouse_down(uifw::MouseButton::Left, press_focus)
      .on_mouse_down(uifw::MouseButton::Right, press_focus);
  d = on_field_pointer(std::move(d), self);
  // A disabled field sets no cursor style and does not listen for modifier changes.
  if (!disabled) {
    if constexpr (kMultiLine) {
      // The cursor follows Alt: a redraw whenever a modifier changes.
      d.on_modifiers_changed([weak = self.downgrade()](const uifw::ModifiersChangedEvent&,
                                                       uifw::Window&, uifw::App& app) {
        weak.update(app, [](InputBaseState&, Cx& scx) { scx.notify(); });
      });
      // The cursor is chosen from the modifiers at draw time, so without the redraw requested
      // above it would lag behind the key.
      d.cursor(window.modifiers().alt ? uifw::CursorStyle::Crosshair : uifw::CursorStyle::IBeam);
    } else {
      d.cursor_text();
    }
  }
  d.flex_1().overflow_x_hidden();
  // A multi-line field fills the height and carries its own padding, while a single line is
  // centred vertically.
  if constexpr (kMultiLine) {
    d.h_full()
        .pt(editor_paddings.top)
        .pr(editor_paddings.right)
        .pb(editor_paddings.bottom)
        .pl(editor_paddings.left);
  } else {
    d.flex().items_center().min_h(uifw::relative(1.0f));
  }
  d.child(element::TextElement<M>(self, placeholder));
  // The scrollbar is added after the text, so that it paints above it.
  if constexpr (kMultiLine)
    d.child(editor_scrollbar::EditorScrollbar<M>(self));
  // The actions of the mode are added last, through a weak handle to the field.
  return kind::InputModeKind<M>::register_actions(std::move(d), self.downgrade());
}

// Rendering is instantiated for each mode, as its definition is visible in this source file only.
template uifw::AnyElement InputBaseState<mode::InputMode>::render(uifw::Window&, Cx&);
template uifw::AnyElement InputBaseState<mode::TextareaMode>::render(uifw::Window&, Cx&);
template uifw::AnyElement InputBaseState<mode::EditorMode>::render(uifw::Window&, Cx&);

} // namespace state

} // namespace plume_base::input
