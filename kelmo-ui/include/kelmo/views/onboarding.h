// The first-run tour, as the start-up and the main window reach it. Until the tour's views are
// built no tour shows: both do nothing.
#pragma once

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace kelmo::views::onboarding {

// Decides, before any window exists, whether the tour shows and at which page.
void init_first_run(uifw::App& cx);
// Starts a tour decided for the main window once it has opened.
void start_pending(uifw::Window& window, uifw::App& cx);

} // namespace kelmo::views::onboarding
