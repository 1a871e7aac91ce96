// What every gallery page shares: the page surface in the theme's colours and font, its heading,
// the small captions over a group of pieces, and the window made active for pages of text fields.
#pragma once

#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"

#include <string>
#include <string_view>

namespace kelmo_gallery::page {

// The whole page: the theme's background, text colour and font, with a margin; element id `id`.
uifw::Div surface(const plume_component::theme::Theme& theme, std::string id);

// The page's title with a one-line description beside it.
uifw::Div heading(const plume_component::theme::Theme& theme, std::string title,
                  std::string description);

// A 290 x 560 px box with a rounded border that clips what it holds (a list's frame); element id
// `id`. It ends left of the page's centre, where the page's background is probed.
uifw::Div list_frame(const plume_component::theme::Theme& theme, std::string id);

// A text field's bordered box, `width` wide, in the theme's input border and corner radius;
// element id `id`. The plain fields drawn on pages have no container of their own.
uifw::Div field_frame(const plume_component::theme::Theme& theme, std::string id,
                      uifw::Pixels width);

// A one-line caption in the muted text colour.
uifw::Div caption(const plume_component::theme::Theme& theme, std::string text);

// Makes the page's window the active one, as the window a user types into is: text fields show
// their carets and selections only there.
void activate(uifw::TestWindow& window);

} // namespace kelmo_gallery::page
