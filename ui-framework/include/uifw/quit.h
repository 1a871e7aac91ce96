// Quitting the application: quit(App&) runs the hooks registered with on_app_quit once, in the
// order they were registered, each given at most kQuitHookLimit to finish, and then asks the
// platform to end the event loop.
#pragma once

#include "uifw/app.h"
#include "uifw/entity.h"
#include "uifw/executor.h"

#include <chrono>
#include <functional>

namespace uifw {

// How long one quit hook may take before the next one runs (a hook that hangs must not keep
// the application from quitting).
inline constexpr Duration kQuitHookLimit = std::chrono::seconds(1);

// Work that must happen before the application ends (ending child processes, writing state).
using QuitHook = std::function<Async<void>(AsyncApp)>;

// f runs when the application quits; dropping the subscription takes it back.
Subscription on_app_quit(App& cx, QuitHook f);

// Quits the application. A second call while the hooks run changes nothing.
void quit(App& cx);

// Whether quit was called (its hooks may still be running).
bool is_quitting(const App& cx);

} // namespace uifw
