/*
 * Connects the notify module to the desktop platform: it installs a sink whose callbacks post
 * notifications, check permission and set the badge, and routes responses to wait-tag
 * notifications back into the application. The callbacks capture nothing and look the platform up
 * at each call, so one that arrives after the application is gone does nothing, or answers false
 * to a permission check.
 */
#include "kelmo/app/notifications.h"

#include "kelmo/notify.h"
#include "live_app.h"
#include "plume_component/notification.h"
#include "uifw/app.h"
#include "uifw/platform.h"

#include <string>

namespace kelmo::app {
namespace {

// The live application's platform; null once the application is gone.
uifw::Platform* live_platform() {
  uifw::App* app = detail::live_app();
  return app ? uifw::try_platform(*app) : nullptr;
}

} // namespace

void install_notifications(uifw::App& cx) {
  // Set before the sink, because the callbacks find the platform through it.
  detail::set_live_app(cx);
  notify::install_sink(notify::Sink{
      .post =
          [](const notify::Notification& n) {
            if (uifw::Platform* platform = live_platform())
              platform->post_notification({n.tag, n.title, n.body, {{"default", ""}}});
          },
      .check =
          [](std::function<void(bool)> reply) {
            if (uifw::Platform* platform = live_platform())
              platform->check_notifications(std::move(reply));
            else
              reply(false);
          },
      .badge =
          [](std::optional<uint32_t> count) {
            if (uifw::Platform* platform = live_platform())
              platform->set_badge_count(count);
          },
      .on_ui_thread = detail::on_ui_thread,
  });
  plume_component::notification::SystemNotificationRegistry::route(
      cx, std::string(notify::kWaitTagPrefix),
      [](const std::string& tag, const std::string& action) {
        // "default" is the one action that post attaches. The worktree is stored before
        // activation, so it is there when the application comes forward.
        if (action != "default")
          return;
        if (auto worktree = notify::wait_tag_worktree(tag))
          notify::store_pending_jump(std::move(*worktree));
        if (uifw::Platform* platform = live_platform())
          platform->activate_application();
      });
  notify::refresh_permission();
}

} // namespace kelmo::app
