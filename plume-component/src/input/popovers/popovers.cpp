/*
 * Supplies what the editor's menus and popovers share: moving a list selection by key, the common
 * frame and hover look, placement at the caret, and markdown rendering. The functions keep no
 * state of their own; they work on the list, field, window and theme passed in or reached through
 * the context.
 */
#include "plume_component/input/popovers.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "plume_component/list/list.h"
#include "plume_component/styled.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_component::input::popovers {

using uifw::px;
using uifw::rems;

// Returns true when the action was a move up or down, which tells the caller it is used up. Other
// actions leave the list untouched.
bool move_menu_selection(const uifw::AnyAction& action,
                         const uifw::Entity<list::list::ListState>& list, uifw::Window& window,
                         uifw::App& cx) {
  namespace st = plume_base::input::state;
  const bool up = action.downcast<st::MoveUp>() != nullptr;
  if (!up && !action.downcast<st::MoveDown>())
    return false;
  list.update(cx, [&](list::list::ListState& l, list::list::ListState::Cx& lcx) {
    if (up)
      l.on_action_select_prev(window, lcx);
    else
      l.on_action_select_next(window, lcx);
  });
  return true;
}

std::vector<uifw::BoxShadow> medium_shadow() {
  const uifw::Hsla shade = uifw::black().alpha(0.1f);
  return {uifw::BoxShadow{shade, {px(0), px(4)}, px(6), px(-1)},
          uifw::BoxShadow{shade, {px(0), px(2)}, px(4), px(-2)}};
}

uifw::Div editor_popover(std::string id, const uifw::App& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  uifw::Div d = styled::popover_style(uifw::div().id(std::move(id)), cx);
  return std::move(d)
      .flex_none()
      .occlude()
      .border_1()
      .border_color(theme.colors.border)
      .shadow(medium_shadow())
      .text_size(rems(0.75f))
      .p(rems(0.25f));
}

// Gives the menu's top left corner, 4 pixels left of the caret and 4 below its line, or nothing if
// the editor is gone or has no caret laid out. With a caret at (100.4, 200), a scroll offset of
// -50 and a line height of 20, the origin is (96, 174).
std::optional<MenuPlacement> menu_placement(const uifw::WeakEntity<EditorField>& field,
                                            const uifw::Window& window, const uifw::App& cx,
                                            float width) {
  std::optional<uifw::Entity<EditorField>> editor = field.upgrade();
  if (!editor)
    return std::nullopt;
  const EditorField& s = editor->read(cx);
  if (!s.last_layout || !s.last_layout->cursor_bounds)
    return std::nullopt;
  // The caret's x already holds the sideways scroll; its y is before the vertical one.
  const uifw::Bounds<uifw::Pixels> caret = *s.last_layout->cursor_bounds;
  // On whole pixels: a caret's x is rarely whole, and a menu's one-pixel border drawn between
  // two pixel columns shows as a blurred two-pixel line.
  const uifw::Point<uifw::Pixels> origin{
      px(std::round((caret.left() - px(4)).value)),
      px(std::round(
          (caret.top() + s.scroll_handle.offset().y + s.last_layout->line_height + px(4)).value))};
  // The room can be smaller than a menu's minimum: at x 700 in an 800 pixel window it is 100. The
  // menus apply their own minimum width afterwards.
  const float room = window.viewport_size().width.value - origin.x.value;
  return MenuPlacement{origin, std::min(width, room)};
}

// Hovering uses the accent at 80% of its own alpha, so it stays weaker than the full accent of a
// selected row. The row is changed in place and the caller goes on building it.
void row_hover_look(uifw::Div& row, const theme::Theme& theme) {
  const uifw::Hsla look =
      theme.colors.accent_background.alpha(theme.colors.accent_background.a * 0.8f);
  std::move(row).hover([look](uifw::StyleBuilder s) { return std::move(s).bg(look); });
}

// Levels 1 to 3 keep the base size, level 4 takes 90% and deeper ones 80%: a base of 10 gives 10,
// 9 and 8.
float popover_heading_size(uint8_t level, float base) {
  return level <= 3 ? base : level == 4 ? base * 0.9f : base * 0.8f;
}

uifw::AnyElement render_markdown(std::string id, std::string text, uifw::Window& window,
                                 uifw::App& cx) {
  text::TextViewStyle style;
  style.paragraph_gap = 0.5f;
  style.heading_font_size =
      std::make_shared<const std::function<float(uint8_t, float)>>(popover_heading_size);
  // The div exists just to build a style, which leaves code blocks without background or padding.
  style.code_block =
      uifw::div().bg(theme::Theme::global(cx).transparent).p(px(0)).text_size(px(11)).style();
  return text::TextView::markdown(std::move(id), std::move(text))
      .style(std::move(style))
      .render(window, cx);
}

// Reduces the three possible forms of hover contents to one markdown text. Several strings are
// joined by a blank line.
std::string hover_text(const plume_base::input::lsp::protocol::HoverContents& contents) {
  namespace protocol = plume_base::input::lsp::protocol;
  if (const auto* one = std::get_if<protocol::MarkedString>(&contents))
    return one->value;
  if (const auto* markup = std::get_if<protocol::MarkupContent>(&contents))
    return markup->value;
  std::string out;
  for (const protocol::MarkedString& s : std::get<std::vector<protocol::MarkedString>>(contents)) {
    // Testing the output, not the position, avoids a leading gap: an empty string followed by "a"
    // gives just "a". An empty string after "a" still adds its separator.
    if (!out.empty())
      out += "\n\n";
    out += s.value;
  }
  return out;
}

} // namespace plume_component::input::popovers
