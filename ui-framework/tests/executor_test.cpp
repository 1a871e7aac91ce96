// Tasks, timers and background work: deterministic on the test scheduler, on real threads with
// the headless dispatcher.
#include "uifw/headless.h"
#include "uifw/test_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace uifw;
using namespace std::chrono_literals;

namespace {

// State for the entity tests. The running task sits in the entity itself, so releasing the entity
// drops its work too.
struct Owner {
  int applied = 0;
  Task<void> work;
};

} // namespace

TEST(Tasks, ADroppedTaskNeverRunsItsContinuation) {
  TestApp t;
  App& cx = t;
  bool continued = false, detached_continued = false;
  {
    // The handle lives only until the closing brace, so the coroutine is dropped while suspended,
    // not before it ever started.
    Task<void> task = cx.spawn([&](AsyncApp acx) -> Async<void> {
      co_await acx.background_executor().timer(100ms);
      continued = true;
    });
    t.run_until_parked(); // started and now waiting on its timer
  }
  // The same body, detached, is the control: it shows that the clock does reach the 100 ms
  // deadline.
  cx.spawn([&](AsyncApp acx) -> Async<void> {
      co_await acx.background_executor().timer(100ms);
      detached_continued = true;
    }).detach();
  t.advance_clock(1s);
  EXPECT_FALSE(continued);
  EXPECT_TRUE(detached_continued);
}

TEST(Tasks, TimersFireAtTheirDeadlineAndNotBefore) {
  TestApp t;
  App& cx = t;
  Instant start = cx.now();
  std::optional<Duration> fired_at;
  std::vector<Duration> ticks;
  Task<void> once = cx.spawn([&](AsyncApp acx) -> Async<void> {
    co_await acx.background_executor().timer(500ms);
    fired_at = acx.now() - start;
  });
  // Each timer is armed only after the last tick, so deadlines fall at 50, 100, 150 ms and so on.
  // The loop has no exit and ends only when its task is destroyed.
  Task<void> periodic = cx.spawn([&](AsyncApp acx) -> Async<void> {
    for (;;) {
      co_await acx.foreground_executor().timer(50ms);
      ticks.push_back(acx.now() - start);
    }
  });
  // One millisecond short of 500: the ticks at 50 to 450 ms make nine.
  t.advance_clock(499ms);
  EXPECT_FALSE(fired_at.has_value());
  EXPECT_EQ(ticks.size(), 9u);
  t.advance_clock(1ms);
  ASSERT_TRUE(fired_at.has_value());
  EXPECT_EQ(*fired_at, 500ms);
  ASSERT_EQ(ticks.size(), 10u);
  // Had the clock jumped straight to 499 ms before waking anyone, this would read 499 ms.
  EXPECT_EQ(ticks.front(), 50ms);
  EXPECT_EQ(ticks.back(), 500ms) << "each tick sees the clock at its own deadline";
  EXPECT_TRUE(cx.background_executor().is_test_scheduler());
}

TEST(Tasks, AwaitingChainsResultsAndRethrowsFailures) {
  TestApp t;
  App& cx = t;
  // Both parameters are taken by value, so they live in the coroutine frame and stay valid across
  // the wait.
  auto doubled = [](BackgroundExecutor bg, int v) -> Async<int> {
    co_await bg.timer(10ms);
    co_return v * 2;
  };
  std::optional<int> result;
  std::string failure;
  Task<void> task = cx.spawn([&](AsyncApp acx) -> Async<void> {
    BackgroundExecutor bg = acx.background_executor();
    // The numbers run a = 20, b = 40, c = 2, which gives 42. One coroutine is awaited directly,
    // the other through a task that is moved into the await.
    int a = co_await bg.spawn([] { return 20; });
    int b = co_await doubled(bg, a);
    Task<int> c = bg.spawn(doubled(bg, 1));
    result = b + co_await std::move(c);
    try {
      // The exception leaves the background callable and comes out of the co_await, so an ordinary
      // catch handles it. The return type is spelled out because a body that only throws would
      // deduce void.
      co_await bg.spawn([]() -> int { throw std::runtime_error("disk full"); });
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  });
  // The two 10 ms timers run one after the other, as c is spawned once b is known, so 100 ms is
  // ample.
  t.advance_clock(100ms);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(failure, "disk full");
  EXPECT_TRUE(task.is_ready());

  Task<int> plain = cx.background_executor().spawn([] { return 5; });
  t.run_until_parked();
  EXPECT_EQ(plain.get(), 5);
}

TEST(Tasks, AnEntityTaskEndsSilentlyWithItsEntity) {
  TestApp t;
  App& cx = t;
  int ticks = 0;
  std::optional<Entity<Owner>> owner = cx.new_entity<Owner>([&](Context<Owner>& ocx) {
    return Owner{0, ocx.spawn([&](WeakEntity<Owner>, AsyncApp acx) -> Async<void> {
                   for (;;) {
                     co_await acx.background_executor().timer(100ms);
                     ++ticks;
                   }
                 })};
  });
  owner->update(cx, [&](Owner&, Context<Owner>& ocx) {
    // The loop ignores its weak handle and never asks whether the entity is alive, so nothing in
    // its own body would stop it.
    ocx.spawn([&](WeakEntity<Owner>, AsyncApp acx) -> Async<void> {
         for (;;) {
           co_await acx.background_executor().timer(100ms);
           ++ticks;
         }
       })
        .detach(); // detached, yet bound to the entity
  });
  // Two loops tick at 100 and 200 ms, which makes four.
  t.advance_clock(250ms);
  EXPECT_EQ(ticks, 4);
  owner.reset();
  // Left running, each loop would tick ten more times and the count would reach 24.
  t.advance_clock(1s);
  EXPECT_EQ(ticks, 4);
}

TEST(Tasks, ABackgroundResultWhoseOwnerWasReleasedIsDiscarded) {
  TestApp t;
  App& cx = t;
  bool computed = false;
  bool applied = false;
  std::optional<Entity<Owner>> owner = cx.new_entity<Owner>(Owner{});
  owner->update(cx, [&](Owner& o, Context<Owner>& ocx) {
    o.work = ocx.spawn([&](WeakEntity<Owner> self, AsyncApp acx) -> Async<void> {
      int result = co_await acx.background_executor().spawn([&] {
        owner.reset(); // the owner goes away while the work runs
        computed = true;
        return 42;
      });
      // The test pins only that this callback does not run, whether the coroutine ended with its
      // owner or the weak handle found nothing.
      self.update(acx, [&](Owner& value, Context<Owner>&) {
        value.applied = result;
        applied = true;
      });
    });
  });
  t.run_until_parked();
  EXPECT_TRUE(computed);
  EXPECT_FALSE(applied);
}

TEST(HeadlessDispatcher, BackgroundWorkRunsOnThePoolAndResultsLandOnTheUiThread) {
  auto dispatcher = std::make_shared<HeadlessDispatcher>(2);
  Application application(dispatcher);
  App& cx = application.app();
  EXPECT_FALSE(cx.background_executor().is_test_scheduler());
  // The test thread drives the dispatcher through run_until, so it is the UI thread here.
  std::thread::id ui = std::this_thread::get_id();

  std::latch released(1);
  // Atomic because a pool thread writes it and the test thread reads it.
  std::atomic<bool> worked_off_ui{false};
  std::optional<Entity<Owner>> keep = cx.new_entity<Owner>(Owner{});
  std::optional<Entity<Owner>> doomed = cx.new_entity<Owner>(Owner{});
  bool doomed_applied = false;
  // A list rather than a flag, so the final comparison checks both the thread and that the update
  // ran exactly once.
  std::vector<std::thread::id> applied_on;

  keep->update(cx, [&](Owner& o, Context<Owner>& ocx) {
    o.work = ocx.spawn([&](WeakEntity<Owner> self, AsyncApp acx) -> Async<void> {
      int v = co_await acx.background_executor().spawn([&] {
        worked_off_ui = std::this_thread::get_id() != ui;
        return 7;
      });
      self.update(acx, [&](Owner& value, Context<Owner>&) {
        value.applied = v;
        applied_on.push_back(std::this_thread::get_id());
      });
    });
  });
  doomed->update(cx, [&](Owner& o, Context<Owner>& ocx) {
    o.work = ocx.spawn([&](WeakEntity<Owner> self, AsyncApp acx) -> Async<void> {
      int v = co_await acx.background_executor().spawn([&] {
        released.wait(); // still running when its owner is released
        return 9;
      });
      self.update(acx, [&](Owner&, Context<Owner>&) { doomed_applied = v == 9; });
    });
  });

  ASSERT_TRUE(dispatcher->run_until([&] { return keep->read(cx).applied == 7; }, 5s));
  // The release must come before the count down: only then is the result sure to arrive after its
  // owner has gone.
  doomed.reset();
  released.count_down();
  // The condition never holds, so this keeps the dispatcher running for the full 100 ms and gives
  // a late result time to show up.
  dispatcher->run_until([] { return false; }, 100ms);
  EXPECT_TRUE(worked_off_ui);
  EXPECT_EQ(applied_on, std::vector<std::thread::id>{ui});
  EXPECT_FALSE(doomed_applied);
}
