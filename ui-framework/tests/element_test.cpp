// Elements, views, element state and scrolling in windows of the test platform.
#include "uifw/elements/div.h"
#include "uifw/test_app.h"
#include "uifw/window.h"

#include <gtest/gtest.h>

#include <functional>

using namespace uifw;

namespace {

// Builds windows on the test platform whose content is a lambda given by the test, draws frames by
// hand and compares what leaf probes recorded with positions worked out from the styles. The
// harness wraps the lambda in a Panel view; each draw renders it again, lays it out, and lets
// every probe write its bounds and text colour to a Record owned by the test. Element state,
// scroll offsets and the dirty flag carry over from one draw to the next, so the order of draws
// matters. The tests of ids and of style refinement need no window.
struct ClickCounter {
  int value = 0;
};

// What a probe saw at its last prepaint and paint.
struct Record {
  Bounds<Pixels> bounds{};
  Hsla text_color{};
  int painted = 0;
};

// A leaf element that records where it was prepainted.
class Probe {
public:
  // Keeps only a pointer to the record, which must therefore outlive the frame.
  Probe(Record& record, StyleRefinement style) : record_(&record), style_(std::move(style)) {}

  using RequestLayoutState = NoState;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, NoState> request_layout(const GlobalElementId*, Window& window, App&) {
    return {window.request_layout(Style::refined(style_), {}), {}};
  }
  NoState prepaint(const GlobalElementId*, Bounds<Pixels> bounds, NoState&, Window& window, App&) {
    record_->bounds = bounds;
    // The text style in force at this point includes what the ancestors set, which is how the
    // tests observe inheritance.
    record_->text_color = window.text_style().color;
    return {};
  }
  void paint(const GlobalElementId*, Bounds<Pixels>, NoState&, NoState&, Window&, App&) {
    ++record_->painted;
  }

private:
  Record* record_;
  StyleRefinement style_;
};

Probe probe(Record& r, float w, float h) {
  // The div serves only to build a style. Without the shrink setting, a container that is too
  // small could squeeze the probe: five of 50 in a height of 100 would come out at 20 each.
  return Probe(r, div().w(px(w)).h(px(h)).flex_shrink_0().style());
}

Bounds<Pixels> rect(float x, float y, float w, float h) {
  return {{px(x), px(y)}, {px(w), px(h)}};
}

// A view whose render is given by the test.
struct Panel {
  std::function<AnyElement(Window&, Context<Panel>&)> build;
  AnyElement render(Window& window, Context<Panel>& cx) { return build(window, cx); }
};

// A render-once component.
struct Badge {
  Record* record;
  // Rendering uses the component up, hence the && on the method. The padding of 2 around 8 x 8
  // makes a box of 12 x 12.
  AnyElement render(Window&, App&) && { return div().p(px(2)).child(probe(*record, 8, 8)); }
};

struct ElementHarness {
  TestApp t;
  // Must stay above `window`: opening the window fills it in, and a member declared later would be
  // initialised afterwards and lose the value.
  std::optional<Entity<Panel>> panel;
  WindowHandle window;

  explicit ElementHarness(std::function<AnyElement(Window&, Context<Panel>&)> build,
                          Size<Pixels> size = {px(400), px(300)})
      : window(t.app().open_window(WindowOptions{size, "test"}, [&](Window&, App& cx) {
          panel = cx.new_entity<Panel>(Panel{std::move(build)});
          return *panel;
        })) {}

  App& cx() { return t; }
  // Draws at once, whether or not the window asked for a frame.
  void draw() {
    window.update(t, [](Window& w, App& cx) { w.draw(cx); });
  }
  // Dereferences the result unchecked, so the window must be open.
  template <class F> auto with_window(F&& f) { return *window.update(t, std::forward<F>(f)); }
};

} // namespace

TEST(Elements, AViewLaysOutItsTreeAndPrepaintsEachElementAtItsBounds) {
  Record a, b, c, badge;
  Hsla red = rgb(0xff0000), blue = rgb(0x0000ff);
  ElementHarness h([&](Window&, Context<Panel>&) -> AnyElement {
    return div()
        .size_full()
        .flex_col()
        .p(px(10))
        .gap_y(px(5))
        .text_color(red)
        .child(probe(a, 50, 20))
        .child(div()
                   .flex_row()
                   .child(probe(b, 30, 10))
                   .child(div().text_color(blue).child(probe(c, 10, 10)))
                   .child(Badge{&badge}));
  });
  h.draw();
  // The padding puts `a` at (10, 10). The row follows at y = 10 + 20 + 5 = 35, with `b` at x = 10,
  // `c` at 10 + 30 = 40 and the badge's box at 50; its padding of 2 moves its probe to (52, 37).
  EXPECT_EQ(a.bounds, rect(10, 10, 50, 20));
  EXPECT_EQ(b.bounds, rect(10, 35, 30, 10));
  EXPECT_EQ(c.bounds, rect(40, 35, 10, 10));
  EXPECT_EQ(badge.bounds, rect(52, 37, 8, 8)) << "a component renders in place";
  EXPECT_EQ(a.text_color, red);
  EXPECT_EQ(b.text_color, red) << "inherited from an ancestor";
  EXPECT_EQ(c.text_color, blue) << "refined by the nearest ancestor";
  EXPECT_EQ(a.painted, 1);

  h.with_window([&](Window& w, App&) {
    EXPECT_TRUE(w.root_view().has_value());
    // An ASSERT cannot be used in a lambda that returns a value, so it returns early before the
    // optional is read.
    if (!w.root_view())
      return false;
    EXPECT_EQ(w.root_view()->downcast<Panel>(), h.panel);
    EXPECT_FALSE(w.root_view()->downcast<ClickCounter>().has_value());
    EXPECT_FALSE(w.is_dirty());
    return true;
  });
  // This entity takes no part in the window, so its notification must leave the window clean; the
  // panel's own must not.
  auto other = h.cx().new_entity<ClickCounter>(ClickCounter{});
  other.update(h.cx(), [](ClickCounter&, Context<ClickCounter>& cx) { cx.notify(); });
  EXPECT_FALSE(h.with_window([](Window& w, App&) { return w.is_dirty(); }));
  h.panel->update(h.cx(), [](Panel&, Context<Panel>& cx) { cx.notify(); });
  EXPECT_TRUE(h.with_window([](Window& w, App&) { return w.is_dirty(); }))
      << "a view drawn in the window notified";
}

TEST(ElementIds, NamesOfEveryLengthSurviveCopiesMovesAndAssignments) {
  // Short names are kept inline and long ones shared between copies: the lengths straddle the
  // point where one turns into the other.
  for (std::size_t n : {0u, 1u, 23u, 24u, 25u, 80u}) {
    SCOPED_TRACE(n);
    const std::string name(n, 'x');
    // Long where `name` is short and the other way round, so the assignments below cross between
    // the two ways of storing a name in both directions.
    const std::string other(80 - n, 'y');
    // Factories instead of finished ids: each call builds a new id, so equality is tested between
    // values that were made separately.
    const std::vector<std::function<ElementId()>> kinds = {
        [&] { return ElementId(name); },
        [&] { return ElementId(name, 7); },
        [&] { return ElementId::named_child(ElementId(other), name); },
    };
    for (const auto& make : kinds) {
      const ElementId made = make();
      ElementId copy = made;
      EXPECT_EQ(copy, made);
      EXPECT_EQ(copy.hash(), make().hash());
      ElementId moved = std::move(copy);
      EXPECT_EQ(moved, make());
      copy = moved; // a moved-from id takes a new value
      EXPECT_EQ(copy, moved);
      ElementId assigned("z");
      assigned = moved;
      EXPECT_EQ(assigned.to_string(), make().to_string());
      assigned = ElementId(other); // a shared name dropped for another
      EXPECT_EQ(assigned, ElementId(other));
      const ElementId& same = assigned;
      // An assignment that let go of the old name before copying the new one would lose it here.
      assigned = same; // self-assignment keeps the value
      EXPECT_EQ(assigned, ElementId(other));
      // `moved` was the source of two assignments whose targets took other values since; none of
      // that may reach it.
      EXPECT_EQ(moved, made) << "copies taken from it are independent";
    }
    EXPECT_NE(ElementId(name + "!"), ElementId(name));
  }
  EXPECT_EQ(ElementId(std::string(30, 'a'), 3).to_string(), std::string(30, 'a') + "-3");
  EXPECT_EQ(ElementId::named_child(ElementId("p"), std::string(30, 'b')).to_string(),
            "p/" + std::string(30, 'b'));
}

TEST(Elements, KeyedStateLivesWhileItsIdIsRenderedEachFrame) {
  bool show = true;
  int created = 0;
  std::vector<EntityId> seen;
  std::vector<int> plain;
  std::optional<WeakEntity<ClickCounter>> first;
  ElementHarness h([&](Window& window, Context<Panel>& cx) -> AnyElement {
    if (show) {
      Entity<ClickCounter> e =
          window.use_keyed_state<ClickCounter>("counter", cx, [&](Window&, Context<ClickCounter>&) {
            ++created;
            return ClickCounter{};
          });
      // Only the number is kept, since holding the entity would keep it alive and hide whether the
      // window drops it. The weak handle below serves the same end.
      seen.push_back(e.entity_id());
      if (!first)
        first = e.downgrade();
      // The state starts at 0 and is raised on each render, so two frames give 1 and 2. Starting
      // at 1 again later shows that it was created anew.
      plain.push_back(window.with_element_state<int>(
          window.child_global_id("frames"), [] { return 0; }, [](int& n) { return ++n; }));
    }
    return div();
  });

  h.draw();
  h.draw();
  EXPECT_EQ(created, 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], seen[1]) << "the same id gives the same entity on the next frame";
  EXPECT_EQ(plain, (std::vector<int>{1, 2}));

  first->upgrade()->update(h.cx(), [](ClickCounter&, Context<ClickCounter>& cx) { cx.notify(); });
  EXPECT_TRUE(h.with_window([](Window& w, App&) { return w.is_dirty(); }))
      << "the view that uses the state redraws when it notifies";

  // One frame without the id ends the state's life; the pending work is then run so that the
  // entity is really released.
  show = false;
  h.draw();
  h.t.run_until_parked();
  EXPECT_FALSE(first->upgrade().has_value()) << "dropped after a frame that did not render it";

  show = true;
  h.draw();
  EXPECT_EQ(created, 2);
  EXPECT_NE(seen.back(), seen.front());
  EXPECT_EQ(plain.back(), 1);
}

TEST(Elements, AScrollContainerAppliesItsClampedOffsetAtPrepaint) {
  ScrollHandle handle;
  Record items[5];
  ElementHarness h([&](Window&, Context<Panel>&) -> AnyElement {
    Div list =
        div().id("list").flex_col().w(px(100)).h(px(100)).p(px(0)).overflow_y_scroll().track_scroll(
            handle);
    for (Record& r : items)
      list.child(probe(r, 100, 50));
    return div().p(px(10)).child(std::move(list));
  });
  h.draw();
  // The outer padding of 10 plus one item of 50 gives y = 60.
  EXPECT_EQ(items[1].bounds, rect(10, 60, 100, 50));
  EXPECT_EQ(handle.bounds(), rect(10, 10, 100, 100));
  // Five items of 50 make 250, less the 100 that are visible: 150.
  EXPECT_EQ(handle.max_offset(), (Size<Pixels>{px(0), px(150)}));

  handle.set_offset({px(0), px(-1000)});
  // Clamping happens when the offset is set, before any new frame.
  EXPECT_EQ(handle.offset().y, px(-150)) << "clamped to the content";
  h.draw();
  // 10 for the padding less the 150 scrolled.
  EXPECT_EQ(items[0].bounds.origin.y, px(-140));

  struct Step {
    std::function<void()> request;
    std::size_t item;
    float expected_y;
  };
  // Each step starts from the offset the one before it left. Item 1 begins at 50 in the content,
  // so the offset goes from -150 to -50 and it shows at 10 + 50 - 50 = 10. Item 4 ends at 250 and
  // needs -150, which puts it at 10 + 200 - 150 = 60.
  const Step steps[] = {
      {[&] { handle.scroll_to_item(1); }, 1, 10},        // was above: now at the top
      {[&] { handle.scroll_to_item(4); }, 4, 60},        // was below: now at the bottom
      {[&] { handle.scroll_to_item(3); }, 3, 10},        // above again
      {[&] { handle.scroll_to_top_of_item(2); }, 2, 10}, // to the top
      {[&] { handle.scroll_to_item(99); }, 2, 10},       // past the end: dropped
  };
  for (const Step& s : steps) {
    s.request();
    // The request is checked only after a draw, since the items get their new places at prepaint.
    h.draw();
    EXPECT_EQ(items[s.item].bounds.origin.y, px(s.expected_y)) << "item " << s.item;
  }
  EXPECT_EQ(handle.bounds_for_item(2), rect(10, 10, 100, 50));
}

namespace {

// Lays a child tree out as its own root during prepaint and places it at a given origin, as
// lists and overlays do.
class Detached {
public:
  Detached(std::function<AnyElement()> build, Point<Pixels> origin, Size<AvailableSpace> space,
           Size<Pixels>* size)
      : build_(std::move(build)), origin_(origin), space_(space), size_(size) {}

  using RequestLayoutState = NoState;
  using PrepaintState = std::optional<AnyElement>;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, NoState> request_layout(const GlobalElementId*, Window& window, App&) {
    // An empty style and no children: the detached tree takes no room in its parent's layout.
    return {window.request_layout(Style{}, {}), {}};
  }
  PrepaintState prepaint(const GlobalElementId*, Bounds<Pixels>, NoState&, Window& window,
                         App& cx) {
    AnyElement tree = build_();
    *size_ = tree.prepaint_as_root(origin_, space_, window, cx);
    // The tree is kept as the prepaint state, because paint has to use the very elements that were
    // laid out here.
    return tree;
  }
  void paint(const GlobalElementId*, Bounds<Pixels>, NoState&, PrepaintState& tree, Window& window,
             App& cx) {
    tree->paint(window, cx);
  }

private:
  std::function<AnyElement()> build_;
  Point<Pixels> origin_;
  Size<AvailableSpace> space_;
  Size<Pixels>* size_;
};

} // namespace

TEST(Elements, ADetachedTreeIsLaidOutAsARootAndPrepaintedAtAnOrigin) {
  struct Tree {
    Record left, right;
    Size<Pixels> size{};
  } fit, full, narrow;
  // [5 | 20x10 | 4 | flexible box holding 6x6 | 5]
  auto row = [](Tree& t, bool full_width) {
    // The returned builder refers to `t`, so the Tree must still exist when the frame is drawn.
    return [&t, full_width] {
      Div d = div().flex_row().p(px(5)).gap_x(px(4));
      if (full_width)
        d.w_full();
      return AnyElement(std::move(d)
                            .child(probe(t.left, 20, 10))
                            .child(div().flex_1().child(probe(t.right, 6, 6))));
    };
  };
  // 80 is the width on offer, not a width imposed on the tree.
  Size<AvailableSpace> width_80{AvailableSpace::definite(px(80)), AvailableSpace::max_content()};
  Size<AvailableSpace> min_content{AvailableSpace::min_content(), AvailableSpace::min_content()};
  ElementHarness h([&](Window&, Context<Panel>&) -> AnyElement {
    return div()
        .p(px(50))
        .child(Detached(row(fit, false), {px(200), px(100)}, width_80, &fit.size))
        .child(Detached(row(full, true), {px(200), px(300)}, width_80, &full.size))
        .child(Detached(row(narrow, false), {px(0), px(0)}, min_content, &narrow.size));
  });
  h.draw();
  // The width is 5 + 20 + 4 + 6 + 5 = 40 and the height 5 + 10 + 5 = 20.
  EXPECT_EQ(fit.size, (Size<Pixels>{px(40), px(20)})) << "an auto-width root takes its content's";
  EXPECT_EQ(fit.left.bounds, rect(205, 105, 20, 10));
  EXPECT_EQ(fit.right.bounds, rect(229, 105, 6, 6));
  EXPECT_EQ(full.size, (Size<Pixels>{px(80), px(20)})) << "a full-width root fills the space";
  EXPECT_EQ(full.left.bounds, rect(205, 305, 20, 10));
  // The flexible box grows to 46 to fill the 80, but the probe in it stays 6 wide at its left
  // edge, x = 200 + 5 + 20 + 4 = 229, as in the narrower tree.
  EXPECT_EQ(full.right.bounds, rect(229, 305, 6, 6));
  EXPECT_EQ(narrow.size, (Size<Pixels>{px(40), px(20)}));
  EXPECT_EQ(narrow.right.bounds, rect(29, 5, 6, 6));
  EXPECT_EQ(fit.left.painted, 1);
}

TEST(Styles, RefiningOverwritesOnlyTheFieldsThatAreSet) {
  StyleRefinement base = div().p(px(4)).bg(rgb(0x112233)).text_color(white()).style();
  StyleRefinement over = div().pt(px(10)).rounded(rems(0.5f)).text_size(px(12)).style();
  base.refine(over);
  Style s = Style::refined(base);
  // p() sets all four sides and pt() only the top, so the refinement changes the top to 10 and
  // leaves 4 on the left.
  EXPECT_EQ(s.padding.top, DefiniteLength(px(10)));
  EXPECT_EQ(s.padding.left, DefiniteLength(px(4)));
  EXPECT_EQ(s.background, Fill(rgb(0x112233)));
  EXPECT_EQ(s.corner_radii.top_left, AbsoluteLength(rems(0.5f)));
  EXPECT_EQ(s.text.color, white());
  EXPECT_EQ(s.text.font_size, AbsoluteLength(px(12)));

  TextStyle text;
  text.refine(s.text);
  EXPECT_EQ(text.font_family, "Inter") << "unset fields keep the inherited value";
  text.line_height = relative(1.5f);
  // 1.5 times the font size of 12 is 18. The 16 passed in does not enter, or the result would be
  // 24.
  EXPECT_EQ(text.line_height_in_pixels(px(16)), px(18));
}
