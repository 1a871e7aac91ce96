// Entities, effects, globals, window-bound work and quitting on the test scheduler.
#include "uifw/platform.h"
#include "uifw/quit.h"
#include "uifw/test_app.h"
#include "uifw/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uifw;
using namespace std::chrono_literals;

namespace {

// Serves in these tests both as an entity's value and as a global. Its default of 0 matters where
// a global is created on first update.
struct Counter {
  int value = 0;
};

// Event payload. Subscribers name this type in subscribe<Changed>, and the number tells the log
// entries of different events apart.
struct Changed {
  int value = 0;
};

using Log = std::vector<std::string>;

} // namespace

// The handle is moved into a scoped local that dies at the closing brace, leaving the copy as the
// last strong handle. Resetting the copy kills the weak handle immediately, while the release
// callbacks wait until the executor runs.
TEST(Entity, WeakUpgradeFailsOnceTheLastStrongHandleGoesAndReleaseRunsOnce) {
  TestApp t;
  App& cx = t;
  int releases = 0;
  int destroyed = 0;
  // The destructor counts every destroyed Tracked, temporaries included, so a final count of 1
  // also demands that building the entity destroys no extra instance.
  struct Tracked {
    int* destroyed;
    Subscription on_release;
    ~Tracked() { ++*destroyed; }
  };
  auto entity = cx.new_entity<Tracked>([&](Context<Tracked>& ecx) {
    return Tracked{&destroyed, ecx.on_release([&](Tracked&, App&) { ++releases; })};
  });
  int observed_releases = 0;
  // Without detach() the returned Subscription would die at the end of this statement and take the
  // callback with it.
  cx.observe_release(entity, [&](Tracked& value, App&) {
      EXPECT_EQ(value.destroyed, &destroyed); // the value is still intact
      ++observed_releases;
    }).detach();
  WeakEntity<Tracked> weak = entity.downgrade();
  // Second strong handle, held in an optional so that reset() can drop it at a chosen moment.
  std::optional<Entity<Tracked>> copy = entity;
  { auto dropped = std::move(entity); }
  ASSERT_TRUE(weak.upgrade().has_value()) << "a copy still holds it";

  copy.reset();
  EXPECT_FALSE(weak.upgrade().has_value()) << "fails at once, before the release is processed";
  EXPECT_FALSE(weak.update(cx, [](Tracked&, Context<Tracked>&) {}));
  t.run_until_parked();
  // A second run with nothing new queued shows that the release is not processed again.
  t.run_until_parked();
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(observed_releases, 1);
  EXPECT_EQ(destroyed, 1);
}

// The parent ends up owning the child's last strong handle, then drops it in the middle of its own
// update. The child's release callback has to wait for that update, so "update returns" is logged
// first.
TEST(Entity, HandlesDroppedInsideAnUpdateReleaseWhenItEnds) {
  TestApp t;
  App& cx = t;
  Log log;
  struct Parent {
    std::optional<Entity<Counter>> child;
  };
  auto child = cx.new_entity<Counter>(Counter{});
  cx.observe_release(child, [&](Counter&, App&) { log.push_back("child released"); }).detach();
  // Copies the handle into the parent. Once the local one is moved away below, p.child.reset()
  // takes the child from one strong handle to none.
  auto parent = cx.new_entity<Parent>(Parent{child});
  WeakEntity<Counter> weak_child = child.downgrade();
  { auto gone = std::move(child); }
  parent.update(cx, [&](Parent& p, Context<Parent>&) {
    p.child.reset();
    log.push_back("update returns");
  });
  EXPECT_EQ(log, (Log{"update returns", "child released"}));
  EXPECT_FALSE(weak_child.upgrade());
}

TEST(EntityDeathTest, MisuseStopsWithAFixedMessage) {
  // This style re-executes the test binary for the death statement instead of continuing from a
  // plain fork, which matters when threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The inner update targets the entity whose callback is still on the stack, which would give two
  // mutable references to one Counter.
  EXPECT_DEATH(
      {
        TestApp t;
        auto e = t.app().new_entity<Counter>(Counter{});
        e.update(t, [&](Counter&, Context<Counter>& cx) {
          e.update(cx, [](Counter&, Context<Counter>&) {});
        });
      },
      "uifw: nested update of an entity that is already being updated");
  // The strong handle is declared outside the inner scope, so it survives the App that created it
  // and is then used with a different one.
  EXPECT_DEATH(
      {
        std::optional<Entity<Counter>> outlives;
        {
          TestApp t;
          outlives = t.app().new_entity<Counter>(Counter{});
        }
        TestApp other;
        outlives->update(other, [](Counter& c, Context<Counter>&) { c.value = 1; });
      },
      "uifw: update of a released entity");
  // global() demands that the value exists. Code that can't be sure uses has_global() or
  // try_global(), which returns null instead of stopping.
  EXPECT_DEATH(
      {
        TestApp t;
        (void)t.app().global<Counter>();
      },
      "uifw: no global of the requested type");
}

// Effects are queued during the update and delivered in queue order: notify, event, notify. The
// callback reads the value at delivery, so the first notification already reports 2 although it
// was queued when the value was 1. The event carries its own copy of the number and still reports
// 1.
TEST(Effects, NotificationsAndEventsArriveAfterTheOutermostUpdateInOrder) {
  TestApp t;
  App& cx = t;
  Log log;
  auto e = cx.new_entity<Counter>(Counter{});
  auto observing = cx.observe(e, [&](Entity<Counter> c, App& app) {
    log.push_back("notified " + std::to_string(c.read(app).value));
  });
  auto subscribed = cx.subscribe<Changed>(e, [&](Entity<Counter>, const Changed& ev, App&) {
    log.push_back("event " + std::to_string(ev.value));
  });
  e.update(cx, [&](Counter& c, Context<Counter>& ecx) {
    c.value = 1;
    ecx.notify();
    ecx.emit(Changed{1});
    c.value = 2;
    ecx.notify();
    log.push_back("update returns");
  });
  EXPECT_EQ(log, (Log{"update returns", "notified 2", "event 1", "notified 2"}));
}

// Delivery works as a queue, not as nested calls. Events 1 and 2 are waiting when the callback for
// 1 emits relay 10, which joins behind 2. Hence "source 1 ends" comes before anything from the
// relay, and relay 10 is last.
TEST(Effects, AnEventEmittedByASubscriberIsDeliveredAfterTheCurrentOne) {
  TestApp t;
  App& cx = t;
  Log log;
  auto source = cx.new_entity<Counter>(Counter{});
  auto relay = cx.new_entity<Counter>(Counter{});
  auto s1 = cx.subscribe<Changed>(source, [&](Entity<Counter>, const Changed& ev, App& app) {
    log.push_back("source " + std::to_string(ev.value) + " begins");
    // Relaying just the first event gives a single relay entry whose place in the log is
    // unambiguous.
    if (ev.value == 1) {
      relay.update(app, [](Counter&, Context<Counter>& rcx) { rcx.emit(Changed{10}); });
    }
    log.push_back("source " + std::to_string(ev.value) + " ends");
  });
  auto s2 = cx.subscribe<Changed>(relay, [&](Entity<Counter>, const Changed& ev, App&) {
    log.push_back("relay " + std::to_string(ev.value));
  });
  source.update(cx, [](Counter&, Context<Counter>& scx) {
    scx.emit(Changed{1});
    scx.emit(Changed{2});
  });
  EXPECT_EQ(log, (Log{"source 1 begins", "source 1 ends", "source 2 begins", "source 2 ends",
                      "relay 10"}));
}

// Two notifications are sent, one per update. The detached observer sees both; the dropped one is
// reset between them and sees the first; the self-removing one ends itself during the first; the
// late one sees the second.
TEST(Effects, SubscriptionLifetime) {
  TestApp t;
  App& cx = t;
  auto e = cx.new_entity<Counter>(Counter{});
  int dropped_calls = 0, late_calls = 0, detached_calls = 0, self_removing_calls = 0;
  std::optional<Subscription> dropped = cx.observe(e, [&](auto, App&) { ++dropped_calls; });
  cx.observe(e, [&](auto, App&) { ++detached_calls; }).detach();
  // Declared before it is assigned, because the callback captures it by reference and resets it.
  std::optional<Subscription> self_removing;
  self_removing = cx.observe(e, [&](auto, App&) {
    ++self_removing_calls;
    self_removing.reset(); // unsubscribing from inside the callback is safe
  });
  // Lives outside the update so that the subscription made inside it is still held when the second
  // notification goes out.
  std::optional<Subscription> late;

  e.update(cx, [&](Counter&, Context<Counter>& ecx) {
    ecx.notify();
    // Registered after that notify was queued: it sees only the next one.
    late = ecx.observe(ecx.entity(), [&](Counter&, auto, auto&) { ++late_calls; });
  });
  dropped.reset();
  e.update(cx, [](Counter&, Context<Counter>& ecx) { ecx.notify(); });

  EXPECT_EQ(dropped_calls, 1);
  EXPECT_EQ(detached_calls, 2);
  EXPECT_EQ(self_removing_calls, 1);
  EXPECT_EQ(late_calls, 1);
}

// The watcher keeps its subscription inside its own value, so both end together. The final failed
// upgrade shows that the registration holds no strong handle that would keep the watcher alive.
TEST(Effects, ContextRegistrationsEndWithTheirEntity) {
  TestApp t;
  App& cx = t;
  struct Watcher {
    int seen = 0;
    Subscription sub;
  };
  auto source = cx.new_entity<Counter>(Counter{});
  // Subscribing through the entity's context hands the callback the watcher's own value and
  // context, so it needs no handle to itself.
  auto watcher = cx.new_entity<Watcher>([&](Context<Watcher>& wcx) {
    return Watcher{0, wcx.subscribe<Changed>(source, [](Watcher& w, Entity<Counter> from,
                                                        const Changed& ev, Context<Watcher>& c) {
                     w.seen += ev.value + from.read(c).value;
                   })};
  });
  WeakEntity<Watcher> weak = watcher.downgrade();
  source.update(cx, [](Counter& c, Context<Counter>& scx) {
    c.value = 100;
    scx.emit(Changed{1});
  });
  // 1 from the event plus 100 read from the source at delivery time.
  EXPECT_EQ(watcher.read(cx).seen, 101);
  { auto gone = std::move(watcher); }
  t.run_until_parked();
  // Emits once more with the watcher gone; the callback has no Watcher left to run on.
  source.update(cx, [](Counter&, Context<Counter>& scx) { scx.emit(Changed{1}); });
  EXPECT_FALSE(weak.upgrade());
}

// Deferred work runs after the notification queued in the same update, and gets the entity's value
// at that later time. If the entity is released before the cycle ends, its deferred callback is
// skipped.
TEST(Effects, DeferRunsAtTheEndOfTheEffectCycleAndSkipsReleasedEntities) {
  TestApp t;
  App& cx = t;
  Log log;
  auto e = cx.new_entity<Counter>(Counter{});
  auto sub = cx.observe(e, [&](auto, App&) { log.push_back("notified"); });
  e.update(cx, [&](Counter&, Context<Counter>& ecx) {
    ecx.notify();
    ecx.defer([&](Counter& c, Context<Counter>&) {
      log.push_back("deferred " + std::to_string(c.value));
    });
    log.push_back("update returns");
  });
  EXPECT_EQ(log, (Log{"update returns", "notified", "deferred 0"}));

  log.clear();
  std::optional<Entity<Counter>> doomed = cx.new_entity<Counter>(Counter{});
  // The outer update keeps the effect cycle open after the inner one returns. That leaves room to
  // drop the last handle while the deferred callback is still waiting.
  cx.update([&](App& app) {
    doomed->update(app, [&](Counter&, Context<Counter>& dcx) {
      dcx.defer([&](Counter&, Context<Counter>&) { log.push_back("ran on a released entity"); });
    });
    doomed.reset();
  });
  // With no update in progress there is no cycle end to wait for, so the callback runs when the
  // executor does and not inside this call.
  cx.defer([&](App&) { log.push_back("app defer outside an update"); });
  EXPECT_TRUE(log.empty()) << "delivered on the next turn of the executor";
  t.run_until_parked();
  EXPECT_EQ(log, (Log{"app defer outside an update"}));
}

TEST(Globals, ReadUpdateObserve) {
  TestApp t;
  App& cx = t;
  EXPECT_FALSE(cx.has_global<Counter>());
  EXPECT_EQ(cx.try_global<Counter>(), nullptr);
  int observed = 0;
  // Reads through global(), which is valid here because the value is present at each of the
  // notifications in this test.
  auto sub = cx.observe_global<Counter>([&](App& app) { observed = app.global<Counter>().value; });

  cx.update_global<Counter>([](Counter& c, App&) { c.value = 7; }); // created by default first
  EXPECT_EQ(cx.global<Counter>().value, 7);
  EXPECT_EQ(observed, 7);

  cx.set_global(Counter{9});
  EXPECT_EQ(observed, 9);

  // Taking the mutable reference is enough to notify observers; no explicit notify call is made.
  cx.update([](App& app) { app.global_mut<Counter>().value = 11; });
  EXPECT_EQ(observed, 11) << "observers see the change once the update ends";

  // Same pattern as an entity subscription: the registration sits in the value that its callback
  // updates.
  struct Holder {
    int seen = 0;
    Subscription sub;
  };
  auto holder = cx.new_entity<Holder>([](Context<Holder>& hcx) {
    return Holder{0, hcx.observe_global<Counter>([](Holder& h, Context<Holder>& c) {
                    h.seen = c.global<Counter>().value;
                  })};
  });
  // The callback's result is passed back, here the value of the assignment, 12. Observers have
  // already run when the call returns, so the holder can be checked right after.
  int result = cx.update_global<Counter>([](Counter& c, App&) { return c.value = 12; });
  EXPECT_EQ(result, 12);
  EXPECT_EQ(holder.read(cx).seen, 12);
}

// Setting, removing and setting again each notify once, giving 3, -1, 1. The observer uses
// try_global() because the removal notification arrives when the value is already gone and
// global() would stop the program.
TEST(Globals, ARemovedGlobalIsGoneForItsObserversAndCanComeBack) {
  TestApp t;
  App& cx = t;
  std::vector<int> seen; // the value each notification found, -1 for none
  auto sub = cx.observe_global<Counter>([&](App& app) {
    const Counter* c = app.try_global<Counter>();
    seen.push_back(c ? c->value : -1);
  });
  cx.remove_global<Counter>(); // nothing to remove: no notification
  cx.set_global(Counter{3});
  cx.remove_global<Counter>();
  EXPECT_FALSE(cx.has_global<Counter>());
  cx.set_global(Counter{1});
  EXPECT_EQ(seen, (std::vector<int>{3, -1, 1}));
}

// Two endless loops tick every 100ms, one started by the window and one by an entity for that
// window. Advancing 250ms passes the marks at 100 and 200, so both counters read 2. After the
// window is removed, another second adds nothing.
TEST(Windows, WorkBoundToAWindowEndsSilentlyWhenItCloses) {
  TestApp t;
  App& cx = t;
  WindowHandle handle = cx.open_window(WindowOptions{});
  int ticks = 0;
  bool deferred_ran = false;
  auto owner = cx.new_entity<Counter>(Counter{});
  // Both tasks are held until the test ends, so it is the closed window that stops the loops, not
  // a lost task handle. The owner also stays alive, which rules out its release as the cause.
  Task<void> window_task, entity_task;
  handle.update(cx, [&](Window& window, App& app) {
    window_task = window.spawn(app, [&](AsyncWindowContext wcx) -> Async<void> {
      for (;;) {
        co_await wcx.background_executor().timer(100ms);
        wcx.update([&](Window&, App&) { ++ticks; });
      }
    });
    owner.update(app, [&](Counter&, Context<Counter>& ocx) {
      entity_task =
          ocx.spawn_in(window, [](WeakEntity<Counter> self, AsyncWindowContext wcx) -> Async<void> {
            for (;;) {
              co_await wcx.background_executor().timer(100ms);
              self.update(wcx, [](Counter& c, Context<Counter>&) { ++c.value; });
            }
          });
    });
  });
  t.advance_clock(250ms);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(owner.read(cx).value, 2);

  handle.update(cx, [&](Window& window, App& app) {
    // Queued before the removal but due after this update, by which time the window is gone, so
    // the callback must not run.
    window.defer(app, [&](Window&, App&) { deferred_ran = true; });
    window.remove_window();
  });
  t.advance_clock(1s);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(owner.read(cx).value, 2);
  EXPECT_FALSE(deferred_ran);
  // Updating through the handle of a closed window reports failure through its result, so callers
  // can keep a handle past the window's life.
  EXPECT_FALSE(handle.update(cx, [](Window&, App&) {}));
  EXPECT_TRUE(cx.windows().empty());
}

TEST(Windows, MinimizeAndMaximizeWithoutAHostChangeTheStateAtOnce) {
  TestApp t;
  App& cx = t;
  WindowHandle handle = cx.open_window(WindowOptions{});
  // Dereferences the result of update, so it may be used only while the window is open.
  auto state = [&] {
    return *handle.update(
        cx, [](Window& w, App&) { return std::pair(w.is_minimized(), w.is_maximized()); });
  };
  EXPECT_EQ(state(), std::pair(false, false));
  handle.update(cx, [](Window& w, App&) { w.toggle_maximize(); });
  EXPECT_EQ(state(), std::pair(false, true));
  handle.update(cx, [](Window& w, App&) { w.minimize(); });
  EXPECT_EQ(state(), std::pair(true, true));
  // The two flags are independent: toggling maximize on a minimized window clears the maximized
  // flag and leaves it minimized.
  handle.update(cx, [](Window& w, App&) { w.toggle_maximize(); });
  EXPECT_EQ(state(), std::pair(true, false));

  // With a host the request goes to it, and only its report changes the state.
  std::vector<bool> asked;
  // The state is first put back to neither flag, then the requester is installed. From there
  // minimize() asks with true and toggle_maximize() with false.
  handle.update(cx, [&](Window& w, App&) {
    w.set_window_state(false, false);
    w.set_window_state_requester([&](bool minimize) { asked.push_back(minimize); });
    w.minimize();
    w.toggle_maximize();
  });
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  // The requester just records what it was asked and never reports back through set_window_state,
  // so both flags stay false.
  EXPECT_EQ(state(), std::pair(false, false));
}

TEST(Windows, AMoveGoesToTheHostAndIsCountedWithoutOne) {
  TestApp t;
  App& cx = t;
  WindowHandle handle = cx.open_window(WindowOptions{});
  // Reads the window's own count of moves, which grows when no host has installed a move starter.
  auto moves = [&] {
    return *handle.update(cx, [](Window& w, App&) { return w.window_moves_started(); });
  };
  handle.update(cx, [](Window& w, App&) { w.start_window_move(); });
  EXPECT_EQ(moves(), 1u);
  int asked = 0;
  handle.update(cx, [&](Window& w, App&) {
    w.set_move_starter([&] { ++asked; });
    w.start_window_move();
  });
  // With a starter installed the move goes to it alone: asked becomes 1 and the window's count
  // stays where it was.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(moves(), 1u);
}

// Hooks run one after another. "first" ends at once, "hangs" is cut off at 1000ms, and then "last"
// starts and needs 200ms, so the platform is told to quit at 1200ms on the test clock.
TEST(Quit, HooksRunOnceInOrderEachCutShortAfterASecondThenTheLoopEnds) {
  TestApp t;
  App& cx = t;
  // Shared with the app so that the test can still read how often quit was requested.
  auto platform = std::make_shared<RecordingPlatform>();
  install_platform(cx, platform);
  Log ran;
  Subscription first = on_app_quit(cx, [&](AsyncApp) -> Async<void> {
    ran.push_back("first");
    co_return;
  });
  Subscription hangs = on_app_quit(cx, [&](AsyncApp acx) -> Async<void> {
    ran.push_back("hangs");
    co_await acx.foreground_executor().timer(std::chrono::hours(1));
    ran.push_back("hangs woke");
  });
  Subscription dropped = on_app_quit(cx, [&](AsyncApp) -> Async<void> {
    ran.push_back("dropped");
    co_return;
  });
  Subscription last = on_app_quit(cx, [&](AsyncApp acx) -> Async<void> {
    co_await acx.foreground_executor().timer(200ms);
    ran.push_back("last");
  });
  // Assigning an empty Subscription destroys the old registration, so this hook is gone before
  // quitting starts.
  dropped = Subscription();

  EXPECT_FALSE(is_quitting(cx));
  quit(cx);
  // A repeated request while quitting must neither run the hooks again nor add a second platform
  // quit.
  quit(cx);
  t.run_until_parked();
  EXPECT_TRUE(is_quitting(cx));
  EXPECT_EQ(ran, (Log{"first", "hangs"}));
  // One millisecond short of the limit: the hanging hook still holds up everything behind it.
  t.advance_clock(999ms);
  EXPECT_EQ(platform->quits, 0);
  t.advance_clock(1ms);
  // The cut-off has let "last" start, but its own 200ms timer has yet to elapse.
  EXPECT_EQ(ran, (Log{"first", "hangs"}));
  t.advance_clock(200ms);
  EXPECT_EQ(ran, (Log{"first", "hangs", "last"}));
  EXPECT_EQ(platform->quits, 1);
  // Goes past the one-hour timer of the hanging hook. "hangs woke" stays out of the log, so the
  // cut-off hook does not resume later.
  t.advance_clock(std::chrono::hours(2));
  EXPECT_EQ(ran, (Log{"first", "hangs", "last"}));
  EXPECT_EQ(platform->quits, 1);
}

TEST(Quit, WithoutHooksTheLoopEndsAtOnce) {
  TestApp t;
  App& cx = t;
  auto platform = std::make_shared<RecordingPlatform>();
  install_platform(cx, platform);
  // The platform is told within the call itself, as nothing runs the executor before the check.
  quit(cx);
  EXPECT_EQ(platform->quits, 1);
  quit(cx);
  EXPECT_EQ(platform->quits, 1);
}
