// What the settings panel's blocks share: the redraw after a control's event and the block
// titles.
#pragma once

#include <string>

#include "plume_component/button/button.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"

namespace uifw {
class App;
}

namespace kelmo::views::settings {

// Every window draws again once the current update has ended (a control's handler runs inside
// its own window's update, which cannot be entered again).
void redraw(uifw::App& cx);

// A block's title: small text in the muted colour.
uifw::AnyElement block_title(std::string text, uifw::App& cx);

// A small button of the kit's default style.
plume_component::button::button::Button small_button(std::string id, std::string label);

// A block of the body below the first: a rule above it, inset like the content, and its
// children `gap_rem` apart.
uifw::Div block(float gap_rem, uifw::App& cx);

} // namespace kelmo::views::settings
