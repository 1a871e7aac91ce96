/*
 * Turns a textarea builder into the general Input by handing over its state and options, and
 * renders by rendering that Input. Both methods consume the builder.
 */
#include "plume_component/input/textarea.h"

namespace plume_component::input::textarea {

input::Input Textarea::into_input() && {
  input::Input field{state::TextInputState(state_)};
  // Optional parts are passed on only when set, so the Input otherwise keeps its own defaults. The
  // wrappers capture a copy of the shared pointer, since the builder is gone by the time they are
  // called.
  if (token_renderer_)
    field.token([f = token_renderer_](const auto& context, uifw::Window& w, uifw::App& app) {
      return (*f)(context, w, app);
    });
  if (token_click_)
    field.on_token_click([f = token_click_](const auto& event, uifw::Window& w, uifw::App& app) {
      (*f)(event, w, app);
    });
  if (token_hover_)
    field.on_token_hover([f = token_hover_](const auto& event, uifw::Window& w, uifw::App& app) {
      (*f)(event, w, app);
    });
  field.appearance(appearance_)
      .bordered(bordered_)
      .disabled(disabled_)
      .readonly(readonly_)
      .role(role_)
      .size(size_);
  if (height_)
    field.height(*height_);
  if (accessibility_id_)
    field.accessibility_id(*accessibility_id_);
  if (aria_label_)
    field.aria_label(*aria_label_);
  if (context_menu_)
    field.context_menu(
        [f = context_menu_](native_menu::NativeMenu menu, uifw::Window& w, uifw::App& app) {
          return (*f)(std::move(menu), w, app);
        });
  if (paste_)
    field.on_paste([f = paste_](const uifw::ClipboardItem& item, uifw::Window& w, uifw::App& app) {
      return (*f)(item, w, app);
    });
  // Applied after the options above, as a refinement of the Input's style and not a replacement
  // for it.
  field.style().refine(style_);
  return field;
}

uifw::AnyElement Textarea::render(uifw::Window& window, uifw::App& cx) && {
  return std::move(*this).into_input().render(window, cx);
}

} // namespace plume_component::input::textarea
