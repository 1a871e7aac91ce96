/*
 * Binds the time field's keys to actions, several of them borrowed from the number and text
 * inputs: up and down step a value, left, right and tab move the selection, and backspace and
 * delete both send the same Delete.
 */
#include "plume_base/time_field.h"

#include "plume_base/actions.h"
#include "plume_base/input/state.h"
#include "plume_base/number_input.h"
#include "uifw/keymap.h"

namespace plume_base::time_field {

using namespace plume_base::actions;

// Each binding names the "TimeField" key context, so that arrows and tab keep their other meanings
// elsewhere.
void init(uifw::App& cx) {
  uifw::bind_keys(cx, {
                          {"up", number_input::Increment{}, "TimeField"},
                          {"down", number_input::Decrement{}, "TimeField"},
                          {"left", SelectLeft{}, "TimeField"},
                          {"right", SelectRight{}, "TimeField"},
                          {"tab", SelectNextColumn{}, "TimeField"},
                          {"shift-tab", SelectPrevColumn{}, "TimeField"},
                          {"backspace", input::state::Delete{}, "TimeField"},
                          {"delete", input::state::Delete{}, "TimeField"},
                      });
}

} // namespace plume_base::time_field
