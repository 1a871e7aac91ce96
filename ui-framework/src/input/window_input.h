// A window's input state: what the frame being drawn registers (hitboxes, listeners, dispatch
// nodes, focusables, accessibility records) and what lives across frames (pointer, grab,
// focus, touch gesture).
#pragma once

#include "uifw/check.h"
#include "uifw/keymap.h"
#include "uifw/window.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace uifw::detail {

using EventListener = std::function<void(const void*, DispatchPhase, Window&, App&)>;
using ActionListener = std::function<void(const AnyAction&, Window&, App&)>;
using KeyDownListener = std::function<void(const KeyDownEvent&, DispatchPhase, Window&, App&)>;
using KeyUpListener = std::function<void(const KeyUpEvent&, DispatchPhase, Window&, App&)>;
using FocusListener = std::function<void(const FocusEvent&, Window&, App&)>;

struct DispatchNode {
  std::size_t parent = 0;
  std::optional<KeyContext> context;
  std::optional<FocusId> focus;
  struct Action {
    std::type_index type;
    DispatchPhase phase;
    ActionListener fn;
  };
  std::vector<Action> actions;
  std::vector<KeyDownListener> key_down;
  std::vector<KeyUpListener> key_up;
};

// Names a hitbox across frames: the global id of the nearest enclosing element with an id and
// the how-manieth hitbox inserted under it. The id is the one its frame counts hitboxes under
// (a key of `Frame::hitbox_counts`, which lives as long as the frame's hitboxes), not a copy: a
// frame inserts a hitbox for nearly every element that reacts to the pointer.
struct HitboxKey {
  const GlobalElementId* element = nullptr;
  uint32_t ordinal = 0;
  bool operator==(const HitboxKey& o) const {
    return ordinal == o.ordinal && (element == o.element || *element == *o.element);
  }
};

// A hitbox's name kept past the frames, as a press keeps the hitboxes it grabbed.
struct KeptHitboxKey {
  GlobalElementId element;
  uint32_t ordinal = 0;
  explicit KeptHitboxKey(const HitboxKey& key) : element(*key.element), ordinal(key.ordinal) {}
  bool names(const HitboxKey& key) const {
    return ordinal == key.ordinal && element == *key.element;
  }
};

struct Focusable {
  FocusId id;
  std::size_t node;
  int tab_index;
  bool tab_stop;
  WeakFocusHandle handle;
};

// The keys of a frame's hitboxes by id. A frame's hitboxes are numbered in a row as they are
// inserted, so the keys are a list from the frame's first id: a table would allocate a node for
// every hitbox of every frame.
class HitboxKeys {
public:
  void clear() { keys_.clear(); }
  // Hitboxes come in the order of their ids, with no gap.
  void push(HitboxId id, HitboxKey key) {
    if (keys_.empty())
      first_ = static_cast<uint64_t>(id);
    keys_.push_back(key);
  }
  const HitboxKey* find(HitboxId id) const {
    const uint64_t i = static_cast<uint64_t>(id) - first_;
    return static_cast<uint64_t>(id) >= first_ && i < keys_.size() ? &keys_[i] : nullptr;
  }
  const HitboxKey& at(HitboxId id) const {
    const HitboxKey* key = find(id);
    check(key != nullptr, "no key for a hitbox of the frame");
    return *key;
  }

private:
  uint64_t first_ = 0;
  std::vector<HitboxKey> keys_;
};

struct Frame {
  std::vector<Hitbox> hitboxes;
  HitboxKeys hitbox_keys;
  // Kept from the frame before last, its counts zeroed, so that an element seen then is found
  // (under its path's kept hash) and its path is not copied again; ids that frame did not see go.
  struct IdProbe {
    const GlobalElementId& id;
    std::size_t hash; // id.hash()
  };
  // Not noexcept, so that the table keeps each entry's hash (see Window::BoundsKeyHash).
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(const GlobalElementId& id) const { return id.hash(); }
    std::size_t operator()(const IdProbe& p) const noexcept { return p.hash; }
  };
  struct IdEq {
    using is_transparent = void;
    bool operator()(const GlobalElementId& a, const GlobalElementId& b) const { return a == b; }
    bool operator()(const IdProbe& p, const GlobalElementId& k) const { return p.id == k; }
    bool operator()(const GlobalElementId& k, const IdProbe& p) const { return p.id == k; }
  };
  std::unordered_map<GlobalElementId, uint32_t, IdHash, IdEq> hitbox_counts;
  std::vector<std::pair<HitboxId, CursorStyle>> cursors;
  std::vector<std::pair<std::type_index, std::shared_ptr<EventListener>>> listeners;
  // What the listeners refer to by plain pointer (detail::keep_with_frame_listeners): held by
  // each dispatch to this frame as the listeners are, since one may draw the window again.
  std::shared_ptr<std::vector<std::shared_ptr<const void>>> kept =
      std::make_shared<std::vector<std::shared_ptr<const void>>>();
  std::vector<DispatchNode> nodes{DispatchNode{}};
  // The emptied action lists of the nodes a clear dropped, by node index, their room kept: the
  // node at the same index in the next frame takes its list, so that a field's fifty actions do
  // not regrow a fresh list every frame (the tree is mostly the same frame after frame).
  std::vector<std::vector<DispatchNode::Action>> spare_actions;
  std::vector<Focusable> focusables;
  std::unordered_map<FocusId, std::size_t> focus_nodes;
  // Where dispatch starts while nothing is focused, when the window names a view for it.
  std::optional<std::size_t> unfocused_node;
  std::vector<AccessibilityNode> accessibility;
  // The text-input handlers registered in this frame, each with the focus it serves: every
  // field of a window registers while it paints, and text goes to the focused one's.
  std::vector<std::pair<FocusId, std::shared_ptr<InputHandler>>> input_handlers;

  // Empties the frame to what a new one holds, keeping the room its lists and tables grew to:
  // the next frame records about as much again.
  void clear();
  // A node for the frame being recorded, under `parent`.
  void push_node(std::size_t parent);
  // The hitboxes under `p`, topmost first, stopping at the first blocking one.
  std::vector<HitboxId> hit_test(Point<Pixels> p) const;
  // Nodes from the root to `node`.
  std::vector<std::size_t> path_to(std::size_t node) const;
  std::vector<FocusId> focus_path(std::optional<FocusId> focus) const;
  std::vector<KeyContext> context_stack(std::size_t node) const;
};

// The press that holds the pointer grab until its button is released.
struct Grab {
  MouseDownEvent down;
  std::vector<HitboxId> hitboxes;
  std::vector<KeptHitboxKey> keys;
  bool holds(const HitboxKey& key) const {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const KeptHitboxKey& k) { return k.names(key); });
  }
};

struct FocusListeners {
  std::map<uint64_t, FocusListener> by_id;
  uint64_t next = 1;
};

// The touch being followed, for the gestures made from it.
struct Touch {
  Point<Pixels> press{};
  Point<Pixels> position{};
  bool long_pressed = false;
  bool still = true; // has not left the slop around the press
  uint64_t generation = 0;
  std::optional<Task<void>> long_press_timer;
};

struct WindowInput {
  Frame rendered, next;
  uint64_t next_hitbox_id = 1;
  std::vector<Bounds<Pixels>> clips;
  std::unordered_map<std::string, std::vector<HitboxId>> groups;
  std::vector<std::size_t> node_stack{0};
  std::vector<HitboxId> hovered; // topmost first
  // Hidden elements being prepainted (Window::with_hidden_subtree) enclosing the current one.
  int hidden_depth = 0;
  // Between begin_frame and after_prepaint, `hovered` and the grab still name the last frame's
  // hitboxes; the new frame's are numbered from `first_hitbox`.
  bool prepainting = false;
  uint64_t first_hitbox = 1;
  // What hover questions asked during prepaint were answered, checked against the new frame.
  mutable std::vector<std::pair<HitboxId, bool>> prepaint_hover_answers;
  bool prepaint_hover_stale = false;
  bool hover_recheck_frame = false; // this frame was drawn because the last one was stale

  Point<Pixels> mouse{};
  bool pointer_in_window = false; // no pointer event yet, or it left
  Modifiers modifiers{};
  std::optional<MouseButton> pressed;
  std::optional<Grab> grab;
  CursorStyle cursor = CursorStyle::Arrow;

  bool propagate = true;
  bool default_prevented = false;

  std::optional<FocusId> focus;
  std::vector<FocusId> reported_path;
  std::shared_ptr<FocusListeners> focus_listeners = std::make_shared<FocusListeners>();

  std::optional<EntityId> long_press_owner;
  bool touch_consumed = false;
  std::optional<Touch> touch;
  uint64_t touch_generation = 0;

  void begin_frame();
  void after_prepaint();
  void end_frame(Window& window, App& cx);
  void update_cursor();
  bool is_pressed(HitboxId id) const;
  bool is_hovered(HitboxId id) const;
  // The key of a hitbox of the frame being prepainted, when `id` is one.
  const HitboxKey* prepainting_key(HitboxId id) const;
  std::size_t target_node() const;

  template <class E> bool dispatch_window_event(const E& event, Window& window, App& cx);
  bool dispatch_action_on_node(std::size_t node, const AnyAction& action, Window& window, App& cx);
  bool dispatch_key_down(const KeyDownEvent& event, Window& window, App& cx);
  bool dispatch_key_up(const KeyUpEvent& event, Window& window, App& cx);
  // Runs key listeners in order until one stops propagation; true if one did.
  template <class E, class L>
  bool run_listeners(std::vector<L>& listeners, const E& event, DispatchPhase phase, Window& window,
                     App& cx);
};

} // namespace uifw::detail
