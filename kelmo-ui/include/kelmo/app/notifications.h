// The desktop behind the notification service (kelmo/notify.h): waiting-agent notifications
// posted through the application's platform, the check whether a notification server answers,
// the launcher badge, and clicks on waiting notifications kept as the pending jump.
#pragma once

namespace uifw {
class App;
}

namespace kelmo::app {

// Lends the notification service the platform of `cx` (the application itself) while it
// lives, and routes the answers to notifications tagged "wait:" to the pending jump (a click
// brings the application forward). Call on the UI thread, after the kit's start (its
// notification registry takes the desktop's answers); asks at once whether notifications reach
// the user.
void install_notifications(uifw::App& cx);

} // namespace kelmo::app
