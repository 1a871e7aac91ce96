// The loads of the state entities: slow work on the framework's background executor, its
// result applied to the entity on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <spdlog/spdlog.h>

#include "uifw/app.h"

namespace kelmo::state {

// How many loads started by `run_load` in this process are still to be applied (or dropped): a
// one-shot picture of the window waits for the start-up's loads to land.
inline std::atomic<uint64_t>& loads_running() {
  static std::atomic<uint64_t> running{0};
  return running;
}

// Counts one load in `loads_running` while it lives.
struct RunningLoad {
  RunningLoad() { ++loads_running(); }
  ~RunningLoad() { --loads_running(); }
  RunningLoad(const RunningLoad&) = delete;
  RunningLoad& operator=(const RunningLoad&) = delete;
};

// Runs `work()` on the background executor and, when the entity still lives, `apply(state,
// result, cx)` on the UI thread. The task belongs to the entity: releasing it drops the result.
// Work that throws is logged and answers with an empty result, so a flag it was to clear is
// cleared.
template <class T, class Work, class Apply>
void run_load(uifw::Context<T>& cx, Work work, Apply apply) {
  using R = std::invoke_result_t<Work&>;
  static_assert(std::is_default_constructible_v<R>);
  // Counted down when the task ends, applied or dropped with its entity.
  cx.spawn([work = std::move(work), apply = std::move(apply),
            running = std::make_shared<RunningLoad>()](
               uifw::WeakEntity<T> self, uifw::AsyncApp acx) mutable -> uifw::Async<void> {
      const std::shared_ptr<RunningLoad> counted = std::move(running);
      // A named task: g++ 12 destroys a temporary of the awaited expression twice.
      uifw::Task<R> job = acx.background_executor().spawn([work = std::move(work)]() mutable {
        try {
          return work();
        } catch (const std::exception& e) {
          spdlog::error("background load failed: {}", e.what());
          return R{};
        }
      });
      R result = co_await std::move(job);
      self.update(
          acx, [&](T& state, uifw::Context<T>& inner) { apply(state, std::move(result), inner); });
    }).detach();
}

// Runs f(state, cx) every `period` of the framework's clock while the entity lives and the
// returned task is kept.
template <class T, class F>
uifw::Task<void> every(uifw::Context<T>& cx, uifw::Duration period, F f) {
  return cx.spawn([period, f = std::move(f)](uifw::WeakEntity<T> self,
                                             uifw::AsyncApp acx) mutable -> uifw::Async<void> {
    for (;;) {
      uifw::Timer next = acx.foreground_executor().timer(period);
      co_await next;
      if (!self.update(acx, [&](T& s, uifw::Context<T>& c) { f(s, c); }))
        co_return;
    }
  });
}

} // namespace kelmo::state
