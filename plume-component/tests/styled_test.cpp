// The themed style helpers: focus rings, the popover look and its shadow.
#include <gtest/gtest.h>

#include "plume_component/styled.h"

namespace {

using plume_component::styled::focus_ring;
using plume_component::styled::FocusRingPlacement;
using plume_component::theme::Hsla;
using plume_component::theme::Theme;
using uifw::AbsoluteLength;
using uifw::Pixels;

// A default theme with fixed colours and the ring switch set. The two foregrounds differ slightly
// in lightness, 0.1 and 0.05, so a helper that takes the wrong one fails the comparison.
Theme ringed(bool on) {
  Theme t = Theme::make_default();
  t.colors.ring = {0.6f, 0.5f, 0.5f, 1.0f};
  t.colors.foreground = {0, 0, 0.1f, 1};
  t.colors.popover_background = {0, 0, 1, 1};
  t.colors.popover_foreground = {0, 0, 0.05f, 1};
  t.focus_ring = on;
  return t;
}

// The four insets in the order top, right, bottom, left, so index 0 is the top and index 3 the
// left. A side that is unset makes value() throw, and the lengths are read as absolute pixels.
std::array<float, 4> insets(const uifw::StyleRefinement& s) {
  std::array<float, 4> out{};
  const std::optional<uifw::Length>* e[] = {&s.inset.top, &s.inset.right, &s.inset.bottom,
                                            &s.inset.left};
  for (size_t i = 0; i < 4; ++i)
    out[i] = e[i]->value().definite.absolute.value;
  return out;
}

// The corner radii clockwise from the top left. The corners are dereferenced unchecked, so they
// must have been set.
std::array<float, 4> radii(const uifw::StyleRefinement& s) {
  const auto& c = s.corner_radii;
  return {c.top_left->value, c.top_right->value, c.bottom_right->value, c.bottom_left->value};
}

struct Control {
  std::optional<float> border; // all four widths
  std::optional<float> radius; // all four corners
  // Writes just what the control has: an empty optional leaves the refinement's fields unset,
  // which is how a control without a border or rounding reaches focus_ring.
  uifw::StyleRefinement style() const {
    uifw::StyleRefinement s;
    if (border)
      s.border_widths = {AbsoluteLength(Pixels(*border)), Pixels(*border), Pixels(*border),
                         Pixels(*border)};
    if (radius)
      s.corner_radii = {AbsoluteLength(Pixels(*radius)), Pixels(*radius), Pixels(*radius),
                        Pixels(*radius)};
    return s;
  }
};

TEST(FocusStyle, RingsOnAndOff) {
  const Hsla carried{0.3f, 1, 0.5f, 1};
  const Theme on = ringed(true), off = ringed(false);
  struct Case {
    const char* name;
    const Theme* theme;
    Control control;
    FocusRingPlacement placement;
    // Whether an outline element is expected. Without one the loop stops early, and the four
    // values below are not compared.
    bool child;
    float inset, width, radius;
    Hsla ring_color;
  };
  // With the rings on, the outline is drawn in the ring colour at half alpha; with them off it
  // takes the full colour, or the one an inset placement carries.
  const Hsla ring = on.colors.ring, half = ring.alpha(0.5f);
  // With the rings on, the outline is 3 px wide and lies outside the border: a 1 px border and
  // radius 6 give inset -(3 + 1) = -4 and radius 6 + 3 = 9. With them off it is 1 px wide, and the
  // placement moves it by 0, 2 px out or 2 px in. The radius follows, 6 + 2 = 8 for outset, and
  // stops at zero: 1 - 2 gives 0 for inset. A bordered control then gets no outline.
  for (const Case& c : {
           Case{"on, bare", &on, {}, FocusRingPlacement::edge(), true, -3, 3, 3, half},
           Case{"on, bordered", &on, {1, 6}, FocusRingPlacement::outset(), true, -4, 3, 9, half},
           Case{"on ignores placement",
                &on,
                {},
                FocusRingPlacement::inset(carried),
                true,
                -3,
                3,
                3,
                half},
           Case{"off, edge",
                &off,
                {std::nullopt, 6},
                FocusRingPlacement::edge(),
                true,
                0,
                1,
                6,
                ring},
           Case{"off, outset",
                &off,
                {std::nullopt, 6},
                FocusRingPlacement::outset(),
                true,
                -2,
                1,
                8,
                ring},
           Case{"off, inset",
                &off,
                {std::nullopt, 1},
                FocusRingPlacement::inset(carried),
                true,
                2,
                1,
                0,
                carried},
           Case{"off, bordered", &off, {1, 6}, FocusRingPlacement::outset(), false, 0, 0, 0, ring},
       }) {
    SCOPED_TRACE(c.name);
    uifw::StyleRefinement style = c.control.style();
    // The 16 is the rem size. It does not matter here, as the controls give their lengths in
    // pixels.
    auto child = focus_ring(style, c.placement, Pixels(16), *c.theme);
    ASSERT_EQ(child.has_value(), c.child);
    // The control's border turns to the ring colour, except under a drawn outline with the
    // rings off.
    if (c.theme->focus_ring || !c.child)
      EXPECT_EQ(style.border_color, ring);
    else
      EXPECT_FALSE(style.border_color);
    if (!child)
      continue;
    const uifw::StyleRefinement& s = child->style();
    // Absolute and with no flex growth or shrinkage, the outline takes no space from the control's
    // own content.
    EXPECT_EQ(s.position, uifw::Position::Absolute);
    EXPECT_EQ(s.flex_grow, 0.0f);
    EXPECT_EQ(s.flex_shrink, 0.0f);
    EXPECT_EQ(insets(s), (std::array<float, 4>{c.inset, c.inset, c.inset, c.inset}));
    EXPECT_EQ(s.border_widths.top->value, c.width);
    EXPECT_EQ(s.border_color, c.ring_color);
    EXPECT_EQ(radii(s), (std::array<float, 4>{c.radius, c.radius, c.radius, c.radius}));
  }
}

TEST(FocusStyle, RemLengthsResolveAgainstTheWindowRemSize) {
  const Theme on = ringed(true);
  uifw::StyleRefinement style;
  // The sides and corners are worked out separately. The left border is 0.125 * 16 = 2 px, so the
  // left inset is -(3 + 2) = -5, while the borderless top stays at -3. The top left radius is 0.5
  // * 16 + 3 = 11, and the unset top right is 0 + 3 = 3.
  style.border_widths.left = uifw::rems(0.125f);
  style.corner_radii.top_left = uifw::rems(0.5f);
  auto child = focus_ring(style, FocusRingPlacement::edge(), Pixels(16), on);
  ASSERT_TRUE(child);
  const auto in = insets(child->style());
  EXPECT_EQ(in[3], -5.0f);
  EXPECT_EQ(in[0], -3.0f);
  EXPECT_EQ(child->style().corner_radii.top_left->value, 11.0f);
  EXPECT_EQ(child->style().corner_radii.top_right->value, 3.0f);
}

TEST(PopoverStyle, ShadowScalesWithClampedStrength) {
  const Hsla c{0.5f, 0.5f, 0.5f, 0.8f};
  struct Case {
    float strength, ring_alpha, shade_alpha;
  };
  // Strength is held to 0..1 before it scales the alphas: 0.5 turns 0.8 into 0.4 and 0.1 into
  // 0.05, 3 gives the same as 1, and -1 the same as 0.
  for (const Case& k : {Case{1, 0.8f, 0.1f}, Case{0.5f, 0.4f, 0.05f}, Case{0, 0, 0},
                        Case{3, 0.8f, 0.1f}, Case{-1, 0, 0}}) {
    SCOPED_TRACE(k.strength);
    const auto s = plume_component::styled::popover_shadow(c, k.strength);
    // Three shadows come back even at strength 0, where they are transparent, so the fixed indexes
    // below are valid for all rows.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_FLOAT_EQ(s[0].color.a, k.ring_alpha);
    EXPECT_EQ(s[0].spread_radius.value, 1);
    EXPECT_EQ(s[0].blur_radius.value, 0);
    EXPECT_FLOAT_EQ(s[1].color.a, k.shade_alpha);
    EXPECT_EQ(s[1].offset.y.value, 4);
    EXPECT_EQ(s[1].spread_radius.value, -1);
    EXPECT_EQ(s[2].offset.y.value, 2);
    EXPECT_EQ(s[2].blur_radius.value, 2);
    EXPECT_EQ(s[2].spread_radius.value, -2);
  }
}

TEST(PopoverStyle, TakesThePopoverColoursAndTheSmallRadiusAndKeepsItsBorder) {
  Theme t = ringed(true);
  // Two different radii, so the check for 5 shows that the popover takes `radius` and not
  // `radius_lg`.
  t.radius = 5;
  t.radius_lg = 12;
  uifw::StyleRefinement style;
  style.border_widths.top = Pixels(2);
  style.border_color = Hsla{0.1f, 1, 0.5f, 1};
  // A shadow is already there, so the exact comparison below shows that the style's list is
  // replaced and not added to.
  style.box_shadow = {uifw::BoxShadow{}};
  plume_component::styled::apply_popover_style(style, t);
  EXPECT_EQ(style.background, uifw::Fill(t.colors.popover_background));
  EXPECT_EQ(style.text.color, t.colors.popover_foreground);
  EXPECT_EQ(style.box_shadow,
            plume_component::styled::popover_shadow(t.colors.foreground.alpha(0.1f), 1.0f));
  EXPECT_EQ(radii(style), (std::array<float, 4>{5, 5, 5, 5}));
  EXPECT_EQ(style.border_widths.top, AbsoluteLength(Pixels(2)));
  EXPECT_EQ(style.border_color, (Hsla{0.1f, 1, 0.5f, 1}));
}

} // namespace
