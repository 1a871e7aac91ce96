// Edge auto-scroll: the speed for a pointer near an area's edges, and the tick loop that hands
// the speed to its owner until the speed is taken away.
#include "plume_base/auto_scroll.h"
#include "plume_base/touch_selection.h"
#include "uifw/test_app.h"

#include <gtest/gtest.h>

namespace auto_scroll_test {

using namespace uifw;
using plume_base::auto_scroll::AutoScroll;

namespace {

TEST(AutoScroll, SpeedGrowsThroughTheEdgeBandsAndIsCappedBeyondThem) {
  const Bounds<Pixels> area = bounds({px(0), px(0)}, {px(300), px(200)});
  struct Case {
    float y;
    std::optional<float> speed;
  };
  // The bands reach 16 px inside the edges, and the speed is 12 plus 52/96 for each px past a
  // band's inner border, up to 64. At the bottom that border is 184, so 185 gives about 12.54, 192
  // about 16.33, and 280, being 96 px in, reaches the cap. Upward speeds are negative, and the
  // borders themselves, 16 and 184, give no speed.
  const Case cases[] = {
      {185, 12 + 52.0f / 96},     {184, std::nullopt}, {280, 64},   {1000, 64},
      {15, -(12 + 52.0f / 96)},   {16, std::nullopt},  {-200, -64}, {100, std::nullopt},
      {192, 12 + 52.0f * 8 / 96},
  };
  for (const Case& c : cases) {
    const std::optional<float> speed = AutoScroll::compute_delta(area, px(c.y));
    // Both sides must agree on whether there is a speed before either optional is dereferenced
    // below.
    ASSERT_EQ(speed.has_value(), c.speed.has_value()) << "y = " << c.y;
    if (speed) {
      EXPECT_NEAR(*speed, *c.speed, 1e-4) << "y = " << c.y;
    }
  }
  // In an area lower than both bands together, the bottom band wins where they overlap.
  const Bounds<Pixels> low = bounds({px(0), px(0)}, {px(300), px(20)});
  // The bottom band starts at 4 and the top band ends at 16, so 5 lies in both; a positive speed
  // shows that the bottom one was used.
  ASSERT_TRUE(AutoScroll::compute_delta(low, px(5)).has_value());
  EXPECT_GT(*AutoScroll::compute_delta(low, px(5)), 0);
}

// The owner of a loop, which also records what the loop's callback was handed.
struct Scrolled {
  AutoScroll scroll;
  int ticks = 0;
  float last_speed = 0;
};

// Sets the speed from within the owner's update, or takes it away with nullopt. The callback
// returns true so that the loop goes on.
void set_speed(TestApp& t, const Entity<Scrolled>& owner, std::optional<float> speed) {
  owner.update(t.app(), [&](Scrolled& s, Context<Scrolled>& cx) {
    s.scroll.set(speed, cx, [](Scrolled& self, float d, Context<Scrolled>&) {
      ++self.ticks;
      self.last_speed = d;
      return true;
    });
  });
}

TEST(AutoScroll, OneLoopTicksWithTheLatestSpeedUntilTheSpeedIsTakenAway) {
  TestApp t;
  Entity<Scrolled> owner = t.app().new_entity<Scrolled>(Scrolled{});
  set_speed(t, owner, 12.0f);
  set_speed(t, owner, 20.0f);
  t.advance_clock(AutoScroll::kTick);
  EXPECT_EQ(owner.read(t.app()).ticks, 1); // a second set starts no second loop
  EXPECT_EQ(owner.read(t.app()).last_speed, 20.0f);

  // The running loop picks up the new speed: two more ticks make three.
  set_speed(t, owner, -30.0f);
  t.advance_clock(AutoScroll::kTick * 2);
  EXPECT_EQ(owner.read(t.app()).ticks, 3);
  EXPECT_EQ(owner.read(t.app()).last_speed, -30.0f);

  set_speed(t, owner, std::nullopt);
  // The loop counts as stopped at once, before the clock moves.
  EXPECT_FALSE(owner.read(t.app()).scroll.is_running());
  t.advance_clock(AutoScroll::kTick * 4);
  EXPECT_EQ(owner.read(t.app()).ticks, 3);

  set_speed(t, owner, 12.0f);
  owner.update(t.app(), [](Scrolled& s, Context<Scrolled>&) {
    // The pointer is set only so that stop() has one to clear along with the speed.
    s.scroll.pointer = Point<Pixels>{px(4), px(5)};
    s.scroll.stop();
  });
  t.advance_clock(AutoScroll::kTick * 2);
  const Scrolled& stopped = owner.read(t.app());
  EXPECT_EQ(stopped.ticks, 3);
  EXPECT_EQ(stopped.scroll.delta(), std::nullopt);
  EXPECT_EQ(stopped.scroll.pointer, std::nullopt);
}

TEST(AutoScroll, TheLoopEndsQuietlyWithItsOwnerOrWhenTheCallbackDeclines) {
  TestApp t;
  int ticks = 0;
  {
    Entity<Scrolled> owner = t.app().new_entity<Scrolled>(Scrolled{});
    owner.update(t.app(), [&](Scrolled& s, Context<Scrolled>& cx) {
      s.scroll.set(12.0f, cx, [&ticks](Scrolled&, float, Context<Scrolled>&) {
        ++ticks;
        // True on the first tick and false on the second, so five tick lengths still give two
        // ticks.
        return ticks < 2;
      });
    });
    t.advance_clock(AutoScroll::kTick * 5);
    EXPECT_EQ(ticks, 2);
  }
  Entity<Scrolled> gone = t.app().new_entity<Scrolled>(Scrolled{});
  // The loop is still running when the block below lets go of the owner's only handle.
  set_speed(t, gone, 12.0f);
  { Entity<Scrolled> drop = std::move(gone); }
  t.advance_clock(AutoScroll::kTick * 3); // nothing left to tick, nothing fails
}

} // namespace

} // namespace auto_scroll_test
