// The first-run tour, as the start-up, the main window and the sidebar reach it: whether it is
// active, and the actions that wait until it has closed. Until the tour's views are built no
// tour is created: `init_first_run` and `start_pending` do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace kelmo::views::onboarding {

// The tour while it exists: an application global, created when the tour is decided or opened
// and removed by `teardown` once it has faded out.
struct Onboarding {
  enum class Phase : uint8_t { Idle, Capturing, Ready };
  // Actions queued by `run_after_tour` while the tour is active, run in order by `teardown`.
  std::vector<std::function<void(uifw::App&)>> pending{};
  Phase phase = Phase::Idle;
  bool is_open = false;    // the tour is open (fading in or shown)
  float visibility = 0.0f; // 0 (gone) to 1 (fully shown)
};

// Decides, before any window exists, whether the tour shows and at which page.
void init_first_run(uifw::App& cx);
// Starts a tour decided for the main window once it has opened.
void start_pending(uifw::Window& window, uifw::App& cx);

// True while the tour exists, from its creation (before it appears) until it has closed and
// faded out completely.
bool is_active(const uifw::App& cx);
// Runs `action` at once, or queues it until the tour has gone when it is active.
void run_after_tour(std::function<void(uifw::App&)> action, uifw::App& cx);
// The clean-up once the closing fade has ended: the tour goes, then its queued actions run in
// the order they were queued.
void teardown(uifw::App& cx);

} // namespace kelmo::views::onboarding
