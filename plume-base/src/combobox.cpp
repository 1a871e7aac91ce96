/*
 * Binds the keys of the "Combobox" key context: up and down select, escape cancels, and enter and
 * secondary-enter both confirm but carry a different flag, false and true.
 */
#include "plume_base/combobox.h"

#include "plume_base/actions.h"
#include "uifw/keymap.h"

namespace plume_base::combobox {

using namespace plume_base::actions;

void init(uifw::App& cx) {
  uifw::bind_keys(cx, {
                          {"up", SelectUp{}, "Combobox"},
                          {"down", SelectDown{}, "Combobox"},
                          {"enter", Confirm{false}, "Combobox"},
                          {"secondary-enter", Confirm{true}, "Combobox"},
                          {"escape", Cancel{}, "Combobox"},
                      });
}

} // namespace plume_base::combobox
