/*
 * Records what a window's elements register for input and routes platform events to them. A draw
 * fills `next` with hitboxes, listeners, dispatch nodes and focus handles; begin_frame,
 * after_prepaint and end_frame bracket it, and end_frame swaps the result into `rendered`, which
 * events are dispatched against. Pointer events go to window-wide listeners after a hit test,
 * while keys and actions travel along the node path to the focused element. Listeners may draw,
 * unsubscribe or change focus while they run, so dispatch works on copies and looks up subscribed
 * listeners by id. Hitbox ids are new in each frame, so hover and press are carried across frames
 * by element key.
 */
#include "input/window_input.h"

#include "uifw/check.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace uifw {
namespace {

// A touch held this long without leaving the slop is a long press.
constexpr auto kLongPressDelay = std::chrono::milliseconds(500);
constexpr float kTouchSlop = 8.0f;

} // namespace

namespace detail {
namespace {

// Listeners registered with the application, kept behind a shared pointer so that their
// subscriptions can outlive the application harmlessly.
template <class Fn> struct Listeners {
  // Ordered by id, and ids only grow, so listeners run in the order they were registered.
  std::map<uint64_t, std::pair<std::type_index, Fn>> by_id;
  uint64_t next = 1;
};

using AppActionFn = std::function<void(const AnyAction&, Window&, App&)>;
using InterceptFn = std::function<void(const KeyDownEvent&, Window&, App&)>;

struct AppActionHandlers {
  std::shared_ptr<Listeners<AppActionFn>> list = std::make_shared<Listeners<AppActionFn>>();
};
struct KeystrokeInterceptors {
  std::shared_ptr<Listeners<InterceptFn>> list = std::make_shared<Listeners<InterceptFn>>();
};

template <class Fn>
Subscription add_listener(const std::shared_ptr<Listeners<Fn>>& list, std::type_index type, Fn f) {
  uint64_t id = list->next++;
  list->by_id.emplace(id, std::pair{type, std::move(f)});
  // The weak pointer avoids keeping the list alive; once the list is gone, ending the subscription
  // does nothing.
  return Subscription([weak = std::weak_ptr(list), id] {
    if (auto l = weak.lock())
      l->by_id.erase(id);
  });
}

// The ids of the entries now registered; a listener removed while others run is skipped.
template <class Fn> std::vector<uint64_t> snapshot_ids(const Listeners<Fn>& list) {
  // A listener added during the run is not among these ids and first runs with the next event.
  std::vector<uint64_t> ids;
  for (auto& [id, entry] : list.by_id)
    ids.push_back(id);
  return ids;
}

// The listeners of `list` on the nodes of `path`: outermost first for capture, innermost first
// for bubble. Copies, since a listener may draw the window again.
template <class L>
std::vector<L> listeners_along(const Frame& frame, const std::vector<std::size_t>& path,
                               std::vector<L> DispatchNode::*list, DispatchPhase phase) {
  std::vector<L> out;
  auto add = [&](std::size_t n) {
    // Only the order of the nodes depends on the phase; within one node, listeners run in
    // registration order both times.
    for (const L& fn : frame.nodes[n].*list)
      out.push_back(fn);
  };
  if (phase == DispatchPhase::Capture) {
    std::for_each(path.begin(), path.end(), add);
  } else {
    std::for_each(path.rbegin(), path.rend(), add);
  }
  return out;
}

} // namespace

// ---- Frame

std::vector<HitboxId> Frame::hit_test(Point<Pixels> p) const {
  // Later hitboxes lie on top, so the walk goes backwards and the result is topmost first. A
  // blocking hitbox is itself included: with A, B (blocking) and C inserted in that order under
  // the point, the result is C, B.
  std::vector<HitboxId> ids;
  for (auto it = hitboxes.rbegin(); it != hitboxes.rend(); ++it) {
    if (!it->bounds.contains(p))
      continue;
    ids.push_back(it->id);
    if (it->behavior == HitboxBehavior::BlockMouse)
      break;
  }
  return ids;
}

std::vector<std::size_t> Frame::path_to(std::size_t node) const {
  // Climbs parent links to node 0, the root of every frame, then reverses, so the root comes first
  // and `node` last. For the root itself the path is just 0.
  std::vector<std::size_t> path{node};
  while (node != 0) {
    node = nodes[node].parent;
    path.push_back(node);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<FocusId> Frame::focus_path(std::optional<FocusId> focus) const {
  std::vector<FocusId> ids;
  if (!focus)
    return ids;
  // A focus whose element is not in this frame gives an empty path, the same as no focus.
  auto it = focus_nodes.find(*focus);
  if (it == focus_nodes.end())
    return ids;
  for (std::size_t n : path_to(it->second)) {
    if (nodes[n].focus)
      ids.push_back(*nodes[n].focus);
  }
  return ids;
}

std::vector<KeyContext> Frame::context_stack(std::size_t node) const {
  std::vector<KeyContext> stack;
  for (std::size_t n : path_to(node)) {
    if (nodes[n].context)
      stack.push_back(*nodes[n].context);
  }
  return stack;
}

// ---- Frames

void Frame::clear() {
  hitboxes.clear();
  // These keys point at ids stored in hitbox_counts, so they go before entries there are erased.
  hitbox_keys.clear();
  // Ids no hitbox was inserted under since the clear before go; the others stay, counted from
  // zero again. A frame is cleared twice before it records (when it is given back and when the
  // next draw begins): the second clear finds nothing counted and keeps every id.
  if (std::any_of(hitbox_counts.begin(), hitbox_counts.end(),
                  [](const auto& e) { return e.second != 0; })) {
    std::erase_if(hitbox_counts, [](const auto& e) { return e.second == 0; });
    for (auto& [id, count] : hitbox_counts)
      count = 0;
  }
  cursors.clear();
  listeners.clear();
  // A dispatch in progress holds a second reference to this list. It then keeps the old list and
  // its values until it ends, and the frame starts a new one.
  if (kept.use_count() == 1)
    kept->clear();
  else
    kept = std::make_shared<std::vector<std::shared_ptr<const void>>>();
  if (spare_actions.size() < nodes.size())
    spare_actions.resize(nodes.size());
  // Emptied action lists are set aside by node index, the roomier buffer winning, so that
  // push_node can reuse the allocation in a later frame.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::vector<DispatchNode::Action>& list = nodes[i].actions;
    list.clear();
    if (list.capacity() > spare_actions[i].capacity())
      spare_actions[i] = std::move(list);
  }
  // Node 0 always exists after a clear; listeners registered outside any pushed node land on it.
  nodes.assign(1, DispatchNode{});
  nodes[0].actions = std::move(spare_actions[0]);
  focusables.clear();
  focus_nodes.clear();
  unfocused_node.reset();
  accessibility.clear();
  input_handlers.clear();
}

void Frame::push_node(std::size_t parent) {
  const std::size_t index = nodes.size();
  DispatchNode& node = nodes.emplace_back();
  node.parent = parent;
  if (index < spare_actions.size())
    node.actions = std::move(spare_actions[index]);
}

void WindowInput::begin_frame() {
  next.clear();
  clips.clear();
  groups.clear();
  node_stack.assign(1, 0);
  hidden_depth = 0;
  prepainting = true;
  // Ids keep counting across frames, so an id below this mark belongs to an earlier frame.
  first_hitbox = next_hitbox_id;
  prepaint_hover_answers.clear();
}

void WindowInput::after_prepaint() {
  // This has to come before the is_hovered calls below: while prepainting, is_hovered matches by
  // key and appends to prepaint_hover_answers, the very list being walked.
  prepainting = false;
  // From here on `hovered` holds ids of the new frame, which is still in `next` until end_frame.
  hovered = pointer_in_window ? next.hit_test(mouse) : std::vector<HitboxId>{};
  prepaint_hover_stale = false;
  // Answers given during prepaint were based on the hitboxes of the frame before. If the real hit
  // test disagrees with one, elements were laid out for the wrong hover state, and the flag
  // records it.
  for (auto [id, answer] : prepaint_hover_answers)
    if (is_hovered(id) != answer)
      prepaint_hover_stale = true;
  prepaint_hover_answers.clear();
  // A grab follows its elements into the new frame.
  if (grab) {
    // The ids from the press mean nothing in the new frame, so the list is rebuilt from the
    // hitboxes whose keys the grab holds. Hidden hitboxes are not in `next.hitboxes` and drop out.
    grab->hitboxes.clear();
    for (const Hitbox& h : next.hitboxes) {
      if (grab->holds(next.hitbox_keys.at(h.id)))
        grab->hitboxes.push_back(h.id);
    }
  }
}

const HitboxKey* WindowInput::prepainting_key(HitboxId id) const {
  // A key is needed only for a hitbox of the frame now being prepainted; for other ids, null tells
  // the callers to compare ids directly.
  if (!prepainting || static_cast<uint64_t>(id) < first_hitbox)
    return nullptr;
  return next.hitbox_keys.find(id);
}

bool WindowInput::is_pressed(HitboxId id) const {
  if (!grab)
    return false;
  // During prepaint the grab still lists ids of the shown frame, so a new hitbox has to be matched
  // by its key.
  if (const HitboxKey* key = prepainting_key(id))
    return grab->holds(*key);
  return std::find(grab->hitboxes.begin(), grab->hitboxes.end(), id) != grab->hitboxes.end();
}

bool WindowInput::is_hovered(HitboxId id) const {
  if (const HitboxKey* key = prepainting_key(id)) {
    // `hovered` still refers to the shown frame, so the new hitbox counts as hovered if the same
    // element and ordinal was hovered there. An element seen for the first time therefore answers
    // false.
    bool answer = std::any_of(hovered.begin(), hovered.end(), [&](HitboxId h) {
      const HitboxKey* shown = rendered.hitbox_keys.find(h);
      return shown && *shown == *key;
    });
    // Kept for after_prepaint, which compares it with the real hit test.
    prepaint_hover_answers.emplace_back(id, answer);
    return answer;
  }
  return std::find(hovered.begin(), hovered.end(), id) != hovered.end();
}

void WindowInput::update_cursor() {
  cursor = CursorStyle::Arrow;
  // `hovered` is topmost first, so the uppermost hitbox that has a cursor decides; hitboxes
  // without one let those below show through.
  for (HitboxId id : hovered) {
    auto it = std::find_if(rendered.cursors.begin(), rendered.cursors.end(),
                           [&](const auto& c) { return c.first == id; });
    if (it != rendered.cursors.end()) {
      cursor = it->second;
      return;
    }
  }
}

void WindowInput::end_frame(Window& window, App& cx) {
  // The frame drawn before goes, and its room is kept for the next one.
  std::swap(rendered, next);
  next.clear();
  update_cursor();

  // An element no longer drawn cannot hold the focus.
  if (focus && !rendered.focus_nodes.contains(*focus))
    focus.reset();
  // The whole path is compared, not just the focused id, so moving the focused element under
  // another focusable ancestor is reported as well.
  std::vector<FocusId> path = rendered.focus_path(focus);
  if (path == reported_path)
    return;
  // The reported path is updated before any listener runs, so a listener that draws again does not
  // get the same change reported twice.
  FocusEvent event{std::move(reported_path), path};
  reported_path = std::move(path);
  // This copy of the shared pointer keeps the list alive, and each id is looked up again before
  // its call, because an earlier listener may have removed it.
  auto listeners = focus_listeners;
  std::vector<uint64_t> ids;
  for (auto& [id, fn] : listeners->by_id)
    ids.push_back(id);
  for (uint64_t id : ids) {
    auto it = listeners->by_id.find(id);
    if (it == listeners->by_id.end())
      continue;
    FocusListener fn = it->second; // may unsubscribe itself
    fn(event, window, cx);
  }
}

// Chooses where keys and actions start. Focus counts only if its element is in the shown frame.
std::size_t WindowInput::target_node() const {
  if (focus) {
    if (auto it = rendered.focus_nodes.find(*focus); it != rendered.focus_nodes.end())
      return it->second;
  }
  // Nothing focused: the named view's node, else the outermost element with a node (the root
  // view's, typically), so that its key context and listeners still apply.
  if (rendered.unfocused_node)
    return *rendered.unfocused_node;
  return rendered.nodes.size() > 1 ? 1 : 0;
}

// ---- Dispatch

template <class E>
bool WindowInput::dispatch_window_event(const E& event, Window& window, App& cx) {
  // Listeners may draw the window again; the ones of the frame the event was aimed at run.
  std::vector<std::shared_ptr<EventListener>> listeners;
  // Holds the values the frame's listeners depend on, even if a listener draws and the frame is
  // cleared meanwhile.
  std::shared_ptr<const std::vector<std::shared_ptr<const void>>> kept = rendered.kept;
  for (auto& [type, fn] : rendered.listeners) {
    if (type == typeid(E))
      listeners.push_back(fn);
  }
  // Window listeners pass the event on unless they call stop_propagation; action listeners work
  // the other way round.
  propagate = true;
  default_prevented = false;
  for (auto& fn : listeners) {
    (*fn)(&event, DispatchPhase::Capture, window, cx);
    if (!propagate)
      return true;
  }
  // Capture ran in registration order; bubble runs in reverse, so what was registered last,
  // usually the innermost element, comes first.
  for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
    (**it)(&event, DispatchPhase::Bubble, window, cx);
    if (!propagate)
      return true;
  }
  return false;
}

bool WindowInput::dispatch_action_on_node(std::size_t node, const AnyAction& action, Window& window,
                                          App& cx) {
  // Copies: a listener may draw the window again.
  std::vector<std::pair<DispatchPhase, ActionListener>> capture, bubble;
  // Capture listeners are collected from the root down, and the bubble ones below from the target
  // up. All of capture runs before any of bubble.
  for (std::size_t n : rendered.path_to(node)) {
    for (const auto& a : rendered.nodes[n].actions) {
      if (a.type == action.type() && a.phase == DispatchPhase::Capture)
        capture.emplace_back(a.phase, a.fn);
    }
  }
  std::vector<std::size_t> path = rendered.path_to(node);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    for (const auto& a : rendered.nodes[*it].actions) {
      if (a.type == action.type() && a.phase == DispatchPhase::Bubble)
        bubble.emplace_back(a.phase, a.fn);
    }
  }
  for (auto* list : {&capture, &bubble}) {
    for (auto& [phase, fn] : *list) {
      // An action counts as handled once a listener has run, unless that listener calls
      // propagate(). The flag is cleared again for each listener, so one that passes the action on
      // does not decide for the next.
      propagate = false;
      fn(action, window, cx);
      if (!propagate)
        return true;
    }
  }
  // Application-wide handlers come last, when no node has kept the action.
  if (const auto* handlers = cx.try_global<AppActionHandlers>()) {
    // Holding the list itself keeps it valid whatever a handler does to the application's globals.
    auto list = handlers->list;
    for (uint64_t id : snapshot_ids(*list)) {
      auto it = list->by_id.find(id);
      if (it == list->by_id.end() || it->second.first != action.type())
        continue;
      AppActionFn fn = it->second.second;
      propagate = false;
      fn(action, window, cx);
      if (!propagate)
        return true;
    }
  }
  // Nothing kept the action, so the flag is set back for a caller that goes on dispatching the
  // key.
  propagate = true;
  return false;
}

bool WindowInput::dispatch_key_down(const KeyDownEvent& event, Window& window, App& cx) {
  // Interceptors run before anything else sees the key. The propagate flag is set afresh after
  // them, so stopping propagation there does not hold the key back.
  if (const auto* interceptors = cx.try_global<KeystrokeInterceptors>()) {
    auto list = interceptors->list;
    for (uint64_t id : snapshot_ids(*list)) {
      auto it = list->by_id.find(id);
      if (it == list->by_id.end())
        continue;
      InterceptFn fn = it->second.second;
      fn(event, window, cx);
    }
  }
  // Looked up after the interceptors, since they may have moved the focus or drawn a frame.
  std::size_t target = target_node();
  std::vector<std::size_t> path = rendered.path_to(target);
  // Both lists and the context stack are taken before the first listener runs, so the whole
  // dispatch uses the nodes the key was aimed at.
  auto capture = listeners_along(rendered, path, &DispatchNode::key_down, DispatchPhase::Capture);
  auto bubble = listeners_along(rendered, path, &DispatchNode::key_down, DispatchPhase::Bubble);
  std::vector<KeyContext> stack = rendered.context_stack(target);

  propagate = true;
  default_prevented = false;
  // The order of precedence is capture listeners, key bindings, bubble listeners, then typed text.
  // Each step can end the dispatch.
  if (run_listeners(capture, event, DispatchPhase::Capture, window, cx))
    return true;
  if (const Keymap* keymap = cx.try_global<Keymap>()) {
    // The actions are copied out of the keymap first, because running one may change the bindings
    // these pointers refer to.
    std::vector<AnyAction> actions;
    for (const KeyBinding* b : keymap->bindings_for_keystroke(event.keystroke, stack))
      actions.push_back(b->action);
    // Bindings are tried in the keymap's order until one is handled; a listener calling
    // propagate() lets the next binding have its turn.
    for (const AnyAction& action : actions) {
      if (dispatch_action_on_node(target, action, window, cx))
        return true;
    }
  }
  propagate = true;
  if (run_listeners(bubble, event, DispatchPhase::Bubble, window, cx))
    return true;
  // A keystroke nothing handled types its text into the focused text field.
  const Keystroke& k = event.keystroke;
  std::string_view typed = k.key_char;
  // A parsed "space" keystroke has no key_char, so its text is supplied here.
  if (typed.empty() && k.key == "space")
    typed = " ";
  // The modifiers are tested again because an event may arrive with text although control, alt or
  // super is down. Shift and fn do not prevent typing.
  if (typed.empty() || k.modifiers.control || k.modifiers.alt || k.modifiers.platform)
    return false;
  std::shared_ptr<InputHandler> handler = window.focused_input_handler();
  if (!handler)
    return false;
  handler->replace_text_in_range(std::nullopt, typed, window, cx);
  window.refresh();
  return true;
}

bool WindowInput::dispatch_key_up(const KeyUpEvent& event, Window& window, App& cx) {
  // A release goes only to key_up listeners; it triggers no binding and types nothing.
  std::vector<std::size_t> path = rendered.path_to(target_node());
  auto capture = listeners_along(rendered, path, &DispatchNode::key_up, DispatchPhase::Capture);
  auto bubble = listeners_along(rendered, path, &DispatchNode::key_up, DispatchPhase::Bubble);
  propagate = true;
  default_prevented = false;
  return run_listeners(capture, event, DispatchPhase::Capture, window, cx) ||
         run_listeners(bubble, event, DispatchPhase::Bubble, window, cx);
}

template <class E, class L>
bool WindowInput::run_listeners(std::vector<L>& listeners, const E& event, DispatchPhase phase,
                                Window& window, App& cx) {
  // The flag is read after each call, so the listener that stops the event is the last to run.
  // True tells the caller that the event was stopped.
  for (auto& fn : listeners) {
    fn(event, phase, window, cx);
    if (!propagate)
      return true;
  }
  return false;
}

Subscription on_app_action_erased(App& cx, std::type_index type,
                                  std::function<void(const AnyAction&, Window&, App&)> f) {
  return add_listener(cx.global_mut<AppActionHandlers>().list, type, std::move(f));
}

} // namespace detail

Subscription intercept_keystrokes(App& cx,
                                  std::function<void(const KeyDownEvent&, Window&, App&)> f) {
  // The type only fills the entry's slot; dispatch_key_down runs every interceptor without looking
  // at it.
  return detail::add_listener(cx.global_mut<detail::KeystrokeInterceptors>().list,
                              typeid(KeyDownEvent), std::move(f));
}

// ---- Hitboxes

bool Hitbox::is_hovered(const Window& window) const {
  return window.is_hitbox_hovered(id);
}

bool Hitbox::is_pressed(const Window& window) const {
  return window.is_hitbox_pressed(id);
}

Hitbox Window::insert_hitbox(Bounds<Pixels> bounds, HitboxBehavior behavior) {
  detail::WindowInput& in = *input_;
  // The innermost clip is already intersected with those around it, so one intersection is enough.
  if (!in.clips.empty())
    bounds = bounds.intersect(in.clips.back());
  Hitbox hitbox{HitboxId{in.next_hitbox_id++}, bounds, behavior};
  // A hidden hitbox still takes an id and a key. Lookups by id keep working, and the ordinals of
  // later hitboxes under the same element do not shift.
  if (in.hidden_depth == 0)
    in.next.hitboxes.push_back(hitbox);
  // Keyed by the nearest enclosing element id and the order under it, so that the same element
  // finds its hitbox again in the next frame.
  const GlobalElementId* id = current_global_id();
  // Hitboxes outside any identified element share this empty id and are told apart by ordinal
  // alone.
  static const GlobalElementId no_id;
  const GlobalElementId& element = id ? *id : no_id;
  // Finds the entry with a probe first, so the id is stored only when this frame has not met it
  // yet.
  auto counted = in.next.hitbox_counts.find(detail::Frame::IdProbe{element, id_hash(element)});
  if (counted == in.next.hitbox_counts.end())
    counted = in.next.hitbox_counts.emplace(element, 0).first;
  // The first hitbox under an element gets ordinal 0, the next 1. The key points at the id inside
  // hitbox_counts, so that entry has to outlive the key.
  in.next.hitbox_keys.push(hitbox.id, detail::HitboxKey{&counted->first, counted->second++});
  return hitbox;
}

void Window::push_hitbox_clip(Bounds<Pixels> bounds) {
  auto& clips = input_->clips;
  // Stores the intersection with the enclosing clip, so the top of the stack carries the effect of
  // all clips below it.
  clips.push_back(clips.empty() ? bounds : bounds.intersect(clips.back()));
}

void Window::pop_hitbox_clip() {
  input_->clips.pop_back();
}

void Window::set_cursor_style(CursorStyle style, const Hitbox& hitbox) {
  input_->next.cursors.emplace_back(hitbox.id, style);
}

CursorStyle Window::cursor_style() const {
  return input_->cursor;
}

void Window::push_group_hitbox(const std::string& name, HitboxId hitbox) {
  // One stack per name, so nested groups of the same name resolve to the innermost one.
  input_->groups[name].push_back(hitbox);
}

void Window::pop_group_hitbox(const std::string& name) {
  // Needs a matching push_group_hitbox: the name is looked up without a test for absence.
  auto it = input_->groups.find(name);
  it->second.pop_back();
  // Empty stacks are erased, which is why group_hitbox can call back() on any name it finds.
  if (it->second.empty())
    input_->groups.erase(it);
}

std::optional<HitboxId> Window::group_hitbox(const std::string& name) const {
  auto it = input_->groups.find(name);
  if (it == input_->groups.end())
    return std::nullopt;
  return it->second.back();
}

bool Window::is_hitbox_hovered(HitboxId id) const {
  return input_->is_hovered(id);
}

void Window::hide_hitbox(HitboxId id) {
  auto& boxes = input_->next.hitboxes;
  // Searched from the end, where a hitbox inserted a moment ago lies.
  auto it = std::find_if(boxes.rbegin(), boxes.rend(), [&](const Hitbox& h) { return h.id == id; });
  if (it != boxes.rend())
    boxes.erase(std::next(it).base());
}

void Window::push_hidden() {
  // A depth rather than a flag, so nested hidden parts work. While it is above zero, hitboxes,
  // focus handles and accessibility records are left out of the frame.
  ++input_->hidden_depth;
}

void Window::pop_hidden() {
  --input_->hidden_depth;
}

bool Window::is_hitbox_pressed(HitboxId id) const {
  return input_->is_pressed(id);
}

void Window::add_event_listener(std::type_index type,
                                std::function<void(const void*, DispatchPhase, Window&, App&)> f) {
  // The event reaches the listener as an untyped pointer; `type` must name the event the listener
  // casts to, since dispatch_window_event selects by it.
  input_->next.listeners.emplace_back(
      type, std::allocate_shared<detail::EventListener>(
                detail::PoolAllocator<detail::EventListener>(), std::move(f)));
}

namespace detail {

void keep_with_frame_listeners(Window& window, std::shared_ptr<const void> value) {
  // The value lives until the frame is cleared, or until a dispatch that still holds the list has
  // ended.
  window.input_->next.kept->push_back(std::move(value));
}

} // namespace detail

// ---- Dispatch nodes

void Window::push_dispatch_node() {
  detail::WindowInput& in = *input_;
  // The new node becomes a child of the innermost open one, then the innermost itself, so
  // registrations that follow attach to it until the matching pop.
  in.next.push_node(in.node_stack.back());
  in.node_stack.push_back(in.next.nodes.size() - 1);
}

void Window::pop_dispatch_node() {
  // The bottom entry is the root and must stay, because registrations use back() without testing
  // for an empty stack.
  check(input_->node_stack.size() > 1, "dispatch node popped without a push");
  input_->node_stack.pop_back();
}

void Window::set_key_context(const KeyContext& context) {
  detail::WindowInput& in = *input_;
  in.next.nodes[in.node_stack.back()].context = context;
}

void Window::set_focus_handle(const FocusHandle& handle) {
  detail::WindowInput& in = *input_;
  // A hidden element does not enter focus_nodes, so it cannot be reached by tab, and end_frame
  // takes the focus from it if it had it.
  if (in.hidden_depth > 0)
    return;
  std::size_t node = in.node_stack.back();
  in.next.nodes[node].focus = handle.id();
  // The first element drawn with a handle becomes its target and tab stop; a second use of the
  // handle in the same frame adds neither.
  if (in.next.focus_nodes.emplace(handle.id(), node).second) {
    in.next.focusables.push_back(detail::Focusable{handle.id(), node, handle.tab_index(),
                                                   handle.is_tab_stop(), handle.downgrade()});
  }
}

void Window::add_action_listener(std::type_index type, DispatchPhase phase,
                                 std::function<void(const AnyAction&, Window&, App&)> f) {
  detail::WindowInput& in = *input_;
  // Attached to the innermost open node, or to the root if none was pushed.
  in.next.nodes[in.node_stack.back()].actions.push_back({type, phase, std::move(f)});
}

void Window::on_key_down(std::function<void(const KeyDownEvent&, DispatchPhase, Window&, App&)> f) {
  detail::WindowInput& in = *input_;
  in.next.nodes[in.node_stack.back()].key_down.push_back(std::move(f));
}

void Window::on_key_up(std::function<void(const KeyUpEvent&, DispatchPhase, Window&, App&)> f) {
  detail::WindowInput& in = *input_;
  in.next.nodes[in.node_stack.back()].key_up.push_back(std::move(f));
}

void Window::set_accessibility(const AccessibilityInfo& info, Bounds<Pixels> bounds,
                               std::optional<Role> default_role) {
  if (input_->hidden_depth > 0)
    return;
  AccessibilityNode node;
  if (const GlobalElementId* id = current_global_id())
    node.id = *id;
  node.bounds = bounds;
  node.role = info.role.resolve(default_role);
  node.identifier = info.identifier;
  node.label = info.label;
  node.toggled = info.toggled;
  // Limited to 0 through 100, so 130 is reported as 100; a missing value stays missing.
  if (info.value)
    node.value = std::clamp(*info.value, 0.0f, 100.0f);
  node.text_value = info.text_value;
  node.placeholder = info.placeholder;
  node.actions = info.actions;
  node.position_in_set = info.position_in_set;
  node.size_of_set = info.size_of_set;
  node.selected = info.selected;
  input_->next.accessibility.push_back(std::move(node));
}

std::optional<Bounds<Pixels>> Window::element_hitbox(const ElementId& id) const {
  const detail::Frame& f = input_->rendered;
  for (const Hitbox& h : f.hitboxes) {
    const detail::HitboxKey& key = f.hitbox_keys.at(h.id);
    const GlobalElementId& element = *key.element;
    // Only an element's first hitbox counts. The id is compared with the last part of the path, so
    // if several elements share it, the one inserted first is returned.
    if (key.ordinal == 0 && !element.path.empty() && element.path.back() == id)
      return h.bounds;
  }
  return std::nullopt;
}

const std::vector<AccessibilityNode>& Window::accessibility_nodes() const {
  return input_->rendered.accessibility;
}

bool Window::perform_accessibility_action(const GlobalElementId& id, AccessibilityAction action,
                                          const std::string& value, App& cx) {
  for (const AccessibilityNode& n : input_->rendered.accessibility) {
    // The full path has to match, not just the element's own id. The first match decides: if it
    // lacks the requested action, the result is false.
    if (n.id != id)
      continue;
    // A copy: the action may draw a frame, which replaces the records.
    const AccessibilityActions actions = n.actions;
    switch (action) {
    case AccessibilityAction::Focus:
      if (!actions.focus)
        return false;
      actions.focus(*this, cx);
      return true;
    case AccessibilityAction::Click:
      if (!actions.click)
        return false;
      actions.click(*this, cx);
      return true;
    case AccessibilityAction::SetValue:
      if (!actions.set_value)
        return false;
      actions.set_value(value, *this, cx);
      return true;
    }
  }
  return false;
}

void Window::set_accessibility_active(bool on) {
  if (accessibility_active_ == on)
    return;
  accessibility_active_ = on;
  refresh();
}

bool AccessibilityInfo::empty() const {
  // A role explicitly set to none also counts as information, since it differs from the default
  // RoleOverride.
  return role == RoleOverride{} && !identifier && !label && !toggled && !value && !text_value &&
         !placeholder && !position_in_set && !size_of_set && !selected && actions.empty();
}

std::optional<Role> RoleOverride::resolve(std::optional<Role> default_role) const {
  switch (kind) {
  case Kind::Unset:
    // Unset falls back to the element's own default, while None suppresses that default and leaves
    // the element without a role.
    return default_role;
  case Kind::None:
    return std::nullopt;
  case Kind::Explicit:
    return role;
  }
  return std::nullopt;
}

// ---- Dispatch of platform input

bool Window::dispatch_input(const PlatformInput& input, App& cx) {
  detail::WindowInput& in = *input_;
  return std::visit(
      [&](const auto& event) -> bool {
        using E = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<E, KeyDownEvent>) {
          // Stored before dispatch, so that a listener asking the window for the modifiers gets
          // those of this event.
          in.modifiers = event.keystroke.modifiers;
          return in.dispatch_key_down(event, *this, cx);
        } else if constexpr (std::is_same_v<E, KeyUpEvent>) {
          return in.dispatch_key_up(event, *this, cx);
        } else if constexpr (std::is_same_v<E, ModifiersChangedEvent>) {
          in.modifiers = event.modifiers;
          return in.dispatch_window_event(event, *this, cx);
        } else if constexpr (std::is_same_v<E, LongPressEvent> ||
                             std::is_same_v<E, TouchDragEvent>) {
          // Touch gestures leave the mouse position and the hover state as they were.
          return in.dispatch_window_event(event, *this, cx);
        } else {
          // Pointer events: the pointer moves first, so the listeners see the new hit test.
          if constexpr (!std::is_same_v<E, FileDropEvent>) {
            in.modifiers = event.modifiers;
          }
          if constexpr (std::is_same_v<E, FileDropEvent>) {
            // On exit the last known position is kept.
            if (event.kind != FileDropEvent::Kind::Exited)
              in.mouse = event.position;
          } else {
            in.mouse = event.position;
          }
          in.pointer_in_window = !std::is_same_v<E, MouseExitEvent>;
          std::vector<HitboxId> hovered;
          if (in.pointer_in_window)
            hovered = in.rendered.hit_test(in.mouse);
          // Another frame is requested only if the list of hit hitboxes changed, so moving within
          // one element does not redraw for hover.
          if (hovered != in.hovered) {
            in.hovered = std::move(hovered);
            in.update_cursor();
            refresh(); // hover styles
          }
          if constexpr (std::is_same_v<E, MouseDownEvent>) {
            in.pressed = event.button;
            // Set before the listeners run, so that they see the press. The ids serve the shown
            // frame; the keys let after_prepaint find the same elements in later ones.
            in.grab = detail::Grab{event, in.hovered, {}};
            for (HitboxId id : in.hovered)
              in.grab->keys.emplace_back(in.rendered.hitbox_keys.at(id));
            refresh(); // active styles
          }
          if constexpr (std::is_same_v<E, FileDropEvent>) {
            // The drag is started before dispatch, so listeners for this same event can already
            // read the paths with active_drag_value.
            if (event.kind == FileDropEvent::Kind::Entered)
              detail::start_drag_erased(
                  *this, typeid(ExternalPaths),
                  std::make_shared<const ExternalPaths>(ExternalPaths{event.paths}), nullptr, {});
          }
          if constexpr (std::is_same_v<E, MouseMoveEvent> || std::is_same_v<E, FileDropEvent>) {
            if (drag_)
              refresh(); // the preview and the drag-over styles follow the pointer
          }
          // Listeners run before the press and the drag are cleared below, so a mouse-up or drop
          // listener can still read both.
          bool handled = in.dispatch_window_event(event, *this, cx);
          if constexpr (std::is_same_v<E, MouseUpEvent>) {
            // `pressed` holds the button that went down last, and only its release ends the press:
            // after left down and right down, a left release changes nothing here.
            if (in.pressed == event.button) {
              in.pressed.reset();
              in.grab.reset();
              // Files dragged in from outside are exempt, because their drag ends with its own
              // Submit or Exited event.
              if (event.button == MouseButton::Left && drag_ &&
                  drag_->type != std::type_index(typeid(ExternalPaths)))
                cancel_drag();
              refresh();
            }
          }
          if constexpr (std::is_same_v<E, FileDropEvent>) {
            if (event.kind == FileDropEvent::Kind::Submit ||
                event.kind == FileDropEvent::Kind::Exited)
              cancel_drag();
          }
          return handled;
        }
      },
      input);
}

namespace detail {

void start_drag_erased(Window& window, std::type_index type, std::shared_ptr<const void> value,
                       std::function<AnyElement(const void*, Window&, App&)> preview,
                       Point<Pixels> grab_offset) {
  // Replaces a drag already in progress. The value is held through a shared pointer until the drag
  // ends.
  window.drag_ = Window::ActiveDrag{type, std::move(value), std::move(preview), grab_offset};
  window.refresh();
}

const void* active_drag_value(const Window& window, std::type_index type) {
  // The type test is what lets the caller cast the untyped result; with another type, or with no
  // drag, the answer is null.
  if (!window.drag_ || window.drag_->type != type)
    return nullptr;
  return window.drag_->value.get();
}

} // namespace detail

void Window::cancel_drag() {
  if (!drag_)
    return;
  drag_.reset();
  refresh();
}

void Window::dispatch_scroll_wheel_later(ScrollWheelEvent event, App& cx) {
  // The event is captured by value, since it is dispatched only after this call has returned.
  defer(cx, [event](Window& window, App& app) { window.dispatch_input(event, app); });
}

void Window::stop_propagation() {
  input_->propagate = false;
}

void Window::propagate() {
  // Meant for action listeners, whose dispatch clears the flag before each call and takes the
  // action as handled if it stays clear.
  input_->propagate = true;
}

void Window::prevent_default() {
  input_->default_prevented = true;
}

bool Window::default_prevented() const {
  return input_->default_prevented;
}

Point<Pixels> Window::mouse_position() const {
  return input_->mouse;
}

Modifiers Window::modifiers() const {
  return input_->modifiers;
}

std::optional<MouseButton> Window::pressed_button() const {
  return input_->pressed;
}

std::optional<MouseDownEvent> Window::pointer_press() const {
  if (!input_->grab)
    return std::nullopt;
  return input_->grab->down;
}

std::optional<EntityId> Window::long_press_owner() const {
  return input_->long_press_owner;
}

void Window::set_long_press_owner(std::optional<EntityId> owner) {
  input_->long_press_owner = owner;
}

bool Window::touch_consumed() const {
  return input_->touch_consumed;
}

void Window::consume_touch() {
  // Holds for the rest of the touch; the next press clears it.
  input_->touch_consumed = true;
}

// ---- Touch gestures

void Window::dispatch_touch(const TouchPoint& point, App& cx) {
  detail::WindowInput& in = *input_;
  using State = TouchPoint::State;
  if (point.state == State::Pressed) {
    in.touch_consumed = false;
    in.long_press_owner.reset();
    in.touch = detail::Touch{point.position, point.position,        false,
                             true,           ++in.touch_generation, std::nullopt};
    // The timer captures only the number. A later touch has a different one, so a late timer
    // cannot act on the wrong touch.
    uint64_t generation = in.touch->generation;
    in.touch->long_press_timer = spawn(cx, [generation](AsyncWindowContext acx) -> Async<void> {
      co_await acx.background_executor().timer(kLongPressDelay);
      acx.update([generation](Window& w, App& app) {
        detail::WindowInput& state = *w.input_;
        // No long press if the finger was lifted, another touch has begun, or the finger has moved
        // beyond the slop.
        if (!state.touch || state.touch->generation != generation || !state.touch->still)
          return;
        // Set before dispatch, so that later moves and the release are reported to long-press
        // listeners too.
        state.touch->long_pressed = true;
        w.dispatch_input(
            LongPressEvent{state.touch->press, state.touch->position, GesturePhase::Began}, app);
      });
    });
    dispatch_input(TouchDragEvent{point.position, point.position, GesturePhase::Began}, cx);
    return;
  }
  // A move or release without a known press is ignored.
  if (!in.touch)
    return;
  detail::Touch& t = *in.touch;
  t.position = point.position;
  Point<Pixels> d = t.position - t.press;
  // Measured in a straight line from the press: an offset of (6, 6) is about 8.5 and ends the
  // stillness, (5, 6) is about 7.8 and does not. Moving back does not restore it.
  if (std::hypot(d.x.value, d.y.value) > kTouchSlop)
    t.still = false;
  GesturePhase phase = point.state == State::Moved      ? GesturePhase::Moved
                       : point.state == State::Released ? GesturePhase::Ended
                                                        : GesturePhase::Cancelled;
  // Copied because `t` refers into in.touch, which the reset below destroys.
  Point<Pixels> press = t.press, position = t.position;
  bool long_pressed = t.long_pressed;
  if (phase != GesturePhase::Moved)
    in.touch.reset(); // also cancels the long-press timer
  dispatch_input(TouchDragEvent{press, position, phase}, cx);
  // Long-press listeners hear of moves and the end only if a long press began, and after the drag
  // listeners.
  if (long_pressed)
    dispatch_input(LongPressEvent{press, position, phase}, cx);
  // Cleared after the last dispatch, so that the owner is still known while the end is being
  // handled.
  if (phase != GesturePhase::Moved && long_pressed)
    input_->long_press_owner.reset();
}

// ---- Focus

void Window::focus(const FocusHandle& handle) {
  if (input_->focus == handle.id())
    return;
  // Only the id changes here. Focus listeners are told by end_frame after the next draw, which
  // also drops the focus if the element was not drawn.
  input_->focus = handle.id();
  refresh();
}

void Window::blur() {
  if (!input_->focus)
    return;
  input_->focus.reset();
  refresh();
}

std::optional<FocusId> Window::focused_id() const {
  return input_->focus;
}

std::optional<FocusHandle> Window::focused() const {
  const detail::Frame& f = input_->rendered;
  if (!input_->focus)
    return std::nullopt;
  // Focus set since the last draw on an element not yet shown finds no entry, so the result is
  // empty although focused_id has a value.
  for (const detail::Focusable& focusable : f.focusables) {
    if (focusable.id == *input_->focus)
      return focusable.handle.upgrade();
  }
  return std::nullopt;
}

std::vector<FocusId> Window::focus_path() const {
  return input_->rendered.focus_path(input_->focus);
}

bool Window::contains_focused(FocusId id) const {
  // Answers for the focused element itself even before it has been drawn; ancestors are known only
  // from the shown frame.
  if (input_->focus == id)
    return true;
  std::vector<FocusId> path = focus_path();
  return std::find(path.begin(), path.end(), id) != path.end();
}

namespace {

// The tab stops of the frame in tab order.
std::vector<const detail::Focusable*> tab_order(const detail::Frame& frame) {
  std::vector<const detail::Focusable*> stops;
  for (const detail::Focusable& f : frame.focusables) {
    if (f.tab_stop)
      stops.push_back(&f);
  }
  // The sort is stable, so stops with equal indices keep the order they were drawn in: indices 1,
  // 0, 1 give the second, the first, then the third. The pointers are into the frame and last only
  // as long as its records.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const auto* a, const auto* b) { return a->tab_index < b->tab_index; });
  return stops;
}

} // namespace

void Window::focus_next() {
  auto stops = tab_order(input_->rendered);
  if (stops.empty())
    return;
  auto it = std::find_if(stops.begin(), stops.end(),
                         [&](const auto* f) { return f->id == input_->focus; });
  // Without a focused stop the first one is taken; after the last it wraps, as in (2 + 1) % 3 = 0.
  std::size_t next = it == stops.end() ? 0 : (it - stops.begin() + 1) % stops.size();
  if (auto handle = stops[next]->handle.upgrade())
    focus(*handle);
}

void Window::focus_prev() {
  auto stops = tab_order(input_->rendered);
  if (stops.empty())
    return;
  auto it = std::find_if(stops.begin(), stops.end(),
                         [&](const auto* f) { return f->id == input_->focus; });
  // With nothing focused, `i` is the count, so the step back lands on the last stop: (3 + 3 - 1) %
  // 3 = 2. Adding the size also keeps index 0 from going below zero.
  std::size_t i = it == stops.end() ? stops.size() : static_cast<std::size_t>(it - stops.begin());
  std::size_t prev = (i + stops.size() - 1) % stops.size();
  if (auto handle = stops[prev]->handle.upgrade())
    focus(*handle);
}

Subscription Window::on_focus_change(std::function<void(const FocusEvent&, Window&, App&)> f) {
  auto& listeners = input_->focus_listeners;
  uint64_t id = listeners->next++;
  listeners->by_id.emplace(id, std::move(f));
  // The weak pointer lets the subscription outlive the window's list.
  return Subscription([weak = std::weak_ptr(listeners), id] {
    if (auto l = weak.lock())
      l->by_id.erase(id);
  });
}

Subscription Window::on_focus(const FocusHandle& handle,
                              std::function<void(const FocusEvent&, Window&, App&)> f) {
  return on_focus_change(
      [id = handle.id(), f = std::move(f)](const FocusEvent& e, Window& w, App& cx) {
        // Fires only when this handle gains the focus; a path change that leaves it focused is
        // passed over.
        if (e.previous_focused() != id && e.current_focused() == id)
          f(e, w, cx);
      });
}

Subscription Window::on_blur(const FocusHandle& handle,
                             std::function<void(const FocusEvent&, Window&, App&)> f) {
  return on_focus_change(
      [id = handle.id(), f = std::move(f)](const FocusEvent& e, Window& w, App& cx) {
        if (e.previous_focused() == id && e.current_focused() != id)
          f(e, w, cx);
      });
}

void Window::dispatch_action(AnyAction action, App& cx) {
  defer(cx, [action = std::move(action)](Window& w, App& app) {
    // The target is worked out when the deferred call runs, so a focus change made after this call
    // still counts.
    w.input_->dispatch_action_on_node(w.input_->target_node(), action, w, app);
  });
}

void Window::dispatch_action_from(const FocusHandle& handle, AnyAction action, App& cx) {
  defer(cx, [id = handle.id(), action = std::move(action)](Window& w, App& app) {
    const auto& nodes = w.input_->rendered.focus_nodes;
    auto it = nodes.find(id);
    // If the handle is not in the shown frame, the action starts at the root, where only the
    // root's listeners and the application-wide handlers can take it.
    w.input_->dispatch_action_on_node(it == nodes.end() ? 0 : it->second, action, w, app);
  });
}

std::vector<KeyContext> Window::context_stack() const {
  return input_->rendered.context_stack(input_->target_node());
}

std::vector<KeyContext> Window::context_stack_for(const FocusHandle& handle) const {
  const auto& nodes = input_->rendered.focus_nodes;
  auto it = nodes.find(handle.id());
  // An element that is not drawn has no contexts, unlike context_stack, which falls back to an
  // unfocused target.
  if (it == nodes.end())
    return {};
  return input_->rendered.context_stack(it->second);
}

const KeyBinding* Window::highest_precedence_binding(const AnyAction& action, const App& cx) const {
  const Keymap* keymap = cx.try_global<Keymap>();
  // The contexts of the current key target are used, so the binding found is one that applies
  // there; without a keymap the result is null.
  return keymap ? keymap->highest_precedence_binding(action, context_stack()) : nullptr;
}

const KeyBinding* Window::highest_precedence_binding_for(const AnyAction& action,
                                                         const FocusHandle& handle,
                                                         const App& cx) const {
  const Keymap* keymap = cx.try_global<Keymap>();
  return keymap ? keymap->highest_precedence_binding(action, context_stack_for(handle)) : nullptr;
}

} // namespace uifw
