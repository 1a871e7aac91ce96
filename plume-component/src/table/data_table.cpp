/*
 * Binds the keyboard keys of the data table to selection and cancel actions, once init has been
 * called with the app.
 */
#include "plume_component/table/data_table.h"

#include "plume_base/actions.h"
#include "uifw/keymap.h"

#include <string>

namespace plume_component::table::data_table {

void init(uifw::App& cx) {
  using namespace plume_base::actions;
  // Limits the bindings to this key context, so the same keys keep their meaning elsewhere.
  const std::string context = "DataTable";
  // Tab and shift-tab share the column actions of right and left, so inside the table they change
  // the column.
  uifw::bind_keys(cx, {
                          {"escape", Cancel{}, context},
                          {"up", SelectUp{}, context},
                          {"down", SelectDown{}, context},
                          {"left", SelectPrevColumn{}, context},
                          {"right", SelectNextColumn{}, context},
                          {"home", SelectFirst{}, context},
                          {"end", SelectLast{}, context},
                          {"pageup", SelectPageUp{}, context},
                          {"pagedown", SelectPageDown{}, context},
                          {"tab", SelectNextColumn{}, context},
                          {"shift-tab", SelectPrevColumn{}, context},
                      });
}

} // namespace plume_component::table::data_table
