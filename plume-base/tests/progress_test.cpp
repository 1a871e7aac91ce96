// The headless progress element and the ring sector it is drawn with.
#include "kelmo_test/input_harness.h"
#include "plume_base/plot/shape/arc.h"
#include "plume_base/progress.h"
#include "uifw/elements/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace progress_test {

using namespace uifw;
using input_test::Harness;
using input_test::rect;
using plume_base::plot::shape::arc::Arc;
using plume_base::progress::Progress;

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
} // namespace

TEST(Progress, ValueIsClampedAndReportedUnlessIndeterminate) {
  struct Case {
    float given;
    float stored;
  };
  for (const Case& c : {Case{150, 100}, Case{-3, 0}, Case{42.5f, 42.5f},
                        Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    EXPECT_EQ(Progress("p").value(c.given).value(), c.stored) << c.given;
  }

  for (bool indeterminate : {false, true}) {
    Harness h([&](Window&, App&) -> AnyElement {
      return Progress("p").value(150).indeterminate(indeterminate).label("Fetching");
    });
    h.window.update([&](Window& w, App&) {
      ASSERT_EQ(w.accessibility_nodes().size(), 1u);
      const AccessibilityNode& n = w.accessibility_nodes()[0];
      EXPECT_EQ(n.role, Role::ProgressIndicator);
      EXPECT_EQ(n.label, std::optional<std::string>("Fetching"));
      EXPECT_EQ(n.value, indeterminate ? std::nullopt : std::optional<float>(100));
    });
  }
}

TEST(Arc, SectorsRingsAndDegenerateArcs) {
  const Bounds<Pixels> box = rect(0, 0, 40, 40);
  // A quarter from twelve to three o'clock, between radii 15 and 20.
  const auto quarter = Arc{0, 25, 0, kPi / 2, 0}.path(box, 15, 20);
  ASSERT_TRUE(quarter);
  const auto& pts = quarter->points();
  EXPECT_NEAR(pts.front().x.value, 20, 1e-3f); // starts at twelve o'clock on the outer edge
  EXPECT_NEAR(pts.front().y.value, 0, 1e-3f);
  bool found_inner_end = false;
  for (size_t v = 0, p = 0; v < quarter->verbs().size(); ++v) {
    if (quarter->verbs()[v] == Path::Verb::Line) {
      EXPECT_NEAR(pts[p].x.value, 35, 1e-3f); // three o'clock on the inner edge
      EXPECT_NEAR(pts[p].y.value, 20, 1e-3f);
      found_inner_end = true;
      break;
    }
    p += quarter->verbs()[v] == Path::Verb::Cubic   ? 3
         : quarter->verbs()[v] == Path::Verb::Close ? 0
                                                    : 1;
  }
  EXPECT_TRUE(found_inner_end);

  // A full ring keeps its two ends apart by the tiny pad, so it is drawn.
  const auto ring = Arc{0, 100, 0, 2 * kPi, 0}.path(box, 15, 20);
  ASSERT_TRUE(ring);
  EXPECT_NEAR(ring->bounds().size.width.value, 40, 0.5f);

  // No inner radius: a pie slice back to the centre.
  EXPECT_TRUE((Arc{0, 25, 0, kPi / 2, 0}.path(box, 0, 20)));

  for (const auto& [name, arc, inner, outer] :
       {std::tuple{"zero span", Arc{0, 0, 1, 1, 0}, 15.0f, 20.0f},
        std::tuple{"zero radius", Arc{0, 25, 0, kPi / 2, 0}, 0.0f, 0.0f},
        std::tuple{"negative radius", Arc{0, 25, 0, kPi / 2, 0}, -5.0f, -1.0f},
        std::tuple{"pad eats the span", Arc{0, 1, 0, 0.01f, 0.5f}, 15.0f, 20.0f}}) {
    EXPECT_FALSE(arc.path(box, inner, outer)) << name;
  }

  // Painting a degenerate arc adds nothing to the scene.
  Harness h([&](Window&, App&) -> AnyElement {
    return canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
                  [](Bounds<Pixels> b, int&, Window& w, App&) {
                    Arc{0, 0, 1, 1, 0}.paint(hsla(0, 0, 0, 1), b, w, 15, 20);
                  })
        .size_full();
  });
  h.window.update(
      [](Window& w, App&) { EXPECT_TRUE(w.scene().primitives<PathPrimitive>().empty()); });
}

} // namespace progress_test
