// The kit's application-wide state, through which parts of the kit that do not know each other
// coordinate pointer handling: a control claims the current press so that the window text
// selection does not start from it, open popovers are counted, and selectable text is numbered
// in paint order; a press arriving within a second of a touch is treated as part of that touch;
// and the rich text views being painted are stacked so that their inline elements find them.
// UI thread only.
#pragma once

#include "uifw/entity.h"
#include "uifw/executor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace uifw {
class App;
}

namespace plume_base::global_state {

// Held by an open popover for as long as it is open.
struct DeferredPopoverMarker {};

struct GlobalState {
  // One entry per registered popover; a popover counts as open while its marker is held.
  std::vector<std::weak_ptr<const DeferredPopoverMarker>> deferred_popovers;
  // The rich text views being prepainted or painted, innermost last.
  std::vector<uifw::AnyEntity> text_view_stack;
  // When the last touch press began.
  std::optional<uifw::Instant> last_touch_press;
  // The next document-order number of a selectable text in this frame.
  uint64_t paint_order = 1;
  // A control under the pointer has claimed the current press: no selection starts from it.
  bool text_selection_suppressed = false;

  // Installs a fresh GlobalState unless the application has one.
  static void init(uifw::App& cx);
  // Registers an open popover: drops the entries whose markers were released, then appends one
  // for the new marker it returns. The global must exist.
  static std::shared_ptr<const DeferredPopoverMarker> register_deferred_popover(uifw::App& cx);
  // Claims the current press for a control. The global must exist.
  static void suppress_text_selection(uifw::App& cx);
  // A touch drag began now: the presses the platform makes of it count as touch. Creates the
  // global when there is none.
  static void record_touch_press(uifw::App& cx);
  // Whether the current press comes from touch: the last touch press began less than a whole
  // second ago. False without the global or without a recorded touch.
  static bool is_touch_press(const uifw::App& cx);
};

} // namespace plume_base::global_state
