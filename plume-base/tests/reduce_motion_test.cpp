// The desktop's reduce-motion preference against the application's own flag: taken while the
// application follows the desktop, left alone once it chose otherwise, never on the test scheduler.
#include "plume_base/reduce_motion.h"
#include "uifw/app.h"
#include "uifw/elements/animation.h"
#include "uifw/headless.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace reduce_motion_test {

namespace {

using plume_base::reduce_motion::apply_system_reduce_motion;
using plume_base::reduce_motion::SystemReduceMotion;

// What the global held before the call: none, an empty one, or one with a last value.
enum class Before { NoGlobal, Empty, LastOn, LastOff };

// The rows show one rule. With no last value, a flag that is off takes the desktop's wish and one
// that is on stays. With a last value, the flag follows the desktop only while it still equals
// that value. For example, last on, flag off and a desktop that reduces leave the flag off.
TEST(SystemReduceMotion, TheDesktopSetsTheFlagOnlyWhileTheApplicationFollowsIt) {
  const struct {
    const char* name;
    bool desktop_reduces; // the desktop switched animations off
    bool flag;
    Before before;
    bool flag_after;
    std::optional<bool> last_after;
  } cases[] = {
      {"first start, desktop reduces", true, false, Before::NoGlobal, true, true},
      {"first start, desktop animates", false, false, Before::NoGlobal, false, false},
      {"flag already on: not the desktop's", false, true, Before::NoGlobal, true, std::nullopt},
      {"empty global, flag on", false, true, Before::Empty, true, std::nullopt},
      {"empty global, flag off", true, false, Before::Empty, true, true},
      {"still what the desktop gave", true, false, Before::LastOff, true, true},
      {"still what the desktop gave, now off", false, true, Before::LastOn, false, false},
      {"switched away by the application", true, false, Before::LastOn, false, true},
      {"switched on by the application", false, true, Before::LastOff, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own application, so neither the flag nor the global carries over from the
    // row before.
    uifw::Application application(std::make_shared<uifw::HeadlessDispatcher>(1));
    uifw::App& cx = application.app();
    auto platform = std::make_shared<uifw::RecordingPlatform>();
    // The platform reports the opposite sense, animations enabled, hence the negation.
    platform->settings.enable_animations = !c.desktop_reduces;
    uifw::install_platform(cx, platform);
    uifw::set_reduce_motion(cx, c.flag);
    // Flag and global together stand for what an earlier call left behind, so both must be in
    // place before the call under test.
    if (c.before != Before::NoGlobal) {
      SystemReduceMotion global;
      if (c.before != Before::Empty)
        global.last_value = c.before == Before::LastOn;
      cx.set_global(global);
    }

    apply_system_reduce_motion(cx);

    EXPECT_EQ(uifw::reduce_motion(cx), c.flag_after);
    // Even a row that started with no global ends with one. It must exist before the next line
    // reads it.
    ASSERT_TRUE(cx.has_global<SystemReduceMotion>());
    EXPECT_EQ(cx.global<SystemReduceMotion>().last_value, c.last_after);
  }
}

// The setting matches the first row above, a desktop that reduces and a flag that is off, yet here
// the flag stays off and no global appears.
TEST(SystemReduceMotion, ASimulatedRunKeepsItsOwnFlag) {
  uifw::TestApp t;
  auto platform = std::make_shared<uifw::RecordingPlatform>();
  platform->settings.enable_animations = false;
  uifw::install_platform(t.app(), platform);
  apply_system_reduce_motion(t.app());
  EXPECT_FALSE(uifw::reduce_motion(t.app()));
  EXPECT_FALSE(t.app().has_global<SystemReduceMotion>());
}

} // namespace

} // namespace reduce_motion_test
