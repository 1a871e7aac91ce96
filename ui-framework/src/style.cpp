/*
 * Lays refinements, whose fields are optional, over styles or over other refinements. The field
 * lists UIFW_*_FIELDS are expanded with the macros below, which pick a helper by the shape of each
 * field; every helper ends in refine_value, where a value that is set replaces the target and an
 * unset one leaves it alone.
 */
#include "uifw/style.h"

namespace uifw {
namespace {

// Each works on a style (plain values) and on a refinement (optional values) alike.
template <class Target, class T> void refine_value(Target& target, const std::optional<T>& value) {
  if (value)
    target = *value;
}
// Sides are merged one by one, so a refinement that sets only `top` keeps the other three.
template <class Target, class R> void refine_edges(Target& e, const R& r) {
  refine_value(e.top, r.top);
  refine_value(e.right, r.right);
  refine_value(e.bottom, r.bottom);
  refine_value(e.left, r.left);
}
template <class Target, class R> void refine_size(Target& s, const R& r) {
  refine_value(s.width, r.width);
  refine_value(s.height, r.height);
}
template <class Target, class R> void refine_point(Target& p, const R& r) {
  refine_value(p.x, r.x);
  refine_value(p.y, r.y);
}
template <class Target, class R> void refine_corners(Target& c, const R& r) {
  refine_value(c.top_left, r.top_left);
  refine_value(c.top_right, r.top_right);
  refine_value(c.bottom_right, r.bottom_right);
  refine_value(c.bottom_left, r.bottom_left);
}

} // namespace

// `name` alone is the member of the object being refined and r.name its counterpart in the
// refinement, so these work only inside a method with a parameter called r.
#define UIFW_PLAIN_(type, name, value) refine_value(name, r.name);
#define UIFW_EDGES_(type, name, value) refine_edges(name, r.name);
#define UIFW_SIZE_(type, name, value) refine_size(name, r.name);
#define UIFW_POINT_(type, name, value) refine_point(name, r.name);
#define UIFW_CORNERS_(type, name, value) refine_corners(name, r.name);

void TextStyle::refine(const TextStyleRefinement& r) {
  UIFW_TEXT_FIELDS(UIFW_PLAIN_)
}

void TextStyleRefinement::refine(const TextStyleRefinement& r) {
  UIFW_TEXT_FIELDS(UIFW_PLAIN_)
}

void Style::refine(const StyleRefinement& r) {
  UIFW_LAYOUT_FIELDS(UIFW_PLAIN_, UIFW_EDGES_, UIFW_SIZE_, UIFW_POINT_)
  UIFW_PAINT_FIELDS(UIFW_PLAIN_, UIFW_CORNERS_)
  text.refine(r.text);
}

// Where both set a field r wins, so the order in which refinements are merged matters.
void StyleRefinement::refine(const StyleRefinement& r) {
  UIFW_LAYOUT_FIELDS(UIFW_PLAIN_, UIFW_EDGES_, UIFW_SIZE_, UIFW_POINT_)
  UIFW_PAINT_FIELDS(UIFW_PLAIN_, UIFW_CORNERS_)
  text.refine(r.text);
}

#undef UIFW_PLAIN_
#undef UIFW_EDGES_
#undef UIFW_SIZE_
#undef UIFW_POINT_
#undef UIFW_CORNERS_

Style Style::refined(const StyleRefinement& r) {
  Style s;
  s.refine(r);
  return s;
}

Pixels TextStyle::line_height_in_pixels(Pixels rem_size) const {
  // A fraction is relative to the font size: 1.5 at 16 pixels gives 24.
  if (line_height.is_fraction)
    return font_size_in_pixels(rem_size) * line_height.fraction;
  return line_height.absolute.to_pixels(rem_size);
}

} // namespace uifw
