// The flexbox engine against boxes worked out by hand from the CSS flexbox rules.
#include "uifw/layout.h"
#include "uifw/style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace uifw;
using layout::AvailableSpace;
using layout::Engine;
using layout::NodeId;

namespace {

// A node of a test tree: its style (built with the element vocabulary), children, an optional
// measure function and the box expected for it (relative to its parent).
struct Box : Styled<Box> {
  StyleRefinement style_;
  // Kids are held by value, so a Box owns its whole subtree and copying or moving the root takes
  // the expectations along.
  std::vector<Box> kids;
  // When set, `build` makes the box a measured leaf; when empty, the box becomes an ordinary node
  // with children.
  layout::MeasureFn measure;
  // Left empty, the box is still built and laid out but its position and size are not checked, so
  // a case can state just the boxes it is about.
  std::optional<Bounds<Pixels>> expected;
  // Checked against `content_size`, which can exceed the box itself: a 100 px tall scroller may
  // hold 150 px of content.
  std::optional<Size<Pixels>> expected_content;

  StyleRefinement& style() { return style_; }
  // This and the setters below return the same object as an rvalue, so a tree can be written as
  // one chain on a temporary. The result has to be moved into a real Box within the same full
  // expression, as `cases` does when it fills `Case::root`; a reference kept longer would dangle.
  Box&& child(Box b) {
    kids.push_back(std::move(b));
    return std::move(*this);
  }
  Box&& measured(layout::MeasureFn f) {
    measure = std::move(f);
    return std::move(*this);
  }
  // The position counts from the parent's outer corner, not from its content box: a first child
  // inside 10 px of padding is expected at 10, 10.
  Box&& expect(float x, float y, float w, float h) {
    // The free `px` has to be qualified here because Styled brings a member of the same name, the
    // horizontal padding setter, which would hide it.
    expected = Bounds<Pixels>{{uifw::px(x), uifw::px(y)}, {uifw::px(w), uifw::px(h)}};
    return std::move(*this);
  }
  Box&& expect_content(float w, float h) {
    expected_content = Size<Pixels>{uifw::px(w), uifw::px(h)};
    return std::move(*this);
  }
};

Box box() {
  return Box{};
}

// Content of a fixed size whatever the space (an unbreakable word).
layout::MeasureFn fixed(float w, float h) {
  // Both arguments are ignored, so the size stays the same even when the engine already knows a
  // width or offers less space than w.
  return [w, h](auto, auto) { return Size<Pixels>{px(w), px(h)}; };
}

// Text 400 px long in 20 px lines that wraps to the width it gets; its longest word is 60 px.
Size<Pixels> wrapping_text(Size<std::optional<Pixels>> known, Size<AvailableSpace> space) {
  float width = 400.0f;
  // A width the engine has already settled wins over the space on offer. With neither a known
  // width, a min-content request nor a definite space, the text stays on one line at its full 400
  // px.
  if (known.width) {
    width = known.width->value;
  } else if (space.width.kind == AvailableSpace::Kind::MinContent) {
    width = 60.0f;
  } else if (space.width.is_definite()) {
    width = std::min(400.0f, space.width.value.value);
  }
  // At 180 px this gives ceil(400 / 180) = 3 lines, so 60 px of height; at 400 px it gives one
  // line. The floor of 60 stands for the longest word and also keeps a zero width from dividing by
  // zero.
  float lines = std::ceil(400.0f / std::max(width, 60.0f));
  return {px(std::min(width, 400.0f)), px(20.0f * lines)};
}

// Two 50 px words: 100 px on one line, or 50 px on two.
Size<Pixels> two_words(Size<std::optional<Pixels>> known, Size<AvailableSpace> space) {
  // The same order of precedence as in `wrapping_text`: known width, then min-content, then the
  // definite space capped at the full length, then the full length.
  float width = known.width                                            ? known.width->value
                : space.width.kind == AvailableSpace::Kind::MinContent ? 50.0f
                : space.width.is_definite() ? std::min(100.0f, space.width.value.value)
                                            : 100.0f;
  // The height is decided from the unclamped width: 100 or more fits both words on one 10 px line,
  // anything less takes two lines. A known width of 70 therefore gives 70 by 20, and one of 30
  // gives 50 by 20.
  return {px(std::min(std::max(width, 50.0f), 100.0f)), px(width < 100.0f ? 20.0f : 10.0f)};
}

// Pairs a node with the Box it came from, so the results can be checked after the whole tree is
// laid out.
struct Built {
  NodeId id;
  // Points into the tree of the case, which must stay alive and unmodified until the checks are
  // done.
  const Box* spec;
};

// Builds the tree bottom up, since a node is created from the ids of its children. `out` is
// therefore filled children first and the root comes last, which is the order the node numbers in
// failure messages refer to.
NodeId build(Engine& e, const Box& b, std::vector<Built>& out) {
  LayoutStyle style = Style::refined(b.style_).layout();
  std::vector<NodeId> children;
  for (const Box& k : b.kids)
    children.push_back(build(e, k, out));
  // A measured box is made as a leaf: kids given to it would be built and listed in `out`, but not
  // attached to it.
  NodeId id = b.measure ? e.new_measured(style, b.measure) : e.new_node(style, children);
  out.push_back({id, &b});
  return id;
}

// One tree and the space its root is laid out in. The default is a definite 1000 by 1000; cases
// about intrinsic sizes replace it with min-content or max-content.
struct Case {
  std::string name;
  Box root;
  Size<AvailableSpace> available{AvailableSpace::definite(px(1000)),
                                 AvailableSpace::definite(px(1000))};
};

// The expected numbers are literals worked out from the rules, not values computed here, so a
// change in the engine cannot shift them along with the results.
std::vector<Case> cases() {
  std::vector<Case> c;
  // Shares of 1, 1 and 2 first give 75, 75 and 150. The second item is over its 50 px maximum and
  // is frozen there, and the remaining 250 px are split 1 to 2 into 83.333 and 166.667.
  c.push_back(
      {"grow: a max clamp freezes an item and the rest is shared again",
       box()
           .flex_row()
           .w(px(300))
           .h(px(40))
           .expect(0, 0, 300, 40)
           .child(box().flex_basis(px(0)).flex_grow(1).expect(0, 0, 83.333f, 40))
           .child(box().flex_basis(px(0)).flex_grow(1).max_w(px(50)).expect(83.333f, 0, 50, 40))
           .child(box().flex_basis(px(0)).flex_grow(2).expect(133.333f, 0, 166.667f, 40))});
  // The items overflow by 100 px, so each would shrink to 66.667. The second is held at its 90 px
  // minimum, which leaves 110 px for the other two, 55 each.
  c.push_back({"shrink: a min clamp freezes an item and the rest is shared again",
               box()
                   .flex_row()
                   .w(px(200))
                   .h(px(40))
                   .child(box().flex_basis(px(100)).expect(0, 0, 55, 40))
                   .child(box().flex_basis(px(100)).min_w(px(90)).expect(55, 0, 90, 40))
                   .child(box().flex_basis(px(100)).expect(145, 0, 55, 40))});
  // The contents take 150 of 300 px, and the 150 px left are halved: 100 + 75 = 175 and 50 + 75 =
  // 125.
  c.push_back({"basis auto: free space is added to the content sizes",
               box()
                   .flex_row()
                   .w(px(300))
                   .h(px(20))
                   .child(box().flex_grow(1).measured(fixed(100, 20)).expect(0, 0, 175, 20))
                   .child(box().flex_grow(1).measured(fixed(50, 20)).expect(175, 0, 125, 20))});
  // The same contents as in the case above, but the sizes start from zero, so the content widths
  // of 100 and 50 no longer matter and each item gets 300 / 2.
  c.push_back({"basis 0: the whole space is shared equally",
               box()
                   .flex_row()
                   .w(px(300))
                   .h(px(20))
                   .child(box().flex_1().measured(fixed(100, 20)).expect(0, 0, 150, 20))
                   .child(box().flex_1().measured(fixed(50, 20)).expect(150, 0, 150, 20))});
  // Equal shares would be 50 each. The first item's automatic minimum is its 80 px content, so it
  // is frozen at 80 and the second gets the 20 px left.
  c.push_back({"basis 0: an item never shrinks below its content",
               box()
                   .flex_row()
                   .w(px(100))
                   .h(px(20))
                   .child(box().flex_1().measured(fixed(80, 20)).expect(0, 0, 80, 20))
                   .child(box().flex_1().measured(fixed(10, 20)).expect(80, 0, 20, 20))});
  // The items and two gaps use 170 of 300 px. The 130 px left are split over the two spaces, so
  // neighbours are 10 + 65 = 75 px apart and the second item starts at 50 + 75 = 125.
  c.push_back({"gap with space-between", box()
                                             .flex_row()
                                             .w(px(300))
                                             .h(px(10))
                                             .gap_x(px(10))
                                             .justify_between()
                                             .child(box().w(px(50)).expect(0, 0, 50, 10))
                                             .child(box().w(px(50)).expect(125, 0, 50, 10))
                                             .child(box().w(px(50)).expect(250, 0, 50, 10))});
  // Auto margins share the free space on both axes: (300 - 100) / 2 = 100 across and (100 - 40) /
  // 2 = 30 down.
  c.push_back({"auto margins centre an item",
               box().flex_row().w(px(300)).h(px(100)).child(
                   box().w(px(100)).h(px(40)).m_auto().expect(100, 30, 100, 40))});
  // A single auto margin takes all 200 px of free space, which puts the second item at 50 + 200 =
  // 250.
  c.push_back({"an auto left margin pushes an item to the end",
               box()
                   .flex_row()
                   .w(px(300))
                   .h(px(10))
                   .child(box().w(px(50)).expect(0, 0, 50, 10))
                   .child(box().w(px(50)).ml(auto_length()).expect(250, 0, 50, 10))});
  // Insets count from the inside of the border and ignore the padding: with a 2 px border, insets
  // of 0 give 196 by 96 at 2, 2. Insets of -5 push each side out by 5, to 206 by 106 at -3, -3.
  // From the bottom right, 200 - 2 - 20 = 178 and 100 - 2 - 20 = 78.
  c.push_back(
      {"absolute children: insets 0, negative insets, bottom-right",
       box()
           .relative()
           .w(px(200))
           .h(px(100))
           .p(px(10))
           .border(px(2))
           .child(box().absolute().inset_0().expect(2, 2, 196, 96))
           .child(box().absolute().inset(px(-5)).expect(-3, -3, 206, 106))
           .child(box().absolute().top(px(-10)).left(px(-10)).size(px(20)).expect(-8, -8, 20, 20))
           .child(
               box().absolute().right(px(0)).bottom(px(0)).size(px(20)).expect(178, 78, 20, 20))});
  // In the flow the items stand at x = 10, 30, 50, 70 and 90, and the last one shows that the
  // shifts before it moved nothing else. Right and bottom shift backwards (30 - 6 = 24), while
  // left and top win when both sides are set (50 + 2 = 52). Fractions count from the 280 by 80
  // content box: 70 + 28 = 98 and 10 + 40 = 50.
  c.push_back(
      {"relative items move by their insets and keep their place in the flow",
       box()
           .flex_row()
           .w(px(300))
           .h(px(100))
           .p(px(10))
           .child(box().size(px(20)).top(px(4)).left(px(-3)).expect(7, 14, 20, 20))
           .child(box().size(px(20)).bottom(px(5)).right(px(6)).expect(24, 5, 20, 20))
           .child(box().size(px(20)).top(px(1)).bottom(px(50)).left(px(2)).right(px(50)).expect(
               52, 11, 20, 20))
           .child(
               box().size(px(20)).top(relative(0.5f)).left(relative(0.1f)).expect(98, 50, 20, 20))
           .child(box().size(px(20)).expect(90, 10, 20, 20))});
  // The content box is 400 - 2 * 20 = 360 px wide, and a quarter of it is 90, not the 100 that the
  // outer width would give.
  c.push_back({"percent width of a definite parent counts from its content box",
               box().flex_row().w(px(400)).h(px(50)).px(px(20)).child(
                   box().w(relative(0.25f)).expect(20, 0, 90, 50))});
  // There is no definite width to take half of, so the box keeps its content width of 80 instead
  // of becoming 40.
  c.push_back({"percent width of an indefinite parent behaves as auto",
               box()
                   .flex_col()
                   .expect(0, 0, 80, 10)
                   .child(box().w(relative(0.5f)).measured(fixed(80, 10)).expect(0, 0, 80, 10)),
               {AvailableSpace::max_content(), AvailableSpace::max_content()}});
  // The column leaves 200 - 20 = 180 px for the text, which wraps to three lines. The container's
  // height of 80 follows from those 60 px plus the padding, so the text has to be measured at the
  // stretched width before the column gets its height.
  c.push_back({"column: a wrapping text gets the width it is stretched to",
               box()
                   .flex_col()
                   .w(px(200))
                   .p(px(10))
                   .expect(0, 0, 200, 80)
                   .child(box().measured(wrapping_text).expect(10, 10, 180, 60))});
  // Here the content width is exactly 400, the length of the text, so it takes a single line and
  // the column is 20 + 20 = 40 px tall.
  c.push_back({"column: the same text in a wider column takes one line",
               box()
                   .flex_col()
                   .w(px(420))
                   .p(px(10))
                   .expect(0, 0, 420, 40)
                   .child(box().measured(wrapping_text).expect(10, 10, 400, 20))});
  // With shrinking off, the three 50 px boxes keep their height and run past the container, whose
  // own size stays at 100 while its content size reports 150.
  c.push_back({"scroll container: content taller than the container",
               box()
                   .flex_col()
                   .w(px(100))
                   .h(px(100))
                   .overflow_y_scroll()
                   .expect(0, 0, 100, 100)
                   .expect_content(100, 150)
                   .child(box().h(px(50)).flex_shrink_0().expect(0, 0, 100, 50))
                   .child(box().h(px(50)).flex_shrink_0().expect(0, 50, 100, 50))
                   .child(box().h(px(50)).flex_shrink_0().expect(0, 100, 100, 50))});
  // Shrinking is left on here, and it is the automatic minimum of each item that keeps it at its
  // 50 px content. The scrolling is set on the container and so does not lift the minimum of the
  // items.
  c.push_back({"scroll container: items with content do not shrink below it",
               box()
                   .flex_col()
                   .w(px(100))
                   .h(px(100))
                   .overflow_y_scroll()
                   .expect_content(100, 150)
                   .child(box().measured(fixed(100, 50)).expect(0, 0, 100, 50))
                   .child(box().measured(fixed(100, 50)).expect(0, 50, 100, 50))
                   .child(box().measured(fixed(100, 50)).expect(0, 100, 100, 50))});
  // An item that clips its overflow has an automatic minimum of zero, so the 150 px content gives
  // way to the 100 px available.
  c.push_back({"overflow hidden lets an item shrink below its content",
               box().flex_row().w(px(100)).h(px(10)).child(
                   box().overflow_hidden().measured(fixed(150, 10)).expect(0, 0, 100, 10))});
  // The first item ends at the right edge, 300 - 50 = 250. Its left margin then lies between the
  // two, so the second starts at 250 - 10 - 50 = 190.
  c.push_back({"row-reverse places the first item at the right, margins mirrored",
               box()
                   .flex_row_reverse()
                   .w(px(300))
                   .h(px(10))
                   .child(box().w(px(50)).ml(px(10)).expect(250, 0, 50, 10))
                   .child(box().w(px(50)).expect(190, 0, 50, 10))});
  // The end of a reversed row is its left side. The order stays reversed, so the first item stands
  // at 50 and the second at 0.
  c.push_back({"row-reverse with justify-end packs to the left",
               box()
                   .flex_row_reverse()
                   .w(px(300))
                   .h(px(10))
                   .justify_end()
                   .child(box().w(px(50)).expect(50, 0, 50, 10))
                   .child(box().w(px(50)).expect(0, 0, 50, 10))});
  // Positions count up from the bottom: 100 - 20 = 80, then 80 - 30 = 50. The boxes have no width
  // of their own and are stretched to the 10 px of the column.
  c.push_back(
      {"column-reverse stacks from the bottom", box()
                                                    .flex_col_reverse()
                                                    .w(px(10))
                                                    .h(px(100))
                                                    .child(box().h(px(20)).expect(0, 80, 10, 20))
                                                    .child(box().h(px(30)).expect(0, 50, 10, 30))});
  // The first item is centred at (50 - 10) / 2 = 20; the second overrides the container's
  // alignment and sits at 50 - 10 = 40.
  c.push_back({"align-items center, align-self end",
               box()
                   .flex_row()
                   .w(px(100))
                   .h(px(50))
                   .items_center()
                   .child(box().w(px(10)).h(px(10)).expect(0, 20, 10, 10))
                   .child(box().w(px(10)).h(px(10)).self_end().expect(10, 40, 10, 10))});
  // Two items use 80 px and a third would need 120, so it opens a second line at 20 + 5 = 25. The
  // container has no height of its own and ends up at 20 + 5 + 20 = 45.
  c.push_back({"wrap: lines break at the container width, with a row gap",
               box()
                   .flex_row()
                   .flex_wrap()
                   .w(px(100))
                   .gap_y(px(5))
                   .expect(0, 0, 100, 45)
                   .child(box().w(px(40)).h(px(20)).expect(0, 0, 40, 20))
                   .child(box().w(px(40)).h(px(20)).expect(40, 0, 40, 20))
                   .child(box().w(px(40)).h(px(20)).expect(0, 25, 40, 20))});
  // The maximum brings nothing down here: with a minimum of 80 above a maximum of 60, the width is
  // 80.
  c.push_back(
      {"min wins over max", box().flex_row().w(px(300)).h(px(10)).child(
                                box().w(px(50)).min_w(px(80)).max_w(px(60)).expect(0, 0, 80, 10))});
  // The height is 100 / 2 = 50. Aligning to the start keeps the item from being stretched to the
  // 100 px of the row.
  c.push_back({"aspect ratio gives the height from the width",
               box().flex_row().w(px(300)).h(px(100)).items_start().child(
                   box().w(px(100)).aspect_ratio(2.0f).expect(0, 0, 100, 50))});
  // The hidden box still has a node and a layout, all zeros, and the next item starts at 0 as if
  // it were not there.
  c.push_back(
      {"display none takes no space", box()
                                          .flex_row()
                                          .w(px(300))
                                          .h(px(10))
                                          .child(box().w(px(50)).hidden().expect(0, 0, 0, 0))
                                          .child(box().w(px(50)).expect(0, 0, 50, 10))});
  // Padding and border add 6 px on each side. Across: 6 + 20 + (4 + 10 + 4) + 6 = 50; down: the
  // taller item's 20 + 12 = 32. The second item starts after its margin, at 6 + 20 + 4 = 30.
  c.push_back({"padding, border and margins around an auto-sized container",
               box()
                   .flex_row()
                   .p(px(5))
                   .border(px(1))
                   .expect(0, 0, 50, 32)
                   .child(box().w(px(20)).h(px(20)).m(px(0)).expect(6, 6, 20, 20))
                   .child(box().w(px(10)).h(px(10)).mx(px(4)).expect(30, 6, 10, 10)),
               {AvailableSpace::max_content(), AvailableSpace::max_content()}});
  // Each text is 50 px wide at its narrowest and needs two lines, so the row is 50 + 10 + 50 = 110
  // wide and 20 tall.
  c.push_back({"detached root at min-content width: each text at its longest word",
               box()
                   .flex_row()
                   .gap_x(px(10))
                   .expect(0, 0, 110, 20)
                   .child(box().measured(two_words).expect(0, 0, 50, 20))
                   .child(box().measured(two_words).expect(60, 0, 50, 20)),
               {AvailableSpace::min_content(), AvailableSpace::min_content()}});
  // The same tree with nothing limiting the width: 100 + 10 + 100 = 210 wide and a single 10 px
  // line tall.
  c.push_back({"detached root at max-content width: each text on one line",
               box()
                   .flex_row()
                   .gap_x(px(10))
                   .expect(0, 0, 210, 10)
                   .child(box().measured(two_words).expect(0, 0, 100, 10))
                   .child(box().measured(two_words).expect(110, 0, 100, 10)),
               {AvailableSpace::max_content(), AvailableSpace::max_content()}});
  return c;
}

// The tolerance lets a case write a third as 83.333, while a box that is off by a pixel still
// fails.
void expect_near(Pixels actual, float expected, const std::string& what) {
  EXPECT_NEAR(actual.value, expected, 0.01) << what;
}

} // namespace

TEST(Layout, FlexboxCases) {
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A new engine for each case, so no node or cached result carries over from the one before.
    Engine e;
    std::vector<Built> nodes;
    NodeId root = build(e, c.root, nodes);
    e.compute(root, c.available, px(16));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Box& spec = *nodes[i].spec;
      const layout::Layout& l = e.layout(nodes[i].id);
      std::string which = "node " + std::to_string(i) + " (children first)";
      if (spec.expected) {
        expect_near(l.location.x, spec.expected->origin.x.value, which + " x");
        expect_near(l.location.y, spec.expected->origin.y.value, which + " y");
        expect_near(l.size.width, spec.expected->size.width.value, which + " width");
        expect_near(l.size.height, spec.expected->size.height.value, which + " height");
      }
      if (spec.expected_content) {
        expect_near(l.content_size.width, spec.expected_content->width.value, which + " content w");
        expect_near(l.content_size.height, spec.expected_content->height.value,
                    which + " content h");
      }
    }
  }
}

TEST(Layout, ResultsAreCachedUntilSomethingChanges) {
  Engine e;
  // Equal widths give equal styles, which the check on setting an equal style relies on.
  auto leaf_style = [](float w) {
    return Style::refined(box().w(px(w)).h(px(10)).style_).layout();
  };
  std::vector<NodeId> rows;
  NodeId changed{};
  for (int r = 0; r < 10; ++r) {
    std::vector<NodeId> cells;
    for (int c = 0; c < 3; ++c)
      cells.push_back(e.new_node(leaf_style(20)));
    // The middle cell of the sixth row, so that widening it has a neighbour on its right to push
    // along.
    if (r == 5)
      changed = cells[1];
    rows.push_back(
        e.new_node(Style::refined(box().flex_row().gap_x(px(5)).style_).layout(), cells));
  }
  NodeId root = e.new_node(Style::refined(box().flex_col().w(px(200)).style_).layout(), rows);
  Size<AvailableSpace> space{AvailableSpace::definite(px(800)), AvailableSpace::definite(px(600))};

  e.compute(root, space, px(16));
  // The counter runs on over the engine's lifetime, so the steps below compare it with this value,
  // the cost of the first full layout.
  uint64_t cold = e.computations();
  e.compute(root, space, px(16));
  EXPECT_EQ(e.computations(), cold) << "an unchanged tree is not laid out again";

  e.set_style(changed, leaf_style(20));
  e.compute(root, space, px(16));
  EXPECT_EQ(e.computations(), cold) << "setting an equal style changes nothing";

  // This time the width really differs, so the cell, its row and what depends on them have to be
  // worked out again.
  e.set_style(changed, leaf_style(40));
  e.compute(root, space, px(16));
  // Subtracting `cold` is enough because the two computes in between were checked to have added
  // nothing.
  uint64_t after_change = e.computations() - cold;
  EXPECT_GT(after_change, 0u);
  EXPECT_LT(after_change, cold / 3) << "only the changed branch is laid out again";
  // The third cell of the changed row moves to 20 + 5 + 40 + 5 = 70, while the one in the row
  // above stays at 20 + 5 + 20 + 5 = 50.
  EXPECT_EQ(e.layout(e.children(rows[5])[2]).location.x, px(70));
  EXPECT_EQ(e.layout(e.children(rows[4])[2]).location.x, px(50));

  // No style in this tree uses rems, yet the rem size counts as an input of the layout, so the
  // work is expected to exceed that of the single change.
  e.compute(root, space, px(20));
  EXPECT_GT(e.computations() - cold - after_change, after_change) << "a new rem size relays all";
}

TEST(Layout, GarbageInputsGiveFiniteBoxes) {
  Engine e;
  auto nan = std::numeric_limits<float>::quiet_NaN();
  auto inf = std::numeric_limits<float>::infinity();
  // Bad values come in from both sides: NaN, infinite and negative sizes from the measure
  // functions, and negative grow, shrink, width and padding from the styles. The row adds a
  // negative gap.
  std::vector<NodeId> items{
      e.new_measured(Style::refined(box().flex_grow(-1).style_).layout(), fixed(nan, inf)),
      e.new_measured(Style::refined(box().flex_grow(1).style_).layout(), fixed(-20, 10)),
      e.new_node(Style::refined(box().w(px(-50)).flex_shrink(-2).p(px(-3)).style_).layout()),
  };
  NodeId root =
      e.new_node(Style::refined(box().flex_row().w(px(100)).gap_x(px(-4)).style_).layout(), items);
  e.compute(root, {AvailableSpace::definite(px(100)), AvailableSpace::max_content()}, px(16));
  for (NodeId n : items) {
    const layout::Layout& l = e.layout(n);
    // The exact boxes are left open; what counts is that no NaN or infinity reaches the result and
    // that widths do not go negative.
    EXPECT_TRUE(std::isfinite(l.location.x.value) && std::isfinite(l.size.width.value) &&
                std::isfinite(l.size.height.value));
    EXPECT_GE(l.size.width.value, 0.0f);
  }
}

TEST(Layout, ContentSizeOverrideAndRems) {
  Engine e;
  NodeId list =
      e.new_node(Style::refined(box().w(rems(10)).h(px(50)).overflow_y_scroll().style_).layout());
  // The node has no children, so a content size of 100 by 5000 can come from nowhere but this
  // call.
  e.set_content_size(list, Size<Pixels>{px(100), px(5000)});
  e.compute(list, {AvailableSpace::max_content(), AvailableSpace::max_content()}, px(16));
  // The override leaves the box itself alone: 10 rems of 16 px are 160, and the height stays 50.
  // The extra parentheses keep the macro from splitting the braces at their comma.
  EXPECT_EQ(e.layout(list).size, (Size<Pixels>{px(160), px(50)}));
  EXPECT_EQ(e.layout(list).content_size, (Size<Pixels>{px(100), px(5000)}));
}

// A tree as a window rebuilds it every frame: wrapped cards of equal content, each with a text
// of `words` 50 px words (shared through its key), a hidden child and an absolutely placed badge,
// and after them a leaf measured without a key. The last card shares its line with that leaf only,
// so it is wider than the others.
NodeId cards(Engine& e, const std::vector<int>& words, int& measured, int& unkeyed_measured) {
  // The counters are captured by reference, so they must outlive each compute on the tree. Every
  // call makes a new function object, and it is the key that marks two texts as equal; the number
  // of words is part of it, so a longer text gets another key.
  auto text = [&measured](int n) -> layout::MeasureFn {
    return [&measured, n](Size<std::optional<Pixels>> known, Size<AvailableSpace> space) {
      ++measured;
      float full = 50.0f * static_cast<float>(n);
      float width = known.width                                            ? known.width->value
                    : space.width.kind == AvailableSpace::Kind::MinContent ? 50.0f
                    : space.width.is_definite() ? std::min(full, space.width.value.value)
                                                : full;
      // At least one word goes on a line even when the width is below 50. Three words in 110 px
      // give floor(2.2) = 2 per line, hence two lines and 40 px.
      float per_line = std::max(1.0f, std::floor(width / 50.0f));
      return Size<Pixels>{px(std::min(width, full)),
                          px(20.0f * std::ceil(static_cast<float>(n) / per_line))};
    };
  };
  std::vector<NodeId> items;
  for (int n : words) {
    std::vector<NodeId> parts{
        e.new_measured(LayoutStyle{}, text(n), "words " + std::to_string(n)),
        e.new_node(Style::refined(box().h(px(30)).hidden().style_).layout()),
        e.new_node(
            Style::refined(box().absolute().top(px(0)).right(px(0)).size(px(8)).style_).layout())};
    // Two cards need 120 + 6 + 120 = 246 of the 300 px and a third would need 372, so they wrap in
    // pairs and grow to (300 - 6) / 2 = 147 each.
    items.push_back(e.new_node(Style::refined(box()
                                                  .flex_col()
                                                  .flex_basis(px(120))
                                                  .flex_grow(1)
                                                  .p(px(4))
                                                  .border_1()
                                                  .gap_y(px(2))
                                                  .style_)
                                   .layout(),
                               parts));
  }
  // Made without a key, so there is nothing to recognise it by from one frame to the next; it has
  // a counter of its own to show that.
  items.push_back(e.new_measured(LayoutStyle{}, [&unkeyed_measured](auto, auto) {
    ++unkeyed_measured;
    return Size<Pixels>{px(10), px(10)};
  }));
  return e.new_node(
      Style::refined(box().flex_row().flex_wrap().w(px(300)).gap(px(6)).style_).layout(), items);
}

TEST(Layout, SharedResultsLayOutRebuiltTreesAsAFreshEngineDoes) {
  Engine shared;
  shared.set_shared_results(true);
  const Size<AvailableSpace> space{AvailableSpace::definite(px(800)),
                                   AvailableSpace::definite(px(600))};
  // The two lists differ in the third text alone, so the cards around it can keep their results
  // while that one has to change.
  const std::vector<int> plain{3, 3, 3, 3, 3}, changed{3, 3, 7, 3, 3};
  struct Frame {
    const std::vector<int>* words;
    const char* what;
    int empty_frames_before = 0; // trees that built nothing, dropping every shape
  };
  int frame_number = 0;
  // The order matters: each frame is laid out with what the earlier ones left in `shared`.
  // Returning to the plain texts checks that the longer text's results do not stick, and the empty
  // frames check building after the old shapes are gone.
  for (Frame frame :
       {Frame{&plain, "first"}, Frame{&plain, "unchanged"}, Frame{&changed, "one text longer"},
        Frame{&plain, "back again"}, Frame{&changed, "after frames that built nothing", 2},
        Frame{&changed, "unchanged after those"}}) {
    SCOPED_TRACE(frame.what);
    for (int i = 0; i < frame.empty_frames_before; ++i)
      shared.clear();
    // The reference: an engine without shared results lays out the same tree from nothing.
    Engine fresh;
    int fresh_measured = 0, fresh_unkeyed = 0;
    NodeId fresh_root = cards(fresh, *frame.words, fresh_measured, fresh_unkeyed);
    fresh.compute(fresh_root, space, px(16));

    // Starts the frame's tree anew on the same engine; the checks on the second frame rely on
    // results outliving this call.
    shared.clear();
    int measured = 0, unkeyed_measured = 0;
    // The engine lives through all the frames and its counter runs on, so the cost of one frame is
    // the difference from here.
    const uint64_t before = shared.computations();
    NodeId root = cards(shared, *frame.words, measured, unkeyed_measured);
    shared.compute(root, space, px(16));

    // Both trees come from the same function, so an index names the same node in each. The counts
    // must agree first, or the loop could ask for a node the other engine lacks.
    ASSERT_EQ(shared.node_count(), fresh.node_count());
    for (uint32_t i = 0; i < fresh.node_count(); ++i) {
      const layout::Layout &got = shared.layout(NodeId{i}), &want = fresh.layout(NodeId{i});
      // Compared for equality and not with a tolerance, since a reused result should be the very
      // one a full layout gives.
      EXPECT_EQ(got.location, want.location) << "node " << i;
      EXPECT_EQ(got.size, want.size) << "node " << i;
      EXPECT_EQ(got.content_size, want.content_size) << "node " << i;
      EXPECT_EQ(got.padding, want.padding) << "node " << i;
      EXPECT_EQ(got.border, want.border) << "node " << i;
    }
    if (frame_number == 0) {
      EXPECT_LT(measured, fresh_measured) << "equal texts are measured once for all";
    }
    if (frame_number == 1) {
      EXPECT_EQ(measured, 0) << "the texts are not measured again";
      EXPECT_EQ(unkeyed_measured, fresh_unkeyed) << "a leaf without a key is measured each time";
      EXPECT_LT(shared.computations() - before, fresh.computations() / 4);
    }
    ++frame_number;
  }
}

// Styles that differ only in a flag (pixels or rems, auto or a length, a fraction or pixels), in
// an unset optional or in an enum never share results: each pair is laid out in the same slot one
// frame after the other, and the second must lay out as a fresh engine lays it out.
TEST(Layout, StylesThatDifferInOneFieldNeverShareResults) {
  struct Case {
    const char* what;
    StyleRefinement first, second;
  };
  // Where a pair differs in its unit, the stored number is the same on both sides: 10 px against
  // 10 rems (160 px), or 0.5 px against half of the 800 px row. Telling them apart by the number
  // alone would take one for the other.
  const Case cases[] = {
      {"a width in pixels and in rems", box().w(px(10)).style_, box().w(rems(10)).style_},
      {"a width of zero and auto", box().w(px(0)).style_, box().w(auto_length()).style_},
      {"a width as a fraction and in pixels", box().w(relative(0.5f)).style_,
       box().w(px(0.5f)).style_},
      {"a padding in pixels and in rems", box().p(px(2)).style_, box().p(rems(2)).style_},
      {"a border in pixels and in rems", box().border(px(1)).style_, box().border(rems(1)).style_},
      {"a margin of zero and auto", box().ml(px(0)).style_, box().ml(auto_length()).style_},
      {"no aspect ratio and one", box().w(px(100)).style_,
       box().w(px(100)).aspect_ratio(2.0f).style_},
      {"items stretched by default and at the start", box().flex_col().w(px(100)).style_,
       box().flex_col().w(px(100)).items_start().style_},
      {"a row and a column", box().flex_row().style_, box().flex_col().style_},
      {"growing and not", box().style_, box().flex_grow(1.0f).style_},
  };
  const Size<AvailableSpace> space{AvailableSpace::definite(px(800)),
                                   AvailableSpace::definite(px(600))};
  // A row holding the box under test, which holds two keyed leaves.
  auto tree = [](Engine& e, const StyleRefinement& style) {
    // The leaves are the same with each style, keys included, so the tested box is the one node
    // whose style differs between the trees.
    const NodeId leaves[] = {e.new_measured(LayoutStyle{}, fixed(30, 20), "leaf"),
                             e.new_measured(LayoutStyle{}, fixed(40, 10), "other leaf")};
    const NodeId tested = e.new_node(Style::refined(style).layout(), leaves);
    return e.new_node(Style::refined(box().flex_row().w(px(800)).style_).layout(), {&tested, 1});
  };
  auto boxes = [](const Engine& e) {
    std::vector<Bounds<Pixels>> out;
    for (uint32_t i = 0; i < e.node_count(); ++i)
      out.push_back({e.layout(NodeId{i}).location, e.layout(NodeId{i}).size});
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine fresh_first, fresh_second;
    fresh_first.compute(tree(fresh_first, c.first), space, px(16));
    fresh_second.compute(tree(fresh_second, c.second), space, px(16));
    // Guards the test itself: if both styles gave the same boxes, a wrongly shared result would go
    // unnoticed below.
    ASSERT_NE(boxes(fresh_first), boxes(fresh_second)) << "the two styles lay out alike";

    Engine shared;
    shared.set_shared_results(true);
    shared.compute(tree(shared, c.first), space, px(16));
    EXPECT_EQ(boxes(shared), boxes(fresh_first));
    shared.clear();
    shared.compute(tree(shared, c.second), space, px(16));
    EXPECT_EQ(boxes(shared), boxes(fresh_second));
    shared.clear();
    // Going back catches results of the second style being taken for the first, the opposite
    // direction of the step before.
    shared.compute(tree(shared, c.first), space, px(16));
    EXPECT_EQ(boxes(shared), boxes(fresh_first)) << "and back";
  }
}

// A long column of boxes alike, each holding a text of its own key and height: texts `first`
// on. Each measure of a text adds one to `calls`, when given.
NodeId rows(Engine& e, int count, int first, int* calls = nullptr) {
  std::vector<NodeId> items;
  for (int n = first; n < first + count; ++n) {
    // Heights run from 10 to 46 and differ between neighbours, so a result taken from the wrong
    // row shifts those below it. The height follows from n, as the key does, so equal keys stand
    // for equal texts.
    const float height = static_cast<float>(10 + n % 37);
    const NodeId text = e.new_measured(
        LayoutStyle{},
        [height, calls](Size<std::optional<Pixels>>, Size<AvailableSpace>) {
          if (calls)
            ++*calls;
          return Size<Pixels>{px(50), px(height)};
        },
        "text " + std::to_string(n));
    items.push_back(
        e.new_node(Style::refined(box().w(px(200)).p(px(2)).style_).layout(), {&text, 1}));
  }
  return e.new_node(Style::refined(box().flex_col().style_).layout(), items);
}

TEST(Layout, ThousandsOfDroppedShapesLeaveNoResultsBehind) {
  // A tall tree followed by small ones drops thousands of shapes at once; the shapes later made
  // from what they leave must lay out as a fresh engine does.
  Engine shared;
  shared.set_shared_results(true);
  const Size<AvailableSpace> space{AvailableSpace::definite(px(800)),
                                   AvailableSpace::max_content()};
  // Row count and first text. The 3000 row tree has 6001 nodes and the small ones 21. The later
  // tall tree starts at another text, so its rows differ from the first one's, and it comes twice
  // so that the second run meets results the first has just left.
  const std::pair<int, int> trees[] = {{3000, 0}, {10, 0}, {10, 0}, {10, 0}, {3000, 5001}, {3000, 5001}};
  for (const auto& [count, first] : trees) {
    SCOPED_TRACE(testing::Message() << count << " rows from text " << first);
    shared.clear();
    const NodeId root = rows(shared, count, first);
    shared.compute(root, space, px(16));
    Engine fresh;
    const NodeId fresh_root = rows(fresh, count, first);
    fresh.compute(fresh_root, space, px(16));
    ASSERT_EQ(shared.node_count(), fresh.node_count());
    for (uint32_t i = 0; i < fresh.node_count(); ++i) {
      // Stops at the first mismatch, as one wrong height would otherwise report thousands of rows
      // after it.
      ASSERT_EQ(shared.layout(NodeId{i}).location, fresh.layout(NodeId{i}).location) << i;
      ASSERT_EQ(shared.layout(NodeId{i}).size, fresh.layout(NodeId{i}).size) << i;
    }
  }
}

TEST(Layout, ATreeMeasuredAndDroppedLeavesNothingForTheTreesAroundIt) {
  // A frame's tree, trees measured for their size and dropped one after another (a list
  // measuring its rows), then more of the tree in the slots they gave back.
  Engine shared;
  shared.set_shared_results(true);
  const Size<AvailableSpace> space{AvailableSpace::definite(px(800)),
                                   AvailableSpace::max_content()};
  int calls = 0;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    shared.clear();
    const NodeId top = rows(shared, 200, 0);
    shared.compute(top, space, px(16));
    // The top tree's 401 nodes; cutting back to this count below removes the measured tree and
    // leaves the top one in place.
    const std::size_t kept = shared.node_count();
    // Text 1000 comes twice with another tree in between, so the same rows are measured again
    // after their slots held something else.
    for (int first : {1000, 2000, 1000}) {
      const NodeId measured = rows(shared, 50, first);
      // Only the size is wanted here, so `measure` takes the place of `compute`, and the root's
      // size alone is compared. It has to be read before `truncate` drops the node.
      shared.measure(measured, space, px(16));
      Engine fresh;
      const NodeId fresh_root = rows(fresh, 50, first);
      fresh.compute(fresh_root, space, px(16));
      EXPECT_EQ(shared.layout(measured).size, fresh.layout(fresh_root).size) << first;
      shared.truncate(kept);
      EXPECT_EQ(shared.node_count(), kept);
    }
    // Texts measured in a dropped tree are measured again by a tree that keeps them: nothing of
    // the dropped trees was shared.
    calls = 0;
    // Uses the keys from 1000 on, the same as a tree that was measured and dropped above, and
    // lands in the slots those trees gave back.
    const NodeId bottom = rows(shared, 50, 1000, &calls);
    shared.compute(bottom, space, px(16));

    Engine fresh;
    const NodeId fresh_top = rows(fresh, 200, 0);
    // The top tree is built and computed here too, so that the indexes line up and its nodes have
    // boxes to compare.
    fresh.compute(fresh_top, space, px(16));
    int fresh_calls = 0;
    const NodeId fresh_bottom = rows(fresh, 50, 1000, &fresh_calls);
    fresh.compute(fresh_bottom, space, px(16));
    // In the first frame the count must equal a fresh engine's: a lower one would mean texts were
    // taken from a dropped tree. In later frames the bottom tree of the frame before supplies them
    // all.
    EXPECT_EQ(calls, frame == 0 ? fresh_calls : 0) << "kept from the frame before, measured or not";
    ASSERT_EQ(shared.node_count(), fresh.node_count());
    // Runs over the top tree as well, which shows that the trees measured and dropped after it
    // left its boxes unchanged.
    for (uint32_t i = 0; i < fresh.node_count(); ++i) {
      ASSERT_EQ(shared.layout(NodeId{i}).location, fresh.layout(NodeId{i}).location) << i;
      ASSERT_EQ(shared.layout(NodeId{i}).size, fresh.layout(NodeId{i}).size) << i;
    }
  }
}
