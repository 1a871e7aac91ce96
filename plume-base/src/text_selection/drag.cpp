// The pointer's life of a selection: press, begin, drag steps with edge auto-scroll, release,
// and the content keys of the endpoints.
#include "text_selection/state_internal.h"

#include "plume_base/global_state.h"
#include "plume_base/text_selection.h"
#include "uifw/window.h"

#include <algorithm>

namespace plume_base::text_selection {

namespace {

// A tick of the window's drag auto-scroll: a synthetic wheel event at the pointer scrolls
// whatever lies under it, and the selection follows through the wheel listener. Once the anchor
// participant stops moving (its container reached its end) the events stop too.
bool window_tick(WindowSelectionState& state, float speed,
                 uifw::Context<WindowSelectionState>& cx) {
  if (!state.auto_scroll.pointer)
    return true;
  std::optional<AnchorLayout> current;
  if (auto anchor = state.anchor_registration())
    current = AnchorLayout{anchor->second->bounds, anchor->second->scroll_offset};
  if (current == state.last_anchor_layout) {
    const uint8_t stalled = state.stall_ticks;
    if (state.stall_ticks < 255)
      ++state.stall_ticks;
    if (stalled >= 2)
      return true;
  } else {
    state.last_anchor_layout = current;
    state.stall_ticks = 0;
  }
  const uifw::ScrollWheelEvent event{*state.auto_scroll.pointer,
                                     uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(-speed)}),
                                     {},
                                     uifw::TouchPhase::None};
  static_cast<uifw::App&>(cx).defer([window = state.window_id, event](uifw::App& app) {
    for (const uifw::WindowHandle& handle : app.windows()) {
      if (handle.window_id() == window)
        handle.update(
            app, [&](uifw::Window& w, uifw::App& a) { w.dispatch_scroll_wheel_later(event, a); });
    }
  });
  return true;
}

} // namespace

ClearHooks WindowSelectionState::prepare_for_mouse_down(bool keep_anchor, uifw::App& cx) {
  std::optional<SelectionEndpoint> kept = keep_anchor ? anchor : std::nullopt;
  ClearHooks hooks = clear_state(cx);
  pending_anchor = std::move(kept);
  return hooks;
}

void WindowSelectionState::begin_impl(PixelPoint pointer, bool shift, uifw::Window& window,
                                      uifw::App& cx) {
  if (dragging)
    return;
  global_state::GlobalState::init(cx);
  if (cx.global<global_state::GlobalState>().text_selection_suppressed) {
    pending_anchor.reset();
    return;
  }
  std::optional<SelectionEndpoint> kept;
  if (shift) {
    kept = std::exchange(pending_anchor, std::nullopt);
    if (!kept)
      kept = anchor;
    if (kept && !kept->resolve(*this))
      kept.reset();
  }
  SelectionEndpoint hit = endpoint(&window, cx, pointer);
  anchor = kept ? std::move(kept) : hit;
  text_reached = hit.on_text || anchor->on_text;
  dragging = true;
  if (hit.direct_hit && hit.participant) {
    if (std::optional<uifw::Entity<SelectableTextState>> alive = hit.participant->upgrade())
      alive->read(cx).focus(window, cx);
  }
  focus = std::move(hit);
  publish_snapshots(cx);
}

void WindowSelectionState::update_in_window(uifw::Window& window,
                                            uifw::Context<WindowSelectionState>& cx,
                                            PixelPoint pointer) {
  if (!dragging || window.has_active_drag())
    return;
  // A dragged handle's end lies beside the finger, so what the pointer hovers says nothing
  // about it: the participant containing the point is the one.
  SelectionEndpoint hit = endpoint(handle_drag ? nullptr : &window, cx, pointer);
  if (hit.on_text)
    text_reached = true;
  focus = std::move(hit);
  publish_snapshots(cx);
  auto anchored = anchor_registration();
  if (!anchored)
    return;
  const TextSelectionRegistration& r = *anchored->second;
  if (r.scrolls_itself) {
    // The participant scrolls its own content: it gets the speed, the window loop rests.
    auto_scroll.stop();
    const PixelRect visible = r.hitbox.bounds.intersect(r.bounds);
    const std::optional<float> speed =
        visible.is_empty() ? std::nullopt
                           : auto_scroll::AutoScroll::compute_delta(visible, pointer.y);
    emit_auto_scroll_speed(anchored->first, speed, cx);
  } else if (r.hitbox.bounds.size.width.value >= 2 && r.hitbox.bounds.size.height.value >= 2) {
    update_auto_scroll(pointer, r, cx);
  } else {
    stop_anchor_auto_scroll(cx);
  }
}

void WindowSelectionState::update_auto_scroll(PixelPoint pointer,
                                              const TextSelectionRegistration& registration,
                                              uifw::Context<WindowSelectionState>& cx) {
  const PixelRect mask = registration.hitbox.bounds;
  const std::optional<float> speed = auto_scroll::AutoScroll::compute_delta(mask, pointer.y);
  const PixelPoint clamped{
      std::clamp(pointer.x, mask.left() + uifw::px(1), mask.right() - uifw::px(1)),
      std::clamp(pointer.y, mask.top() + uifw::px(1), mask.bottom() - uifw::px(1))};
  // Every synthetic wheel event runs a drag step at the same pointer; only a pointer that moved
  // starts stall detection afresh, or a container at its end would be scrolled forever.
  if (auto_scroll.pointer != clamped) {
    auto_scroll.pointer = clamped;
    last_anchor_layout.reset();
    stall_ticks = 0;
  }
  auto_scroll.set(speed, cx, window_tick);
}

void WindowSelectionState::end(uifw::App& cx) {
  pending_anchor.reset();
  if (!dragging)
    return;
  dragging = false;
  // While the anchor is known: a drag that never reached text still told it to scroll.
  stop_anchor_auto_scroll(cx);
  if (!text_reached) {
    anchor.reset();
    focus.reset();
  }
  publish_snapshots(cx);
}

std::optional<
    std::pair<uifw::Entity<SelectableTextState>, std::shared_ptr<const TextSelectionRegistration>>>
WindowSelectionState::anchor_registration() const {
  if (!anchor || !anchor->direct_hit || !anchor->participant)
    return std::nullopt;
  std::optional<uifw::Entity<SelectableTextState>> alive = anchor->participant->upgrade();
  if (!alive)
    return std::nullopt;
  auto it = participants.find(alive->entity_id());
  if (it == participants.end())
    return std::nullopt;
  return std::pair{*alive, it->second.registration};
}

void WindowSelectionState::resolve_content_keys(const uifw::Entity<WindowSelectionState>& state,
                                                uifw::App& cx) {
  struct Ask {
    bool is_anchor;
    std::shared_ptr<const ContentKeyResolver> resolver;
    PixelPoint at;
    std::optional<TextSelectionContentKey> key;
  };
  std::vector<Ask> asks;
  const WindowSelectionState& s = state.read(cx);
  if (s.anchor && s.anchor->key_resolver)
    asks.push_back({true, s.anchor->key_resolver, s.anchor->key_position, std::nullopt});
  if (s.focus && s.focus->key_resolver)
    asks.push_back({false, s.focus->key_resolver, s.focus->key_position, std::nullopt});
  if (asks.empty())
    return;
  for (Ask& ask : asks)
    ask.key = (*ask.resolver)(ask.at, cx);
  state.update(cx, [&](WindowSelectionState& w, uifw::Context<WindowSelectionState>& scx) {
    for (const Ask& ask : asks) {
      std::optional<SelectionEndpoint>& endpoint = ask.is_anchor ? w.anchor : w.focus;
      if (!endpoint || !ask.key)
        continue;
      endpoint->content_key = ask.key;
      endpoint->key_resolver.reset();
    }
    w.publish_snapshots(scx);
  });
}

} // namespace plume_base::text_selection
