/*
 * Renders the dialog's title as semibold text at 1rem with a 1.25 line height, then refines in the
 * caller's style so it can override those defaults.
 */
#include "plume_component/dialog/title.h"

#include "plume_base/dialog.h"

namespace plume_component::dialog::title {

uifw::AnyElement DialogTitle::render(uifw::Window&, uifw::App&) && {
  plume_base::dialog::DialogTitle base;
  std::move(base)
      .text_size(uifw::rems(1.0f))
      .font_weight(uifw::FontWeight::semibold())
      .line_height(uifw::relative(1.25f));
  base.style().refine(style_);
  for (uifw::AnyElement& child : children_)
    std::move(base).child(std::move(child));
  return base;
}

} // namespace plume_component::dialog::title
