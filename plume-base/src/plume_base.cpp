/*
 * Sets up the whole kit for an application in one call. Actions are registered first, then the
 * globals are created, and after that the key bindings and the set-up of the single components
 * follow. Bindings are tied to a key context, so the same key can mean Cancel in a dialog and
 * something else elsewhere.
 */
#include "plume_base/plume_base.h"

#include "plume_base/actions.h"
#include "plume_base/combobox.h"
#include "plume_base/focus_trap.h"
#include "plume_base/global_state.h"
#include "plume_base/input/state.h"
#include "plume_base/number_input.h"
#include "plume_base/popover.h"
#include "plume_base/reduce_motion.h"
#include "plume_base/root.h"
#include "plume_base/select.h"
#include "plume_base/text/state.h"
#include "plume_base/theme.h"
#include "plume_base/time_field.h"
#include "plume_base/tree.h"
#include "uifw/keymap.h"

namespace plume_base {

void init(uifw::App& cx) {
  // Key maps may name the kit's actions only once they are registered.
  actions::register_actions();
  number_input::register_actions();
  // The input module is set up in two steps: its actions here, with the others, and the rest in
  // its init further down.
  input::state::register_actions();

  theme::Theme::global_mut(cx);
  global_state::GlobalState::init(cx);
  reduce_motion::apply_system_reduce_motion(cx);
  uifw::bind_keys(cx, {
                          {"escape", actions::Cancel{}, "Dialog"},
                          {"enter", actions::Confirm{false}, "Dialog"},
                      });
  cx.set_global(focus_trap::FocusTrapManager{});
  popover::init(cx);
  uifw::bind_keys(cx, {{"escape", actions::Cancel{}, "Sheet"}});
  combobox::init(cx);
  text::state::init(cx);
  uifw::bind_keys(cx, {
                          {"enter", actions::Confirm{false}, "ColorPicker"},
                          {"escape", actions::Cancel{}, "ColorPicker"},
                      });
  select::init(cx);
  // The number field has no init of its own, so its keys are bound here, to the two actions its
  // register_actions call added above.
  uifw::bind_keys(cx, {
                          {"up", number_input::Increment{}, "NumberInput"},
                          {"down", number_input::Decrement{}, "NumberInput"},
                      });
  time_field::init(cx);
  input::state::init(cx);
  tree::init(cx);
  root::init(cx);
}

} // namespace plume_base
