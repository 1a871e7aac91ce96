// Toasts: a clock-driven queue of keyed items that enter, stay and leave (`ToastManager`), the
// pure geometry of a stack of them at a window corner (`stack_geometry`), the element that draws
// such a stack with springs (`ToastStack`), and the styled surface one toast is drawn on
// (`Toast`). The manager knows nothing of drawing and has no timer: its
// owner calls `advance` with the current time and decides when to stop.
#pragma once

#include "uifw/check.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/style.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_base::toast {

using Clock = std::chrono::steady_clock;

enum class ToastPhase : uint8_t { Entering, Visible, Leaving };

template <class K, class V> struct ManagedToast {
  // Time spent in the current phase; counts only while entering or leaving.
  Clock::duration phase_elapsed{};
  Clock::time_point last_tick;
  // Display time left; absent: visible until dismissed.
  std::optional<Clock::duration> remaining;
  K key;
  V value;
  ToastPhase phase = ToastPhase::Entering;
};

template <class K, class V> struct ToastAdvance {
  std::vector<K> entered;               // finished entering, in queue order
  std::vector<K> expired;               // display time ran out, in queue order
  std::vector<std::pair<K, V>> removed; // finished leaving, in queue order
  bool changed = false;
};

template <class K, class V> class ToastManager {
public:
  ToastManager(Clock::duration enter, Clock::duration leave) : enter_(enter), leave_(leave) {}

  // Drops the first item with an equal key at once (no leave phase) and returns its value; the
  // new item goes to the back, entering.
  std::optional<V> push(K key, V value, std::optional<Clock::duration> display,
                        Clock::time_point now) {
    std::optional<V> replaced;
    if (auto i = find(key)) {
      replaced = std::move(toasts_[*i].value);
      remove_at(*i);
    }
    toasts_.push_back(ManagedToast<K, V>{Clock::duration::zero(), now, display, std::move(key),
                                         std::move(value), ToastPhase::Entering});
    return replaced;
  }

  const V* get(const K& key) const {
    auto i = find(key);
    return i ? &toasts_[*i].value : nullptr;
  }

  // Starts the leave phase of the first item with that key. False when there is none or it is
  // already leaving (its leave time is not restarted).
  bool dismiss(const K& key, Clock::time_point now) {
    auto i = find(key);
    if (!i || toasts_[*i].phase == ToastPhase::Leaving)
      return false;
    start(toasts_[*i], ToastPhase::Leaving, now);
    return true;
  }

  // Moves every item on by the time since its last tick. While paused, visible items keep their
  // remaining display time; the paused stretch is not counted later either.
  ToastAdvance<K, V> advance(Clock::time_point now, bool paused) {
    ToastAdvance<K, V> out;
    for (ManagedToast<K, V>& t : toasts_) {
      Clock::duration delta = now > t.last_tick ? now - t.last_tick : Clock::duration::zero();
      t.last_tick = now;
      switch (t.phase) {
      case ToastPhase::Entering:
        t.phase_elapsed += delta;
        if (t.phase_elapsed >= enter_) {
          start(t, ToastPhase::Visible, now);
          out.entered.push_back(t.key);
        }
        break;
      case ToastPhase::Visible:
        if (paused || !t.remaining)
          break;
        *t.remaining = *t.remaining > delta ? *t.remaining - delta : Clock::duration::zero();
        if (*t.remaining == Clock::duration::zero()) {
          start(t, ToastPhase::Leaving, now);
          out.expired.push_back(t.key);
        }
        break;
      case ToastPhase::Leaving:
        t.phase_elapsed += delta;
        break;
      }
    }
    for (std::size_t i = 0; i < toasts_.size();) {
      ManagedToast<K, V>& t = toasts_[i];
      if (t.phase == ToastPhase::Leaving && t.phase_elapsed >= leave_) {
        out.removed.emplace_back(std::move(t.key), std::move(t.value));
        remove_at(i);
      } else {
        ++i;
      }
    }
    out.changed = !out.entered.empty() || !out.expired.empty() || !out.removed.empty();
    return out;
  }

  // The queue, oldest first.
  const std::deque<ManagedToast<K, V>>& toasts() const { return toasts_; }

private:
  std::optional<std::size_t> find(const K& key) const {
    for (std::size_t i = 0; i < toasts_.size(); ++i)
      if (toasts_[i].key == key)
        return i;
    return std::nullopt;
  }
  void remove_at(std::size_t i) {
    if (i >= toasts_.size())
      uifw::invariant_failed("toast index is valid");
    toasts_.erase(toasts_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  static void start(ManagedToast<K, V>& t, ToastPhase phase, Clock::time_point now) {
    t.phase = phase;
    t.phase_elapsed = Clock::duration::zero();
    t.last_tick = now;
  }

  std::deque<ManagedToast<K, V>> toasts_;
  Clock::duration enter_;
  Clock::duration leave_;
};

// The corners whose stacks grow upwards from the bottom edge.
bool stacks_from_bottom(uifw::AnchorCorner anchor);

struct StackMetrics {
  float peek = 14;               // offset between items while collapsed
  float gap = 14;                // space between items while expanded
  float scale_step = 0.05f;      // width fraction each deeper item narrows while collapsed
  std::size_t max_collapsed = 3; // items shown while collapsed; below 1 counts as 1
};

struct ItemGeometry {
  float collapsed_offset = 0; // from the stack's top
  float expanded_offset = 0;
  float collapsed_inset = 0; // on each side
  bool shown_collapsed = true;
};

struct StackGeometry {
  float collapsed_height = 0; // every item counts, also those hidden while collapsed
  float expanded_height = 0;
  std::vector<ItemGeometry> items; // oldest first, like `heights`
};

// `heights` oldest first; the newest item sits at the anchored edge.
StackGeometry stack_geometry(std::span<const float> heights, float width, uifw::AnchorCorner anchor,
                             const StackMetrics& metrics = {});

// What a stack keeps between frames, shared with the element rebuilt each frame: the measured
// height of each item (by element id), the measured width, and whether the pointer is inside the
// stack's hover region or the focus inside the stack. Copies share the cells.
struct ToastStackState {
  std::shared_ptr<std::vector<std::pair<uifw::ElementId, float>>> heights =
      std::make_shared<std::vector<std::pair<uifw::ElementId, float>>>();
  std::shared_ptr<float> width = std::make_shared<float>(0.0f);
  std::shared_ptr<bool> hovered = std::make_shared<bool>(false);
  std::shared_ptr<bool> focused = std::make_shared<bool>(false);
};

// A stack of toasts at a window corner, newest at the anchored edge. Collapsed it is a pile (the
// newest in front, at most three shown, older ones peeking out narrower); while the pointer is
// over it or the focus inside it, it expands into a column. Every position moves on a spring;
// items are measured as they are drawn, so the final geometry comes one frame after an item
// first shows.
class ToastStack : public uifw::Styled<ToastStack> {
public:
  ToastStack(uifw::ElementId id, ToastStackState state)
      : id_(std::move(id)), state_(std::move(state)) {}

  // Appends an item (oldest first), identified by `id`.
  template <uifw::IntoElement E> ToastStack&& item(std::string id, E&& element) && {
    items_.emplace_back(uifw::ElementId(std::move(id)), uifw::AnyElement(std::forward<E>(element)));
    return std::move(*this);
  }
  ToastStack&& anchor(uifw::AnchorCorner corner) && {
    anchor_ = corner;
    return std::move(*this);
  }
  // The stack counts as focused while the focus is this handle or inside it.
  ToastStack&& focus_handle(uifw::FocusHandle handle) && {
    focus_handle_ = std::move(handle);
    return std::move(*this);
  }
  uifw::StyleRefinement& style() { return style_; }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  ToastStackState state_;
  std::vector<std::pair<uifw::ElementId, uifw::AnyElement>> items_;
  StackMetrics metrics_;
  uifw::AnchorCorner anchor_ = uifw::AnchorCorner::TopRight;
  std::optional<uifw::FocusHandle> focus_handle_;
  uifw::StyleRefinement style_;
};

// One toast's surface: an identified container with children, listeners and a style applied
// last.
class Toast : public uifw::Styled<Toast>,
              public uifw::ParentElement<Toast>,
              public uifw::InteractiveElement<Toast> {
public:
  explicit Toast(uifw::ElementId id) : inner_(uifw::div().id(std::move(id))) {}

  uifw::StyleRefinement& style() { return style_; }
  uifw::Interactivity& interactivity() { return inner_.interactivity(); }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::Div inner_;
  uifw::StyleRefinement style_;
};

} // namespace plume_base::toast
