// A waiting-agent notification through the desktop platform to a stand-in notification server on
// a private session bus: found, posted escaped and cut, and its click coming back as the jump.
#include <gtest/gtest.h>

#include "kelmo/app/notifications.h"
#include "kelmo/notify.h"
#include "kelmo_test/dbus_desktop.h"
#include "kelmo_test/fixture.h"
#include "plume_component/plume_component.h"
#include "uifw/desktop.h"

#include <QVariant>

namespace {

namespace notify = kelmo::notify;

TEST(WaitingNotificationOnTheBus, FoundPostedEscapedAndCutAndItsClickIsTheJump) {
  kelmo_test::Stand stand(/*markup_bodies=*/true, /*serve_now=*/false);
  if (!stand.bus.ok())
    GTEST_SKIP() << "dbus-daemon could not be started";
  // The desktop platform finds its session bus in the environment.
  kelmo_test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", stand.bus.address());
  uifw::DesktopApp desktop;
  stand.serve();
  plume_component::init(desktop.app());
  kelmo::app::install_notifications(desktop.app());
  ASSERT_TRUE(kelmo_test::pump_until([] { return notify::PERM.load() == 2; }));

  std::string body = "<b>";
  while (body.size() < 100 * 1024)
    body += "Fix the build & ";
  notify::waiting("Claude is waiting", body, "/r/wt");
  std::string posted;
  ASSERT_TRUE(kelmo_test::pump_until([&] {
    std::lock_guard lock(stand.desktop->mu);
    if (stand.desktop->posted.empty())
      return false;
    posted = stand.desktop->posted[0].body;
    return true;
  }));
  EXPECT_TRUE(posted.starts_with("&lt;b&gt;Fix the build &amp; "));
  EXPECT_TRUE(posted.ends_with("…"));
  EXPECT_LT(posted.size(), 5000u);

  EXPECT_EQ(notify::take_pending_jump(), std::nullopt);
  stand.signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
               {QVariant(uint(41)), QVariant(QString("default"))});
  std::optional<std::filesystem::path> jump;
  ASSERT_TRUE(kelmo_test::pump_until([&] {
    if (!jump)
      jump = notify::take_pending_jump();
    return jump.has_value();
  }));
  EXPECT_EQ(*jump, std::filesystem::path("/r/wt"));
}

} // namespace
