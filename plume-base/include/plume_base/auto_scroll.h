// Edge auto-scroll: while a selection is dragged near the top or bottom edge of a scrolled area,
// the content keeps scrolling by itself. `AutoScroll` holds the speed in pixels per tick, the
// pointer its owner re-applies after each scroll, and a foreground task that every 16 ms hands
// the speed to a callback of its owner. Each owner applies the speed its own way (the window
// selection sends a synthetic wheel event, a text view scrolls its list, a text field moves its
// scroll offset).
#pragma once

#include "uifw/app.h"
#include "uifw/executor.h"
#include "uifw/geometry.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace plume_base::auto_scroll {

class AutoScroll {
public:
  static constexpr std::chrono::milliseconds kTick{16};

  AutoScroll();

  // The speed for a pointer at `pointer_y` over `area`: positive within (or below) the 16 px band
  // at the bottom edge, negative within (or above) the one at the top edge, growing from 12 px
  // per tick at the band's inner line to 64 px per tick 96 px beyond it; none elsewhere. Where
  // the bands overlap (an area lower than 32 px) the bottom band wins.
  static std::optional<float> compute_delta(uifw::Bounds<uifw::Pixels> area,
                                            uifw::Pixels pointer_y);

  // Stores the speed. A speed starts the tick loop on the owner's foreground executor unless it
  // runs (a running loop reads the new speed at its next tick); none ends the loop at once.
  // tick(T&, float speed, Context<T>&) -> bool runs inside an update of the owner every tick;
  // false ends the loop.
  template <class T, class F> void set(std::optional<float> speed, uifw::Context<T>& cx, F tick) {
    store(speed);
    if (!speed) {
      task_.reset();
      return;
    }
    if (task_)
      return;
    task_.emplace(cx.spawn(
        [shared = shared_, tick = std::move(tick)](uifw::WeakEntity<T> owner, uifw::AsyncApp acx) {
          return task_loop<T>(shared, std::move(owner), std::move(acx), tick);
        }));
  }

  // The current speed.
  std::optional<float> delta() const;
  // Speed none, loop ended, pointer none.
  void stop();
  bool is_running() const { return task_.has_value(); }

  // The pointer position the owner re-applies after each scroll; set by the owner.
  std::optional<uifw::Point<uifw::Pixels>> pointer;

private:
  // The speed is shared with the running loop, which reads it once per tick.
  struct Shared {
    mutable std::mutex mutex;
    std::optional<float> delta;
  };

  static std::optional<float> read(const Shared& shared);
  void store(std::optional<float> speed);

  template <class T, class F>
  static uifw::Async<void> task_loop(std::shared_ptr<Shared> shared, uifw::WeakEntity<T> owner,
                                     uifw::AsyncApp cx, F tick) {
    for (;;) {
      co_await cx.foreground_executor().timer(kTick);
      const std::optional<float> speed = read(*shared);
      if (!speed)
        co_return;
      const std::optional<bool> go = owner.update(
          cx, [&](T& value, uifw::Context<T>& ocx) -> bool { return tick(value, *speed, ocx); });
      if (!go || !*go)
        co_return;
    }
  }

  std::shared_ptr<Shared> shared_;
  std::optional<uifw::Task<void>> task_;
};

} // namespace plume_base::auto_scroll
