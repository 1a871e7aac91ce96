/*
 * Prepares an App for the component kit. init registers the dock and search actions, sets the
 * theme up in light mode, then starts the base library, registers the per-window state and hands
 * the App to the init functions of the widget modules.
 */
#include "plume_component/plume_component.h"

#include "plume_base/global_state.h"
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_component/carousel.h"
#include "plume_component/command/state.h"
#include "plume_component/dock.h"
#include "plume_component/input/language_config.h"
#include "plume_component/input/search.h"
#include "plume_component/list/list.h"
#include "plume_component/menu/app_menu_bar.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/notification.h"
#include "plume_component/root.h"
#include "plume_component/table/data_table.h"
#include "plume_component/theme.h"
#include "plume_component/theme/registry.h"
#include "plume_component/time/date_picker.h"
#include "uifw/app.h"
#include "uifw/platform.h"

namespace plume_component {

void init(uifw::App& cx) {
  dock::register_actions();
  input::search::register_actions();

  theme::registry::init(cx);
  theme::Theme::change(theme::ThemeMode::Light, nullptr, cx);
  // Bars that the desktop shows only while scrolling stay hidden until scrolled; otherwise they
  // also show under the pointer.
  uifw::Platform* platform = uifw::try_platform(cx);
  // Without a platform the mode is 1, the same as for a desktop that has no overlay scrolling.
  theme::Theme::set_scrollbar_mode(
      platform && platform->desktop_settings().overlay_scrolling ? 0 : 1, cx);
  plume_base::global_state::GlobalState::init(cx);
  // WindowState::entity later finds this state through the plugin lookup on the window's root
  // view.
  plume_base::root::Root::register_plugin<root::WindowState>(
      cx, [](uifw::Window& window, uifw::Context<root::WindowState>& wcx) {
        return root::WindowState(window, wcx);
      });
  plume_base::init(cx);
  input::language_config::init(cx);
  time::date_picker::init(cx);
  // A registry set before init stays in place, so what it holds is not replaced by an empty one.
  if (!cx.has_global<dock::PanelRegistry>())
    cx.set_global(dock::PanelRegistry{});
  list::list::init(cx);
  command::state::init(cx);
  carousel::init(cx);
  notification::SystemNotificationRegistry::install_response_handler(cx);
  menu::app_menu_bar::init(cx);
  menu::popup_menu::init(cx);
  table::data_table::init(cx);
}

} // namespace plume_component
