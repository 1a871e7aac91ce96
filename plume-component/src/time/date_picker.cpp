/*
 * Binds enter, escape, delete and backspace within the "DatePicker" key context, with delete and
 * backspace sharing one action. The bindings are registered on the app, so init must run before
 * those keys work.
 */
#include "plume_component/time/date_picker.h"

#include "plume_base/actions.h"
#include "plume_base/input/state.h"
#include "uifw/keymap.h"

namespace plume_component::time::date_picker {

using plume_base::input::state::Delete;
using namespace plume_base::actions;

void init(uifw::App& cx) {
  uifw::bind_keys(cx, {
                          {"enter", Confirm{false}, "DatePicker"},
                          {"escape", Cancel{}, "DatePicker"},
                          {"delete", Delete{}, "DatePicker"},
                          {"backspace", Delete{}, "DatePicker"},
                      });
}

} // namespace plume_component::time::date_picker
