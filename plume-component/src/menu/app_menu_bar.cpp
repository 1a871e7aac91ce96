/*
 * Binds escape, left and right to the cancel and sideways selection actions, limited to the
 * AppMenuBar key context, which the element handling them must therefore carry.
 */
#include "plume_component/menu/app_menu_bar.h"

#include "plume_base/actions.h"
#include "uifw/keymap.h"

#include <string>

namespace plume_component::menu::app_menu_bar {

void init(uifw::App& cx) {
  using namespace plume_base::actions;
  const std::string context = "AppMenuBar";
  uifw::bind_keys(cx, {
                          {"escape", Cancel{}, context},
                          {"left", SelectLeft{}, context},
                          {"right", SelectRight{}, context},
                      });
}

} // namespace plume_component::menu::app_menu_bar
