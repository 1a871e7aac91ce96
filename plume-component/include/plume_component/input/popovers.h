// What the code editor's language-server popovers share: the popover container of its menus
// and the markdown view their texts are shown in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plume_base/input/lsp/protocol.h"
#include "plume_base/input/state.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/entity.h"
#include "uifw/geometry.h"
#include "uifw/style.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_component::theme {
struct Theme;
}
namespace plume_component::list::list {
class ListState;
}
namespace uifw {
class AnyAction;
}

namespace plume_component::input::popovers {

using EditorField = plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;

// The narrowest a menu under the caret gets, and the widest.
inline constexpr float kMenuMinWidth = 120;
inline constexpr float kMenuWidth = 320;

// Where a menu under the caret opens, in window coordinates: 4 px left of the caret and 4 px
// below its line; and how wide it may be before the window's right edge (at most `width`).
struct MenuPlacement {
  uifw::Point<uifw::Pixels> origin{};
  float max_width = kMenuWidth;
};
// None while the field is gone or has drawn no caret.
std::optional<MenuPlacement> menu_placement(const uifw::WeakEntity<EditorField>& field,
                                            const uifw::Window& window, const uifw::App& cx,
                                            float width = kMenuWidth);

// Up and Down in an open menu move the selection of its list; whether `action` was one of them.
bool move_menu_selection(const uifw::AnyAction& action,
                         const uifw::Entity<list::list::ListState>& list, uifw::Window& window,
                         uifw::App& cx);

// The menus' rows under the pointer: "accent.background" at 80 %.
void row_hover_look(uifw::Div& row, const theme::Theme& theme);

// A block with the id in the theme's popover look with a medium shadow, small text and small
// padding, that neither grows nor shrinks and keeps the pointer from what lies beneath it.
uifw::Div editor_popover(std::string id, const uifw::App& cx);

// The popovers' drop shadow, a medium one.
std::vector<uifw::BoxShadow> medium_shadow();

// The text as markdown in the popovers' look: paragraphs 0.5 rem apart, headings 1-3 at the
// base size, 4 at 0.9 and 5-6 at 0.8 times it, code blocks without a background or padding in
// 11 px text.
uifw::AnyElement render_markdown(std::string id, std::string text, uifw::Window& window,
                                 uifw::App& cx);

// The heading sizes of render_markdown: (level, base size) -> size.
float popover_heading_size(uint8_t level, float base);

// A hover's contents as one markdown text: a plain or a language string's value, markup's value
// whatever its kind, an array's items joined by an empty line.
std::string hover_text(const plume_base::input::lsp::protocol::HoverContents& contents);

} // namespace plume_component::input::popovers
