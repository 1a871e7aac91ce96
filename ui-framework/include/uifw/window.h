// Windows of the application and the work bound to them. A window's tasks and deferred calls
// end silently once the window is closed.
#pragma once

#include "uifw/accessibility.h"
#include "uifw/action.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/input.h"
#include "uifw/interactive.h"
#include "uifw/layout.h"
#include "uifw/renderer.h"
#include "uifw/scene.h"
#include "uifw/style.h"
#include "uifw/text.h"
#include "uifw/text_input.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace uifw {

enum class WindowId : uint64_t {};

// The time between two frames of a window that animates (60 frames a second).
inline constexpr Duration kFrameInterval = std::chrono::microseconds(16667);

// An edge or corner a window is resized from.
enum class ResizeEdge : uint8_t {
  Top,
  TopRight,
  Right,
  BottomRight,
  Bottom,
  BottomLeft,
  Left,
  TopLeft,
};
struct KeyBinding;
class KeyContext;

namespace detail {
struct WindowInput;
} // namespace detail

struct WindowOptions {
  Size<Pixels> size{px(1280.0f), px(800.0f)};
  std::string title{};
  // The top-left corner on the screen; centred on the screen when absent.
  std::optional<Point<Pixels>> position{};
  std::optional<Size<Pixels>> minimum_size{};
};

// Who draws the window's frame: the desktop (server side) or the window itself (client side,
// with the edges that are tiled against the screen or other windows and so have no shadow).
struct WindowDecorations {
  enum class Kind : uint8_t { Server, Client };
  Kind kind = Kind::Server;
  bool tiled_top = false;
  bool tiled_bottom = false;
  bool tiled_left = false;
  bool tiled_right = false;
  bool operator==(const WindowDecorations&) const = default;
};

// Names a window; stays valid (and harmless) after the window is closed.
class WindowHandle {
public:
  WindowId window_id() const { return id_; }
  bool operator==(const WindowHandle&) const = default;
  // App::update_window on this window.
  template <class F> auto update(App& cx, F&& f) const {
    return cx.update_window(*this, std::forward<F>(f));
  }

private:
  friend class App;
  friend class Window;
  friend class detail::AppState;
  explicit WindowHandle(WindowId id) : id_(id) {}
  WindowId id_;
};

// A window: its root view, the frames drawn from it, and what elements use while a frame is
// drawn (layout, element ids and the state kept under them, offsets, the text style).
class Window {
public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  WindowId window_id() const { return id_; }
  WindowHandle handle() const { return WindowHandle(id_); }
  Size<Pixels> viewport_size() const { return viewport_size_; }
  void set_viewport_size(Size<Pixels> size);
  // The root font size; rem lengths are multiples of it.
  Pixels rem_size() const { return rem_size_; }
  void set_rem_size(Pixels size);

  // ---- Work bound to the window
  // Runs f(AsyncWindowContext) -> Async<R> as a task on the UI thread, cancelled when this
  // window closes.
  template <class F> auto spawn(App& cx, F f);
  // Runs f(Window&, App&) at the end of the current effect cycle, if this window is still open.
  template <class F> void defer(App& cx, F f) {
    cx.defer([h = handle(), f = std::move(f)](App& inner) mutable { inner.update_window(h, f); });
  }
  // Closes this window at the end of the current effect cycle; from now on it is not found.
  void remove_window() { removed_ = true; }
  bool is_removed() const { return removed_; }
  // The desktop asks to close the window (its close button, the window manager's key):
  // f(Window&, App&) decides, true closing it as remove_window does. Without f the window
  // closes. A later call replaces f.
  void on_close_request(std::function<bool(Window&, App&)> f) { close_request_ = std::move(f); }
  // What the host calls for such a request; also the way to ask as the desktop would.
  void request_close(App& cx);

  // ---- Frames
  const std::optional<AnyView>& root_view() const { return root_view_; }
  void set_root_view(AnyView view);
  // The view that takes key events and actions while nothing in the window is focused: they
  // start at its outermost element with a dispatch node (at the element around it when it has
  // several), so its handlers and key contexts apply. A root view wrapping the application's
  // main view names the main view. None (the default): the window's outermost such element.
  void set_unfocused_dispatch_view(std::optional<EntityId> view) { unfocused_view_ = view; }
  // Draws one frame: renders the root view, lays it out in the viewport, prepaints and paints
  // it. Element state not used during the frame is dropped at its end.
  void draw(App& cx);
  // Whether something the last frame showed has changed (a view it rendered notified, or
  // refresh() was called) since it was drawn.
  bool is_dirty() const { return dirty_; }
  // Marks the window dirty and asks the host for one frame.
  void refresh();
  // Asks for the next frame even if nothing changes (an animation in flight); an element asks
  // again in each frame it still moves.
  void request_animation_frame();
  // Whether the host should draw a frame now: dirty, or an animation asked for one.
  bool needs_frame() const { return dirty_ || animation_frame_; }
  // The host's way of scheduling a frame (a timer, the compositor's frame callback); called once
  // for each frame wanted, until that frame is drawn.
  void set_frame_requester(std::function<void()> request);
  // Frames drawn since the window opened, and animation frames asked for (tests and benchmarks
  // check that an idle window stays idle).
  uint64_t frames_drawn() const { return frames_drawn_; }
  uint64_t animation_frames_requested() const { return animation_frames_requested_; }
  // How long the last frame's phases took on the steady clock: rendering the views and
  // requesting their layout, computing the layout, prepainting and painting (benchmarks); then
  // the host's present (rasterising what changed and putting it on the screen; zero where the
  // host shows nothing, as on the test platform), and the whole frame: all of draw() and the
  // present after it.
  struct FrameTimings {
    Duration request_layout{};
    Duration layout{};
    Duration prepaint{};
    Duration paint{};
    Duration present{};
    Duration whole{};
  };
  const FrameTimings& last_frame_timings() const { return frame_timings_; }
  // The host, once it has presented the frame it just drew.
  void set_present_time(Duration present);
  // The whole time of a recent frame, `ago` frames before the last (0): kept for the last
  // kKeptFrameTimes frames, so that frames drawn back to back are all counted by whoever looks
  // less often than once a frame; zero for older ones.
  static constexpr uint64_t kKeptFrameTimes = 64;
  Duration whole_frame_time(uint64_t ago) const;
  // The border box of the element at `path` in the last frame: the ids of the elements with ids
  // from the root, views not counted.
  std::optional<Bounds<Pixels>> element_bounds(std::span<const ElementId> path) const;
  // The border box of the last frame's element whose own id is `id`, when exactly one element
  // has it (found without spelling out the path of its ancestors).
  std::optional<Bounds<Pixels>> element_bounds_by_id(const ElementId& id) const;

  // ---- Window state the host reports
  // Whether the window has the desktop's keyboard focus.
  bool is_window_active() const { return active_; }
  void set_window_active(bool active, App& cx);
  // f(Window&, App&) after each change of the active flag.
  Subscription observe_window_activation(std::function<void(Window&, App&)> f);
  WindowDecorations window_decorations() const { return decorations_; }
  void set_window_decorations(WindowDecorations decorations);
  // The margin a client-decorated window keeps around its content for its shadow and resize
  // edges; 0 for server-side decorations.
  Pixels client_inset() const { return client_inset_; }
  void set_client_inset(Pixels inset);
  // Starts an interactive resize from `edge` (through the host; ignored without one).
  void start_window_resize(ResizeEdge edge);
  void set_resize_starter(std::function<void(ResizeEdge)> start);
  // Starts an interactive move: the desktop moves the window with the pointer until the button
  // is released (through the host; without one, as on the test platform, only counted).
  void start_window_move();
  void set_move_starter(std::function<void()> start);
  // The moves started without a host.
  size_t window_moves_started() const { return moves_started_; }
  // Minimises the window, and maximises it or gives it back its size before (whichever it is
  // not), through the host; without a host (the test platform) the state changes at once.
  void minimize();
  void toggle_maximize();
  // The state as the host reported it last.
  bool is_minimized() const { return minimized_; }
  bool is_maximized() const { return maximized_; }
  // The host's way of carrying out minimize (true) and toggle_maximize (false), and its report
  // of the state the desktop gave the window.
  void set_window_state_requester(std::function<void(bool minimize)> request);
  void set_window_state(bool minimized, bool maximized);
  // Called for each notified entity; a view rendered in the last frame makes the window dirty.
  void entity_notified(EntityId id);

  // ---- Layout, while elements request their layout
  LayoutId request_layout(const Style& style, std::span<const LayoutId> children);
  // A leaf whose content size comes from measure(known, available, Window&, App&). A content
  // key promises the same sizes from every leaf of equal style and key, whose results are then
  // shared, also with the frames after (measure is not called where they are reused).
  template <class F>
  LayoutId request_measured_layout(const Style& style, App& cx, F measure,
                                   std::optional<std::string> content_key = std::nullopt) {
    return request_measured_layout_erased(
        style,
        [this, app = &cx, f = std::move(measure)](Size<std::optional<Pixels>> known,
                                                  Size<AvailableSpace> space) mutable {
          return f(known, space, *this, *app);
        },
        std::move(content_key));
  }
  // A container whose children are painted by hand reports this content size instead.
  void set_content_size(LayoutId id, Size<Pixels> content_size);
  // Lays out the tree under `id` as a root in `space`.
  void compute_layout(LayoutId id, Size<AvailableSpace> space);
  // The element render(Window&, App&) returns, laid out as a root in `space` only to learn its
  // size, and dropped: its layout nodes are given back at once, the element state made while
  // rendering and laying it out is dropped with it, and nothing of its layout is shared with
  // later frames. A list measuring rows it does not draw leaves no trace of them for the frame,
  // and the frames after it, to carry and free.
  Size<Pixels> measure_as_root(const std::function<AnyElement(Window&, App&)>& render,
                               Size<AvailableSpace> space, App& cx);
  // The node's border box in window coordinates, shifted by the current element offset.
  Bounds<Pixels> layout_bounds(LayoutId id);
  // The node's full result (padding, border, content size).
  const layout::Layout& layout(LayoutId id) const;

  // ---- Element ids and the state kept under them
  // The global id of the element being processed, if it has an id.
  const GlobalElementId* current_global_id() const;
  // The global id `key` would have as a child of the current element.
  GlobalElementId child_global_id(const ElementId& key) const;
  // Runs f(S&) on the value of type S kept under `id`, created by init() on first use. The
  // value lives while an element with that global id uses it each frame; it is dropped after a
  // frame that did not use it.
  template <class S, class Init, class F>
  decltype(auto) with_element_state(const GlobalElementId& id, Init&& init, F&& f);
  // An entity kept under `key` (a child id of the current element), built by
  // init(Window&, Context<T>&) on first use. The view being rendered observes it: its notify
  // redraws the window.
  template <class T, class Init>
  Entity<T> use_keyed_state(const ElementId& key, App& cx, Init&& init);
  // use_keyed_state keyed by the caller's place in the source.
  template <class T, class Init>
  Entity<T> use_state(App& cx, Init&& init,
                      std::source_location loc = std::source_location::current()) {
    return use_keyed_state<T>(ElementId(loc), cx, std::forward<Init>(init));
  }

  // ---- Prepaint helpers
  // Runs f() with children prepainted `offset` further (scrolling, overlays).
  template <class F> decltype(auto) with_element_offset(Point<Pixels> offset, F&& f) {
    Point<Pixels> saved = element_offset_;
    element_offset_ += offset;
    struct Restore {
      Window& w;
      Point<Pixels> saved;
      ~Restore() { w.element_offset_ = saved; }
    } restore{*this, saved};
    return f();
  }
  Point<Pixels> element_offset() const { return element_offset_; }

  // ---- Text style, inherited down the element tree
  template <class F> decltype(auto) with_text_style(const TextStyleRefinement& style, F&& f) {
    if (style.is_empty())
      return f();
    text_styles_.push_back(style);
    struct Pop {
      Window& w;
      ~Pop() { w.text_styles_.pop_back(); }
    } pop{*this};
    return f();
  }
  // The default text style refined by every enclosing element's.
  TextStyle text_style() const;

  // ---- Painting, during paint: primitives go into the frame's scene in paint order
  // The window's text system, with the line layouts it caches across frames.
  WindowTextSystem& text_system() { return *text_system_; }
  // Device pixels per logical pixel (1.0 or 2.0).
  float scale_factor() const { return scale_factor_; }
  void set_scale_factor(float scale);
  void paint_quad(const Quad& quad);
  // An element's box as its style draws it: shadows, then background and border.
  void paint_box(const Style& style, Bounds<Pixels> bounds);
  // The element's box shadows, painted below its background.
  void paint_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii,
                     const std::vector<BoxShadow>& shadows);
  void paint_path(Path path, Fill fill);
  void paint_stroke(Path path, Fill fill, StrokeStyle stroke);
  void paint_underline(const Underline& underline);
  void paint_strikethrough(const Strikethrough& strikethrough);
  void paint_glyph_run(GlyphRun run);
  // An SVG drawn as a mask in `color`, transformed about the centre of `bounds`.
  void paint_svg(Bounds<Pixels> bounds, SvgSource svg, Transformation transformation, Hsla color);
  // `source`: the part of the image drawn into `bounds`, in image pixels; empty for all of it.
  void paint_image(Bounds<Pixels> bounds, Corners<Pixels> corner_radii,
                   std::shared_ptr<const RenderImage> image, Bounds<float> source = {});
  // Runs f() with what it paints clipped to `mask` (intersected with the enclosing mask).
  template <class F> decltype(auto) with_content_mask(std::optional<Bounds<Pixels>> mask, F&& f) {
    if (!mask)
      return f();
    scene_.push_content_mask(*mask);
    struct Pop {
      Scene& s;
      ~Pop() { s.pop_content_mask(); }
    } pop{scene_};
    return f();
  }
  Bounds<Pixels> content_mask() const { return scene_.content_mask(); }
  // Runs f() with what it paints made `opacity` times as opaque.
  template <class F> decltype(auto) with_element_opacity(std::optional<float> opacity, F&& f) {
    if (!opacity)
      return f();
    scene_.push_opacity(*opacity);
    struct Pop {
      Scene& s;
      ~Pop() { s.pop_opacity(); }
    } pop{scene_};
    return f();
  }
  // Runs f() (which paints) so that its primitives come after the whole tree, above lower
  // priorities; it starts unclipped and fully opaque.
  template <class F> void paint_deferred(int32_t priority, F&& f) {
    scene_.begin_deferred(priority);
    struct End {
      Scene& s;
      ~End() { s.end_deferred(); }
    } end{scene_};
    f();
  }
  // Moves `element` (laid out in place) to the deferred pass: it is prepainted after the whole
  // tree, at the element offset in force now, and painted after it above lower priorities, all
  // in the same frame. Call during prepaint.
  void defer_draw(AnyElement element, int32_t priority);
  // The last frame drawn (while drawing, the frame so far).
  const Scene& scene() const { return scene_; }
  // The last frame rasterised at the scale factor, as the window shows it.
  Image capture_image();
  // The same written as a PNG file; false (with a logged reason) when it cannot be written.
  bool save_png(const std::string& path);

  // ---- Input: hit testing, listeners, dispatch (input.h, focus.h, keymap.h)
  //
  // Hitboxes, listeners and dispatch nodes belong to the frame being drawn and replace the
  // last frame's when it ends. Window-wide listeners take (const E&, DispatchPhase, Window&,
  // App&) and get every event of their type: capture in registration order, then bubble in
  // reverse (the later-painted element first).

  // A hitbox over `bounds` (clipped to the enclosing hitbox clip). Call during prepaint.
  Hitbox insert_hitbox(Bounds<Pixels> bounds, HitboxBehavior behavior = HitboxBehavior::Normal);
  // Runs f() with hitboxes inserted inside clipped to `bounds` (overflow hidden or scrolling).
  template <class F> decltype(auto) with_hitbox_clip(Bounds<Pixels> bounds, F&& f) {
    push_hitbox_clip(bounds);
    struct Pop {
      Window& w;
      ~Pop() { w.pop_hitbox_clip(); }
    } pop{*this};
    return f();
  }
  // The cursor shown while `hitbox` is the topmost hovered hitbox asking for one.
  void set_cursor_style(CursorStyle style, const Hitbox& hitbox);
  CursorStyle cursor_style() const;
  // Descendants painted inside f() find `hitbox` as the hitbox of group `name`.
  template <class F>
  decltype(auto) with_group_hitbox(const std::string& name, HitboxId hitbox, F&& f) {
    push_group_hitbox(name, hitbox);
    struct Pop {
      Window& w;
      const std::string& name;
      ~Pop() { w.pop_group_hitbox(name); }
    } pop{*this, name};
    return f();
  }
  std::optional<HitboxId> group_hitbox(const std::string& name) const;
  // Whether the hitbox is under the pointer (or holds the pointer grab). Asked during prepaint
  // about a hitbox of the frame being drawn, they answer for the same element's hitbox of the
  // last frame; if the new frame's hit test then disagrees, one more frame is drawn.
  bool is_hitbox_hovered(HitboxId id) const;
  bool is_hitbox_pressed(HitboxId id) const;
  // Runs f() (prepaint) for an element that is laid out but not shown when `hidden`: hitboxes
  // inserted inside take no part in hit testing, focus handles inside join neither the focus
  // path nor the tab order (a focused one loses the focus), and no accessibility record is made.
  template <class F> decltype(auto) with_hidden_subtree(bool hidden, F&& f) {
    if (!hidden)
      return f();
    push_hidden();
    struct Pop {
      Window& w;
      ~Pop() { w.pop_hidden(); }
    } pop{*this};
    return f();
  }
  // Takes a hitbox of the frame being drawn out of hit testing (its element turned out hidden);
  // it keeps its identity, so that its element finds it again in the next frame.
  void hide_hitbox(HitboxId id);
  // The window-wide listener for events of type E.
  template <class E, class F> void on_mouse_event(F f) {
    add_event_listener(typeid(E), [f = std::move(f)](const void* event, DispatchPhase phase,
                                                     Window& window, App& cx) mutable {
      f(*static_cast<const E*>(event), phase, window, cx);
    });
  }

  // Dispatch nodes: an element with a key context, a focus handle or key and action listeners
  // opens a node around its children during prepaint; key events and actions travel the path
  // of nodes from the root to the focused one.
  template <class F> decltype(auto) with_dispatch_node(F&& f) {
    push_dispatch_node();
    struct Pop {
      Window& w;
      ~Pop() { w.pop_dispatch_node(); }
    } pop{*this};
    return f();
  }
  void set_key_context(const KeyContext& context);
  // The current node is the element tracking `handle`: focusing it starts dispatch here.
  void set_focus_handle(const FocusHandle& handle);
  // f(const A&, Window&, App&) for action A reaching the current node in `phase`. A listener
  // handles the action unless it calls propagate().
  template <ActionType A, class F>
  void on_action(F f, DispatchPhase phase = DispatchPhase::Bubble) {
    add_action_listener(typeid(A), phase,
                        [f = std::move(f)](const AnyAction& a, Window& window, App& cx) mutable {
                          f(*a.downcast<A>(), window, cx);
                        });
  }
  // on_action for a listener that takes the action type-erased.
  void add_action_listener(std::type_index type, DispatchPhase phase,
                           std::function<void(const AnyAction&, Window&, App&)> f);
  // f(const KeyDownEvent& / const KeyUpEvent&, DispatchPhase, Window&, App&) for key events
  // reaching the current node.
  void on_key_down(std::function<void(const KeyDownEvent&, DispatchPhase, Window&, App&)> f);
  void on_key_up(std::function<void(const KeyUpEvent&, DispatchPhase, Window&, App&)> f);
  // Records the current element's accessibility data in the frame.
  void set_accessibility(const AccessibilityInfo& info, Bounds<Pixels> bounds,
                         std::optional<Role> default_role = std::nullopt);
  // The first hitbox the last frame inserted for an element whose own id is `id` (tests aim
  // input at elements this way).
  std::optional<Bounds<Pixels>> element_hitbox(const ElementId& id) const;
  // The last frame's accessibility records, in tree order.
  const std::vector<AccessibilityNode>& accessibility_nodes() const;
  // Runs the action of the last frame's record of element `id`; false when there is no such
  // record or it does not offer the action. `value` is what a set-value action sets.
  bool perform_accessibility_action(const GlobalElementId& id, AccessibilityAction action,
                                    const std::string& value, App& cx);
  // Whether an assistive client reads this window's records; elements may leave out what only
  // such a client needs (a field's whole text). Off until a client says it listens; a change
  // redraws the window.
  bool accessibility_active() const { return accessibility_active_; }
  void set_accessibility_active(bool on);

  // Hands one platform event to the frame's listeners; true when a listener stopped it.
  bool dispatch_input(const PlatformInput& input, App& cx);
  // A raw touch point; long presses and touch drags are recognised from them.
  void dispatch_touch(const TouchPoint& point, App& cx);
  // Dispatches `event` into this window once the current update is over (edge auto-scroll).
  void dispatch_scroll_wheel_later(ScrollWheelEvent event, App& cx);
  // In a listener: no listener after this one gets the event.
  void stop_propagation();
  // In an action listener: the action continues as if not handled.
  void propagate();
  // Marks the event's default action as taken; readable by the listeners after.
  void prevent_default();
  bool default_prevented() const;
  Point<Pixels> mouse_position() const;
  Modifiers modifiers() const;
  // The mouse button held now, if any, and the press that began holding it.
  std::optional<MouseButton> pressed_button() const;
  std::optional<MouseDownEvent> pointer_press() const;
  // The entity owning the current long-press gesture, if one claimed it.
  std::optional<EntityId> long_press_owner() const;
  void set_long_press_owner(std::optional<EntityId> owner);
  // Whether an element took the current touch (cleared when a new touch starts).
  bool touch_consumed() const;
  void consume_touch();

  // ---- Text input (text_input.h)
  // During paint: while `handle` is focused, typed text and input methods go to `handler`.
  // Registered anew each frame.
  void handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler);
  // The last frame's handler of the focused element, or null.
  std::shared_ptr<InputHandler> focused_input_handler() const;
  // Applies an input method's commit and composition to the focused handler; false without one.
  bool dispatch_input_method(const InputMethodEvent& event, App& cx);
  // The input method's questions answered by the focused handler; none without one.
  std::optional<InputMethodState> input_method_state(App& cx);

  // ---- Drag and drop (interactive.h: on_drag, on_drop, drag_over)
  // The value being dragged: one an element started dragging, or the paths of files dragged in
  // from outside (ExternalPaths); null when none is, or when it is of another type.
  template <class T> const T* active_drag() const {
    return static_cast<const T*>(detail::active_drag_value(*this, typeid(T)));
  }
  bool has_active_drag() const { return drag_.has_value(); }
  // Ends the drag without a drop. A drag otherwise ends when the button is released (after the
  // drop targets have had it), or when dragged files are dropped or leave the window.
  void cancel_drag();

  // ---- Focus and actions
  void focus(const FocusHandle& handle);
  void blur();
  std::optional<FocusId> focused_id() const;
  std::optional<FocusHandle> focused() const;
  // The focus path of the last frame: focused handles from the outermost to the focused one.
  std::vector<FocusId> focus_path() const;
  // Whether the focus is `id` or inside the element tracking it (as of the last frame).
  bool contains_focused(FocusId id) const;
  // Moves the focus along the last frame's tab order, wrapping around; from nothing focused,
  // to the first (last) tab stop.
  void focus_next();
  void focus_prev();
  // f(const FocusEvent&, Window&, App&) after each frame whose focus path changed.
  Subscription on_focus_change(std::function<void(const FocusEvent&, Window&, App&)> f);
  // f(const FocusEvent&, Window&, App&) when `handle` becomes the focused one.
  Subscription on_focus(const FocusHandle& handle,
                        std::function<void(const FocusEvent&, Window&, App&)> f);
  // f(const FocusEvent&, Window&, App&) when `handle` stops being the focused one.
  Subscription on_blur(const FocusHandle& handle,
                       std::function<void(const FocusEvent&, Window&, App&)> f);
  // Dispatches `action` along the focused element's path once the current update is over.
  void dispatch_action(AnyAction action, App& cx);
  // The same from `handle`'s element, focused or not.
  void dispatch_action_from(const FocusHandle& handle, AnyAction action, App& cx);
  // The key contexts on the path to the focused element (or to `handle`'s), outermost first.
  std::vector<KeyContext> context_stack() const;
  std::vector<KeyContext> context_stack_for(const FocusHandle& handle) const;
  // The highest-precedence binding of `action` for the focused path, or for `handle`'s.
  const KeyBinding* highest_precedence_binding(const AnyAction& action, const App& cx) const;
  const KeyBinding* highest_precedence_binding_for(const AnyAction& action,
                                                   const FocusHandle& handle, const App& cx) const;

private:
  friend class App;
  friend class AnyView;
  friend class detail::AppState;
  friend const GlobalElementId* detail::push_element_id(Window&, const std::optional<ElementId>&);
  friend void detail::pop_element_id(Window&, const std::optional<ElementId>&);
  friend Bounds<Pixels> detail::layout_bounds(Window&, LayoutId);
  friend void detail::record_bounds(Window&, const GlobalElementId*, Bounds<Pixels>);
  Window(WindowId id, const WindowOptions& options, std::shared_ptr<TextSystem> text_system,
         std::shared_ptr<Renderer> renderer);
  LayoutId request_measured_layout_erased(const Style& style, layout::MeasureFn measure,
                                          std::optional<std::string> content_key);
  Point<Pixels> absolute_origin(LayoutId id);
  void push_hitbox_clip(Bounds<Pixels> bounds);
  void pop_hitbox_clip();
  void push_group_hitbox(const std::string& name, HitboxId hitbox);
  void pop_group_hitbox(const std::string& name);
  void push_dispatch_node();
  void pop_dispatch_node();
  void push_hidden();
  void pop_hidden();
  void add_event_listener(std::type_index type,
                          std::function<void(const void*, DispatchPhase, Window&, App&)> f);
  friend struct detail::WindowInput;

  friend void detail::start_drag_erased(Window&, std::type_index, std::shared_ptr<const void>,
                                        std::function<AnyElement(const void*, Window&, App&)>,
                                        Point<Pixels>);
  friend const void* detail::active_drag_value(const Window&, std::type_index);
  friend void detail::keep_with_frame_listeners(Window&, std::shared_ptr<const void>);
  // The dragged value; the preview is drawn under the pointer, above everything, taking no part
  // in hit testing.
  struct ActiveDrag {
    std::type_index type;
    std::shared_ptr<const void> value;
    std::function<AnyElement(const void*, Window&, App&)> preview;
    Point<Pixels> grab_offset;
  };
  std::optional<ActiveDrag> drag_;

  struct StateKey {
    GlobalElementId id;
    std::type_index type;
  };
  // A key looked up without copying its path: most lookups find the state, and a copied path
  // would allocate for every stateful element in every frame.
  struct StateProbe {
    const GlobalElementId& id;
    std::type_index type;
    std::size_t id_hash; // id.hash()
  };
  struct StateKeyHash {
    using is_transparent = void;
    static std::size_t of(std::size_t id_hash, std::type_index type) noexcept {
      return id_hash * 31 + type.hash_code();
    }
    std::size_t operator()(const StateKey& k) const noexcept { return of(k.id.hash(), k.type); }
    std::size_t operator()(const StateProbe& k) const noexcept { return of(k.id_hash, k.type); }
  };
  struct StateKeyEq {
    using is_transparent = void;
    template <class A, class B> bool operator()(const A& a, const B& b) const noexcept {
      return a.type == b.type && a.id == b.id;
    }
  };
  using StateMap = std::unordered_map<StateKey, std::shared_ptr<void>, StateKeyHash, StateKeyEq>;
  // The value of type S under `id` if this frame or the last one kept one, now kept by this
  // frame; null when there is none yet.
  template <class S> S* find_element_state(const GlobalElementId& id);

  WindowId id_;
  Size<Pixels> viewport_size_;
  Pixels rem_size_{16.0f};
  float scale_factor_ = 1.0f;
  bool leased_ = false;
  bool removed_ = false;
  bool dirty_ = true;
  bool animation_frame_ = false; // an element asked for the next frame
  bool frame_requested_ = false; // the host was asked and has not drawn it yet
  std::function<void()> frame_requester_;
  uint64_t frames_drawn_ = 0;
  FrameTimings frame_timings_;
  std::array<Duration, kKeptFrameTimes> whole_frame_times_{}; // by frames_drawn_ modulo the size
  uint64_t animation_frames_requested_ = 0;
  bool active_ = false;
  bool accessibility_active_ = false;
  std::shared_ptr<std::map<uint64_t, std::function<void(Window&, App&)>>> activation_observers_ =
      std::make_shared<std::map<uint64_t, std::function<void(Window&, App&)>>>();
  uint64_t next_activation_observer_ = 1;
  WindowDecorations decorations_{};
  Pixels client_inset_{0.0f};
  std::function<void(ResizeEdge)> resize_starter_;
  std::function<void()> move_starter_;
  size_t moves_started_ = 0;
  std::function<void(bool)> state_requester_;
  std::function<bool(Window&, App&)> close_request_;
  bool minimized_ = false;
  bool maximized_ = false;
  std::optional<AnyView> root_view_;
  std::optional<EntityId> unfocused_view_;

  layout::Engine layout_;
  std::vector<std::optional<Point<Pixels>>> origins_; // absolute origins, per node
  Point<Pixels> element_offset_{};
  GlobalElementId current_id_; // the ids of the elements being processed, outermost first
  // As ids are pushed: the hash of each leading part of `current_id_`, and of that part without
  // its views' ids (the path element bounds are kept under), so that an element's lookups by
  // its id do not walk the whole path.
  std::vector<std::size_t> id_hashes_, bounds_hashes_;
  // id.hash(), read from the kept hashes when `id` is the current path.
  std::size_t id_hash(const GlobalElementId& id) const;
  // Hashes `current_id_` anew, once it was swapped for another path.
  void rehash_current_id();
  std::vector<TextStyleRefinement> text_styles_;
  std::vector<EntityId> view_stack_;
  std::unordered_set<EntityId> rendered_views_, next_rendered_views_;
  StateMap rendered_states_, next_states_;
  // While elements are laid out only to learn their size (measure_as_root): how deep, and the
  // state they made, dropped when the outermost measuring ends.
  uint32_t measuring_ = 0;
  StateMap measured_states_;
  detail::ElementArena arena_;
  // Elements moved to the deferred pass during this frame's prepaint.
  struct DeferredDraw {
    AnyElement element;
    int32_t priority;
    Point<Pixels> offset;
    GlobalElementId parent_id;
    std::vector<TextStyleRefinement> text_styles;
    std::size_t dispatch_node;
    std::size_t order;
  };
  std::vector<DeferredDraw> deferred_draws_;
  // Element bounds of the frame being drawn and of the last one, by id path without views. The
  // current path is looked up as it is, its views' ids skipped, under its kept hash.
  struct BoundsProbe {
    const GlobalElementId& path; // views' ids included
    std::size_t hash;            // of the path without them
  };
  // Not noexcept, so that the table keeps each entry's hash: a lookup then compares paths only
  // under an equal hash, and walking a bucket never hashes a whole path again. The paths of
  // siblings differ only in their last ids, so each compare walks nearly all of both.
  struct BoundsKeyHash {
    using is_transparent = void;
    std::size_t operator()(const GlobalElementId& k) const { return k.hash(); }
    std::size_t operator()(const BoundsProbe& p) const noexcept { return p.hash; }
  };
  struct BoundsKeyEq {
    using is_transparent = void;
    static bool same_without_views(const BoundsProbe& p, const GlobalElementId& k) noexcept;
    bool operator()(const GlobalElementId& a, const GlobalElementId& b) const { return a == b; }
    bool operator()(const BoundsProbe& p, const GlobalElementId& k) const noexcept {
      return same_without_views(p, k);
    }
    bool operator()(const GlobalElementId& k, const BoundsProbe& p) const noexcept {
      return same_without_views(p, k);
    }
  };
  using BoundsMap =
      std::unordered_map<GlobalElementId, Bounds<Pixels>, BoundsKeyHash, BoundsKeyEq>;
  BoundsMap next_element_bounds_, element_bounds_;
  void record_element_bounds(const GlobalElementId& id, Bounds<Pixels> bounds);
  void in_deferred_place(DeferredDraw& d, const std::function<void()>& f);
  void prepaint_deferred(App& cx);
  void paint_deferred_draws(App& cx);
  Scene scene_;
  std::unique_ptr<WindowTextSystem> text_system_;
  std::shared_ptr<Renderer> renderer_;
  std::unique_ptr<detail::WindowInput> input_;
};

// The App a window task holds, with the window it is bound to.
class AsyncWindowContext : public AsyncApp {
public:
  WindowHandle window_handle() const { return window_; }
  // f(Window&, App&) on this task's window: its result (true for a void f), or nullopt (false)
  // when the window is gone.
  template <class F> auto update(F&& f) { return update_window(window_, std::forward<F>(f)); }

private:
  friend class Window;
  template <class T> friend class Context;
  AsyncWindowContext(const AsyncApp& app, WindowHandle window) : AsyncApp(app), window_(window) {}
  WindowHandle window_;
};

// ---------------------------------------------------------------------------------------------
// Template definitions.

template <class F> auto App::update_window(WindowHandle handle, F&& f) {
  using R = std::invoke_result_t<F&, Window&, App&>;
  Window* window = find_window(handle.window_id());
  struct WindowLease {
    Window& w;
    explicit WindowLease(Window& window) : w(window) {
      check(!w.leased_, "nested update of a window that is already being updated");
      w.leased_ = true;
    }
    ~WindowLease() { w.leased_ = false; }
  };
  if constexpr (std::is_void_v<R>) {
    if (!window)
      return false;
    UpdateScope scope(*this);
    WindowLease lease(*window);
    f(*window, *this);
    return true;
  } else {
    if (!window)
      return std::optional<std::decay_t<R>>();
    UpdateScope scope(*this);
    WindowLease lease(*window);
    return std::optional<std::decay_t<R>>(f(*window, *this));
  }
}

// f(const A&, Window&, App&) for action A when no element on the dispatch path handled it.
template <ActionType A, class F> Subscription on_app_action(App& cx, F f);
// f(const KeyDownEvent&, Window&, App&) for every keystroke of every window, before it is
// dispatched; it cannot stop the keystroke.
Subscription intercept_keystrokes(App& cx,
                                  std::function<void(const KeyDownEvent&, Window&, App&)> f);
namespace detail {
Subscription on_app_action_erased(App& cx, std::type_index type,
                                  std::function<void(const AnyAction&, Window&, App&)> f);
} // namespace detail

template <ActionType A, class F> Subscription on_app_action(App& cx, F f) {
  return detail::on_app_action_erased(
      cx, typeid(A), [f = std::move(f)](const AnyAction& a, Window& window, App& app) mutable {
        f(*a.downcast<A>(), window, app);
      });
}

template <class F> auto Window::spawn(App& cx, F f) {
  auto task = cx.foreground_executor().spawn(
      [f = std::move(f), acx = AsyncWindowContext(AsyncApp(*cx.state_), handle())]() mutable {
        return f(acx);
      });
  cx.bind_task_to_window(id_, detail::TaskAccess::core(task));
  return task;
}

template <class T> template <class F> auto Context<T>::spawn_in(Window& window, F f) {
  auto task = foreground_executor().spawn(
      [f = std::move(f), self = weak_entity(),
       acx = AsyncWindowContext(AsyncApp(*state_), window.handle())]() mutable {
        return f(self, acx);
      });
  bind_task_to_entity(entity_id(), detail::TaskAccess::core(task));
  bind_task_to_window(window.window_id(), detail::TaskAccess::core(task));
  return task;
}

template <class S> S* Window::find_element_state(const GlobalElementId& id) {
  StateProbe probe{id, std::type_index(typeid(S)), id_hash(id)};
  auto it = next_states_.find(probe);
  if (it == next_states_.end()) {
    auto old = rendered_states_.find(probe);
    if (old == rendered_states_.end()) {
      if (measuring_ == 0)
        return nullptr;
      auto made = measured_states_.find(probe);
      return made == measured_states_.end() ? nullptr : static_cast<S*>(made->second.get());
    }
    // The last frame's entry moves over whole, key and all, so nothing is allocated.
    it = next_states_.insert(rendered_states_.extract(old)).position;
  }
  return static_cast<S*>(it->second.get());
}

template <class S, class Init, class F>
decltype(auto) Window::with_element_state(const GlobalElementId& id, Init&& init, F&& f) {
  S* state = find_element_state<S>(id);
  if (!state) {
    StateKey key{id, std::type_index(typeid(S))};
    std::shared_ptr<void> value = std::make_shared<S>(init());
    StateMap& into = measuring_ == 0 ? next_states_ : measured_states_;
    state = static_cast<S*>(into.emplace(std::move(key), std::move(value)).first->second.get());
  }
  return f(*state);
}

template <class T, class Init>
Entity<T> Window::use_keyed_state(const ElementId& key, App& cx, Init&& init) {
  struct Keyed {
    Entity<T> entity;
    Subscription redraw;
  };
  // Looked up under the current path with the key pushed on it: building the child's own
  // path would allocate on every call, and the state is nearly always there already.
  current_id_.path.push_back(key);
  Keyed* kept = find_element_state<Keyed>(current_id_);
  current_id_.path.pop_back();
  if (kept)
    return kept->entity;
  std::optional<EntityId> view;
  if (!view_stack_.empty())
    view = view_stack_.back();
  return with_element_state<Keyed>(
      child_global_id(key),
      [&] {
        Entity<T> entity =
            cx.new_entity<T>([&](Context<T>& tcx) { return std::invoke(init, *this, tcx); });
        Subscription redraw =
            cx.observe(entity, [view, window = handle()](const Entity<T>&, App& app) {
              if (view) {
                app.notify(*view);
              } else {
                app.update_window(window, [](Window& w, App&) { w.refresh(); });
              }
            });
        return Keyed{std::move(entity), std::move(redraw)};
      },
      [](Keyed& keyed) { return keyed.entity; });
}

template <class F> WindowHandle App::open_window(const WindowOptions& options, F&& build) {
  WindowHandle handle = open_window(options);
  update_window(handle,
                [&](Window& window, App& cx) { window.set_root_view(AnyView(build(window, cx))); });
  return handle;
}

} // namespace uifw
