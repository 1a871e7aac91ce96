// Keyboard focus. A `FocusHandle` names one focusable element: the element that tracks it in
// the frame (`track_focus`) is where key events and actions start when the handle is focused.
// Copies share the handle; it lives while a copy does. The window's tab order takes the tab
// stops in tree order, ordered by tab index (lower first; equal indices keep tree order).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace uifw {

class Window;

enum class FocusId : uint64_t {};

class WeakFocusHandle;

class FocusHandle {
public:
  // A new handle, distinct from every other: tab index 0, not a tab stop.
  FocusHandle();

  FocusId id() const { return state_->id; }
  int tab_index() const { return state_->tab_index; }
  bool is_tab_stop() const { return state_->tab_stop; }
  // Both change the handle for every copy; they return the handle for chaining.
  FocusHandle& tab_index(int index) {
    state_->tab_index = index;
    return *this;
  }
  FocusHandle& tab_stop(bool stop) {
    state_->tab_stop = stop;
    return *this;
  }

  // Focuses the handle in `window`; the focus and blur listeners hear of it after the next frame.
  void focus(Window& window) const;
  // Whether the window's focus is this handle itself.
  bool is_focused(const Window& window) const;
  // Whether the window's focus is this handle or an element inside the one tracking it (as of
  // the last frame).
  bool contains_focused(const Window& window) const;
  WeakFocusHandle downgrade() const;
  bool operator==(const FocusHandle& o) const { return state_ == o.state_; }

private:
  friend class WeakFocusHandle;
  struct State {
    FocusId id;
    int tab_index = 0;
    bool tab_stop = false;
  };
  explicit FocusHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A handle that does not keep the focusable alive.
class WeakFocusHandle {
public:
  WeakFocusHandle() = default;
  std::optional<FocusHandle> upgrade() const;
  std::optional<FocusId> id() const { return id_; }

private:
  friend class FocusHandle;
  std::weak_ptr<FocusHandle::State> state_;
  std::optional<FocusId> id_;
};

// A change of a window's focus: the focus paths (the focused handles from the outermost
// focusable element down to the focused one) before and after. An empty path: nothing focused.
struct FocusEvent {
  std::vector<FocusId> previous;
  std::vector<FocusId> current;

  std::optional<FocusId> previous_focused() const {
    return previous.empty() ? std::nullopt : std::optional(previous.back());
  }
  std::optional<FocusId> current_focused() const {
    return current.empty() ? std::nullopt : std::optional(current.back());
  }
};

} // namespace uifw
