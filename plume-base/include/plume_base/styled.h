// Layout shorthands of the kit: a flex row with its items centred across, a flex column, the
// merge of a control's state styles, and the group-hover reveal of an element that shows only
// while the pointer is over its group.
#pragma once

#include "uifw/accessibility.h"
#include "uifw/elements/div.h"
#include "uifw/interactive.h"

#include <string>
#include <utility>

namespace plume_base::styled {

using uifw::RoleOverride;

// A flex row whose items are centred on the cross axis.
inline uifw::Div h_flex() {
  return uifw::div().flex().flex_row().items_center();
}

// A flex column; cross-axis alignment left to the caller.
inline uifw::Div v_flex() {
  return uifw::div().flex().flex_col();
}

// `base` refined by `first` while `first_on`, then by `second` while `second_on`: the style of a
// control with two state styles, the second winning where both set a field.
inline uifw::StyleRefinement with_state_styles(const uifw::StyleRefinement& base,
                                               const uifw::StyleRefinement& first, bool first_on,
                                               const uifw::StyleRefinement& second,
                                               bool second_on) {
  uifw::StyleRefinement s;
  s.refine(base);
  if (first_on)
    s.refine(first);
  if (second_on)
    s.refine(second);
  return s;
}

// `element` hidden (laid out, not drawn, out of hit testing and the tab order) except while the
// pointer is over the nearest enclosing element of group `group` ("" for the unnamed group).
template <class E> E reveal_on_group_hover(E element, std::string group) {
  return std::move(element).invisible().group_hover(
      std::move(group), [](uifw::StyleBuilder s) { return s.visible(); });
}

} // namespace plume_base::styled
