#include "uifw/interactive.h"

#include "uifw/check.h"
#include "uifw/window.h"

#include <cmath>

namespace uifw {
namespace {

// How far (in pixels, across both axes) the pointer moves with the button held before a press on
// a draggable element becomes a drag.
constexpr float kDragThreshold = 4.0f;

// The Enter or Space pressed on the focused element and not yet released.
struct KeyboardClickNote {
  std::optional<ClickKey> key;
};

std::optional<ClickKey> click_key(const Keystroke& k) {
  if (k.modifiers.any())
    return std::nullopt;
  if (k.key == "enter")
    return ClickKey::Enter;
  if (k.key == "space")
    return ClickKey::Space;
  return std::nullopt;
}

// State kept under the element's id across frames, or for this frame only without one.
template <class S> std::shared_ptr<S> element_state(const GlobalElementId* id, Window& window) {
  if (!id)
    return std::make_shared<S>();
  return window.with_element_state<std::shared_ptr<S>>(
      *id, [] { return std::make_shared<S>(); }, [](std::shared_ptr<S>& s) { return s; });
}

bool no_listeners(const Interactivity::Listeners& l) {
  return l.mouse_down.empty() && l.mouse_up.empty() && l.mouse_move.empty() &&
         l.scroll_wheel.empty() && l.pinch.empty() && l.modifiers_changed.empty() &&
         l.mouse_down_out.empty() && l.click.empty() && l.hover.empty() && l.key_down.empty() &&
         l.key_up.empty() && l.actions.empty() && !l.drag && l.drops.empty();
}

} // namespace

namespace detail {

KeyContext parse_key_context_or_stop(std::string_view text) {
  std::optional<KeyContext> context = KeyContext::parse(text);
  check(context.has_value(), "malformed key context text");
  return std::move(*context);
}

} // namespace detail

bool Interactivity::needs_hitbox(const Style& style) const {
  if (!drag_over_styles.empty() || hover_style || active_style || group || occlude ||
      style.mouse_cursor || style.overflow.x == Overflow::Scroll ||
      style.overflow.y == Overflow::Scroll)
    return true;
  if (!listeners_)
    return false;
  const Listeners& l = *listeners_;
  return !l.mouse_down.empty() || !l.mouse_up.empty() || !l.mouse_move.empty() ||
         !l.scroll_wheel.empty() || !l.pinch.empty() || !l.modifiers_changed.empty() ||
         !l.mouse_down_out.empty() || !l.click.empty() || !l.hover.empty() || l.drag ||
         !l.drops.empty();
}

bool Interactivity::needs_dispatch_node() const {
  return focus || key_context ||
         (listeners_ && (!listeners_->actions.empty() || !listeners_->key_down.empty() ||
                         !listeners_->key_up.empty()));
}

Interactivity::Prepainted Interactivity::prepaint(const GlobalElementId* id, Bounds<Pixels> bounds,
                                                  const Style& style, Window& window, App& cx,
                                                  const std::function<void()>& children) {
  (void)cx;
  Prepainted out;
  if (needs_hitbox(style)) {
    out.hitbox =
        window.insert_hitbox(bounds, occlude ? HitboxBehavior::BlockMouse : HitboxBehavior::Normal);
  }
  for (const auto& [name, refinement] : group_hover_styles)
    out.group_hitboxes.push_back(window.group_hitbox(name));
  out.hidden = visibility(style, out, window) == Visibility::Hidden;
  if (out.hidden && out.hitbox)
    window.hide_hitbox(out.hitbox->id);
  window.with_hidden_subtree(out.hidden,
                             [&] { prepaint_inside(id, bounds, window, out, children); });
  return out;
}

Visibility Interactivity::visibility(const Style& style, const Prepainted& prepainted,
                                     const Window& window) const {
  // In the order paint refines the style: group hover, hover, active.
  Visibility v = style.visibility;
  for (std::size_t i = 0; i < group_hover_styles.size(); ++i) {
    const auto& group_hitbox = prepainted.group_hitboxes[i];
    const auto& refined = group_hover_styles[i].second.visibility;
    if (refined && group_hitbox && window.is_hitbox_hovered(*group_hitbox))
      v = *refined;
  }
  if (!prepainted.hitbox)
    return v;
  if (hover_style && hover_style->visibility && prepainted.hitbox->is_hovered(window))
    v = *hover_style->visibility;
  if (active_style && active_style->visibility && prepainted.hitbox->is_pressed(window) &&
      window.pressed_button() == MouseButton::Left)
    v = *active_style->visibility;
  return v;
}

void Interactivity::prepaint_inside(const GlobalElementId* id, Bounds<Pixels> bounds,
                                    Window& window, Prepainted& out,
                                    const std::function<void()>& children) {
  if (accessibility_ && !accessibility_->empty())
    window.set_accessibility(*accessibility_, bounds);
  // Asked before the listeners move out: an element whose only listeners are for actions needs
  // its node too.
  const bool needs_node = needs_dispatch_node();
  // Most elements listen to nothing: they hand paint no set at all (not a shared empty one,
  // whose count every element of every frame would raise and lower).
  if (listeners_ && !no_listeners(*listeners_))
    out.listeners = std::move(listeners_);
  const bool clicks = out.listeners && !out.listeners->click.empty();

  auto in_node = [&] {
    if (!needs_node && !(focus && clicks)) {
      children();
      return;
    }
    window.with_dispatch_node([&] {
      if (key_context)
        window.set_key_context(*key_context);
      if (focus)
        window.set_focus_handle(*focus);
      // The dispatch node is the only reader of the action and key listeners, so they move
      // there (a text field gives some fifty actions a frame); the element's own set was made
      // for this frame and is read afterwards only for its mouse listeners.
      if (out.listeners) {
        for (auto& a : out.listeners->actions)
          window.add_action_listener(a.type, a.phase, std::move(a.fn));
        for (auto& [phase, fn] : out.listeners->key_down) {
          window.on_key_down([phase = phase, fn = std::move(fn)](
                                 const KeyDownEvent& e, DispatchPhase p, Window& w, App& app) {
            if (p == phase)
              fn(e, w, app);
          });
        }
        for (auto& [phase, fn] : out.listeners->key_up) {
          window.on_key_up([phase = phase, fn = std::move(fn)](
                               const KeyUpEvent& e, DispatchPhase p, Window& w, App& app) {
            if (p == phase)
              fn(e, w, app);
          });
        }
      }
      if (focus && clicks) {
        // The keyboard click: Enter or Space pressed and released on the focused element with
        // no modifier held; any other key on the way clears the press.
        auto note = element_state<KeyboardClickNote>(id, window);
        FocusHandle handle = *focus;
        window.on_key_down([note, handle](const KeyDownEvent& e, DispatchPhase p, Window& w, App&) {
          if (p != DispatchPhase::Bubble || !handle.is_focused(w))
            return;
          std::optional<ClickKey> key = click_key(e.keystroke);
          if (e.is_held && key && key == note->key)
            return;
          note->key = e.is_held ? std::nullopt : key;
        });
        window.on_key_up([note, handle, listeners = out.listeners,
                          bounds](const KeyUpEvent& e, DispatchPhase p, Window& w, App& app) {
          if (p != DispatchPhase::Bubble || !handle.is_focused(w))
            return;
          std::optional<ClickKey> key = click_key(e.keystroke);
          bool click = key && key == note->key;
          note->key.reset();
          if (!click)
            return;
          ClickEvent event{ClickEvent::Keyboard{*key, bounds}};
          for (auto& fn : listeners->click)
            fn(event, w, app);
        });
      }
      children();
    });
  };
  if (group && out.hitbox) {
    window.with_group_hitbox(*group, out.hitbox->id, in_node);
  } else {
    in_node();
  }
}

struct Interactivity::Painted {
  Hitbox hitbox;
  std::shared_ptr<Listeners> listeners;
  mutable bool hovered; // when last seen (at paint, then at each move)
};

void Interactivity::register_listeners(const Painted* p, Window& window) {
  const Listeners& l = *p->listeners;
  for (size_t k = 0; k < l.mouse_down.size(); ++k) {
    window.on_mouse_event<MouseDownEvent>(
        [p, k](const MouseDownEvent& e, DispatchPhase phase, Window& w, App& app) {
          const auto& [button, fn] = p->listeners->mouse_down[k];
          if (phase == DispatchPhase::Bubble && e.button == button && p->hitbox.is_hovered(w))
            fn(e, w, app);
        });
  }
  for (size_t k = 0; k < l.mouse_down_out.size(); ++k) {
    window.on_mouse_event<MouseDownEvent>(
        [p, k](const MouseDownEvent& e, DispatchPhase phase, Window& w, App& app) {
          if (phase == DispatchPhase::Capture && !p->hitbox.bounds.contains(e.position))
            p->listeners->mouse_down_out[k](e, w, app);
        });
  }
  for (size_t k = 0; k < l.mouse_up.size(); ++k) {
    window.on_mouse_event<MouseUpEvent>(
        [p, k](const MouseUpEvent& e, DispatchPhase phase, Window& w, App& app) {
          const auto& [button, fn] = p->listeners->mouse_up[k];
          if (phase == DispatchPhase::Bubble && e.button == button &&
              (p->hitbox.is_hovered(w) || p->hitbox.is_pressed(w)))
            fn(e, w, app);
        });
  }
  for (size_t k = 0; k < l.mouse_move.size(); ++k) {
    window.on_mouse_event<MouseMoveEvent>(
        [p, k](const MouseMoveEvent& e, DispatchPhase phase, Window& w, App& app) {
          if (phase == DispatchPhase::Bubble &&
              (p->hitbox.is_hovered(w) || p->hitbox.is_pressed(w)))
            p->listeners->mouse_move[k](e, w, app);
        });
  }
  for (size_t k = 0; k < l.scroll_wheel.size(); ++k) {
    window.on_mouse_event<ScrollWheelEvent>(
        [p, k](const ScrollWheelEvent& e, DispatchPhase phase, Window& w, App& app) {
          if (phase == DispatchPhase::Bubble && p->hitbox.is_hovered(w))
            p->listeners->scroll_wheel[k](e, w, app);
        });
  }
  for (size_t k = 0; k < l.pinch.size(); ++k) {
    window.on_mouse_event<PinchEvent>(
        [p, k](const PinchEvent& e, DispatchPhase phase, Window& w, App& app) {
          if (phase == DispatchPhase::Bubble && p->hitbox.is_hovered(w))
            p->listeners->pinch[k](e, w, app);
        });
  }
  for (size_t k = 0; k < l.modifiers_changed.size(); ++k) {
    window.on_mouse_event<ModifiersChangedEvent>(
        [p, k](const ModifiersChangedEvent& e, DispatchPhase phase, Window& w, App& app) {
          if (phase == DispatchPhase::Bubble)
            p->listeners->modifiers_changed[k](e, w, app);
        });
  }
  if (l.drag) {
    // A drag starts once the pointer has moved a few pixels with the button held on the
    // element.
    window.on_mouse_event<MouseMoveEvent>(
        [p](const MouseMoveEvent& e, DispatchPhase phase, Window& w, App& app) {
          std::optional<MouseDownEvent> down = w.pointer_press();
          if (phase != DispatchPhase::Bubble || !e.dragging() || w.has_active_drag() || !down ||
              !p->hitbox.is_pressed(w))
            return;
          Point<Pixels> moved = e.position - down->position;
          if (std::fabs(moved.x.value) + std::fabs(moved.y.value) < kDragThreshold)
            return;
          p->listeners->drag(down->position - p->hitbox.bounds.origin, w, app);
        });
  }
  for (size_t k = 0; k < l.drops.size(); ++k) {
    auto take = [p, k](Window& w, App& app) {
      const Listeners::Drop& drop = p->listeners->drops[k];
      if (!p->hitbox.is_hovered(w) || !detail::active_drag_value(w, drop.type))
        return;
      drop.fn(w, app);
      w.stop_propagation();
    };
    window.on_mouse_event<MouseUpEvent>(
        [take](const MouseUpEvent& e, DispatchPhase phase, Window& w, App& app) {
          if (phase == DispatchPhase::Bubble && e.button == MouseButton::Left)
            take(w, app);
        });
    window.on_mouse_event<FileDropEvent>(
        [take](const FileDropEvent& e, DispatchPhase phase, Window& w, App& app) {
          if (phase == DispatchPhase::Bubble && e.kind == FileDropEvent::Kind::Submit)
            take(w, app);
        });
  }
  if (!l.click.empty()) {
    window.on_mouse_event<MouseUpEvent>(
        [p](const MouseUpEvent& e, DispatchPhase phase, Window& w, App& app) {
          // A press that became a drag is no click.
          if (phase != DispatchPhase::Bubble || e.button != MouseButton::Left ||
              !p->hitbox.is_pressed(w) || !p->hitbox.is_hovered(w) || w.has_active_drag())
            return;
          std::optional<MouseDownEvent> down = w.pointer_press();
          if (!down)
            return;
          ClickEvent event{ClickEvent::Mouse{*down, e}};
          for (auto& fn : p->listeners->click)
            fn(event, w, app);
        });
  }
  if (!l.hover.empty()) {
    auto report = [p](Window& w, App& app) {
      bool now = p->hitbox.is_hovered(w);
      if (now == p->hovered)
        return;
      p->hovered = now;
      for (auto& fn : p->listeners->hover)
        fn(now, w, app);
    };
    window.on_mouse_event<MouseMoveEvent>(
        [report](const MouseMoveEvent&, DispatchPhase phase, Window& w, App& app) {
          if (phase == DispatchPhase::Capture)
            report(w, app);
        });
    window.on_mouse_event<MouseExitEvent>(
        [report](const MouseExitEvent&, DispatchPhase phase, Window& w, App& app) {
          if (phase == DispatchPhase::Capture)
            report(w, app);
        });
  }
}

void Interactivity::paint(Prepainted& prepainted, Style& style,
                          const std::optional<ScrollHandle>& scroll, bool scroll_x, bool scroll_y,
                          Window& window, App&) {
  auto apply = [&](const StyleRefinement& r) {
    // Only what paints: the layout of the frame is done.
    Style refined = style;
    refined.refine(r);
    static_cast<LayoutStyle&>(refined) = style.layout();
    style = std::move(refined);
  };
  for (std::size_t i = 0; i < group_hover_styles.size(); ++i) {
    const auto& group_hitbox = prepainted.group_hitboxes[i];
    if (group_hitbox && window.is_hitbox_hovered(*group_hitbox))
      apply(group_hover_styles[i].second);
  }
  if (!prepainted.hitbox)
    return;
  Hitbox hitbox = *prepainted.hitbox;
  if (hover_style && hitbox.is_hovered(window))
    apply(*hover_style);
  if (active_style && hitbox.is_pressed(window) && window.pressed_button() == MouseButton::Left)
    apply(*active_style);
  for (const auto& [type, refinement] : drag_over_styles)
    if (detail::active_drag_value(window, type) && hitbox.is_hovered(window))
      apply(refinement);
  if (style.mouse_cursor)
    window.set_cursor_style(*style.mouse_cursor, hitbox);

  // Each listener below reads its handler and the hitbox from one record of the element's,
  // which the frame keeps with its listeners, by plain pointer: a listener then captures two
  // words and needs no room of its own, where a copy of the handler, or of the element's set
  // and hitbox, was an allocation for every listener of every element of every frame.
  const std::shared_ptr<Listeners>& l = prepainted.listeners; // none without listeners
  const bool listens =
      l && (!l->mouse_down.empty() || !l->mouse_down_out.empty() || !l->mouse_up.empty() ||
            !l->mouse_move.empty() || !l->scroll_wheel.empty() || !l->pinch.empty() ||
            !l->modifiers_changed.empty() || l->drag || !l->drops.empty() || !l->click.empty() ||
            !l->hover.empty());
  if (listens) {
    auto kept = std::allocate_shared<Painted>(detail::PoolAllocator<Painted>(),
                                              Painted{hitbox, l, hitbox.is_hovered(window)});
    const Painted* p = kept.get();
    detail::keep_with_frame_listeners(window, std::move(kept));
    register_listeners(p, window);
  }
  if (scroll && (scroll_x || scroll_y)) {
    ScrollHandle handle = *scroll;
    window.on_mouse_event<ScrollWheelEvent>(
        [hitbox, handle, scroll_x, scroll_y](const ScrollWheelEvent& e, DispatchPhase phase,
                                             Window& w, App&) mutable {
          if (phase != DispatchPhase::Bubble || !hitbox.is_hovered(w))
            return;
          Pixels line_height = w.text_style().line_height_in_pixels(w.rem_size());
          Point<Pixels> delta = e.delta.to_pixels(line_height);
          Point<Pixels> old = handle.offset();
          Point<Pixels> wanted = old;
          if (scroll_x)
            wanted.x += delta.x;
          if (scroll_y)
            wanted.y += delta.y;
          handle.set_offset(wanted);
          if (handle.offset() != old) {
            w.stop_propagation();
            w.refresh();
          }
        });
  }
}

} // namespace uifw
