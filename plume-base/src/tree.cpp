/*
 * Binds the four arrow keys to selection actions within the "Tree" key context, so these bindings
 * do not apply outside it.
 */
#include "plume_base/tree.h"

#include "plume_base/actions.h"
#include "uifw/keymap.h"

namespace plume_base::tree {

using namespace plume_base::actions;

void init(uifw::App& cx) {
  uifw::bind_keys(cx, {
                          {"up", SelectUp{}, "Tree"},
                          {"down", SelectDown{}, "Tree"},
                          {"left", SelectLeft{}, "Tree"},
                          {"right", SelectRight{}, "Tree"},
                      });
}

} // namespace plume_base::tree
