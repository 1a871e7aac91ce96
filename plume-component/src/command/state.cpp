/*
 * Binds Escape, Enter, Up and Down to the shared base actions under the "Command" context, with
 * Enter sending a Confirm built with false.
 */
#include "plume_component/command/state.h"

#include "plume_base/actions.h"
#include "uifw/keymap.h"

#include <string>

namespace plume_component::command::state {

void init(uifw::App& cx) {
  using namespace plume_base::actions;
  const std::string context = "Command";
  uifw::bind_keys(cx, {
                          {"escape", Cancel{}, context},
                          {"enter", Confirm{false}, context},
                          {"up", SelectUp{}, context},
                          {"down", SelectDown{}, context},
                      });
}

} // namespace plume_component::command::state
