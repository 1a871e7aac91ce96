// Waiting-agent notifications and the launcher badge through the recording desktop: what is
// posted, a click's way to the pending jump, the fallback to notify-send without a notification
// server, and the badge shown only when its count changes on the UI thread.
#include <gtest/gtest.h>

#include "gui/kit_scene.h"
#include "gui/stand_ins.h"
#include "kelmo/app/notifications.h"
#include "kelmo/notify.h"
#include "uifw/elements/div.h"

#include <atomic>
#include <thread>

namespace {

namespace notify = kelmo::notify;
using uifw::SystemNotification;

uifw::AnyElement blank(uifw::Window&, uifw::App&) {
  return uifw::AnyElement(uifw::div().size_full());
}

// A kit window on the recording desktop with the notification service lent to it.
struct Desktop {
  explicit Desktop(bool server_answers = true) {
    scene.platform->shows_notifications = server_answers;
    kelmo::app::install_notifications(scene.cx());
  }
  KitScene scene{blank};
  uifw::RecordingPlatform& platform = *scene.platform;
};

TEST(WaitingNotification, AClickMakesItsWorktreeThePendingJumpOnceEvenAfterTheWindowClosed) {
  Desktop d;
  EXPECT_EQ(notify::PERM.load(), 2);
  notify::waiting("Claude is waiting", "Fix the build", "/r/wt");
  ASSERT_EQ(d.platform.posted.size(), 1u);
  EXPECT_EQ(
      d.platform.posted[0],
      (SystemNotification{"wait:/r/wt", "Claude is waiting", "Fix the build", {{"default", ""}}}));
  EXPECT_EQ(notify::take_pending_jump(), std::nullopt);

  // Only the click on the notification itself is a jump.
  d.platform.respond("wait:/r/wt", "close");
  EXPECT_EQ(notify::take_pending_jump(), std::nullopt);
  d.platform.respond("wait:/r/wt", "default");
  EXPECT_EQ(d.platform.application_activations, 1);
  EXPECT_EQ(notify::take_pending_jump(), std::filesystem::path("/r/wt"));
  EXPECT_EQ(notify::take_pending_jump(), std::nullopt);

  // A path that is no UTF-8: lossy in the text, whole in the jump, which waits for its taker
  // when no window is left.
  const std::filesystem::path odd("/r/caf\xe9");
  notify::waiting("Claude is waiting", odd.string(), odd);
  ASSERT_EQ(d.platform.posted.size(), 2u);
  EXPECT_EQ(d.platform.posted[1].body, "/r/caf\xef\xbf\xbd");
  d.scene.window->update([](uifw::Window& w, uifw::App&) { w.remove_window(); });
  d.platform.respond(d.platform.posted[1].tag, "default");
  EXPECT_EQ(notify::take_pending_jump(), odd);
}

TEST(WaitingNotification, TwoThreadsTakingThePendingJumpGetItOnce) {
  for (int round = 0; round < 200; ++round) {
    notify::store_pending_jump("/r/wt");
    std::atomic<int> taken{0};
    auto take = [&] {
      if (notify::take_pending_jump())
        ++taken;
    };
    std::thread a(take), b(take);
    a.join();
    b.join();
    ASSERT_EQ(taken.load(), 1) << "round " << round;
  }
}

TEST(WaitingNotification, AHugeBodyIsCutToAThousandCharacters) {
  Desktop d;
  std::string body = "<b>";
  while (body.size() < 100 * 1024)
    body += "日本語 text ";
  notify::waiting("Claude is waiting", body, "/r/wt");
  ASSERT_EQ(d.platform.posted.size(), 1u);
  const std::string& posted = d.platform.posted[0].body;
  EXPECT_TRUE(posted.starts_with("<b>日本語 text "));
  EXPECT_TRUE(posted.ends_with("…"));
  size_t chars = 0;
  for (unsigned char c : posted)
    chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, notify::kMaxBodyChars);

  // A body of exactly the limit stays whole.
  const std::string exact(notify::kMaxBodyChars, 'x');
  notify::waiting("Claude is waiting", exact, "/r/wt");
  EXPECT_EQ(d.platform.posted.back().body, exact);
}

TEST(WaitingNotification, WithoutANotificationServerNotifySendGetsItAfterDoubleDash) {
  StandIns s;
  s.recorder("notify-send");
  Desktop d(false);
  EXPECT_EQ(notify::PERM.load(), 0);
  EXPECT_FALSE(notify::native::CENTER.load());
  notify::waiting("-Claude is waiting", "Fix the build", "/r/wt");
  EXPECT_TRUE(d.platform.posted.empty());
  EXPECT_EQ(s.recorded(), (std::vector<std::string>{"--", "-Claude is waiting", "Fix the build"}));

  // The server comes up: the next refresh finds it.
  d.platform.shows_notifications = true;
  notify::refresh_permission();
  EXPECT_EQ(notify::PERM.load(), 2);
  // And goes away again: back to unknown.
  d.platform.shows_notifications = false;
  notify::refresh_permission();
  EXPECT_EQ(notify::PERM.load(), 0);
}

TEST(LauncherBadge, ShownOnlyWhenTheCountChangesOnTheUiThread) {
  Desktop d;
  notify::set_dock_badge(3);
  notify::set_dock_badge(3);
  notify::set_dock_badge(0);
  using Badges = std::vector<std::optional<uint32_t>>;
  EXPECT_EQ(d.platform.badges, (Badges{3, std::nullopt}));
  // Off the UI thread nothing is shown, and nothing is taken for shown.
  std::thread([] { notify::set_dock_badge(3); }).join();
  EXPECT_EQ(d.platform.badges, (Badges{3, std::nullopt}));
  notify::set_dock_badge(3);
  EXPECT_EQ(d.platform.badges, (Badges{3, std::nullopt, 3}));
}

} // namespace
