// What makes an element interactive: mouse, wheel, key and action listeners, hover, active and
// group-hover styles, focus tracking, key context and accessibility data. `Interactivity`
// holds them for one element and runs them in its prepaint and paint; `InteractiveElement`
// is the builder vocabulary an element gets by deriving from it.
//
// Listeners that span frames (click, active style, the pointer grab, hover reports, the
// keyboard click) follow the element across redraws when it has an element id.
#pragma once

#include "uifw/accessibility.h"
#include "uifw/action.h"
#include "uifw/focus.h"
#include "uifw/input.h"
#include "uifw/keymap.h"
#include "uifw/pool.h"
#include "uifw/scroll_handle.h"
#include "uifw/style.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace uifw {

class App;
class Window;
class AnyElement;
struct GlobalElementId;

namespace detail {
// The window's drag-and-drop state, for the element templates below (Window is incomplete
// here).
void start_drag_erased(Window& window, std::type_index type, std::shared_ptr<const void> value,
                       std::function<AnyElement(const void*, Window&, App&)> preview,
                       Point<Pixels> grab_offset);
const void* active_drag_value(const Window& window, std::type_index type);
// Keeps `value` for as long as the listeners registered in the frame being drawn may run, so
// that they can refer to it by plain pointer.
void keep_with_frame_listeners(Window& window, std::shared_ptr<const void> value);
} // namespace detail

// A style refinement built with the styling vocabulary, as the hover and active styles take.
class StyleBuilder : public Styled<StyleBuilder> {
public:
  StyleRefinement& style() { return style_; }

private:
  StyleRefinement style_;
};

class Interactivity {
public:
  template <class E> using Handler = std::function<void(const E&, Window&, App&)>;

  // Every interactive element of every frame fills and frees these: their room is pooled.
  template <class T> using List = detail::PooledVector<T>;

  struct Listeners {
    List<std::pair<MouseButton, Handler<MouseDownEvent>>> mouse_down;
    List<std::pair<MouseButton, Handler<MouseUpEvent>>> mouse_up;
    List<Handler<MouseMoveEvent>> mouse_move;
    List<Handler<ScrollWheelEvent>> scroll_wheel;
    List<Handler<PinchEvent>> pinch;
    List<Handler<ModifiersChangedEvent>> modifiers_changed;
    List<Handler<MouseDownEvent>> mouse_down_out;
    List<Handler<ClickEvent>> click;
    List<std::function<void(bool, Window&, App&)>> hover;
    List<std::pair<DispatchPhase, Handler<KeyDownEvent>>> key_down;
    List<std::pair<DispatchPhase, Handler<KeyUpEvent>>> key_up;
    struct Action {
      std::type_index type;
      DispatchPhase phase;
      std::function<void(const AnyAction&, Window&, App&)> fn;
    };
    List<Action> actions;
    // Starts dragging the element's value, grabbed at the given offset into the element.
    std::function<void(Point<Pixels>, Window&, App&)> drag;
    struct Drop {
      std::type_index type;
      std::function<void(Window&, App&)> fn; // reads the window's active drag
    };
    List<Drop> drops;
  };

  // Most elements of a frame listen to nothing, have no state styles and tell assistive
  // technology nothing: the listeners, the hover and active styles and the accessibility data
  // are made on first use, so that such an element stays small to build, move and free.
  Listeners& listeners() {
    if (!listeners_)
      listeners_ = std::allocate_shared<Listeners>(detail::PoolAllocator<Listeners>());
    return *listeners_;
  }
  AccessibilityInfo& accessibility() {
    if (!accessibility_)
      accessibility_ = std::make_unique<AccessibilityInfo>();
    return *accessibility_;
  }
  std::optional<FocusHandle> focus;
  std::optional<KeyContext> key_context;
  detail::PooledPtr<StyleRefinement> hover_style, active_style;
  List<std::pair<std::string, StyleRefinement>> group_hover_styles;
  List<std::pair<std::type_index, StyleRefinement>> drag_over_styles;
  std::optional<std::string> group;
  bool occlude = false;

  // What prepaint hands to paint.
  struct Prepainted {
    std::optional<Hitbox> hitbox;
    List<std::optional<HitboxId>> group_hitboxes; // per group-hover style
    std::shared_ptr<Listeners> listeners;
    // Visibility hidden, from the style or from a group-hover, hover or active style that
    // applies now: the element and its subtree paint nothing and take no input.
    bool hidden = false;
  };

  // Inserts the hitbox, records the accessibility data and opens the dispatch node, running
  // `children` (their prepaint) inside. `style` is the element's computed style. A hidden
  // element's hitboxes, focus and accessibility records, and its subtree's, are left out.
  Prepainted prepaint(const GlobalElementId* id, Bounds<Pixels> bounds, const Style& style,
                      Window& window, App& cx, const std::function<void()>& children);
  // Refines `style` by the hover, group-hover and active styles that apply now (their paint
  // fields: layout is done), sets the cursor and registers the mouse listeners. `scroll`:
  // the element scrolls its content with the wheel along the axes given.
  void paint(Prepainted& prepainted, Style& style, const std::optional<ScrollHandle>& scroll,
             bool scroll_x, bool scroll_y, Window& window, App& cx);

private:
  bool needs_hitbox(const Style& style) const;
  bool needs_dispatch_node() const;
  // The visibility the state styles give the element now, over the style's own.
  Visibility visibility(const Style& style, const Prepainted& prepainted,
                        const Window& window) const;
  void prepaint_inside(const GlobalElementId* id, Bounds<Pixels> bounds, Window& window,
                       Prepainted& out, const std::function<void()>& children);
  // What an element's mouse listeners of one frame read: its listeners and hitbox.
  struct Painted;
  static void register_listeners(const Painted* painted, Window& window);

  std::shared_ptr<Listeners> listeners_;
  std::unique_ptr<AccessibilityInfo> accessibility_;
};

// The builder vocabulary of interactive elements. `D` derives from InteractiveElement<D> and
// has `Interactivity& interactivity()`.
template <class D> class InteractiveElement {
public:
  template <class E> using Handler = Interactivity::Handler<E>;

  // ---- Mouse (bubble phase; the element is under the pointer, or holds the pointer grab)
  D&& on_mouse_down(MouseButton button, Handler<MouseDownEvent> f) {
    return with(
        [&](Interactivity& i) { i.listeners().mouse_down.emplace_back(button, std::move(f)); });
  }
  D&& on_mouse_up(MouseButton button, Handler<MouseUpEvent> f) {
    return with(
        [&](Interactivity& i) { i.listeners().mouse_up.emplace_back(button, std::move(f)); });
  }
  D&& on_mouse_move(Handler<MouseMoveEvent> f) {
    return with([&](Interactivity& i) { i.listeners().mouse_move.push_back(std::move(f)); });
  }
  D&& on_scroll_wheel(Handler<ScrollWheelEvent> f) {
    return with([&](Interactivity& i) { i.listeners().scroll_wheel.push_back(std::move(f)); });
  }
  // A pinch over the element (bubble phase).
  D&& on_pinch(Handler<PinchEvent> f) {
    return with([&](Interactivity& i) { i.listeners().pinch.push_back(std::move(f)); });
  }
  // A press of any button outside the element; runs in the capture phase, before the bubble
  // listeners of the same press.
  D&& on_mouse_down_out(Handler<MouseDownEvent> f) {
    return with([&](Interactivity& i) { i.listeners().mouse_down_out.push_back(std::move(f)); });
  }
  // Left press and release on the element, or, while it is focused, the keyboard click.
  D&& on_click(Handler<ClickEvent> f) {
    return with([&](Interactivity& i) { i.listeners().click.push_back(std::move(f)); });
  }
  // f(event, Window&, App&) whenever a modifier key goes down or up, wherever the pointer is.
  D&& on_modifiers_changed(Handler<ModifiersChangedEvent> f) {
    return with([&](Interactivity& i) { i.listeners().modifiers_changed.push_back(std::move(f)); });
  }
  // f(hovered, Window&, App&) when the pointer enters or leaves the element.
  D&& on_hover(std::function<void(bool, Window&, App&)> f) {
    return with([&](Interactivity& i) { i.listeners().hover.push_back(std::move(f)); });
  }
  // The element's hitbox blocks the mouse from what lies beneath it.
  D&& occlude() {
    return with([](Interactivity& i) { i.occlude = true; });
  }

  // ---- Drag and drop inside the window, and files dropped from outside (ExternalPaths)
  // Pressing the element and moving the pointer a few pixels drags `value`;
  // preview(const T&, Window&, App&) -> element draws it under the pointer (may be empty).
  template <class T>
  D&& on_drag(T value,
              std::function<AnyElement(const std::type_identity_t<T>&, Window&, App&)> preview) {
    return with([&](Interactivity& i) {
      i.listeners().drag = [value = std::move(value),
                            preview = std::move(preview)](Point<Pixels> grab, Window& w, App&) {
        std::function<AnyElement(const void*, Window&, App&)> draw;
        if (preview)
          draw = [preview](const void* v, Window& w2, App& cx) {
            return preview(*static_cast<const T*>(v), w2, cx);
          };
        detail::start_drag_erased(w, typeid(T), std::make_shared<const T>(value), std::move(draw),
                                  grab);
      };
    });
  }
  // f(const T&, Window&, App&) when a dragged T is dropped on the element (the innermost target
  // takes it).
  template <class T> D&& on_drop(Handler<T> f) {
    return with([&](Interactivity& i) {
      i.listeners().drops.push_back({typeid(T), [f = std::move(f)](Window& w, App& cx) {
                                       if (const void* v = detail::active_drag_value(w, typeid(T)))
                                         f(*static_cast<const T*>(v), w, cx);
                                     }});
    });
  }
  // The style while a dragged T is over the element: f(StyleBuilder) -> StyleBuilder.
  template <class T, class F> D&& drag_over(F&& f) {
    return with([&](Interactivity& i) {
      i.drag_over_styles.emplace_back(typeid(T), build(std::forward<F>(f)));
    });
  }

  // ---- Styles while hovered or pressed: f(StyleBuilder) -> StyleBuilder
  template <class F> D&& hover(F&& f) {
    return with([&](Interactivity& i) {
      i.hover_style = detail::make_pooled<StyleRefinement>(build(std::forward<F>(f)));
    });
  }
  template <class F> D&& active(F&& f) {
    return with([&](Interactivity& i) {
      i.active_style = detail::make_pooled<StyleRefinement>(build(std::forward<F>(f)));
    });
  }
  // Names this element as a group whose hover descendants can style themselves by.
  D&& group(std::string name) {
    return with([&](Interactivity& i) { i.group = std::move(name); });
  }
  // The style while the nearest enclosing element of group `name` is hovered.
  template <class F> D&& group_hover(std::string name, F&& f) {
    return with([&](Interactivity& i) {
      i.group_hover_styles.emplace_back(std::move(name), build(std::forward<F>(f)));
    });
  }

  // ---- Keys, focus and actions
  D&& track_focus(const FocusHandle& handle) {
    return with([&](Interactivity& i) { i.focus = handle; });
  }
  // A key context in its text form ("Editor mode=full"); stops on malformed text.
  D&& key_context(std::string_view text);
  D&& key_context(KeyContext context) {
    return with([&](Interactivity& i) { i.key_context = std::move(context); });
  }
  D&& on_key_down(Handler<KeyDownEvent> f) {
    return with([&](Interactivity& i) {
      i.listeners().key_down.emplace_back(DispatchPhase::Bubble, std::move(f));
    });
  }
  D&& capture_key_down(Handler<KeyDownEvent> f) {
    return with([&](Interactivity& i) {
      i.listeners().key_down.emplace_back(DispatchPhase::Capture, std::move(f));
    });
  }
  D&& on_key_up(Handler<KeyUpEvent> f) {
    return with([&](Interactivity& i) {
      i.listeners().key_up.emplace_back(DispatchPhase::Bubble, std::move(f));
    });
  }
  // f(const A&, Window&, App&): handles the action unless it calls window.propagate().
  template <ActionType A, class F> D&& on_action(F f) {
    return add_action<A>(DispatchPhase::Bubble, std::move(f));
  }
  template <ActionType A, class F> D&& capture_action(F f) {
    return add_action<A>(DispatchPhase::Capture, std::move(f));
  }

  // ---- Accessibility
  D&& role(Role r) { return role_override(RoleOverride::of(r)); }
  D&& role_override(RoleOverride r) {
    return with([&](Interactivity& i) { i.accessibility().role = r; });
  }
  D&& accessibility_label(std::string label) {
    return with([&](Interactivity& i) { i.accessibility().label = std::move(label); });
  }
  D&& toggled(bool on) {
    return with([&](Interactivity& i) { i.accessibility().toggled = on; });
  }
  // 0 to 100; none when indeterminate.
  D&& accessibility_value(std::optional<float> value) {
    return with([&](Interactivity& i) { i.accessibility().value = value; });
  }
  D&& position_in_set(uint32_t position) {
    return with([&](Interactivity& i) { i.accessibility().position_in_set = position; });
  }
  D&& size_of_set(uint32_t size) {
    return with([&](Interactivity& i) { i.accessibility().size_of_set = size; });
  }
  D&& accessibility_selected(bool selected) {
    return with([&](Interactivity& i) { i.accessibility().selected = selected; });
  }
  D&& accessibility_id(std::string id) {
    return with([&](Interactivity& i) { i.accessibility().identifier = std::move(id); });
  }
  // A text element's text (none: not told).
  D&& accessibility_text(std::optional<std::string> text) {
    return with([&](Interactivity& i) { i.accessibility().text_value = std::move(text); });
  }
  D&& accessibility_placeholder(std::optional<std::string> text) {
    return with([&](Interactivity& i) { i.accessibility().placeholder = std::move(text); });
  }
  D&& on_accessibility_focus(std::function<void(Window&, App&)> f) {
    return with([&](Interactivity& i) { i.accessibility().actions.focus = std::move(f); });
  }
  D&& on_accessibility_click(std::function<void(Window&, App&)> f) {
    return with([&](Interactivity& i) { i.accessibility().actions.click = std::move(f); });
  }
  D&& on_accessibility_set_value(std::function<void(const std::string&, Window&, App&)> f) {
    return with([&](Interactivity& i) { i.accessibility().actions.set_value = std::move(f); });
  }

private:
  template <class F> D&& with(F&& f) {
    f(static_cast<D&>(*this).interactivity());
    return std::move(static_cast<D&>(*this));
  }
  template <class F> static StyleRefinement build(F&& f) {
    StyleBuilder built = std::forward<F>(f)(StyleBuilder());
    return std::move(built.style());
  }
  template <ActionType A, class F> D&& add_action(DispatchPhase phase, F f) {
    return with([&](Interactivity& i) {
      i.listeners().actions.push_back(
          {typeid(A), phase, [f = std::move(f)](const AnyAction& a, Window& w, App& cx) mutable {
             f(*a.downcast<A>(), w, cx);
           }});
    });
  }
};

namespace detail {
KeyContext parse_key_context_or_stop(std::string_view text);
} // namespace detail

template <class D> D&& InteractiveElement<D>::key_context(std::string_view text) {
  return key_context(detail::parse_key_context_or_stop(text));
}

} // namespace uifw
