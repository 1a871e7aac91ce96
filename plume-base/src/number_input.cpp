/*
 * Registers the Increment and Decrement actions so that key bindings can name them.
 */
#include "plume_base/number_input.h"

#include "uifw/action.h"

namespace plume_base::number_input {

void register_actions() {
  uifw::register_action<Increment>();
  uifw::register_action<Decrement>();
}

} // namespace plume_base::number_input
