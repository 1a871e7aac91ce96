// "notifications" and "notifications-expanded": three notifications of different types pushed
// into the top-right corner of the window, in the page's language. Collapsed they pile up with
// the newest in front; the expanded page's script rests the pointer on the pile, which opens it
// into a column and shows the close button of the notification under the pointer.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_component/notification.h"
#include "plume_component/theme.h"
#include "plume_component/window_ext.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <chrono>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_component::notification::Notification;
using plume_component::notification::NotificationType;
using plume_component::theme::Theme;
using plume_component::window_ext::WindowExt;

struct NotificationsPage {
  AnyElement render(Window&, Context<NotificationsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    return surface(theme, "notifications-page")
        .child(heading(theme, "Notifications",
                       "three notifications of different types stacked in the top-right corner"));
  }
};

// The script has only the window: it takes the texts of the language the page was built in.
const kelmo::i18n::Messages* shown = nullptr;

void push_three(TestWindow& window) {
  const kelmo::i18n::Messages& m = *shown;
  window.update([&](Window& w, App& cx) {
    WindowExt::push_notification(w, cx,
                                 Notification()
                                     .notification_type(NotificationType::Info)
                                     .title(std::string(m.workspace.reading_repository))
                                     .message(std::string(m.workspace.auto_pulled))
                                     .autohide(false));
    WindowExt::push_notification(w, cx,
                                 Notification()
                                     .notification_type(NotificationType::Success)
                                     .title(std::string(m.root.commit_hash_copied))
                                     .message(m.workspace.turn_restored(3))
                                     .autohide(false));
    WindowExt::push_notification(w, cx,
                                 Notification()
                                     .notification_type(NotificationType::Error)
                                     .title(m.workspace.stage_failed("index.lock"))
                                     .message(std::string(m.workspace.confirm_force_push))
                                     .autohide(false));
  });
}

Page notifications_page(std::string name, std::string description, bool expanded) {
  return Page{
      .name = std::move(name),
      .description = std::move(description),
      .size = {px(880), px(420)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        shown = &messages;
        return cx.new_entity<NotificationsPage>(NotificationsPage{});
      },
      .script =
          [expanded](TestWindow& window) {
            push_three(window);
            if (!expanded)
              return;
            // Let the three slide in and be measured, then rest the pointer on the pile.
            window.run_until_parked();
            window.simulate_mouse_move({px(880 - 16 - 191), px(50 + 30)});
          },
      .probes = {{"notifications-page", "background"}},
      .script_wait = std::chrono::milliseconds(1500),
  };
}

} // namespace

Page kit_notifications() {
  return notifications_page(
      "notifications", "three notifications of different types, collapsed in their corner", false);
}

Page kit_notifications_expanded() {
  return notifications_page("notifications-expanded",
                            "the same three notifications opened into a column under the pointer",
                            true);
}

} // namespace kelmo_gallery::page
