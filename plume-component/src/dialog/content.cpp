/*
 * Lays out the dialog's content as a full-width column that grows from a zero basis, with the
 * caller's style refined in after the theme's radius.
 */
#include "plume_component/dialog/content.h"

#include "plume_base/styled.h"
#include "plume_component/theme.h"

namespace plume_component::dialog::content {

uifw::AnyElement DialogContent::render(uifw::Window&, uifw::App& cx) && {
  uifw::Div column = plume_base::styled::v_flex()
                         .w_full()
                         .flex_grow(1.0f)
                         .flex_shrink(1.0f)
                         .flex_basis(uifw::relative(0.0f))
                         .rounded(uifw::px(theme::Theme::global(cx).radius_lg))
                         .refine_style(style_);
  // The children are moved out, which the rvalue-only render permits.
  for (uifw::AnyElement& child : children_)
    std::move(column).child(std::move(child));
  return column;
}

} // namespace plume_component::dialog::content
