// A code editor's decorations as drawn: a text decoration's background inside the text runs, a
// range decoration as a band and as a frame, all following an edit; a decoration reaching past
// the end of the text is drawn up to it.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plume_base/input/decorations.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"

namespace text_element_decorations_test {

namespace decorations_drawn {

using namespace uifw;
using plume_base::ByteRange;
using plume_base_testing::DrawnField;
namespace decorations = plume_base::input::decorations;
namespace mode = plume_base::input::mode;
namespace state = plume_base::input::state;

using Code = DrawnField<mode::EditorMode>;

const Hsla kRed{0, 1, 0.5f, 1};
const Hsla kGreen{1.0f / 3, 1, 0.5f, 1};
const Hsla kBlue{2.0f / 3, 1, 0.5f, 1};

bool near(Rgba c, float r, float g, float b) {
  return std::abs(c.r - r) < 0.2f && std::abs(c.g - g) < 0.2f && std::abs(c.b - b) < 0.2f;
}

// Just below the top of the caret's row at `offset`, over no glyph ink, a few pixels right.
Point<Pixels> inside(Code& f, size_t offset, float dx = 2) {
  const Point<Pixels> p = f.point_at(offset);
  return {p.x + px(dx), p.y - f.s().last_layout->line_height * 0.5f + px(1.5f)};
}

// Whether any pixel of the column band x-2..x+2 at y is the colour.
bool blue_near(Code& f, Point<Pixels> at) {
  for (int dx = -2; dx <= 2; ++dx)
    if (near(f.pixel({at.x + px(static_cast<float>(dx)), at.y}), 0, 0, 1))
      return true;
  return false;
}

TEST(TextElementDecorations, BandsFramesAndTextBackgroundsFollowAnEdit) {
  Code f(state::CodeEditorLayout{}, {px(500), px(200)});
  f.set("|one two three\nfour five\nsix");
  f.act([](auto& s, Window&, auto& cx) {
    HighlightStyle bg;
    bg.background_color = kRed;
    s.mode_state.text_decorations.set(1, {{bg, {4, 7}}});             // "two"
    s.mode_state.range_decorations.set(2, {{{14, 18}, kGreen, false}, // "four"
                                           {{19, 23}, kBlue, true}}); // "five"
    cx.notify();
  });
  EXPECT_TRUE(near(f.pixel(inside(f, 5)), 1, 0, 0)) << "text decoration background";
  EXPECT_FALSE(near(f.pixel(inside(f, 1)), 1, 0, 0));
  EXPECT_TRUE(near(f.pixel(inside(f, 15)), 0, 1, 0)) << "band";
  EXPECT_FALSE(near(f.pixel(inside(f, 11)), 0, 1, 0));
  // The frame's left edge one pixel before "five", its inside left alone.
  EXPECT_TRUE(blue_near(f, inside(f, 19, -1)));
  EXPECT_FALSE(near(f.pixel(inside(f, 20)), 0, 0, 1));

  // Typing "xx" at the start moves everything two bytes on.
  f.act([](auto& s, Window& w, auto& cx) { s.replace_text_in_ranges({{{0, 0}, "xx"}}, w, cx); });
  EXPECT_EQ(f.s().mode_state.text_decorations.collections().at(1).ranges[0],
            (ByteRange{6, 9}));
  EXPECT_TRUE(near(f.pixel(inside(f, 7)), 1, 0, 0));
  EXPECT_FALSE(near(f.pixel(inside(f, 4)), 1, 0, 0));
  EXPECT_TRUE(near(f.pixel(inside(f, 17)), 0, 1, 0));
  EXPECT_TRUE(blue_near(f, inside(f, 21, -1)));

  // Deleting "four five" drops both range decorations.
  f.act([](auto& s, Window& w, auto& cx) { s.replace_text_in_ranges({{{16, 25}, ""}}, w, cx); });
  EXPECT_TRUE(f.s().mode_state.range_decorations.collections().at(2).empty());
}

TEST(TextElementDecorations, ABandPastTheEndOfTheTextStopsThere) {
  Code f(state::CodeEditorLayout{}, {px(500), px(200)});
  f.set("|ab\ncd");
  f.act([](auto& s, Window&, auto& cx) {
    s.mode_state.range_decorations.set(1, {{{4, 400}, kGreen, false}});
    cx.notify();
  });
  EXPECT_TRUE(near(f.pixel(inside(f, 4)), 0, 1, 0));
  const Point<Pixels> end = inside(f, 5, 12);
  EXPECT_FALSE(near(f.pixel(end), 0, 1, 0)) << "drawn past the text's end";
}

} // namespace decorations_drawn

} // namespace text_element_decorations_test
