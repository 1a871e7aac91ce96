/*
 * Gives each newly made focus handle an id of its own in shared state and leaves it to the window
 * to say which id has focus; a weak handle remembers the id without keeping that state alive.
 */
#include "uifw/focus.h"

#include "uifw/window.h"

#include <atomic>

namespace uifw {

FocusHandle::FocusHandle() {
  static std::atomic<uint64_t> next{1};
  // Relaxed order is enough, as the counter only has to hand out distinct ids.
  state_ = std::make_shared<State>(State{FocusId{next.fetch_add(1, std::memory_order_relaxed)}});
}

void FocusHandle::focus(Window& window) const {
  window.focus(*this);
}

bool FocusHandle::is_focused(const Window& window) const {
  return window.focused_id() == id();
}

bool FocusHandle::contains_focused(const Window& window) const {
  return window.contains_focused(id());
}

WeakFocusHandle FocusHandle::downgrade() const {
  WeakFocusHandle weak;
  weak.state_ = state_;
  weak.id_ = state_->id;
  return weak;
}

std::optional<FocusHandle> WeakFocusHandle::upgrade() const {
  if (auto s = state_.lock())
    return FocusHandle(std::move(s));
  return std::nullopt;
}

} // namespace uifw
