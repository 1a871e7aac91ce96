/*
 * Maps the arrow keys, Home and End to the shared selection actions under the "Carousel" context;
 * init makes the bindings and leaves what a selection is to the actions' handlers.
 */
#include "plume_component/carousel.h"

#include "plume_base/actions.h"
#include "uifw/keymap.h"

namespace plume_component::carousel {

using namespace plume_base::actions;

void init(uifw::App& cx) {
  uifw::bind_keys(cx, {
                          {"left", SelectLeft{}, "Carousel"},
                          {"right", SelectRight{}, "Carousel"},
                          {"up", SelectUp{}, "Carousel"},
                          {"down", SelectDown{}, "Carousel"},
                          {"home", SelectFirst{}, "Carousel"},
                          {"end", SelectLast{}, "Carousel"},
                      });
}

} // namespace plume_component::carousel
