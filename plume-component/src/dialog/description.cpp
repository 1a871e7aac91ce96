/*
 * Renders its children in the theme's muted foreground colour; the caller's style is refined in
 * after that colour, so a text colour set there replaces it.
 */
#include "plume_component/dialog/description.h"

#include "plume_base/dialog.h"
#include "plume_component/theme.h"

namespace plume_component::dialog::description {

uifw::AnyElement DialogDescription::render(uifw::Window&, uifw::App& cx) && {
  plume_base::dialog::DialogTitle base;
  std::move(base).text_color(theme::Theme::global(cx).colors.muted_foreground);
  base.style().refine(style_);
  for (uifw::AnyElement& child : children_)
    std::move(base).child(std::move(child));
  return base;
}

} // namespace plume_component::dialog::description
