/*
 * Draws a chevron-down icon that keeps the XSmall and Small sizes, uses Medium for any other, and
 * is tinted only when a colour is set.
 */
#include "plume_component/select.h"

#include "plume_component/icon.h"

namespace plume_component::select {

uifw::AnyElement Caret::render(uifw::Window&, uifw::App&) && {
  using sizing::Size;
  const Size size =
      size_.kind == Size::Kind::XSmall || size_.kind == Size::Kind::Small ? size_ : Size::Medium;
  icon::Icon caret = icon::Icon::build(icon::IconName::ChevronDown).with_size(size);
  if (color_)
    caret.text_color(*color_);
  return caret;
}

} // namespace plume_component::select
