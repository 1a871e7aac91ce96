// Sliding panels and unfolding content at the positions the root view drives them to.
#include <gtest/gtest.h>

#include "gui/kit_scene.h"
#include "kelmo/views/slide.h"
#include "uifw/elements/div.h"

namespace {

using kelmo::views::slide::Reveal;
using kelmo::views::slide::Slide;
using uifw::ElementId;
using uifw::px;

uifw::AnyElement panel(const char* id, float height) {
  return uifw::div().id(id).w_full().h(px(height)).bg(uifw::rgb(0x3366cc));
}

TEST(Slide, ThePositionIsClampedAndTheChildKeepsItsFullWidth) {
  struct Case {
    float position;
    bool align_right;
    float strip;
    float child_left; // relative to the strip
  };
  const Case cases[] = {
      {1.4f, false, 200, 0},
      {-0.2f, false, 0, 0},
      {0.25f, false, 50, 0},
      {0.25f, true, 50, -150},
  };
  for (const Case& c : cases) {
    KitScene s([&](uifw::Window&, uifw::App&) -> uifw::AnyElement {
      return uifw::div().flex().h(px(100)).child(uifw::div().id("strip").h_full().child(
          Slide::clip({.position = c.position}, c.align_right, panel("panel", 100), 200)));
    });
    auto strip = *s.bounds(ElementId("strip"));
    auto child = *s.bounds(ElementId("panel"));
    EXPECT_FLOAT_EQ(strip.size.width.value, c.strip) << c.position;
    EXPECT_FLOAT_EQ(child.size.width.value, 200) << c.position;
    EXPECT_FLOAT_EQ(child.origin.x.value - strip.origin.x.value, c.child_left) << c.position;
  }
}

// A column holding what the reveal gives, under an id.
struct Revealed {
  Reveal reveal;
  std::function<std::optional<uifw::AnyElement>(const Reveal&)> build;
  KitScene s{[this](uifw::Window&, uifw::App&) -> uifw::AnyElement {
    uifw::Div column = uifw::div().id("column").flex().flex_col().w(px(300));
    if (auto element = build(reveal))
      column.child(uifw::div().id("reveal").w_full().child(std::move(*element)));
    return column;
  }};

  Revealed(Reveal r, std::function<std::optional<uifw::AnyElement>(const Reveal&)> f)
      : reveal(std::move(r)), build(std::move(f)) {
    // The frame after the one that measured the content (nothing else asks for it).
    s.wait(std::chrono::milliseconds(17));
  }
  std::optional<float> height() {
    auto b = s.bounds(ElementId("reveal"));
    return b ? std::optional(b->size.height.value) : std::nullopt;
  }
  // The opacity each quad was painted at, top to bottom.
  std::vector<std::pair<float, float>> painted() {
    return s.window->update([](uifw::Window& w, uifw::App&) {
      std::vector<std::pair<float, float>> out;
      for (const uifw::Scene::Entry& e : w.scene().entries())
        if (const auto* q = std::get_if<uifw::Quad>(&e.primitive);
            q && q->bounds.size.width.value <= 300) // not the window's background
          out.emplace_back(q->bounds.origin.y.value, e.opacity);
      return out;
    });
  }
};

TEST(Reveal, HiddenBelowAThousandthUnlessForcedThenUnfoldsToItsMeasuredHeight) {
  auto wrap = [](const Reveal& r) { return Reveal::wrap(r, panel("content", 80)); };
  Revealed hidden({.progress = 0.0005f}, wrap);
  EXPECT_FALSE(hidden.height());

  Revealed forced({.progress = 0.0005f, .force = true}, wrap);
  EXPECT_NEAR(*forced.height(), 0.0f, 0.05f);    // 0.0005 of 80 px
  EXPECT_FLOAT_EQ(*forced.reveal.height, 80.0f); // measured while closed

  Revealed half({.progress = 0.5f}, wrap);
  EXPECT_FLOAT_EQ(*half.height(), 40.0f);
  ASSERT_EQ(half.painted().size(), 1u);
  EXPECT_FLOAT_EQ(half.painted()[0].second, 0.75f);

  Revealed open({.progress = 1.0f}, wrap);
  EXPECT_FLOAT_EQ(*open.height(), 80.0f);
  EXPECT_FLOAT_EQ(open.painted()[0].second, 1.0f);
}

TEST(Reveal, RowsDropIntoPlaceOneAfterAnother) {
  struct Case {
    size_t rows;
    std::vector<float> t; // each row's own progress at p = 0.5
  };
  const Case cases[] = {
      // step 0.12 (less than 0.5 / 3), span 0.76
      {3, {0.6579f, 0.5f, 0.3421f}},
      // step 0.05, span 0.55
      {10,
       {0.9091f, 0.8182f, 0.7273f, 0.6364f, 0.5455f, 0.4545f, 0.3636f, 0.2727f, 0.1818f, 0.0909f}},
  };
  for (const Case& c : cases) {
    Revealed r({.progress = 0.5f}, [&](const Reveal& reveal) {
      std::vector<uifw::AnyElement> rows;
      for (size_t i = 0; i < c.rows; ++i)
        rows.push_back(uifw::AnyElement(uifw::div().w_full().h(px(20)).bg(uifw::rgb(0x999999))));
      return Reveal::wrap_rows(reveal, std::move(rows));
    });
    auto painted = r.painted();
    ASSERT_EQ(painted.size(), c.rows);
    const float top = r.s.bounds(ElementId("reveal"))->origin.y.value;
    for (size_t i = 0; i < c.rows; ++i) {
      const float t = c.t[i];
      // The column fades in with the reveal (1.5 × 0.5), each row by its own progress.
      EXPECT_NEAR(painted[i].second, 0.75f * t, 1e-3) << c.rows << " row " << i;
      EXPECT_NEAR(painted[i].first - top, 21.0f * i - 6.0f * (1 - t), 1e-2)
          << c.rows << " row " << i;
    }
  }
}

} // namespace
