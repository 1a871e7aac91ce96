// The code editor's fold chevrons as a user meets them: hidden until the pointer is over the
// gutter (except on the caret's line and on folded ranges), a click folding and unfolding the
// range under it; no chevrons without foldable ranges.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"

namespace text_element_folds_test {

namespace folds_drawn {

using namespace uifw;
using plume_base_testing::DrawnField;
namespace mode = plume_base::input::mode;
namespace state = plume_base::input::state;
using plume_base::input::display_map::FoldRange;

using Code = DrawnField<mode::EditorMode>;

const char* const kText = "fn a() {\n  one\n}\nfn b() {\n  two\n}\nlast";

// The box of a buffer line's chevron in the last frame: 14 px square, 22 px left of the
// gutter's right edge, centred on the line's first row.
template <class F> Bounds<Pixels> chevron_box(F& f, size_t line) {
  const auto& last = *f.s().last_layout;
  const Bounds<Pixels> b = *f.s().last_bounds;
  const Pixels lh = last.line_height;
  Pixels y = b.top() + last.visible_top + f.s().scroll_handle.offset().y;
  for (size_t i = 0; i < last.lines.size() && last.lines[i] != line; ++i)
    y += lh * static_cast<float>((*last.layouts)[i].rows().size());
  check(std::find(last.lines.begin(), last.lines.end(), line) != last.lines.end(),
        "the line was not drawn");
  return {{b.left() + last.gutter_width - px(22), y + (lh - px(14)) / 2}, {px(14), px(14)}};
}

// Pixels of the chevron's box darker than the background: its stroke.
template <class F> int ink(F& f, Bounds<Pixels> box) {
  const Image image = f.window->update([](Window& w, App&) { return w.capture_image(); });
  int n = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 14; ++x) {
      const Rgba c = image.pixel(static_cast<uint32_t>(box.left().value) + x,
                                 static_cast<uint32_t>(box.top().value) + y);
      n += c.r + c.g + c.b < 1.5f;
    }
  return n;
}
// The open chevron's stroke is wider than tall, the folded one's taller than wide.
template <class F> bool points_down(F& f, Bounds<Pixels> box) {
  const Image image = f.window->update([](Window& w, App&) { return w.capture_image(); });
  int x0 = 14, x1 = -1, y0 = 14, y1 = -1;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 14; ++x) {
      const Rgba c = image.pixel(static_cast<uint32_t>(box.left().value) + x,
                                 static_cast<uint32_t>(box.top().value) + y);
      if (c.r + c.g + c.b < 2.4f)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  check(x1 >= 0, "no chevron drawn");
  return x1 - x0 > y1 - y0;
}

template <class F> void foldable(F& f) {
  f.act([](auto& s, Window&, auto& cx) {
    s.display_map.set_fold_candidates({FoldRange(0, 2), FoldRange(3, 5)});
    cx.notify();
  });
}

TEST(TextElementFolds, ChevronsShowOverTheGutterAndOnTheCaretsLineAndAClickFolds) {
  Code f(state::CodeEditorLayout{}, {px(500), px(300)});
  f.view->update(f.t.app(), [](auto& v, auto&) { v.rows = 12; });
  f.set(std::string(kText) + "|");
  foldable(f);
  // Pointer away, caret on the last line: nothing drawn.
  f.window->simulate_mouse_move({px(400), px(250)});
  f.window->run_until_parked();
  EXPECT_EQ(ink(f, chevron_box(f, 0)), 0);
  EXPECT_EQ(ink(f, chevron_box(f, 3)), 0);

  // The caret on line 3, which starts a range: its chevron shows, line 0's does not.
  f.set("fn a() {\n  one\n}\n|fn b() {\n  two\n}\nlast");
  foldable(f);
  EXPECT_EQ(ink(f, chevron_box(f, 0)), 0);
  EXPECT_GT(ink(f, chevron_box(f, 3)), 0);

  // Into the gutter: every chevron; moves inside the gutter ask for no frame.
  const Bounds<Pixels> first = chevron_box(f, 0);
  f.window->simulate_mouse_move({first.left() - px(4), first.top() + px(30)});
  f.window->run_until_parked();
  EXPECT_GT(ink(f, chevron_box(f, 0)), 0);
  f.window->simulate_mouse_move({first.left() - px(2), first.top() + px(40)});
  EXPECT_FALSE(f.window->update([](Window& w, App&) { return w.needs_frame(); }));

  // A click on line 0's chevron folds it: lines 1 and its body vanish, the chevron stays.
  const Bounds<Pixels> box0 = chevron_box(f, 0);
  EXPECT_TRUE(points_down(f, box0));
  f.window->simulate_click({box0.left() + px(7), box0.top() + px(7)});
  f.window->run_until_parked();
  ASSERT_EQ(f.s().display_map.fold_map().folded().size(), 1u);
  EXPECT_EQ(f.s().last_layout->lines, (std::vector<size_t>{0, 2, 3, 4, 5, 6}));
  EXPECT_EQ(f.marked(), "fn a() {\n  one\n}\n|fn b() {\n  two\n}\nlast") << "the caret moved";
  // The right-pointing chevron, still shown with the pointer gone.
  f.window->simulate_mouse_move({px(400), px(250)});
  f.window->run_until_parked();
  EXPECT_GT(ink(f, chevron_box(f, 0)), 0);
  EXPECT_FALSE(points_down(f, chevron_box(f, 0)));

  // A second click unfolds it.
  f.window->simulate_mouse_move({box0.left() + px(7), box0.top() + px(7)});
  f.window->simulate_click({box0.left() + px(7), box0.top() + px(7)});
  f.window->run_until_parked();
  EXPECT_TRUE(f.s().display_map.fold_map().folded().empty());
  EXPECT_EQ(f.s().last_layout->lines, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(TextElementFolds, NoChevronsWithoutFoldableRanges) {
  Code bare(state::CodeEditorLayout{}, {px(500), px(300)});
  bare.set(std::string("|") + kText);
  const Bounds<Pixels> box = chevron_box(bare, 0);
  bare.window->simulate_mouse_move({box.left() + px(2), box.top() + px(2)});
  bare.window->run_until_parked();
  EXPECT_EQ(ink(bare, box), 0);
}

} // namespace folds_drawn

} // namespace text_element_folds_test
