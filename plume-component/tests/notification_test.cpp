// Notifications as a user meets them: pushed through the window, drawn in their corners, timed
// on the fake clock, hovered, clicked and middle-clicked with the pointer, and posted to the
// desktop through the recording platform, whose clicks come back as the desktop's would.
#include "kit_window.h"
#include "plume_component/notification.h"
#include "plume_component/root.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace uifw;
using namespace std::chrono_literals;
using input_test::pt;
using plume_component::icon::Icon;
using plume_component::icon::IconName;
using plume_component::notification::Notification;
using plume_component::notification::NotificationDelivery;
using plume_component::notification::NotificationId;
using plume_component::notification::NotificationList;
using plume_component::notification::NotificationPhase;
using plume_component::notification::NotificationType;
using plume_component::notification::SystemNotificationRegistry;
using plume_component::root::WindowState;
using plume_component::window_ext::WindowExt;

namespace {

// Serves as a key: `NotificationId::of<Saved>()` gives the same id at each call, so a test can
// push separate notifications under one identity.
struct Saved {};

// A kit window of 800 x 600 with the recording platform; stacks of the default corner start at
// x 402 (16 px from the right, 382 wide) and y 50.
struct Desk {
  // Members are destroyed in reverse order, so the window goes before the application it was
  // opened from. Keep the application declared first.
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  // Empty until the constructor body runs, because the platform, the kit and the assets are put in
  // place before the window opens.
  std::optional<TestWindow> window;

  Desk() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    install_platform(t.app(), platform);
    plume_component::init(t.app());
    set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
    window.emplace(open_root_window(
        t, [](Window&, App&) -> AnyElement { return div().size_full(); }, {px(800), px(600)}));
  }

  NotificationId push(Notification note) {
    // The id has to be copied out before the note is moved into the window; it is the handle by
    // which a test finds the notification afterwards.
    NotificationId id = note.id();
    window->update(
        [&](Window& w, App& cx) { WindowExt::push_notification(w, cx, std::move(note)); });
    window->run_until_parked();
    return id;
  }
  void tick(Duration d) {
    // Time moves first and the work it made due is then run to rest, so checks after a tick see
    // its effects and not just the new time.
    t.advance_clock(d);
    window->run_until_parked();
  }
  const NotificationList& list() {
    // The callback returns a pointer, so the list is not copied. The reference shows the live
    // list, whose contents can change with the next push or tick.
    return *window->update(
        [](Window& w, App& cx) { return &WindowState::read(w, cx).notification_list().read(cx); });
  }
  void update_list(std::function<void(NotificationList&, Context<NotificationList>&)> f) {
    window->update(
        [&](Window& w, App& cx) { WindowState::read(w, cx).notification_list().update(cx, f); });
    window->run_until_parked();
  }
  // The phase of a queued notification; none once it is gone.
  std::optional<NotificationPhase> phase(const NotificationId& id) {
    // A notification on its way out is still found here, with phase Closing. No value means that
    // it has left the list or never entered it, as with desktop-only delivery.
    const NotificationList& l = list();
    if (const Entity<Notification>* e = l.toasts().get(id))
      return e->read(t.app()).phase();
    return std::nullopt;
  }
  std::optional<Bounds<Pixels>> drawn(const NotificationId& id) {
    // The toast's element id is the debug text of its notification id. A toast that is queued but
    // not drawn has no bounds, so this answers whether it is visible, while `phase` answers
    // whether it is in the list.
    return window->update(
        [&](Window& w, App&) { return w.element_bounds_by_id(ElementId(id.debug_text())); });
  }
  // Throws `std::bad_optional_access` when the toast is not drawn, so a test aiming the pointer at
  // a missing toast fails here rather than clicking somewhere else.
  Point<Pixels> centre(const NotificationId& id) { return drawn(id).value().center(); }
  uint64_t frames() {
    return window->update([](Window& w, App&) { return w.frames_drawn(); });
  }
};

Notification permanent(std::string message) {
  // With autohide off a notification stays Shown until something dismisses it, which keeps
  // countdowns out of tests about layout, clicks and limits.
  return Notification::from(std::move(message)).autohide(false);
}

} // namespace

// Twelve go in and ten fit, so #0 and #1 stay undrawn. Once #5 is leaving, the ten newest others
// are 11 to 6 and 4 to 1: #1 appears, #0 still waits, and eleven toasts are on screen until #5 has
// gone.
TEST(Notification, TheNewestTenAreDrawnAndLeavingOnesAlways) {
  Desk desk;
  std::vector<NotificationId> ids;
  int closed = 0;
  for (int i = 0; i < 12; ++i)
    ids.push_back(desk.push(
        permanent("note " + std::to_string(i)).on_close([&](Window&, App&) { ++closed; })));
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(desk.drawn(ids[i]).has_value(), i >= 2) << i;
  // Leaving, #5 no longer counts: one more of the older ones shows, and #5 stays until it left.
  desk.update_list([&](NotificationList& l, Context<NotificationList>& cx) {
    EXPECT_TRUE(l.dismiss(ids[5], cx));
    EXPECT_FALSE(l.dismiss(ids[5], cx));
  });
  EXPECT_FALSE(desk.drawn(ids[0]));
  EXPECT_TRUE(desk.drawn(ids[1]));
  EXPECT_TRUE(desk.drawn(ids[5]));
  EXPECT_EQ(desk.phase(ids[5]), NotificationPhase::Closing);
  desk.tick(250ms);
  EXPECT_FALSE(desk.drawn(ids[5]));
  // All twelve handlers add to this counter, so 1 shows both that #5 was reported once despite two
  // dismiss calls and that no other notification was closed.
  EXPECT_EQ(closed, 1);
}

TEST(Notification, TheSameIdTwiceShowsOnlyTheSecondWithoutClosingTheFirst) {
  Desk desk;
  int first_closed = 0, second_closed = 0;
  const NotificationId id = NotificationId::of<Saved>();
  EXPECT_EQ(id, NotificationId::of<Saved>());
  EXPECT_NE(NotificationId::unique(), NotificationId::unique());
  desk.push(Notification::from("first").id(id).on_close([&](Window&, App&) { ++first_closed; }));
  desk.tick(1s);
  desk.push(Notification::from("second").id(id).on_close([&](Window&, App&) { ++second_closed; }));
  ASSERT_EQ(desk.list().toasts().toasts().size(), 1u);
  EXPECT_EQ(desk.list().toasts().toasts().front().value.read(desk.t.app()).message(), "second");
  // The first had finished its 400 ms entrance during the 1 s tick, so Entering shows that the
  // replacement starts afresh instead of taking over the old phase.
  EXPECT_EQ(desk.phase(id), NotificationPhase::Entering);
  // Enough for a whole life: 0.4 s entering, 5 s shown and at most 0.25 s closing make 5.65 s.
  desk.tick(6s);
  EXPECT_EQ(desk.list().toasts().toasts().size(), 0u);
  EXPECT_EQ(first_closed, 0);
  EXPECT_EQ(second_closed, 1);
}

TEST(Notification, HoveringAStackFreezesEveryCountdownWhileAnimationsGoOn) {
  Desk desk;
  const NotificationId a = desk.push(Notification::from("top right"));
  const NotificationId b =
      desk.push(Notification::from("bottom left").anchor(AnchorCorner::BottomLeft));
  desk.tick(1s);
  ASSERT_EQ(desk.phase(a), NotificationPhase::Shown);
  // The pointer rests on the top-right stack alone, yet `b` in the opposite corner must stop
  // counting too. The 10 s that follow are twice the display time, so a running countdown would
  // have ended.
  desk.window->simulate_mouse_move(desk.centre(a));
  desk.tick(10s);
  EXPECT_EQ(desk.phase(a), NotificationPhase::Shown);
  EXPECT_EQ(desk.phase(b), NotificationPhase::Shown);
  // Entering goes on while the countdowns stand still.
  const NotificationId c =
      desk.push(Notification::from("entering").anchor(AnchorCorner::BottomLeft));
  desk.tick(400ms);
  EXPECT_EQ(desk.phase(c), NotificationPhase::Shown);

  // 4.4 s of a's display time were left when the pointer came.
  desk.window->simulate_mouse_move(pt(5, 300));
  // The pointer is now left of both stacks, as the bottom-left one begins at x 16. Of the 4.4 s
  // left, 4.3 s pass here and 0.2 s next, so the change to Closing falls between the two checks.
  // `b` was pushed at the same clock time as `a` and ends with it.
  desk.tick(4300ms);
  EXPECT_EQ(desk.phase(a), NotificationPhase::Shown);
  desk.tick(200ms);
  EXPECT_EQ(desk.phase(a), NotificationPhase::Closing);
  EXPECT_EQ(desk.phase(b), NotificationPhase::Closing);
  desk.tick(300ms);
  EXPECT_EQ(desk.phase(a), std::nullopt);
  // `c` became Shown while countdowns were frozen, so it has used 4.3 + 0.2 + 0.3 = 4.8 s of its 5
  // s.
  EXPECT_EQ(desk.phase(c), NotificationPhase::Shown);
}

TEST(Notification, APermanentOneStopsTheClockAndTheNextPushStartsIt) {
  Desk desk;
  const NotificationId id = desk.push(permanent("stays"));
  EXPECT_TRUE(desk.list().advancing());
  desk.tick(350ms);
  EXPECT_EQ(desk.phase(id), NotificationPhase::Entering);
  desk.tick(50ms);
  EXPECT_EQ(desk.phase(id), NotificationPhase::Shown);
  // With the entrance over and no countdown to run, nothing changes with time and the list stops
  // advancing.
  EXPECT_FALSE(desk.list().advancing());
  desk.tick(60s);
  EXPECT_EQ(desk.phase(id), NotificationPhase::Shown);
  const NotificationId next = desk.push(Notification::from("goes"));
  // The push has to start the stopped clock again, or the new notification would neither finish
  // entering nor count down.
  EXPECT_TRUE(desk.list().advancing());
  desk.tick(6s);
  EXPECT_EQ(desk.phase(next), std::nullopt);
  EXPECT_EQ(desk.phase(id), NotificationPhase::Shown);
  // Stopped again although the permanent one is still queued: what counts is whether a change is
  // pending, not whether the list is empty.
  EXPECT_FALSE(desk.list().advancing());
}

TEST(Notification, TheCloseButtonABodyClickAndAMiddleClickDismiss) {
  Desk desk;
  int clicks = 0;
  auto counted = [&] {
    return permanent("click me").on_click([&](const ClickEvent&, Window&, App&) { ++clicks; });
  };
  // The close button shows under the pointer and does not count as a click on the body.
  const NotificationId closed = desk.push(counted());
  desk.tick(400ms);
  // The hover must come first, since the centre of the close button can be found only once the
  // button is drawn.
  desk.window->simulate_mouse_move(desk.centre(closed));
  desk.window->simulate_click(desk.window->center_of("close"));
  EXPECT_EQ(desk.phase(closed), NotificationPhase::Closing);
  EXPECT_EQ(clicks, 0);
  // 300 ms outlasts the closing animation, so the next toast stands alone in the corner when its
  // centre is clicked.
  desk.tick(300ms);

  const NotificationId clicked = desk.push(counted());
  desk.tick(400ms);
  desk.window->simulate_click(desk.centre(clicked));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(desk.phase(clicked), NotificationPhase::Closing);
  desk.tick(300ms);

  // Without a click handler a click on the body does nothing; a middle click dismisses.
  const NotificationId plain = desk.push(permanent("plain"));
  desk.tick(400ms);
  desk.window->simulate_click(desk.centre(plain));
  EXPECT_EQ(desk.phase(plain), NotificationPhase::Shown);
  desk.window->simulate_mouse_down(desk.centre(plain), MouseButton::Middle);
  // Pressing the middle button changes nothing yet; the dismissal comes with the release.
  EXPECT_EQ(desk.phase(plain), NotificationPhase::Shown);
  desk.window->simulate_mouse_up(desk.centre(plain), MouseButton::Middle);
  EXPECT_EQ(desk.phase(plain), NotificationPhase::Closing);
}

TEST(Notification, TheLeadingIconIsTheTypesBeforeTheNotificationsOwn) {
  struct Case {
    const char* name;
    std::optional<NotificationType> type;
    std::optional<IconName> icon;
    std::vector<std::string> drawn; // the icons drawn on it
    float text_left;                // of the text column, from the toast's left edge
  };
  // The first row holds the precedence rule: with both set, the error's icon is drawn and the star
  // is not. An icon moves the text 24 px to the right, 41 against 17, and without one no gap is
  // left for it.
  const Case cases[] = {
      {"type and icon", NotificationType::Error, IconName::Star, {"icons/circle-x.svg"}, 41},
      {"type", NotificationType::Warning, std::nullopt, {"icons/triangle-alert.svg"}, 41},
      {"icon", std::nullopt, IconName::Star, {"icons/star.svg"}, 41},
      {"neither", std::nullopt, std::nullopt, {}, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    // The content is a full-width strip with a known element id, so its left edge marks where the
    // text column begins.
    Notification note = permanent("icons").content(
        [](Notification&, Window&, Context<Notification>&) -> AnyElement {
          return div().id("content").w_full().h(px(4));
        });
    // The setters change `note` in place, so their results can be dropped and `note` used again;
    // `std::move` is just a cast here.
    if (c.type)
      std::move(note).notification_type(*c.type);
    if (c.icon)
      std::move(note).icon(Icon::build(*c.icon));
    const NotificationId id = desk.push(std::move(note));
    desk.tick(1s);
    const Bounds<Pixels> toast = desk.drawn(id).value();
    std::vector<std::string> icons;
    desk.window->update([&](Window& w, App&) {
      // The scene holds the sprites of the whole window, so those starting outside the toast are
      // passed over. The pointer is not on the toast, so its close button adds no icon.
      for (const MonochromeSprite* s : w.scene().primitives<MonochromeSprite>())
        if (toast.contains(s->bounds.origin))
          icons.push_back(s->svg.key);
    });
    EXPECT_EQ(icons, c.drawn);
    const Bounds<Pixels> content =
        *desk.window->update([](Window& w, App&) { return w.element_bounds_by_id("content"); });
    EXPECT_FLOAT_EQ((content.origin.x - toast.origin.x).value, c.text_left);
  }
}

TEST(Notification, EachCornerHasItsOwnStackDroppedWithItsLastNotification) {
  Desk desk;
  const NotificationId right = desk.push(permanent("right"));
  const NotificationId left = desk.push(permanent("left").anchor(AnchorCorner::BottomLeft));
  desk.tick(1s);
  EXPECT_EQ(desk.list().stacks().size(), 2u);
  const Bounds<Pixels> r = desk.drawn(right).value(), l = desk.drawn(left).value();
  EXPECT_FLOAT_EQ(r.origin.x.value, 800 - 16 - 382);
  EXPECT_FLOAT_EQ(r.origin.y.value, 50);
  EXPECT_FLOAT_EQ(r.size.width.value, 382);
  EXPECT_FLOAT_EQ(l.origin.x.value, 16);
  // A bottom corner is measured from the window's lower edge: the toast ends at 600 - 16 = 584,
  // whatever its height.
  EXPECT_FLOAT_EQ((l.origin.y + l.size.height).value, 600 - 16);
  desk.update_list(
      [&](NotificationList& list, Context<NotificationList>& cx) { list.dismiss(left, cx); });
  desk.tick(300ms);
  ASSERT_EQ(desk.list().stacks().size(), 1u);
  EXPECT_EQ(desk.list().stacks().front().first, AnchorCorner::TopRight);
}

TEST(Notification, ALongChineseNotificationWrapsInsideTheStack) {
  Desk desk;
  const std::string title = "推送完成：分支已更新到远程仓库";
  // Neither text contains a space, so the lines have to break between characters; splitting at
  // spaces alone would leave one overlong line.
  const std::string message =
      "工作树中的所有更改都已提交并推送，远程分支现在与本地分支一致，可以继续创建合并请求了。";
  const NotificationId short_one = desk.push(permanent("短"));
  const NotificationId id = desk.push(permanent(message).title(title));
  desk.tick(1s);
  desk.window->simulate_mouse_move(desk.centre(id)); // expanded: both in full
  desk.tick(1s);
  const Bounds<Pixels> b = desk.drawn(id).value();
  EXPECT_FLOAT_EQ(b.size.width.value, 382);
  // Title and three lines of message, not one line running out of the toast.
  EXPECT_GT(b.size.height.value, desk.drawn(short_one).value().size.height.value + 30);
}

TEST(Notification, DeliveryChoosesTheWindowTheDesktopOrBoth) {
  Desk desk;
  const NotificationId system =
      desk.push(Notification::from("only there").delivery(NotificationDelivery::SystemOnly));
  EXPECT_EQ(desk.list().toasts().toasts().size(), 0u);
  ASSERT_EQ(desk.platform->posted.size(), 1u);
  EXPECT_EQ(desk.platform->posted[0].tag, system.system_tag());
  desk.push(Notification::from("both").delivery(NotificationDelivery::Both));
  EXPECT_EQ(desk.list().toasts().toasts().size(), 1u);
  EXPECT_EQ(desk.platform->posted.size(), 2u);
  desk.push(Notification::from("window"));
  EXPECT_EQ(desk.platform->posted.size(), 2u);
}

TEST(Notification, AWindowWhoseNotificationsHaveLeftDrawsNothing) {
  Desk desk;
  desk.push(Notification::from("gone soon"));
  desk.tick(6s);
  EXPECT_EQ(desk.list().toasts().toasts().size(), 0u);
  EXPECT_FALSE(desk.list().advancing());
  // Taken once the toast has gone. An animation or timer still asking for redraws would raise the
  // count during the next 2 s.
  const uint64_t frames = desk.frames();
  desk.tick(2s);
  EXPECT_EQ(desk.frames(), frames);
}

TEST(SystemNotification, PostsTitleAndBodyAndKeepsOneEntryPerTag) {
  Desk desk;
  // The deduced return type is a plain `Notification`, so the result does not refer to the
  // parameter `n`, which ends with the call.
  auto system = [](Notification n) {
    return std::move(n).delivery(NotificationDelivery::SystemOnly);
  };
  const NotificationId id = NotificationId::of<Saved>();
  desk.push(system(Notification::from("message only").id(id)));
  desk.push(system(Notification::from("body").title("title").id(id)));
  // With neither title nor message there is nothing to show, so three pushes make two postings.
  desk.push(system(Notification()));
  ASSERT_EQ(desk.platform->posted.size(), 2u);
  // A lone message moves up to be the title and leaves the body empty; with a title set, the
  // message is the body.
  EXPECT_EQ(desk.platform->posted[0].title, "message only");
  EXPECT_EQ(desk.platform->posted[0].body, "");
  EXPECT_EQ(desk.platform->posted[1].title, "title");
  EXPECT_EQ(desk.platform->posted[1].body, "body");
  EXPECT_TRUE(desk.platform->posted[1].tag.starts_with("plume-component/notification/Id("));
  // The two postings share an id and so a tag, and the second entry took the place of the first.
  EXPECT_EQ(SystemNotificationRegistry::global(desk.t.app()).entries().size(), 1u);
}

TEST(SystemNotification, AClickBringsTheWindowForwardAndLetsTheTwinLeave) {
  Desk desk;
  int clicks = 0;
  const NotificationId id =
      desk.push(Notification::from("pushed")
                    .delivery(NotificationDelivery::Both)
                    .autohide(false)
                    .on_click([&](const ClickEvent&, Window&, App&) { ++clicks; }));
  desk.tick(1s);
  // Not ours: ignored.
  desk.platform->respond("elsewhere/1", "default");
  EXPECT_EQ(desk.platform->application_activations, 0);
  EXPECT_TRUE(desk.platform->withdrawn.empty());
  // The application's own tags go to the route it set for them, with the action.
  std::vector<std::pair<std::string, std::string>> routed;
  // Routes match by the start of the tag, and the handler gets the whole tag. A routed answer does
  // not bring the application forward by itself.
  SystemNotificationRegistry::route(
      desk.t.app(), "elsewhere/",
      [&](const std::string& tag, const std::string& action) { routed.emplace_back(tag, action); });
  desk.platform->respond("elsewhere/2", "retry");
  EXPECT_EQ(routed, (std::vector<std::pair<std::string, std::string>>{{"elsewhere/2", "retry"}}));
  EXPECT_EQ(desk.platform->application_activations, 0);

  // This one answer runs the click handler, brings the application and this window forward,
  // withdraws the posting and starts closing the toast, even though autohide is off.
  desk.platform->respond(id.system_tag(), "default");
  desk.window->run_until_parked();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(desk.platform->application_activations, 1);
  EXPECT_EQ(desk.platform->activated_windows,
            std::vector<WindowId>{desk.window->handle().window_id()});
  EXPECT_EQ(desk.platform->withdrawn, std::vector<std::string>{id.system_tag()});
  EXPECT_EQ(desk.phase(id), NotificationPhase::Closing);
  desk.tick(150ms);
  EXPECT_EQ(desk.phase(id), NotificationPhase::Closing);
  desk.tick(100ms);
  EXPECT_EQ(desk.phase(id), std::nullopt);
  EXPECT_EQ(clicks, 1);
  // Answered once: a second click only brings the application forward.
  desk.platform->respond(id.system_tag(), "default");
  // The first answer used up the entry, so no window or handler goes with the tag any more.
  EXPECT_EQ(desk.platform->application_activations, 2);
  EXPECT_EQ(desk.platform->activated_windows.size(), 1u);
  EXPECT_EQ(clicks, 1);
}

TEST(SystemNotification, DismissingTheTwinWithdrawsItAndTheOldestBeyondAHundredIsForgotten) {
  Desk desk;
  const NotificationId twin = desk.push(permanent("twin").delivery(NotificationDelivery::Both));
  desk.tick(400ms);
  desk.window->simulate_mouse_move(desk.centre(twin));
  desk.window->simulate_click(desk.window->center_of("close"));
  EXPECT_EQ(desk.platform->withdrawn, std::vector<std::string>{twin.system_tag()});

  // Despite its name, the handlers of all 101 postings raise this counter, so zero at the end
  // covers the newest as well as the oldest.
  int first_clicks = 0;
  std::vector<NotificationId> ids;
  for (int i = 0; i < 101; ++i)
    ids.push_back(
        desk.push(Notification::from("post " + std::to_string(i))
                      .delivery(NotificationDelivery::SystemOnly)
                      .on_click([&](const ClickEvent&, Window&, App&) { ++first_clicks; })));
  // Each push has its own id and so its own entry; the 101st drives out the oldest, `ids[0]`,
  // whose answer then reaches neither window nor handler.
  EXPECT_EQ(SystemNotificationRegistry::global(desk.t.app()).entries().size(), 100u);
  desk.platform->respond(ids[0].system_tag(), "default");
  EXPECT_EQ(desk.platform->application_activations, 1);
  EXPECT_TRUE(desk.platform->activated_windows.empty());
  EXPECT_EQ(first_clicks, 0);
  // A window closed since: the click only brings the application forward.
  desk.window->update([](Window& w, App&) { w.remove_window(); });
  // Run through the application, because the window that usually does this has just been removed.
  desk.t.run_until_parked();
  desk.platform->respond(ids[100].system_tag(), "default");
  EXPECT_EQ(desk.platform->application_activations, 2);
  EXPECT_TRUE(desk.platform->activated_windows.empty());
  EXPECT_EQ(first_clicks, 0);
}
