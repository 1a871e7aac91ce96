// The touch interface of the window selection: where its handles are, how participants draw
// them and make them grabbable, dragging a handle, and the touch overlay's commands.
#include "text_selection/state_internal.h"

#include "plume_base/text_selection.h"
#include "uifw/window.h"

#include <algorithm>

namespace plume_base::text_selection {

namespace {

using touch_selection::caret_in_view;
using touch_selection::EdgeDrag;
using touch_selection::SelectionEdge;
using touch_selection::TouchSelectionSnapshot;

// Gives a point dx to the right of the caret's left edge, halfway down; a negative dx lies to its
// left. A caret at (100, 40) that is 20 high gives (101, 50) for dx 1 and (99, 50) for dx -1.
PixelPoint middle_left_of(const PixelRect& caret, float dx) {
  return {caret.origin.x + uifw::px(dx), caret.origin.y + caret.size.height * 0.5f};
}

// Grabs a handle: the selection it replaces is cleared first and its clear hooks run after the
// state's update, as on every other path, so that a hook may reach the selection again.
void grab_handle(const uifw::WeakEntity<WindowSelectionState>& weak, SelectionEdge edge,
                 PixelPoint pointer, uifw::Window& window, uifw::App& cx) {
  std::optional<uifw::Entity<WindowSelectionState>> state = weak.upgrade();
  // The listeners hold the state weakly, so it can be gone by the time a press arrives; nothing is
  // grabbed then.
  if (!state)
    return;
  ClearHooks hooks =
      state->update(cx, [&](WindowSelectionState& s, uifw::Context<WindowSelectionState>& scx) {
        return s.begin_edge_drag(edge, window, scx, pointer);
      });
  dispatch_clear_handlers(hooks, cx);
  WindowSelectionState::resolve_content_keys(*state, cx);
}

} // namespace

// Looks in both frames' areas: while a frame is being painted, current_areas holds only what has
// registered so far, and the previous list still answers for the rest.
bool TouchSelection::covers(PixelPoint point) const {
  const auto hit = [&](const PixelRect& r) { return r.contains(point); };
  return std::any_of(current_areas.begin(), current_areas.end(), hit) ||
         std::any_of(previous_areas.begin(), previous_areas.end(), hit);
}

// Areas that are not registered again vanish after two calls. The clear() is needed because a
// moved-from vector has no guaranteed content.
void TouchSelection::rotate() {
  previous_areas = std::move(current_areas);
  current_areas.clear();
}

// Takes the start caret from the participant lowest in order and the end caret from the highest,
// so a selection across several texts still has two ends. Only living participants of the active
// scope that report carets count.
std::optional<TouchSelectionSnapshot> WindowSelectionState::touch_selection() const {
  if (!touch_ui_active)
    return std::nullopt;
  const TextSelectionRegistration* first = nullptr;
  const TextSelectionRegistration* last = nullptr;
  for (const auto& [id, entry] : participants) {
    const TextSelectionRegistration& r = *entry.registration;
    if (r.scope != active_scope || !r.touch_carets || !entry.participant.upgrade())
      continue;
    if (!first || r.order < first->order)
      first = &r;
    // With >= the last one visited wins a tie, while < above keeps the first one visited; a single
    // participant becomes both first and last.
    if (!last || r.order >= last->order)
      last = &r;
  }
  if (first && last) {
    // Each caret's visibility is judged against its own participant's bounds, since one end can be
    // scrolled out of view while the other is not.
    TouchCarets carets{first->touch_carets->first, last->touch_carets->second, false, false};
    carets.start_visible = caret_in_view(carets.start_caret, first->hitbox.bounds);
    carets.end_visible = caret_in_view(carets.end_caret, last->hitbox.bounds);
    // Remembered even though the method is const: a drag in progress falls back on these carets
    // once no participant reports carets.
    last_touch_carets = carets;
  } else if (!handle_drag || !last_touch_carets) {
    return std::nullopt;
  }
  // Without participants a dragged handle stays where it was until its participant returns.
  const TouchCarets& c = *last_touch_carets;
  return TouchSelectionSnapshot{
      c.start_caret,   c.end_caret,   handle_drag ? std::optional(handle_drag->edge) : std::nullopt,
      c.start_visible, c.end_visible, edit_menu_shown};
}

// The handles this one participant has to draw: the start only if no other participant with carets
// comes before it in order, the end only if none comes after. One in the middle of a longer
// selection therefore gets none.
std::vector<std::pair<SelectionEdge, PixelRect>>
WindowSelectionState::touch_handles_of(uifw::EntityId participant) const {
  if (!touch_ui_active)
    return {};
  auto it = participants.find(participant);
  if (it == participants.end() || !it->second.registration->touch_carets)
    return {};
  const TextSelectionRegistration& own = *it->second.registration;
  const auto [start, end] = *own.touch_carets;
  // Equal carets mean that nothing is selected here, so there is no end to hold.
  if (start == end)
    return {};
  bool before = false;
  bool after = false;
  for (const auto& [id, entry] : participants) {
    const TextSelectionRegistration& r = *entry.registration;
    if (id == participant || r.scope != active_scope || !r.touch_carets ||
        !entry.participant.upgrade())
      continue;
    before = before || r.order < own.order;
    after = after || r.order > own.order;
  }
  std::vector<std::pair<SelectionEdge, PixelRect>> handles;
  // A caret outside the participant's bounds gets no handle, and so no grabbable box either.
  if (!before && caret_in_view(start, own.hitbox.bounds))
    handles.emplace_back(SelectionEdge::Start, start);
  if (!after && caret_in_view(end, own.hitbox.bounds))
    handles.emplace_back(SelectionEdge::End, end);
  return handles;
}

// Turns the shown selection into a drag: the end opposite to the grabbed one becomes the anchor
// and the grabbed one the focus. Returns the clear hooks for the caller to run after the update,
// or none if no touch selection is shown.
ClearHooks WindowSelectionState::begin_edge_drag(SelectionEdge edge, uifw::Window&,
                                                 uifw::Context<WindowSelectionState>& cx,
                                                 PixelPoint pointer) {
  // Read before prepare_for_mouse_down, because the carets of the selection being replaced are
  // still needed below.
  const std::optional<TouchSelectionSnapshot> shown = touch_selection();
  if (!shown)
    return {};
  ClearHooks hooks = prepare_for_mouse_down(false, cx);
  // The end not grabbed stays exactly where it was: found by the carets, not by the pointer.
  const PixelPoint fixed_point = edge == SelectionEdge::End ? middle_left_of(shown->start_caret, 1)
                                                            : middle_left_of(shown->end_caret, -1);
  // The point is one pixel inside the selection: with the end grabbed and the start caret at x 100
  // it is x 101, and with the start grabbed and the end caret at x 200 it is x 199. This keeps the
  // outermost selected character on the selected side.
  SelectionEndpoint fixed = endpoint(nullptr, cx, fixed_point);
  const EdgeDrag drag = EdgeDrag::begin(
      edge, edge == SelectionEdge::End ? shown->end_caret : shown->start_caret, pointer);
  // The drag's offset is added to the pointer here and on each later move, so the text is looked
  // up at the shifted point and not under the finger itself.
  SelectionEndpoint moving =
      endpoint(nullptr, cx, {pointer.x + drag.offset.x, pointer.y + drag.offset.y});
  text_reached = fixed.on_text || moving.on_text;
  anchor = std::move(fixed);
  focus = std::move(moving);
  dragging = true;
  touch_ui_active = true;
  // The menu stays hidden during the drag; settle_touch_interface shows it again if something is
  // still selected.
  edit_menu_shown = false;
  handle_drag = drag;
  publish_snapshots(cx);
  touch_changed(cx);
  return hooks;
}

// Moves the focus first and checks the result afterwards, restoring the old focus if the move left
// no text selected. Does nothing unless a handle is being dragged.
void WindowSelectionState::update_edge_drag(uifw::Window& window,
                                            uifw::Context<WindowSelectionState>& cx,
                                            PixelPoint pointer) {
  if (!handle_drag)
    return;
  // Copied before update_in_window moves the focus, as it is the only way back if the move is
  // refused.
  std::optional<SelectionEndpoint> previous = focus;
  const PixelPoint offset = handle_drag->offset;
  update_in_window(window, cx, {pointer.x + offset.x, pointer.y + offset.y});
  // A handle never shrinks the selection to nothing: some selected participant must still
  // find a character between the two ends.
  const std::optional<WindowSelectionSnapshot> now = snapshot();
  bool covers_text = false;
  if (now) {
    for (const auto& [id, entry] : participants) {
      std::optional<uifw::Entity<SelectableTextState>> alive = entry.participant.upgrade();
      if (!alive)
        continue;
      const SelectableTextState& participant = alive->read(cx);
      // A participant without a published snapshot has no ends to test its runs against.
      if (!participant.published)
        continue;
      for (const TextSelectionRun& run : participant.runs) {
        // One run with a range is enough, so both loops stop at the first hit.
        if (selection_range_for_run(run, participant.published->anchor_window,
                                    participant.published->focus_window)) {
          covers_text = true;
          break;
        }
      }
      if (covers_text)
        break;
    }
  }
  // This also catches a missing snapshot, as covers_text can only become true when there is one.
  // The code below may therefore dereference `now`.
  if (!covers_text) {
    focus = std::move(previous);
    // The participants are published again so that they follow the restored focus. The dragged
    // edge keeps its role.
    publish_snapshots(cx);
    return;
  }
  // Dragged past the other end, the handle takes that end's role.
  const PixelPoint a = now->anchor_window;
  const PixelPoint f = now->focus_window;
  // Lower on the window counts as later, and at equal height further right does. With the anchor
  // at (50, 100), a focus at (30, 120) is the End, one at (30, 100) the Start, and one exactly on
  // the anchor the End.
  handle_drag->edge =
      f.y > a.y || (f.y == a.y && f.x >= a.x) ? SelectionEdge::End : SelectionEdge::Start;
  touch_changed(cx);
}

// Brings the touch interface to rest: handles and menu are on exactly when a selection exists.
// Ending the drag also ends the use of remembered carets in touch_selection.
void WindowSelectionState::settle_touch_interface(uifw::App& cx) {
  const bool selected = snapshot().has_value();
  touch_ui_active = selected;
  edit_menu_shown = selected;
  handle_drag.reset();
  touch_changed(cx);
}

// Must run before paint_touch_handles, which attaches its listeners to the boxes returned here.
std::vector<std::pair<SelectionEdge, uifw::Hitbox>>
TextSelectionHandle::prepaint_touch_handles(uifw::Window& window, uifw::App& cx) const {
  std::optional<uifw::Entity<WindowSelectionState>> state =
      WindowSelectionState::existing(window.window_id(), cx);
  if (!state)
    return {};
  std::vector<std::pair<SelectionEdge, uifw::Hitbox>> boxes;
  for (const auto& [edge, caret] : state->read(cx).touch_handles_of(state_.entity_id())) {
    // A fingertip wide, reaching past the knob.
    const uifw::Pixels top =
        edge == SelectionEdge::Start ? caret.top() - uifw::px(12) : caret.top();
    // The box is centered on the caret's left edge and 12 pixels taller, above for the start and
    // below for the end. A caret at left 100, top 50, height 20 gives x 78 to 122, and y 38 to 70
    // for the start or 50 to 82 for the end.
    const PixelRect area{{caret.left() - uifw::px(22), top},
                         {uifw::px(44), caret.size.height + uifw::px(12)}};
    boxes.emplace_back(edge, window.insert_hitbox(area, uifw::HitboxBehavior::BlockMouse));
  }
  return boxes;
}

// Draws from the current carets but listens on the boxes made in prepaint. Their bounds also go
// into touch_areas, so that TouchSelection::covers recognizes a point on a handle.
void TextSelectionHandle::paint_touch_handles(
    const std::vector<std::pair<SelectionEdge, uifw::Hitbox>>& handles, uifw::Hsla color,
    uifw::Window& window, uifw::App& cx) const {
  std::optional<uifw::Entity<WindowSelectionState>> state =
      WindowSelectionState::existing(window.window_id(), cx);
  if (!state)
    return;
  for (const auto& [edge, caret] : state->read(cx).touch_handles_of(state_.entity_id()))
    touch_selection::TouchHandle::paint(edge, caret, color, window);
  // Weak, so that the window's listeners do not keep the selection state alive.
  const uifw::WeakEntity<WindowSelectionState> weak = state->downgrade();
  for (const auto& [edge, box] : handles) {
    state->update(cx, [&](WindowSelectionState& s, uifw::Context<WindowSelectionState>&) {
      s.touch_areas.current_areas.push_back(box.bounds);
    });
    window.on_mouse_event<uifw::MouseDownEvent>(
        [weak, edge = edge, box = box](const uifw::MouseDownEvent& e, uifw::DispatchPhase phase,
                                       uifw::Window& w, uifw::App& app) {
          if (phase != uifw::DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
              !box.is_hovered(w))
            return;
          // Without this the same press would travel on to other listeners after grabbing the
          // handle.
          w.stop_propagation();
          grab_handle(weak, edge, e.position, w, app);
        });
    window.on_mouse_event<uifw::TouchDragEvent>(
        [weak, edge = edge, box = box](const uifw::TouchDragEvent& e, uifw::DispatchPhase phase,
                                       uifw::Window& w, uifw::App& app) {
          // Only the beginning of a gesture grabs, and only if no other listener has claimed it.
          // The prevent_default below makes the same claim for this handle.
          if (phase != uifw::DispatchPhase::Bubble || e.phase != uifw::GesturePhase::Began ||
              w.default_prevented() || !box.is_hovered(w))
            return;
          w.prevent_default();
          w.stop_propagation();
          grab_handle(weak, edge, e.position, w, app);
        });
  }
}

// Selects the whole text of the participant that holds the anchor, not of the whole window.
// Without an active touch interface, an anchored participant or any runs, the selection stays as
// it is.
void TextSelection::select_all(uifw::Window& window, uifw::App& cx) {
  std::optional<uifw::Entity<WindowSelectionState>> state =
      WindowSelectionState::existing(window.window_id(), cx);
  if (!state || !state->read(cx).touch_ui_active)
    return;
  state->update(cx, [&](WindowSelectionState& s, uifw::Context<WindowSelectionState>& scx) {
    auto anchored = s.anchor_registration();
    if (!anchored)
      return;
    const SelectableTextState& participant = anchored->first.read(scx);
    const std::vector<TextSelectionRun>& runs = participant.runs;
    if (runs.empty())
      return;
    // The runs are searched by sequence because their order in the vector is not relied upon. On a
    // tie the first one found is the start and the last one the end.
    const TextSelectionRun* first = &runs.front();
    const TextSelectionRun* last = &runs.front();
    for (const TextSelectionRun& run : runs) {
      if (run.sequence < first->sequence)
        first = &run;
      if (run.sequence >= last->sequence)
        last = &run;
    }
    const std::optional<PixelPoint> start = first->layout.position_for_index(0);
    const std::optional<PixelPoint> end =
        last->layout.position_for_index(last->text ? last->text->size() : 0);
    // Both positions must be known before either endpoint is touched; otherwise one end would move
    // without the other.
    if (!start || !end)
      return;
    const uifw::WeakEntity<SelectableTextState> weak = anchored->first.downgrade();
    const TextSelectionRegistration& r = *anchored->second;
    // One pixel inwards and half a line down, so that the point falls within the first line and
    // not on its border. The focus below does the same from the other side.
    s.anchor =
        endpoint_on_text(weak, r, participant,
                         {start->x + uifw::px(1), start->y + first->layout.line_height() * 0.5f});
    s.focus = endpoint_on_text(weak, r, participant,
                               {end->x - uifw::px(1), end->y + last->layout.line_height() * 0.5f});
    // Leaves the selection as a finished one: no drag, text found, and the menu open for the next
    // command.
    s.dragging = false;
    s.text_reached = true;
    s.edit_menu_shown = true;
    s.publish_snapshots(scx);
    s.touch_changed(scx);
  });
}

std::optional<TouchSelectionSnapshot> TextSelection::touch_selection(uifw::Window& window,
                                                                     uifw::App& cx) {
  std::optional<uifw::Entity<WindowSelectionState>> state =
      WindowSelectionState::existing(window.window_id(), cx);
  if (!state)
    return std::nullopt;
  return state->read(cx).touch_selection();
}

// Has to be called again for each frame, since TouchSelection::rotate drops areas that are not
// renewed. A window without selection state ignores it.
void TextSelection::register_touch_ui(PixelRect bounds, uifw::Window& window, uifw::App& cx) {
  if (std::optional<uifw::Entity<WindowSelectionState>> state =
          WindowSelectionState::existing(window.window_id(), cx))
    state->update(cx, [&](WindowSelectionState& s, uifw::Context<WindowSelectionState>&) {
      s.touch_areas.current_areas.push_back(bounds);
    });
}

uifw::Subscription TextSelection::observe_touch_selection(uifw::Window& window, uifw::App& cx,
                                                          std::function<void(uifw::App&)> f) {
  // Uses acquire where the other commands use existing: there must be a state to observe even if
  // nothing has been selected yet.
  uifw::Entity<WindowSelectionState> state = WindowSelectionState::acquire(window, cx);
  // The observer holds the state, so that a state made before the window's first frame is the
  // one its selection layer finds.
  return cx.observe(state, [state, f = std::move(f)](const uifw::Entity<WindowSelectionState>&,
                                                     uifw::App& app) { f(app); });
}

} // namespace plume_base::text_selection
