/*
 * Holds app-wide state of the kit: weak markers of deferred popovers, a flag that suppresses text
 * selection, and the time of the last touch press. The popover and selection calls need init to
 * have run; the touch calls do not.
 */
#include "plume_base/global_state.h"

#include "uifw/app.h"
#include "uifw/check.h"

#include <algorithm>

namespace plume_base::global_state {

namespace {

GlobalState& existing(uifw::App& cx) {
  if (!cx.has_global<GlobalState>())
    uifw::invariant_failed("the kit's global state is missing: plume_component::init was not run");
  return cx.global_mut<GlobalState>();
}

} // namespace

void GlobalState::init(uifw::App& cx) {
  // A repeated init keeps the state already there.
  if (!cx.has_global<GlobalState>())
    cx.set_global(GlobalState{});
}

// The list holds weak pointers only, so the caller must keep the returned marker for as long as
// the popover should count. Expired ones are swept here.
std::shared_ptr<const DeferredPopoverMarker> GlobalState::register_deferred_popover(uifw::App& cx) {
  auto marker = std::make_shared<const DeferredPopoverMarker>();
  auto& popovers = existing(cx).deferred_popovers;
  std::erase_if(popovers, [](const auto& weak) { return weak.expired(); });
  popovers.push_back(marker);
  return marker;
}

void GlobalState::suppress_text_selection(uifw::App& cx) {
  existing(cx).text_selection_suppressed = true;
}

void GlobalState::record_touch_press(uifw::App& cx) {
  init(cx);
  cx.global_mut<GlobalState>().last_touch_press = cx.now();
}

bool GlobalState::is_touch_press(const uifw::App& cx) {
  const GlobalState* state = cx.try_global<GlobalState>();
  if (!state || !state->last_touch_press)
    return false;
  return cx.now() - *state->last_touch_press < std::chrono::seconds(1);
}

} // namespace plume_base::global_state
