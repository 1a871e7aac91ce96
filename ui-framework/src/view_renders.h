// What a window's frame tells the application's effect queue: the views it rendered and how far
// into the queue each had been when it rendered. A notification queued before a view's render
// in the same frame (the render already shows the change) is delivered after the frame; it then
// asks for no second, identical frame.
#pragma once

#include <cstdint>

namespace uifw {
class App;
enum class EntityId : uint64_t;
enum class WindowId : uint64_t;
} // namespace uifw

namespace uifw::detail {

// A frame of the window begins: what its last frame's views had seen is forgotten.
void begin_view_renders(App& cx, WindowId window);
// The view renders in that frame, after every effect queued so far.
void note_view_render(App& cx, WindowId window, EntityId view);

} // namespace uifw::detail
