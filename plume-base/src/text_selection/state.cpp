// The window selection's state: registry, registration, pruning, frames, publishing, clearing
// and release.
#include "text_selection/state_internal.h"

#include "plume_base/text_selection.h"
#include "uifw/app.h"
#include "uifw/window.h"

#include <algorithm>

namespace plume_base::text_selection {

namespace {

// The selection state of each window.
struct SelectionStateRegistry {
  // The handles are weak, so the registry keeps no state alive; a released state's entry no longer
  // upgrades.
  std::unordered_map<uifw::WindowId, uifw::WeakEntity<WindowSelectionState>> by_window;
};

// What every participant's value is computed from, worked out once per publication.
struct Publication {
  // While this is empty the other fields are unset and must not be read; value_for checks it
  // before dereferencing the ids.
  std::optional<WindowSelectionSnapshot> snapshot;
  std::optional<uifw::EntityId> anchor_id;
  std::optional<uifw::EntityId> focus_id;
  uint64_t anchor_order = 0;
  uint64_t focus_order = 0;
};

std::optional<uifw::EntityId> participant_id(const std::optional<SelectionEndpoint>& endpoint) {
  if (!endpoint || !endpoint->participant)
    return std::nullopt;
  return endpoint->participant->entity_id();
}

Publication publication(const WindowSelectionState& state) {
  Publication pub;
  pub.snapshot = state.snapshot();
  if (!pub.snapshot)
    return pub;
  // A snapshot exists only when both endpoints resolve, that is when both participants are
  // registered.
  pub.anchor_id = participant_id(state.anchor);
  pub.focus_id = participant_id(state.focus);
  pub.anchor_order = state.participants.at(*pub.anchor_id).registration->order;
  pub.focus_order = state.participants.at(*pub.focus_id).registration->order;
  return pub;
}

// Works out one participant's share of the selection by its order. With the anchor at order 5 and
// the focus at 2 the selection runs backward: order 5 gets EndsHere, 2 gets StartsHere, 3 gets
// Spans and 7 gets nothing.
std::optional<WindowSelectionSnapshot> value_for(const Publication& pub,
                                                 const std::optional<TextSelectionScopeId>& scope,
                                                 uifw::EntityId id,
                                                 const TextSelectionRegistration& registration) {
  if (!pub.snapshot || registration.scope != scope)
    return std::nullopt;
  const bool is_anchor = id == *pub.anchor_id;
  const bool is_focus = id == *pub.focus_id;
  // A selection inside one participant concerns no other, not even one registered with the same
  // order.
  if (*pub.anchor_id == *pub.focus_id && !is_anchor)
    return std::nullopt;
  const uint64_t low = std::min(pub.anchor_order, pub.focus_order);
  const uint64_t high = std::max(pub.anchor_order, pub.focus_order);
  if (!is_anchor && !is_focus && (registration.order < low || registration.order > high))
    return std::nullopt;
  WindowSelectionSnapshot value = *pub.snapshot;
  const bool forward = pub.anchor_order < pub.focus_order;
  if (is_anchor && is_focus)
    value.role = SelectionRole::Within;
  else if (is_anchor)
    value.role = forward ? SelectionRole::StartsHere : SelectionRole::EndsHere;
  else if (is_focus)
    value.role = forward ? SelectionRole::EndsHere : SelectionRole::StartsHere;
  else
    value.role = SelectionRole::Spans;
  return value;
}

// Sends nothing when the value is unchanged, so publishing at every registration does not flood
// listeners with events.
void deliver(const uifw::Entity<SelectableTextState>& participant,
             std::optional<WindowSelectionSnapshot> value, uifw::App& cx) {
  if (participant.read(cx).published == value)
    return;
  participant.update(cx, [&](SelectableTextState& s, uifw::Context<SelectableTextState>& pcx) {
    // This copy must come before the emit, which moves the value away.
    s.published = value;
    pcx.emit(TextSelectionEvent{SelectionChanged{std::move(value)}});
  });
}

} // namespace

// Meant to run once the state's update has returned. Hooks are dereferenced unchecked, so whoever
// collects them must leave null ones out.
void dispatch_clear_handlers(const ClearHooks& hooks, uifw::App& cx) {
  for (const auto& hook : hooks)
    (*hook)(cx);
}

// Resets and emits both events unconditionally. As published is then empty, a later deliver of no
// value stays silent. The hook is returned, not run, because the participant is still being
// updated here.
std::shared_ptr<const ClearHook>
clear_participant(const uifw::Entity<SelectableTextState>& participant, uifw::App& cx) {
  return participant.update(cx,
                            [](SelectableTextState& s, uifw::Context<SelectableTextState>& pcx) {
                              s.published.reset();
                              s.local_selection = false;
                              pcx.emit(TextSelectionEvent{Cleared{}});
                              pcx.emit(TextSelectionEvent{SelectionChanged{std::nullopt}});
                              return s.clear_hook;
                            });
}

uifw::Entity<WindowSelectionState> WindowSelectionState::acquire(uifw::Window& window,
                                                                 uifw::App& cx) {
  const uifw::WindowId id = window.window_id();
  if (std::optional<uifw::Entity<WindowSelectionState>> found = existing(id, cx))
    return *found;
  std::optional<TextSelectionScopeId> scope = take_pending_scope(id, cx);
  uifw::Entity<WindowSelectionState> state =
      cx.new_entity<WindowSelectionState>([&](uifw::Context<WindowSelectionState>& scx) {
        scx.on_release([id, self = scx.entity_id()](WindowSelectionState& s, uifw::App& app) {
             ClearHooks hooks = s.clear_state(app);
             auto& registry = app.global_mut<SelectionStateRegistry>().by_window;
             // Another state may have been remembered for the same window since then, so only this
             // state's own entry may be erased.
             if (auto it = registry.find(id);
                 it != registry.end() && it->second.entity_id() == self)
               registry.erase(it);
             // The hooks run after the release, not in the middle of it.
             if (!hooks.empty())
               app.defer(
                   [hooks = std::move(hooks)](uifw::App& a) { dispatch_clear_handlers(hooks, a); });
           })
            .detach();
        WindowSelectionState s;
        s.active_scope = scope;
        // touch_changed notifies through this id, as it has no handle to its own entity.
        s.self_id = scx.entity_id();
        s.window_id = id;
        return s;
      });
  remember_window_state(id, state, cx);
  return state;
}

// The latest state wins; the layer calls this at each prepaint.
void remember_window_state(uifw::WindowId window, const uifw::Entity<WindowSelectionState>& state,
                           uifw::App& cx) {
  cx.global_mut<SelectionStateRegistry>().by_window.insert_or_assign(window, state.downgrade());
}

std::optional<uifw::Entity<WindowSelectionState>>
WindowSelectionState::existing(uifw::WindowId window, const uifw::App& cx) {
  const SelectionStateRegistry* registry = cx.try_global<SelectionStateRegistry>();
  if (!registry)
    return std::nullopt;
  auto it = registry->by_window.find(window);
  if (it == registry->by_window.end())
    return std::nullopt;
  return it->second.upgrade();
}

// Only shrinks the map. Callers must publish afterwards where other participants' values may
// depend on a lost entry.
void WindowSelectionState::prune_dead_participants() {
  std::erase_if(participants,
                [](const auto& entry) { return !entry.second.participant.upgrade(); });
}

// Compares the new registration with the one it replaces, then publishes to all participants or
// just to this one. Touch listeners are told last, since touch_changed picks participants by their
// published value.
void WindowSelectionState::register_participant(
    uifw::EntityId id, uifw::WeakEntity<SelectableTextState> participant,
    std::shared_ptr<const TextSelectionRegistration> registration, uifw::App& cx) {
  bool pruned = false;
  // Sweeps once per frame, at the first registration after finish_frame advanced the number: 100
  // participants cost one sweep here, not 100.
  if (pruned_frame_ != frame_number) {
    const std::size_t before = participants.size();
    prune_dead_participants();
    pruned = participants.size() != before;
    pruned_frame_ = frame_number;
  }
  auto it = participants.find(id);
  // Points into the registration the map still holds, so comparisons with it must be done before
  // the entry is replaced below.
  const TextSelectionRegistration* old =
      it == participants.end() ? nullptr : it->second.registration.get();
  const bool holds_endpoint = participant_id(anchor) == id || participant_id(focus) == id;
  const bool moved = old && (old->bounds != registration->bounds ||
                             old->scroll_offset != registration->scroll_offset);
  // The move is only noted here; the layer takes the drag step after finish_frame, when the
  // frame's registrations are in.
  if (dragging && registration->scrolls_itself && participant_id(anchor) == id && moved)
    anchor_moved = true;
  const bool carets_changed =
      touch_ui_active && (!old || old->touch_carets != registration->touch_carets);
  // A participant that holds no endpoint and keeps its scope, order and place changes nobody's
  // value but its own; anything else may change everyone's.
  const bool affects_others =
      pruned || holds_endpoint || moved ||
      (old && (old->scope != registration->scope || old->order != registration->order));
  // The frame number marks the participant as seen in this frame, which finish_frame checks.
  ParticipantRegistration entry{std::move(participant), std::move(registration), frame_number};
  if (it == participants.end())
    it = participants.emplace(id, std::move(entry)).first;
  else
    it->second = std::move(entry);
  if (affects_others)
    publish_snapshots(cx);
  else
    publish_one(id, it->second, cx);
  if (carets_changed)
    touch_changed(cx);
}

ClearHooks WindowSelectionState::finish_frame(uifw::App& cx) {
  finish_scheduled = false;
  ClearHooks hooks;
  for (auto it = participants.begin(); it != participants.end();) {
    const ParticipantRegistration& entry = it->second;
    const auto& marker = entry.registration->rendered_marker;
    // A participant that did not register this frame stays while its marker is alive; without a
    // marker, one missed frame removes it.
    const bool stale = entry.frame != frame_number && (!marker || !marker->upgrade());
    if (!stale) {
      ++it;
      continue;
    }
    // Must be cleared before the erase, because publish_snapshots reaches only registered
    // participants.
    if (std::optional<uifw::Entity<SelectableTextState>> alive = entry.participant.upgrade()) {
      if (auto hook = clear_participant(*alive, cx))
        hooks.push_back(std::move(hook));
    }
    it = participants.erase(it);
  }
  // If a participant holding an endpoint was removed, the snapshot is now empty and the remaining
  // participants lose their values.
  publish_snapshots(cx);
  // Advanced last, as the stale test above compares with the frame just ended.
  ++frame_number;
  return hooks;
}

// Uses the current registration, so the result follows scrolling: content y 500 with origin 40 and
// scroll offset -120 gives 420, and 340 once the offset is -200. Fails when the participant is
// gone or unregistered.
std::optional<PixelPoint> SelectionEndpoint::resolve(const WindowSelectionState& state) const {
  if (!participant)
    return std::nullopt;
  auto it = state.participants.find(participant->entity_id());
  if (it == state.participants.end() || !participant->upgrade())
    return std::nullopt;
  const TextSelectionRegistration& r = *it->second.registration;
  return PixelPoint{position.x + r.scroll_offset.x + r.bounds.origin.x,
                    position.y + r.scroll_offset.y + r.bounds.origin.y};
}

std::optional<WindowSelectionSnapshot> WindowSelectionState::snapshot() const {
  if (!text_reached || !anchor || !focus)
    return std::nullopt;
  const std::optional<PixelPoint> from = anchor->resolve(*this);
  const std::optional<PixelPoint> to = focus->resolve(*this);
  // Equal points, as after a plain click or a drag back to its start, count as no selection.
  if (!from || !to || *from == *to)
    return std::nullopt;
  WindowSelectionSnapshot s;
  s.anchor_key = anchor->content_key;
  s.anchor_participant = participant_id(anchor);
  s.anchor_position = anchor->position;
  s.focus_key = focus->content_key;
  s.focus_participant = participant_id(focus);
  s.focus_position = focus->position;
  // Window positions go stale when an endpoint's participant moves or scrolls, which is one reason
  // register_participant republishes to all then.
  s.anchor_window = *from;
  s.focus_window = *to;
  s.dragging = dragging;
  return s;
}

void WindowSelectionState::publish_snapshots(uifw::App& cx) {
  prune_dead_participants();
  const Publication pub = publication(*this);
  for (const auto& [id, entry] : participants) {
    if (std::optional<uifw::Entity<SelectableTextState>> alive = entry.participant.upgrade())
      deliver(*alive, value_for(pub, active_scope, id, *entry.registration), cx);
  }
}

// Skips the walk over all participants but computes the value the same way, so it matches what
// publish_snapshots would deliver.
void WindowSelectionState::publish_one(uifw::EntityId id, const ParticipantRegistration& entry,
                                       uifw::App& cx) {
  if (std::optional<uifw::Entity<SelectableTextState>> alive = entry.participant.upgrade())
    deliver(*alive, value_for(publication(*this), active_scope, id, *entry.registration), cx);
}

// Ends the selection for all live participants and returns their hooks, which the caller runs
// later.
ClearHooks WindowSelectionState::clear_state(uifw::App& cx) {
  // Needs the anchor to find the participant being scrolled, so it runs before the reset.
  stop_anchor_auto_scroll(cx);
  anchor.reset();
  focus.reset();
  pending_anchor.reset();
  dragging = false;
  text_reached = false;
  const bool touch_was_shown = touch_ui_active;
  touch_ui_active = false;
  edit_menu_shown = false;
  handle_drag.reset();
  // Must precede the clearing loop, which empties the published values that touch_changed selects
  // by.
  if (touch_was_shown)
    touch_changed(cx);
  prune_dead_participants();
  ClearHooks hooks;
  for (const auto& [id, entry] : participants) {
    if (std::optional<uifw::Entity<SelectableTextState>> alive = entry.participant.upgrade()) {
      if (auto hook = clear_participant(*alive, cx))
        hooks.push_back(std::move(hook));
    }
  }
  return hooks;
}

void WindowSelectionState::touch_changed(uifw::App& cx) {
  std::vector<uifw::WeakEntity<SelectableTextState>> selected;
  for (const auto& [id, entry] : participants) {
    if (std::optional<uifw::Entity<SelectableTextState>> alive = entry.participant.upgrade();
        alive && alive->read(cx).published)
      selected.push_back(entry.participant);
  }
  // The list is made at once but the events go out later, when clear_state may already have
  // emptied the published values. Weak handles allow a participant to vanish in between.
  cx.defer([selected = std::move(selected), self = self_id](uifw::App& app) {
    for (const uifw::WeakEntity<SelectableTextState>& participant : selected)
      participant.update(app, [](SelectableTextState&, uifw::Context<SelectableTextState>& pcx) {
        pcx.emit(TextSelectionEvent{TouchChanged{}});
      });
    app.notify(self);
  });
}

void WindowSelectionState::stop_anchor_auto_scroll(uifw::App& cx) {
  auto_scroll.stop();
  // An anchor borrowed from the nearest participant, without a direct hit, sends no event.
  if (!anchor || !anchor->direct_hit || !anchor->participant)
    return;
  if (std::optional<uifw::Entity<SelectableTextState>> alive = anchor->participant->upgrade())
    emit_auto_scroll_speed(*alive, std::nullopt, cx);
}

// Only emits the event and stores nothing; stop_anchor_auto_scroll passes an empty speed.
void emit_auto_scroll_speed(const uifw::Entity<SelectableTextState>& participant,
                            std::optional<float> speed, uifw::App& cx) {
  participant.update(cx, [&](SelectableTextState&, uifw::Context<SelectableTextState>& pcx) {
    pcx.emit(TextSelectionEvent{AutoScrollSpeed{speed}});
  });
}

} // namespace plume_base::text_selection
