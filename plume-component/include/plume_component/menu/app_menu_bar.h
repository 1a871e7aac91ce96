// The application menu bar's keys: Escape and the left and right arrows in the key context
// "AppMenuBar", so that a bar drawn around root popup menus receives the arrows they let pass.
#pragma once

namespace uifw {
class App;
}

namespace plume_component::menu::app_menu_bar {

void init(uifw::App& cx);

} // namespace plume_component::menu::app_menu_bar
