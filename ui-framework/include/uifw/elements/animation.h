// Frame-driven animations of an element: `with_animation` hands the element and the eased
// progress of a timed run to a function each frame, keyed by an id so the run survives across
// frames. The run starts on the first frame the element is drawn and asks for animation frames
// only while it moves; a one-shot run then stays at 1.
#pragma once

#include "uifw/element.h"
#include "uifw/executor.h"
#include "uifw/window.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace uifw {

// The identity easing.
float linear(float delta);

enum class AnimationRepeat : uint8_t { Once, Forever };

struct Animation {
  Duration duration{};
  AnimationRepeat repeat = AnimationRepeat::Once;
  // Maps linear progress in [0, 1] to the delta handed to the animator.
  std::function<float(float)> easing = linear;
};

// The app-wide reduce-motion flag: off until set (the kit's start-up sets it from the desktop's
// setting). Animations read it and choose; the framework does not act on it.
bool reduce_motion(const App& cx);
void set_reduce_motion(App& cx, bool on);

// An element rebuilt each frame as animator(element, delta).
template <class E, class F> class AnimationElement {
public:
  AnimationElement(E element, ElementId id, Animation animation, F animator)
      : element_(std::move(element)), id_(std::move(id)), animation_(std::move(animation)),
        animator_(std::move(animator)) {}

  using RequestLayoutState = std::optional<AnyElement>;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return id_; }

  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId* id, Window& window,
                                                         App& cx) {
    struct Run {
      Instant start;
    };
    Instant now = cx.now();
    Instant start = window.with_element_state<Run>(
        *id, [&] { return Run{now}; }, [](Run& run) { return run.start; });
    float delta = progress(now - start, window);
    AnyElement child(animator_(std::move(*element_), animation_.easing(delta)));
    element_.reset();
    LayoutId layout_id = child.request_layout(window, cx);
    return {layout_id, std::move(child)};
  }
  NoState prepaint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState& child,
                   Window& window, App& cx) {
    child->prepaint(window, cx);
    return {};
  }
  void paint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState& child, NoState&,
             Window& window, App& cx) {
    child->paint(window, cx);
  }

private:
  // The linear progress `elapsed` into the run; asks for the next frame while it moves.
  float progress(Duration elapsed, Window& window) const {
    if (animation_.duration <= Duration::zero())
      return 1.0f;
    float t =
        std::chrono::duration<float>(elapsed) / std::chrono::duration<float>(animation_.duration);
    if (animation_.repeat == AnimationRepeat::Forever) {
      window.request_animation_frame();
      return t - std::floor(t);
    }
    if (t >= 1.0f)
      return 1.0f;
    window.request_animation_frame();
    return std::max(t, 0.0f);
  }

  std::optional<E> element_;
  ElementId id_;
  Animation animation_;
  F animator_;
};

// `element` animated under `id`: animator(E element, float delta) returns what is drawn.
template <class E, class F>
AnimationElement<E, F> with_animation(E element, ElementId id, Animation animation, F animator) {
  return AnimationElement<E, F>(std::move(element), std::move(id), std::move(animation),
                                std::move(animator));
}

} // namespace uifw
