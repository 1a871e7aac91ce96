/*
 * Draws an editor by configuring an Input over the same state and rendering that, with the theme's
 * monospace font and no focus border. Optional settings are passed on only when the caller gave
 * them.
 */
#include "plume_component/input/editor.h"

#include "plume_component/theme.h"

namespace plume_component::input::editor {

uifw::AnyElement Editor::render(uifw::Window& window, uifw::App& cx) && {
  const theme::Theme& theme = theme::Theme::global(cx);
  input::Input field{state::TextInputState(state_)};
  // Line height follows the font size: a 14 pixel font gives lines of 21 pixels.
  field.font_family(theme.mono_font_family)
      .text_size(uifw::px(theme.mono_font_size))
      .line_height(uifw::px(theme.mono_font_size * 1.5f));
  if (height_)
    field.height(*height_);
  if (aria_label_)
    field.aria_label(*aria_label_);
  field.appearance(appearance_)
      .bordered(bordered_)
      .disabled(disabled_)
      .readonly(readonly_)
      .role(role_)
      .focus_bordered(false);
  // The callbacks capture their own copy of the handle, because this builder is used up by the
  // render while they are called later.
  if (context_menu_)
    field.context_menu(
        [f = context_menu_](native_menu::NativeMenu menu, uifw::Window& w, uifw::App& app) {
          return (*f)(std::move(menu), w, app);
        });
  if (paste_)
    field.on_paste([f = paste_](const uifw::ClipboardItem& item, uifw::Window& w, uifw::App& app) {
      return (*f)(item, w, app);
    });
  // Refined last, so the caller's style wins over the defaults set above.
  field.style().refine(style_);
  return std::move(field).render(window, cx);
}

} // namespace plume_component::input::editor
