/*
 * Keeps quit hooks in a global of the App and runs them before ending the event loop. on_app_quit
 * adds a hook and returns the Subscription that removes it; quit runs the hooks one after another
 * in a spawned task, each for at most kQuitHookLimit, then asks the platform to quit. With no
 * hooks the platform is asked at once.
 */
#include "uifw/quit.h"

#include "uifw/channel.h"
#include "uifw/platform.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace uifw {
namespace {

struct QuitHooks {
  // Shared so that a Subscription can hold a weak pointer and do nothing once this state is gone.
  // Ids only grow, so the map iterates in order of registration.
  std::shared_ptr<std::map<uint64_t, QuitHook>> hooks =
      std::make_shared<std::map<uint64_t, QuitHook>>();
  uint64_t next = 1;
  bool quitting = false;
};

void end_event_loop(App& cx) {
  if (Platform* platform = try_platform(cx))
    platform->quit();
}

} // namespace

Subscription on_app_quit(App& cx, QuitHook f) {
  QuitHooks& state = cx.global_mut<QuitHooks>();
  const uint64_t id = state.next++;
  state.hooks->emplace(id, std::move(f));
  return Subscription([weak = std::weak_ptr(state.hooks), id] {
    if (auto hooks = weak.lock())
      hooks->erase(id);
  });
}

void quit(App& cx) {
  QuitHooks& state = cx.global_mut<QuitHooks>();
  if (state.quitting)
    return;
  state.quitting = true;
  // Copies, so a hook unsubscribed while quitting is under way doesn't disturb the loop below, and
  // still runs.
  std::vector<QuitHook> hooks;
  for (const auto& [id, hook] : *state.hooks)
    hooks.push_back(hook);
  if (hooks.empty()) {
    end_event_loop(cx);
    return;
  }
  cx.spawn([hooks = std::move(hooks)](AsyncApp acx) -> Async<void> {
      for (const QuitHook& hook : hooks) {
        // Whichever comes first, the hook's end or its time limit, moves on; the other task
        // is dropped with this iteration (a hook cut short is cancelled).
        Channel<bool> finished;
        Task<void> run = acx.foreground_executor().spawn([hook, acx, finished]() -> Async<void> {
          co_await hook(acx);
          finished.send(true);
        });
        Task<void> limit = acx.foreground_executor().spawn([acx, finished]() -> Async<void> {
          co_await acx.foreground_executor().timer(kQuitHookLimit);
          finished.send(false);
        });
        co_await finished.recv();
      }
      end_event_loop(acx);
    }).detach();
}

bool is_quitting(const App& cx) {
  const QuitHooks* state = cx.try_global<QuitHooks>();
  return state && state->quitting;
}

} // namespace uifw
