// The window-wide text selection: one selection per window that runs across any number of
// separately laid-out pieces of selectable text, the way a selection runs across the paragraphs
// of a web page.
//
// Each piece of selectable text is a participant: it owns a `SelectableTextState` through a
// `TextSelectionHandle` and registers with its window's `WindowSelectionState` every frame it
// paints. The window state turns pointer input into an anchor and a focus, tells every
// participant its part of the selection as a snapshot with a role, clears participants that left
// the screen, and assembles the selected text in paint order. A scope (a dialog's or a sheet's
// content) confines selecting: only participants registered under the active scope take part.
//
// Hooks that a participant hands the selection (clear, focus) are returned by, or deferred
// from, the state's updates and run after them, so a hook may reach the selection again.
#pragma once

#include "plume_base/auto_scroll.h"
#include "plume_base/byte_range.h"
#include "plume_base/touch_selection.h"
#include "uifw/element.h"
#include "uifw/elements/text.h"
#include "uifw/entity.h"
#include "uifw/input.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace uifw {
class App;
class Window;
template <class T> class Context;
enum class WindowId : uint64_t;
} // namespace uifw

namespace plume_base::text_selection {

using PixelPoint = uifw::Point<uifw::Pixels>;
using PixelRect = uifw::Bounds<uifw::Pixels>;

// Names a text-selection scope; never 0 (the window's main content is "no scope").
class TextSelectionScopeId {
public:
  // A scope id distinct from every other made in this process. Stops the program when the
  // identifiers are exhausted.
  static TextSelectionScopeId unique();
  uint64_t value() const { return value_; }
  bool operator==(const TextSelectionScopeId&) const = default;

private:
  explicit TextSelectionScopeId(uint64_t value) : value_(value) {}
  uint64_t value_;
};

// Names the content at a point independently of layout (the text view: its block index).
using TextSelectionContentKey = uint64_t;

using FocusHook = std::function<void(uifw::Window&, uifw::App&)>;
using ClearHook = std::function<void(uifw::App&)>;
using CopyHook = std::function<std::string(uifw::App&)>;
// Called with a point in the participant's content coordinates.
using ContentKeyResolver =
    std::function<std::optional<TextSelectionContentKey>(PixelPoint, uifw::App&)>;
using ClearHooks = std::vector<std::shared_ptr<const ClearHook>>;

// Runs each hook in order; call it after the update that returned them has ended.
void dispatch_clear_handlers(const ClearHooks& hooks, uifw::App& cx);

// One laid-out run of a participant's text.
struct TextSelectionRun {
  std::shared_ptr<const std::string> text;
  // Describes `text` only while its length matches; otherwise the run is left alone.
  uifw::TextLayout layout;
  // The run's place within its participant (first run = smallest).
  uint64_t sequence = 0;
  PixelRect bounds{};
};

// A participant's part in the selection.
enum class SelectionRole : uint8_t {
  Within = 0,     // anchor and focus both lie in it
  EndsHere = 1,   // from its start to its endpoint
  StartsHere = 2, // from its endpoint to its end
  Spans = 3,      // all of it
};

// What a participant is told: both endpoints (content key, participant, content position),
// their window positions, and its role.
struct WindowSelectionSnapshot {
  std::optional<TextSelectionContentKey> anchor_key;
  std::optional<uifw::EntityId> anchor_participant;
  PixelPoint anchor_position{};
  std::optional<TextSelectionContentKey> focus_key;
  std::optional<uifw::EntityId> focus_participant;
  PixelPoint focus_position{};
  PixelPoint anchor_window{};
  PixelPoint focus_window{};
  bool dragging = false;
  SelectionRole role = SelectionRole::Within;
  bool operator==(const WindowSelectionSnapshot&) const = default;
};

// Events of a participant's `SelectableTextState`.
struct SelectionChanged {
  std::optional<WindowSelectionSnapshot> snapshot; // none: not selected
};
struct AutoScrollSpeed {
  std::optional<float> speed; // pixels per tick, negative upwards; none: stop
};
struct Cleared {}; // always followed by SelectionChanged with none
struct TouchChanged {};
using TextSelectionEvent = std::variant<SelectionChanged, AutoScrollSpeed, Cleared, TouchChanged>;

// Proof that a participant's element is still rendered: kept as its element state.
struct RenderedMarker {};

// One participant as the selection sees it.
struct SelectableTextState {
  // What the selection last published to it; none = not selected.
  std::optional<WindowSelectionSnapshot> published;
  std::vector<TextSelectionRun> runs;
  std::shared_ptr<const FocusHook> focus_hook;
  std::shared_ptr<const ClearHook> clear_hook;
  std::shared_ptr<const CopyHook> copy_hook;
  std::shared_ptr<const ContentKeyResolver> content_key_resolver;
  // It holds a selection of its own that copying must include.
  bool local_selection = false;

  // Calls the focus hook with the window once the current update has ended (not at all when
  // the window closed meanwhile).
  void focus(uifw::Window& window, uifw::App& cx) const;
};

// What a participant registers each frame it paints.
struct TextSelectionRegistration {
  std::vector<PixelRect> text_bounds; // a point inside one lies on text
  uifw::Hitbox hitbox;                // its bounds are clipped: the visible rectangle
  PixelRect bounds{};                 // origin of the content coordinates
  PixelPoint scroll_offset{};
  std::optional<TextSelectionScopeId> scope; // filled by registration
  uint64_t order = 0;                        // paint order within the frame
  std::optional<uifw::WeakEntity<RenderedMarker>> rendered_marker;
  std::optional<std::pair<PixelRect, PixelRect>> touch_carets;
  bool scrolls_itself = false;

  // Keeps a marker entity as element state of the element being painted, so that the
  // selection can tell a participant that skipped a frame from one that left the screen.
  TextSelectionRegistration with_rendered_element(uifw::EntityId participant, uifw::Window& window,
                                                  uifw::App& cx) &&;
};

class WindowSelectionState;

// One end of the selection, in its participant's content coordinates.
struct SelectionEndpoint {
  std::optional<TextSelectionContentKey> content_key;
  // None for a free endpoint that lies on no participant.
  std::optional<uifw::WeakEntity<SelectableTextState>> participant;
  // Window point minus the participant's bounds origin and scroll offset (a free endpoint: the
  // window point).
  PixelPoint position{};
  // Kept until the key is resolved.
  std::shared_ptr<const ContentKeyResolver> key_resolver;
  PixelPoint key_position{};
  bool direct_hit = false; // the pointer was over this participant, not merely nearest
  bool on_text = false;    // the pointer was inside one of its text bounds

  // The endpoint's window point as its participant is registered now; none when it has no
  // participant, or the participant is gone or unregistered.
  std::optional<PixelPoint> resolve(const WindowSelectionState& state) const;
};

// A participant's handle: it owns the participant's `SelectableTextState`.
class TextSelectionHandle {
public:
  explicit TextSelectionHandle(uifw::App& cx);
  const uifw::Entity<SelectableTextState>& state() const { return state_; }

  // Registers the participant for this frame (under the innermost open scope); ignored while
  // the window has no selection state.
  void register_participant(TextSelectionRegistration registration, uifw::Window& window,
                            uifw::App& cx) const;
  void set_hit_test_runs(std::vector<TextSelectionRun> runs, uifw::App& cx) const;
  void set_local_selection(bool selected, uifw::App& cx) const;
  void focus_with(FocusHook hook, uifw::App& cx) const;
  void clear_with(ClearHook hook, uifw::App& cx) const;
  void copy_with(CopyHook hook, uifw::App& cx) const;
  void resolve_content_key_with(ContentKeyResolver resolver, uifw::App& cx) const;
  uifw::Subscription subscribe(std::function<void(const TextSelectionEvent&, uifw::App&)> f,
                               uifw::App& cx) const;

  // During prepaint: a hit area blocking what lies behind it for each touch handle this
  // participant shows (44 px wide, the caret's height plus 12 px on the knob's side).
  std::vector<std::pair<touch_selection::SelectionEdge, uifw::Hitbox>>
  prepaint_touch_handles(uifw::Window& window, uifw::App& cx) const;
  // During paint, after registering: draws the handles and makes the hit areas grab them.
  void paint_touch_handles(
      const std::vector<std::pair<touch_selection::SelectionEdge, uifw::Hitbox>>& handles,
      uifw::Hsla color, uifw::Window& window, uifw::App& cx) const;

private:
  uifw::Entity<SelectableTextState> state_;
};

// Where a press belongs to the touch interface (handles and the edit menu) rather than to the
// text: the areas registered while this frame is painted and those of the frame before.
struct TouchSelection {
  std::vector<PixelRect> current_areas;
  std::vector<PixelRect> previous_areas;

  bool covers(PixelPoint point) const;
  // At the start of a frame: this frame's areas become the previous ones.
  void rotate();
};

// The carets last found for the touch handles, kept while a dragged handle's participant is
// briefly absent.
struct TouchCarets {
  PixelRect start_caret{};
  PixelRect end_caret{};
  bool start_visible = false;
  bool end_visible = false;
};

// A participant's entry in its window's selection.
struct ParticipantRegistration {
  uifw::WeakEntity<SelectableTextState> participant;
  std::shared_ptr<const TextSelectionRegistration> registration;
  // The frame it was stored in.
  uint64_t frame = 0;
};

// The anchor participant's layout at an auto-scroll tick.
struct AnchorLayout {
  PixelRect bounds{};
  PixelPoint scroll_offset{};
  bool operator==(const AnchorLayout&) const = default;
};

// The text selection of one window.
class WindowSelectionState {
public:
  std::optional<SelectionEndpoint> anchor;
  std::optional<SelectionEndpoint> focus;
  // The anchor a shift-click press remembered for the begin that follows it.
  std::optional<SelectionEndpoint> pending_anchor;
  // The touch interface (handles and edit menu) is shown.
  bool touch_ui_active = false;
  bool edit_menu_shown = false;
  std::optional<touch_selection::EdgeDrag> handle_drag;
  TouchSelection touch_areas;
  // A cache of what the touch interface last showed, written while it is read.
  mutable std::optional<TouchCarets> last_touch_carets;
  // The window-level edge auto-scroll of a drag, and its stall detection.
  auto_scroll::AutoScroll auto_scroll;
  std::optional<AnchorLayout> last_anchor_layout;
  uint8_t stall_ticks = 0;
  std::unordered_map<uifw::EntityId, ParticipantRegistration> participants;
  // Where selecting is possible; none = the window's main content.
  std::optional<TextSelectionScopeId> active_scope;
  uint64_t frame_number = 0;
  bool dragging = false;
  // An endpoint of the current selection has lain on text; nothing is published before.
  bool text_reached = false;
  bool finish_scheduled = false;
  // During a drag, content moved under the pointer (the self-scrolling anchor participant, or a
  // wheel step): the end of the next frame takes a drag step at the pointer.
  bool anchor_moved = false;
  bool pointer_down = false;

  // The window's state, created when absent or released.
  static uifw::Entity<WindowSelectionState> acquire(uifw::Window& window, uifw::App& cx);
  // The window's state if it exists; never creates one.
  static std::optional<uifw::Entity<WindowSelectionState>> existing(uifw::WindowId window,
                                                                    const uifw::App& cx);

  // ---- Frames and publishing
  // Stores a participant's registration for this frame and publishes what it changes.
  void register_participant(uifw::EntityId id, uifw::WeakEntity<SelectableTextState> participant,
                            std::shared_ptr<const TextSelectionRegistration> registration,
                            uifw::App& cx);
  // Drops the participants neither painted this frame nor still rendered, publishes, and
  // advances the frame; returns the clear hooks of the dropped ones.
  ClearHooks finish_frame(uifw::App& cx);
  // Recomputes and delivers every participant's snapshot; only changes are emitted.
  void publish_snapshots(uifw::App& cx);
  // The selection as it would be published (role Within); none while empty or unresolvable.
  std::optional<WindowSelectionSnapshot> snapshot() const;
  // Empties the selection and clears every participant; returns their clear hooks.
  ClearHooks clear_state(uifw::App& cx);
  void prune_dead_participants();

  // ---- Endpoints
  // The endpoint at a window point: the smallest participant under the pointer (hovered in
  // `window`; without one, containing the point), else the nearest one above, else the topmost.
  SelectionEndpoint endpoint(uifw::Window* window, uifw::App& cx, PixelPoint point);
  // A double click (2) selects the word, a triple click (3 or more) the line at the point.
  void select_at(unsigned click_count, uifw::Window& window, uifw::App& cx, PixelPoint point);

  // ---- The drag
  // A left press: empties the selection, keeping the anchor for a following shift-begin when
  // asked; returns the clear hooks.
  ClearHooks prepare_for_mouse_down(bool keep_anchor, uifw::App& cx);
  void begin_impl(PixelPoint pointer, bool shift, uifw::Window& window, uifw::App& cx);
  // One drag step: moves the focus to the pointer and decides edge auto-scroll.
  void update_in_window(uifw::Window& window, uifw::Context<WindowSelectionState>& cx,
                        PixelPoint pointer);
  void end(uifw::App& cx);
  // Asks the endpoints' resolvers for their content keys (outside any update of the state).
  static void resolve_content_keys(const uifw::Entity<WindowSelectionState>& state, uifw::App& cx);
  // The directly hit anchor's live participant and its registration.
  std::optional<std::pair<uifw::Entity<SelectableTextState>,
                          std::shared_ptr<const TextSelectionRegistration>>>
  anchor_registration() const;
  void stop_anchor_auto_scroll(uifw::App& cx);

  // ---- Touch handles
  // The carets of the touch interface: the start in the first participant (in paint order), the
  // end in the last; none while the touch interface is hidden or no participant has carets.
  std::optional<touch_selection::TouchSelectionSnapshot> touch_selection() const;
  // The handles a participant shows, start first: none for a collapsed selection, the start
  // only in the first participant and the end only in the last, each only while in view.
  std::vector<std::pair<touch_selection::SelectionEdge, PixelRect>>
  touch_handles_of(uifw::EntityId participant) const;
  // Grabs a handle at `pointer`: the other end stays where it is, the grabbed one follows the
  // pointer from now on. Returns the clear hooks of the selection it replaced.
  [[nodiscard]] ClearHooks begin_edge_drag(touch_selection::SelectionEdge edge,
                                           uifw::Window& window,
                                           uifw::Context<WindowSelectionState>& cx,
                                           PixelPoint pointer);
  // Moves the grabbed handle; a move that would leave no text selected is undone.
  void update_edge_drag(uifw::Window& window, uifw::Context<WindowSelectionState>& cx,
                        PixelPoint pointer);
  // Tells the selected participants and the observers of the touch interface, after the
  // current update.
  void touch_changed(uifw::App& cx);
  // Shows the touch interface exactly when a selection remains, ending any handle drag.
  void settle_touch_interface(uifw::App& cx);

  // The state's own entity, notified when the touch interface changes, and its window.
  uifw::EntityId self_id{};
  uifw::WindowId window_id{};

private:
  // The frame in which registration last pruned the map: once a frame is enough, as every
  // other use skips a participant that died since.
  std::optional<uint64_t> pruned_frame_;

  void publish_one(uifw::EntityId id, const ParticipantRegistration& entry, uifw::App& cx);
  void update_auto_scroll(PixelPoint pointer, const TextSelectionRegistration& registration,
                          uifw::Context<WindowSelectionState>& cx);
};

// The commands other parts of the program call for a window; each does nothing (or returns
// an empty result) while the window has no selection state.
struct TextSelection {
  // The selected pieces in paint order, blank pieces left out, joined with line breaks.
  static std::string selected_text(uifw::Window& window, uifw::App& cx);
  // Empties the selection and runs the participants' clear hooks.
  static void clear(uifw::Window& window, uifw::App& cx);
  // Ends a drag.
  static void end(uifw::Window& window, uifw::App& cx);
  // Makes `scope` the window's active scope (none: the main content), clearing the selection
  // when it changes; without a selection state the scope waits for the state to be created.
  static void activate_scope(std::optional<TextSelectionScopeId> scope, uifw::Window& window,
                             uifw::App& cx);
  // The window's active scope, or the one waiting for its state; none for the main content.
  static std::optional<TextSelectionScopeId> active_scope(const uifw::Window& window,
                                                          const uifw::App& cx);
  // Hides the touch edit menu.
  static void close_edit_menu(uifw::Window& window, uifw::App& cx);
  // The touch edit menu's Select All: while the touch interface is shown, selects all text of
  // the participant the selection started in.
  static void select_all(uifw::Window& window, uifw::App& cx);
  // What the touch overlay draws: the handles' carets and whether the edit menu shows.
  static std::optional<touch_selection::TouchSelectionSnapshot>
  touch_selection(uifw::Window& window, uifw::App& cx);
  // Makes a press inside `bounds` belong to the touch interface during this frame and the next.
  static void register_touch_ui(PixelRect bounds, uifw::Window& window, uifw::App& cx);
  // Calls `f` whenever the touch interface may have changed. Creates the window's selection
  // state, which lives at least as long as the subscription.
  static uifw::Subscription observe_touch_selection(uifw::Window& window, uifw::App& cx,
                                                    std::function<void(uifw::App&)> f);
};

// Opens and closes scopes around the phases of an element (participants registering in between
// take the innermost one).
void push_text_selection_scope(uifw::WindowId window, TextSelectionScopeId scope, uifw::App& cx);
void pop_text_selection_scope(uifw::WindowId window, uifw::App& cx);

// Wraps an element so that a selection started inside it stays within `scope`; laid out and
// drawn exactly as the element.
class TextSelectionScopeMarker {
public:
  TextSelectionScopeMarker(uifw::AnyElement element, TextSelectionScopeId scope)
      : element_(std::move(element)), scope_(scope) {}
  TextSelectionScopeId scope() const { return scope_; }

  using RequestLayoutState = uifw::NoState;
  using PrepaintState = uifw::NoState;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId* id,
                                                          uifw::Window& window, uifw::App& cx);
  uifw::NoState prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                         uifw::NoState& layout, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
             uifw::NoState& layout, uifw::NoState& prepaint, uifw::Window& window, uifw::App& cx);

private:
  uifw::AnyElement element_;
  TextSelectionScopeId scope_;
};

// The element that turns the window's pointer input into its text selection. The window root
// draws it before the window's content, so that every participant of a frame registers after it
// started the frame and every control claims a press before it. It keeps the window's selection
// state alive, takes no room and draws nothing: participants draw their own highlights.
class TextSelectionLayer {
public:
  using RequestLayoutState = uifw::NoState;
  struct PrepaintState {
    std::optional<uifw::Entity<WindowSelectionState>> state;
  };
  std::optional<uifw::ElementId> id() const { return uifw::ElementId("window-text-selection"); }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId* id,
                                                          uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                         uifw::NoState& layout, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
             uifw::NoState& layout, PrepaintState& prepaint, uifw::Window& window, uifw::App& cx);
};

// ---- Ranges of runs (hit-testing by character)
// The byte range of a run's text that lies between two window points; none when the run's
// layout no longer describes its text, or nothing lies between them.
std::optional<ByteRange> selection_range_for_run(const TextSelectionRun& run, PixelPoint p,
                                                 PixelPoint q);
// selection_range_for_run for every run, in list order.
std::vector<std::optional<ByteRange>> project_ranges(const std::vector<TextSelectionRun>& runs,
                                                     PixelPoint p, PixelPoint q);
// The window top and bottom of a layout's rows.
std::pair<uifw::Pixels, uifw::Pixels> text_rows_extent(const uifw::TextLayout& layout,
                                                       uifw::Pixels line_height);

} // namespace plume_base::text_selection
