// Styles: the full style of an element (layout, background, border, corners, shadows, text,
// opacity, cursor), refinements that overwrite only the fields they set, the inherited text
// style, and `Styled`, the builder vocabulary every styleable element gets.
#pragma once

#include "uifw/color.h"
#include "uifw/geometry.h"
#include "uifw/layout.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace uifw {

enum class CursorStyle : uint8_t {
  Arrow,
  IBeam,
  Crosshair,
  PointingHand,
  ResizeUpDown,
  ResizeLeftRight,
  ResizeUpRightDownLeft,
  ResizeUpLeftDownRight,
  OperationNotAllowed,
  ClosedHand, // something held and being dragged
};

struct BoxShadow {
  Hsla color{};
  Point<Pixels> offset{};
  Pixels blur_radius{};
  Pixels spread_radius{};
  bool operator==(const BoxShadow&) const = default;
};

enum class FontStyle : uint8_t { Normal, Italic, Oblique };

struct FontWeight {
  float value = 400.0f;
  bool operator==(const FontWeight&) const = default;
  static constexpr FontWeight thin() { return {100.0f}; }
  static constexpr FontWeight light() { return {300.0f}; }
  static constexpr FontWeight normal() { return {400.0f}; }
  static constexpr FontWeight medium() { return {500.0f}; }
  static constexpr FontWeight semibold() { return {600.0f}; }
  static constexpr FontWeight bold() { return {700.0f}; }
  static constexpr FontWeight black() { return {900.0f}; }
};

enum class TextAlign : uint8_t { Left, Center, Right };
enum class WhiteSpace : uint8_t { Normal, Nowrap };

// Truncation of text that does not fit: the text is cut and `ellipsis` appended.
struct TextOverflow {
  std::string ellipsis = "…";
  bool operator==(const TextOverflow&) const = default;
};

// The text fields, listed once: FIELD(type, name, default).
#define UIFW_TEXT_FIELDS(FIELD)                                                                    \
  FIELD(std::string, font_family, "Inter")                                                         \
  FIELD(AbsoluteLength, font_size, rems(1.0f))                                                     \
  FIELD(FontWeight, font_weight, FontWeight::normal())                                             \
  FIELD(FontStyle, font_style, FontStyle::Normal)                                                  \
  FIELD(Hsla, color, black())                                                                      \
  FIELD(DefiniteLength, line_height, relative(1.3f))                                               \
  FIELD(TextAlign, text_align, TextAlign::Left)                                                    \
  FIELD(WhiteSpace, white_space, WhiteSpace::Normal)                                               \
  FIELD(std::optional<TextOverflow>, text_overflow, std::nullopt)                                  \
  FIELD(std::optional<uint32_t>, line_clamp, std::nullopt)

struct TextStyleRefinement;

// The text style in effect for an element: inherited from its ancestors and refined by each.
// A relative line height is a multiple of the font size.
struct TextStyle {
#define UIFW_FIELD_(type, name, value) type name = value;
  UIFW_TEXT_FIELDS(UIFW_FIELD_)
#undef UIFW_FIELD_

  bool operator==(const TextStyle&) const = default;
  void refine(const TextStyleRefinement& r);
  Pixels font_size_in_pixels(Pixels rem_size) const {
    return font_size.to_pixels(rem_size);
  }
  Pixels line_height_in_pixels(Pixels rem_size) const;
};

struct TextStyleRefinement {
#define UIFW_FIELD_(type, name, value) std::optional<type> name{};
  UIFW_TEXT_FIELDS(UIFW_FIELD_)
#undef UIFW_FIELD_

  bool operator==(const TextStyleRefinement&) const = default;
  // Fields set in `r` overwrite these.
  void refine(const TextStyleRefinement& r);
  // Every field unset. Asked for every element of every frame, so it reads the fields rather
  // than building an empty refinement (its font family an optional string) to compare with.
  bool is_empty() const {
#define UIFW_UNSET_(type, name, value) &&!name
    return true UIFW_TEXT_FIELDS(UIFW_UNSET_);
#undef UIFW_UNSET_
  }
};

struct StyleRefinement;

// The paint fields of a style: PLAIN(type, name, default) and CORNERS(type, name, default).
#define UIFW_PAINT_FIELDS(PLAIN, CORNERS)                                                          \
  PLAIN(std::optional<Fill>, background, std::nullopt)                                             \
  PLAIN(std::optional<Hsla>, border_color, std::nullopt)                                           \
  CORNERS(AbsoluteLength, corner_radii, px(0.0f))                                                  \
  PLAIN(std::vector<BoxShadow>, box_shadow, {})                                                    \
  PLAIN(std::optional<float>, opacity, std::nullopt)                                               \
  PLAIN(std::optional<CursorStyle>, mouse_cursor, std::nullopt)

// The complete style of an element. `text` refines the text style inherited from ancestors.
struct Style : LayoutStyle {
#define UIFW_PLAIN_(type, name, value) type name = value;
#define UIFW_CORNERS_(type, name, value) Corners<type> name = Corners<type>::all(value);
  UIFW_PAINT_FIELDS(UIFW_PLAIN_, UIFW_CORNERS_)
#undef UIFW_PLAIN_
#undef UIFW_CORNERS_
  TextStyleRefinement text{};

  bool operator==(const Style&) const = default;
  // Fields set in `r` overwrite these.
  void refine(const StyleRefinement& r);
  // The default style refined by `r`.
  static Style refined(const StyleRefinement& r);
  const LayoutStyle& layout() const {
    return *this;
  }
};

template <class T> struct EdgesRefinement {
  std::optional<T> top, right, bottom, left;
  bool operator==(const EdgesRefinement&) const = default;
};
template <class T> struct SizeRefinement {
  std::optional<T> width, height;
  bool operator==(const SizeRefinement&) const = default;
};
template <class T> struct PointRefinement {
  std::optional<T> x, y;
  bool operator==(const PointRefinement&) const = default;
};
template <class T> struct CornersRefinement {
  std::optional<T> top_left, top_right, bottom_right, bottom_left;
  bool operator==(const CornersRefinement&) const = default;
};

// A partial style: every field is optional, and refining overwrites only the fields that are
// set (per edge, per axis and per corner for the grouped ones).
struct StyleRefinement {
#define UIFW_PLAIN_(type, name, value) std::optional<type> name{};
#define UIFW_EDGES_(type, name, value) EdgesRefinement<type> name{};
#define UIFW_SIZE_(type, name, value) SizeRefinement<type> name{};
#define UIFW_POINT_(type, name, value) PointRefinement<type> name{};
#define UIFW_CORNERS_(type, name, value) CornersRefinement<type> name{};
  UIFW_LAYOUT_FIELDS(UIFW_PLAIN_, UIFW_EDGES_, UIFW_SIZE_, UIFW_POINT_)
  UIFW_PAINT_FIELDS(UIFW_PLAIN_, UIFW_CORNERS_)
#undef UIFW_PLAIN_
#undef UIFW_EDGES_
#undef UIFW_SIZE_
#undef UIFW_POINT_
#undef UIFW_CORNERS_
  TextStyleRefinement text{};

  bool operator==(const StyleRefinement&) const = default;
  // Fields set in `r` overwrite these.
  void refine(const StyleRefinement& r);
};

// The style builder vocabulary. `D` derives from Styled<D> and has `StyleRefinement& style()`.
// Each method sets fields of that refinement and returns the element for chaining.
template <class D> class Styled {
public:
  // ---- Display and position
  D&& flex() {
    return set([](auto& s) { s.display = Display::Flex; });
  }
  // display: none.
  D&& hidden() {
    return set([](auto& s) { s.display = Display::None; });
  }
  // Laid out, but not painted, and out of hit testing and the tab order with its subtree.
  D&& invisible() {
    return set([](auto& s) { s.visibility = Visibility::Hidden; });
  }
  // Shown again: as a hover or group-hover style, reveals an invisible element.
  D&& visible() {
    return set([](auto& s) { s.visibility = Visibility::Visible; });
  }
  D&& relative() {
    return set([](auto& s) { s.position = Position::Relative; });
  }
  D&& absolute() {
    return set([](auto& s) { s.position = Position::Absolute; });
  }
  D&& inset(Length l) {
    return set([&](auto& s) { s.inset = all(l); });
  }
  D&& inset_0() { return inset(uifw::px(0.0f)); }
  D&& top(Length l) {
    return set([&](auto& s) { s.inset.top = l; });
  }
  D&& right(Length l) {
    return set([&](auto& s) { s.inset.right = l; });
  }
  D&& bottom(Length l) {
    return set([&](auto& s) { s.inset.bottom = l; });
  }
  D&& left(Length l) {
    return set([&](auto& s) { s.inset.left = l; });
  }

  // ---- Flex container
  D&& flex_row() { return direction(FlexDirection::Row); }
  D&& flex_col() { return direction(FlexDirection::Column); }
  D&& flex_row_reverse() { return direction(FlexDirection::RowReverse); }
  D&& flex_col_reverse() { return direction(FlexDirection::ColumnReverse); }
  D&& flex_wrap() {
    return set([](auto& s) { s.flex_wrap = FlexWrap::Wrap; });
  }
  D&& flex_wrap_reverse() {
    return set([](auto& s) { s.flex_wrap = FlexWrap::WrapReverse; });
  }
  D&& flex_nowrap() {
    return set([](auto& s) { s.flex_wrap = FlexWrap::NoWrap; });
  }
  D&& items_start() { return items(AlignItems::FlexStart); }
  D&& items_end() { return items(AlignItems::FlexEnd); }
  D&& items_center() { return items(AlignItems::Center); }
  D&& items_baseline() { return items(AlignItems::Baseline); }
  D&& items_stretch() { return items(AlignItems::Stretch); }
  D&& justify_start() { return justify(AlignContent::FlexStart); }
  D&& justify_end() { return justify(AlignContent::FlexEnd); }
  D&& justify_center() { return justify(AlignContent::Center); }
  D&& justify_between() { return justify(AlignContent::SpaceBetween); }
  D&& justify_around() { return justify(AlignContent::SpaceAround); }
  D&& justify_evenly() { return justify(AlignContent::SpaceEvenly); }
  D&& content_start() { return content(AlignContent::FlexStart); }
  D&& content_end() { return content(AlignContent::FlexEnd); }
  D&& content_center() { return content(AlignContent::Center); }
  D&& content_between() { return content(AlignContent::SpaceBetween); }
  D&& content_around() { return content(AlignContent::SpaceAround); }
  D&& content_evenly() { return content(AlignContent::SpaceEvenly); }
  D&& content_stretch() { return content(AlignContent::Stretch); }
  D&& gap(DefiniteLength l) {
    return set([&](auto& s) { s.gap.width = s.gap.height = l; });
  }
  // Between columns (items of a row).
  D&& gap_x(DefiniteLength l) {
    return set([&](auto& s) { s.gap.width = l; });
  }
  // Between rows (items of a column, lines of a row).
  D&& gap_y(DefiniteLength l) {
    return set([&](auto& s) { s.gap.height = l; });
  }

  // ---- Flex item
  // grow 1, shrink 1, basis 0: share the space equally.
  D&& flex_1() { return flex_item(1.0f, 1.0f, uifw::relative(0.0f)); }
  // grow 1, shrink 1, basis auto.
  D&& flex_auto() { return flex_item(1.0f, 1.0f, auto_length()); }
  // grow 0, shrink 1, basis auto.
  D&& flex_initial() { return flex_item(0.0f, 1.0f, auto_length()); }
  // grow 0, shrink 0, basis auto.
  D&& flex_none() { return flex_item(0.0f, 0.0f, auto_length()); }
  D&& flex_grow(float f = 1.0f) {
    return set([&](auto& s) { s.flex_grow = f; });
  }
  D&& flex_shrink(float f = 1.0f) {
    return set([&](auto& s) { s.flex_shrink = f; });
  }
  D&& flex_shrink_0() { return flex_shrink(0.0f); }
  D&& flex_basis(Length l) {
    return set([&](auto& s) { s.flex_basis = l; });
  }
  D&& self_start() { return align_self_to(AlignItems::FlexStart); }
  D&& self_end() { return align_self_to(AlignItems::FlexEnd); }
  D&& self_center() { return align_self_to(AlignItems::Center); }
  D&& self_stretch() { return align_self_to(AlignItems::Stretch); }

  // ---- Size
  D&& w(Length l) {
    return set([&](auto& s) { s.size.width = l; });
  }
  D&& h(Length l) {
    return set([&](auto& s) { s.size.height = l; });
  }
  D&& size(Length l) {
    return set([&](auto& s) { s.size.width = s.size.height = l; });
  }
  D&& w_full() { return w(uifw::relative(1.0f)); }
  D&& h_full() { return h(uifw::relative(1.0f)); }
  D&& size_full() { return size(uifw::relative(1.0f)); }
  D&& w_auto() { return w(auto_length()); }
  D&& h_auto() { return h(auto_length()); }
  D&& min_w(Length l) {
    return set([&](auto& s) { s.min_size.width = l; });
  }
  D&& min_h(Length l) {
    return set([&](auto& s) { s.min_size.height = l; });
  }
  D&& max_w(Length l) {
    return set([&](auto& s) { s.max_size.width = l; });
  }
  D&& max_h(Length l) {
    return set([&](auto& s) { s.max_size.height = l; });
  }
  // width / height.
  D&& aspect_ratio(float ratio) {
    return set([&](auto& s) { s.aspect_ratio = ratio; });
  }
  D&& aspect_square() { return aspect_ratio(1.0f); }

  // ---- Spacing
  D&& p(DefiniteLength l) {
    return set([&](auto& s) { s.padding = all(l); });
  }
  D&& px(DefiniteLength l) {
    return set([&](auto& s) { s.padding.left = s.padding.right = l; });
  }
  D&& py(DefiniteLength l) {
    return set([&](auto& s) { s.padding.top = s.padding.bottom = l; });
  }
  D&& pt(DefiniteLength l) {
    return set([&](auto& s) { s.padding.top = l; });
  }
  D&& pr(DefiniteLength l) {
    return set([&](auto& s) { s.padding.right = l; });
  }
  D&& pb(DefiniteLength l) {
    return set([&](auto& s) { s.padding.bottom = l; });
  }
  D&& pl(DefiniteLength l) {
    return set([&](auto& s) { s.padding.left = l; });
  }
  D&& m(Length l) {
    return set([&](auto& s) { s.margin = all(l); });
  }
  D&& mx(Length l) {
    return set([&](auto& s) { s.margin.left = s.margin.right = l; });
  }
  D&& my(Length l) {
    return set([&](auto& s) { s.margin.top = s.margin.bottom = l; });
  }
  D&& mt(Length l) {
    return set([&](auto& s) { s.margin.top = l; });
  }
  D&& mr(Length l) {
    return set([&](auto& s) { s.margin.right = l; });
  }
  D&& mb(Length l) {
    return set([&](auto& s) { s.margin.bottom = l; });
  }
  D&& ml(Length l) {
    return set([&](auto& s) { s.margin.left = l; });
  }
  D&& m_auto() { return m(auto_length()); }
  D&& mx_auto() { return mx(auto_length()); }
  D&& my_auto() { return my(auto_length()); }

  // ---- Overflow
  D&& overflow_hidden() { return overflow(Overflow::Hidden, Overflow::Hidden); }
  D&& overflow_x_hidden() {
    return set([](auto& s) { s.overflow.x = Overflow::Hidden; });
  }
  D&& overflow_y_hidden() {
    return set([](auto& s) { s.overflow.y = Overflow::Hidden; });
  }
  D&& overflow_scroll() { return overflow(Overflow::Scroll, Overflow::Scroll); }
  D&& overflow_x_scroll() {
    return set([](auto& s) { s.overflow.x = Overflow::Scroll; });
  }
  D&& overflow_y_scroll() {
    return set([](auto& s) { s.overflow.y = Overflow::Scroll; });
  }

  // ---- Background, border, corners, shadow, opacity, cursor
  D&& bg(Fill fill) {
    return set([&](auto& s) { s.background = fill; });
  }
  D&& border(AbsoluteLength width) {
    return set([&](auto& s) { s.border_widths = all(width); });
  }
  D&& border_1() { return border(uifw::px(1.0f)); }
  D&& border_2() { return border(uifw::px(2.0f)); }
  D&& border_t(AbsoluteLength w) {
    return set([&](auto& s) { s.border_widths.top = w; });
  }
  D&& border_r(AbsoluteLength w) {
    return set([&](auto& s) { s.border_widths.right = w; });
  }
  D&& border_b(AbsoluteLength w) {
    return set([&](auto& s) { s.border_widths.bottom = w; });
  }
  D&& border_l(AbsoluteLength w) {
    return set([&](auto& s) { s.border_widths.left = w; });
  }
  D&& border_t_1() { return border_t(uifw::px(1.0f)); }
  D&& border_r_1() { return border_r(uifw::px(1.0f)); }
  D&& border_b_1() { return border_b(uifw::px(1.0f)); }
  D&& border_l_1() { return border_l(uifw::px(1.0f)); }
  D&& border_color(Hsla c) {
    return set([&](auto& s) { s.border_color = c; });
  }
  D&& rounded(AbsoluteLength r) {
    return set([&](auto& s) {
      s.corner_radii.top_left = s.corner_radii.top_right = s.corner_radii.bottom_right =
          s.corner_radii.bottom_left = r;
    });
  }
  D&& rounded_t(AbsoluteLength r) {
    return set([&](auto& s) { s.corner_radii.top_left = s.corner_radii.top_right = r; });
  }
  D&& rounded_b(AbsoluteLength r) {
    return set([&](auto& s) { s.corner_radii.bottom_left = s.corner_radii.bottom_right = r; });
  }
  D&& rounded_l(AbsoluteLength r) {
    return set([&](auto& s) { s.corner_radii.top_left = s.corner_radii.bottom_left = r; });
  }
  D&& rounded_r(AbsoluteLength r) {
    return set([&](auto& s) { s.corner_radii.top_right = s.corner_radii.bottom_right = r; });
  }
  // Fully round ends (a pill or a circle).
  D&& rounded_full() { return rounded(uifw::px(9999.0f)); }
  D&& shadow(std::vector<BoxShadow> shadows) {
    return set([&](auto& s) { s.box_shadow = std::move(shadows); });
  }
  D&& opacity(float o) {
    return set([&](auto& s) { s.opacity = o; });
  }
  D&& cursor(CursorStyle c) {
    return set([&](auto& s) { s.mouse_cursor = c; });
  }
  D&& cursor_pointer() { return cursor(CursorStyle::PointingHand); }
  D&& cursor_text() { return cursor(CursorStyle::IBeam); }
  D&& cursor_default() { return cursor(CursorStyle::Arrow); }

  // ---- Text (inherited by the children)
  D&& text_color(Hsla c) {
    return text([&](auto& t) { t.color = c; });
  }
  D&& text_size(AbsoluteLength size) {
    return text([&](auto& t) { t.font_size = size; });
  }
  D&& font_family(std::string family) {
    return text([&](auto& t) { t.font_family = std::move(family); });
  }
  D&& font_weight(FontWeight weight) {
    return text([&](auto& t) { t.font_weight = weight; });
  }
  D&& italic() {
    return text([](auto& t) { t.font_style = FontStyle::Italic; });
  }
  // Absolute, or relative to the font size.
  D&& line_height(DefiniteLength lh) {
    return text([&](auto& t) { t.line_height = lh; });
  }
  D&& text_left() {
    return text([](auto& t) { t.text_align = TextAlign::Left; });
  }
  D&& text_center() {
    return text([](auto& t) { t.text_align = TextAlign::Center; });
  }
  D&& text_right() {
    return text([](auto& t) { t.text_align = TextAlign::Right; });
  }
  D&& whitespace_normal() {
    return text([](auto& t) { t.white_space = WhiteSpace::Normal; });
  }
  D&& whitespace_nowrap() {
    return text([](auto& t) { t.white_space = WhiteSpace::Nowrap; });
  }
  // Cut text that does not fit and end it with "…".
  D&& text_ellipsis() {
    return text([](auto& t) { t.text_overflow = TextOverflow{}; });
  }
  // One line, cut with "…".
  D&& truncate() { return whitespace_nowrap().text_ellipsis().overflow_hidden(); }
  // Wrapped text kept to its first `lines` rows (at least one), the last ending in "…" when
  // anything was left out.
  D&& line_clamp(uint32_t lines) {
    return text([lines](auto& t) { t.line_clamp = std::max<uint32_t>(lines, 1); });
  }

  // Refines the whole style at once.
  D&& refine_style(const StyleRefinement& r) {
    return set([&](auto& s) { s.refine(r); });
  }

private:
  D& self() { return static_cast<D&>(*this); }
  template <class F> D&& set(F&& f) {
    f(self().style());
    return std::move(self());
  }
  template <class F> D&& text(F&& f) {
    f(self().style().text);
    return std::move(self());
  }
  template <class T> static EdgesRefinement<T> all(T v) { return {v, v, v, v}; }
  D&& direction(FlexDirection d) {
    return set([&](auto& s) {
      s.display = Display::Flex;
      s.flex_direction = d;
    });
  }
  D&& items(AlignItems a) {
    return set([&](auto& s) { s.align_items = a; });
  }
  D&& align_self_to(AlignItems a) {
    return set([&](auto& s) { s.align_self = a; });
  }
  D&& justify(AlignContent j) {
    return set([&](auto& s) { s.justify_content = j; });
  }
  D&& content(AlignContent c) {
    return set([&](auto& s) { s.align_content = c; });
  }
  D&& overflow(Overflow x, Overflow y) {
    return set([&](auto& s) {
      s.overflow.x = x;
      s.overflow.y = y;
    });
  }
  D&& flex_item(float grow, float shrink, Length basis) {
    return set([&](auto& s) {
      s.flex_grow = grow;
      s.flex_shrink = shrink;
      s.flex_basis = basis;
    });
  }
};

} // namespace uifw
