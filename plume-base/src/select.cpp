/*
 * Binds the keys of the "Select" key context to the shared actions; enter and secondary-enter both
 * send Confirm and differ only in the flag it carries.
 */
#include "plume_base/select.h"

#include "plume_base/actions.h"
#include "uifw/keymap.h"

namespace plume_base::select {

using namespace plume_base::actions;

void init(uifw::App& cx) {
  uifw::bind_keys(cx, {
                          {"up", SelectUp{}, "Select"},
                          {"down", SelectDown{}, "Select"},
                          {"enter", Confirm{false}, "Select"},
                          {"secondary-enter", Confirm{true}, "Select"},
                          {"escape", Cancel{}, "Select"},
                      });
}

} // namespace plume_base::select
