// The carousel's key bindings, in its key context "Carousel": the four arrows move between
// slides, home and end go to the first and the last.
#pragma once

namespace uifw {
class App;
}

namespace plume_component::carousel {

void init(uifw::App& cx);

} // namespace plume_component::carousel
