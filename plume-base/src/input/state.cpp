#include "plume_base/input/state.h"

#include "uifw/action.h"

namespace plume_base::input::state {

void register_actions() {
  uifw::register_action<Copy>();
  uifw::register_action<Delete>();
}

} // namespace plume_base::input::state
