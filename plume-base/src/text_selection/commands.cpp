// The selection's public face: commands for a window, scopes and their marker element, the
// participant's handle, and assembling the selected text.
#include "text_selection/state_internal.h"

#include "plume_base/text_selection.h"
#include "uifw/check.h"
#include "uifw/window.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

namespace plume_base::text_selection {

namespace {

// The scopes open in each window's layout, prepaint or paint pass, innermost last.
struct TextSelectionScopeStacks {
  // An entry lasts only while its stack holds a scope; the pop that empties the stack erases it.
  std::unordered_map<uifw::WindowId, std::vector<TextSelectionScopeId>> by_window;
};

// Scopes activated before the window had a selection state.
struct PendingTextSelectionScopes {
  std::unordered_map<uifw::WindowId, std::optional<TextSelectionScopeId>> by_window;
};

// The scope that a participant registering right now belongs to, or none outside every marker.
std::optional<TextSelectionScopeId> innermost_scope(uifw::WindowId window, const uifw::App& cx) {
  const TextSelectionScopeStacks* stacks = cx.try_global<TextSelectionScopeStacks>();
  if (!stacks)
    return std::nullopt;
  auto it = stacks->by_window.find(window);
  if (it == stacks->by_window.end() || it->second.empty())
    return std::nullopt;
  return it->second.back();
}

// Works on bytes and treats only ASCII white space as blank, so a no-break space, being multi-byte
// in UTF-8, counts as visible.
bool has_visible_text(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f';
  });
}

// Pops a scope when a phase ends, also when the child's phase throws.
class ScopeGuard {
public:
  ScopeGuard(uifw::WindowId window, TextSelectionScopeId scope, uifw::App& cx)
      : window_(window), cx_(cx) {
    push_text_selection_scope(window, scope, cx);
  }
  // Pops whatever is on top rather than a named scope, so guards on one window must end in reverse
  // order of their creation, as nested locals do.
  ~ScopeGuard() { pop_text_selection_scope(window_, cx_); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
  uifw::WindowId window_;
  uifw::App& cx_;
};

} // namespace

// Ids start at 1. A compare-and-swap loop is used rather than a plain increment so that the
// counter stops at its maximum instead of wrapping round and handing out an id twice.
TextSelectionScopeId TextSelectionScopeId::unique() {
  static std::atomic<uint64_t> next{1};
  uint64_t value = next.load(std::memory_order_relaxed);
  do {
    if (value == std::numeric_limits<uint64_t>::max())
      uifw::invariant_failed("text selection scope identifiers exhausted");
  } while (!next.compare_exchange_weak(value, value + 1, std::memory_order_relaxed));
  return TextSelectionScopeId(value);
}

// Hands over the scope that activate_scope stored while the window had no selection state, and
// removes it, so a second call finds nothing.
std::optional<TextSelectionScopeId> take_pending_scope(uifw::WindowId window, uifw::App& cx) {
  if (!cx.has_global<PendingTextSelectionScopes>())
    return std::nullopt;
  auto& pending = cx.global_mut<PendingTextSelectionScopes>().by_window;
  auto it = pending.find(window);
  if (it == pending.end())
    return std::nullopt;
  // Copied out first, because erasing the entry invalidates the iterator.
  std::optional<TextSelectionScopeId> scope = it->second;
  pending.erase(it);
  return scope;
}

// Must be matched by a pop on the same window; ScopeGuard does this for the marker's phases.
void push_text_selection_scope(uifw::WindowId window, TextSelectionScopeId scope, uifw::App& cx) {
  cx.global_mut<TextSelectionScopeStacks>().by_window[window].push_back(scope);
}

void pop_text_selection_scope(uifw::WindowId window, uifw::App& cx) {
  if (!cx.has_global<TextSelectionScopeStacks>())
    return;
  auto& stacks = cx.global_mut<TextSelectionScopeStacks>().by_window;
  auto it = stacks.find(window);
  if (it == stacks.end())
    return;
  if (!it->second.empty())
    it->second.pop_back();
  // Dropping the empty stack keeps windows with no open scope out of the map.
  if (it->second.empty())
    stacks.erase(it);
}

void SelectableTextState::focus(uifw::Window& window, uifw::App& cx) const {
  if (!focus_hook)
    return;
  // Deferred because begin_impl calls this before it has stored the focus endpoint and published
  // the snapshots. The captured shared pointer keeps the hook alive if focus_with replaces it in
  // the meantime.
  window.defer(cx, [hook = focus_hook](uifw::Window& w, uifw::App& app) { (*hook)(w, app); });
}

TextSelectionRegistration
TextSelectionRegistration::with_rendered_element(uifw::EntityId participant, uifw::Window& window,
                                                 uifw::App& cx) && {
  // The key holds the participant's id, so participants sharing a window get separate markers.
  uifw::Entity<RenderedMarker> marker = window.use_keyed_state<RenderedMarker>(
      uifw::ElementId("text-selection-participant", static_cast<uint64_t>(participant)), cx,
      [](uifw::Window&, uifw::Context<RenderedMarker>&) { return RenderedMarker{}; });
  // A weak handle, so the registration does not itself keep the marker alive.
  rendered_marker = marker.downgrade();
  return std::move(*this);
}

TextSelectionHandle::TextSelectionHandle(uifw::App& cx)
    : state_(cx.new_entity<SelectableTextState>(SelectableTextState{})) {}

// Files the participant with the window's selection state, which gets only a weak handle to it:
// whoever holds the handle keeps the participant alive. Without a selection state the registration
// is dropped.
void TextSelectionHandle::register_participant(TextSelectionRegistration registration,
                                               uifw::Window& window, uifw::App& cx) const {
  const uifw::WindowId id = window.window_id();
  // An enclosing marker overrides the scope given in the registration; outside any marker the
  // given scope stands. This works only while the marker's guard is open, so participants must
  // register during a layout, prepaint or paint pass.
  if (std::optional<TextSelectionScopeId> scope = innermost_scope(id, cx))
    registration.scope = scope;
  std::optional<uifw::Entity<WindowSelectionState>> state = WindowSelectionState::existing(id, cx);
  if (!state)
    return;
  // Shared and immutable, so anchor_registration can hand it out without copying and a holder
  // keeps it valid after a later registration replaces it.
  auto shared = std::make_shared<const TextSelectionRegistration>(std::move(registration));
  state->update(cx, [&](WindowSelectionState& s, uifw::Context<WindowSelectionState>& scx) {
    s.register_participant(state_.entity_id(), state_.downgrade(), std::move(shared), scx);
  });
}

void TextSelectionHandle::set_hit_test_runs(std::vector<TextSelectionRun> runs,
                                            uifw::App& cx) const {
  state_.update(cx, [&](SelectableTextState& s, uifw::Context<SelectableTextState>&) {
    s.runs = std::move(runs);
  });
}

// A participant with this flag set is included in selected_text even when the window's selection
// has published nothing for it.
void TextSelectionHandle::set_local_selection(bool selected, uifw::App& cx) const {
  state_.update(cx, [&](SelectableTextState& s, uifw::Context<SelectableTextState>&) {
    s.local_selection = selected;
  });
}

void TextSelectionHandle::focus_with(FocusHook hook, uifw::App& cx) const {
  state_.update(cx, [&](SelectableTextState& s, uifw::Context<SelectableTextState>&) {
    // Held by shared pointer so that a caller can take the hook out of the state and run it later.
    // Setting a new hook replaces the old one.
    s.focus_hook = std::make_shared<const FocusHook>(std::move(hook));
  });
}

void TextSelectionHandle::clear_with(ClearHook hook, uifw::App& cx) const {
  state_.update(cx, [&](SelectableTextState& s, uifw::Context<SelectableTextState>&) {
    s.clear_hook = std::make_shared<const ClearHook>(std::move(hook));
  });
}

void TextSelectionHandle::copy_with(CopyHook hook, uifw::App& cx) const {
  state_.update(cx, [&](SelectableTextState& s, uifw::Context<SelectableTextState>&) {
    // selected_text calls this for the participant's text; a participant without the hook adds
    // nothing.
    s.copy_hook = std::make_shared<const CopyHook>(std::move(hook));
  });
}

void TextSelectionHandle::resolve_content_key_with(ContentKeyResolver resolver,
                                                   uifw::App& cx) const {
  state_.update(cx, [&](SelectableTextState& s, uifw::Context<SelectableTextState>&) {
    // An endpoint holds its own pointer to the resolver. resolve_content_keys calls it outside the
    // update of the selection state and stores the key afterwards.
    s.content_key_resolver = std::make_shared<const ContentKeyResolver>(std::move(resolver));
  });
}

uifw::Subscription
TextSelectionHandle::subscribe(std::function<void(const TextSelectionEvent&, uifw::App&)> f,
                               uifw::App& cx) const {
  return cx.subscribe<TextSelectionEvent>(
      state_, [f = std::move(f)](uifw::Entity<SelectableTextState>, const TextSelectionEvent& event,
                                 uifw::App& app) { f(event, app); });
}

// Works in two passes: it first collects order and copy hook from the live participants that have
// a selection, then sorts them and runs the hooks. Hooks get a mutable App, so they must not run
// while the participants map is being walked.
std::string TextSelection::selected_text(uifw::Window& window, uifw::App& cx) {
  std::optional<uifw::Entity<WindowSelectionState>> state =
      WindowSelectionState::existing(window.window_id(), cx);
  if (!state)
    return {};
  struct CopyItem {
    std::string text;
    uint64_t order = 0;
    std::shared_ptr<const CopyHook> hook;
  };
  std::vector<CopyItem> items;
  for (const auto& [id, entry] : state->read(cx).participants) {
    std::optional<uifw::Entity<SelectableTextState>> alive = entry.participant.upgrade();
    // The map holds weak handles, so an entry can outlast its participant.
    if (!alive)
      continue;
    const SelectableTextState& participant = alive->read(cx);
    if (participant.published || participant.local_selection)
      items.push_back({{}, entry.registration->order, participant.copy_hook});
  }
  // Participants with equal order stay in the sequence in which the map yielded them.
  std::stable_sort(items.begin(), items.end(),
                   [](const CopyItem& a, const CopyItem& b) { return a.order < b.order; });
  std::string joined;
  bool first = true;
  for (CopyItem& item : items) {
    if (!item.hook)
      continue;
    item.text = (*item.hook)(cx);
    // Blank text is left out together with its separator: "a", " " and "b" give "a\nb". Text that
    // is kept goes in untrimmed.
    if (!has_visible_text(item.text))
      continue;
    if (!first)
      joined += '\n';
    joined += item.text;
    first = false;
  }
  return joined;
}

// The state is cleared inside the update, but the participants' clear handlers run after it has
// returned, so they can reach the selection state without nesting inside its update.
void TextSelection::clear(uifw::Window& window, uifw::App& cx) {
  std::optional<uifw::Entity<WindowSelectionState>> state =
      WindowSelectionState::existing(window.window_id(), cx);
  if (!state)
    return;
  ClearHooks hooks =
      state->update(cx, [](WindowSelectionState& s, uifw::Context<WindowSelectionState>& scx) {
        return s.clear_state(scx);
      });
  dispatch_clear_handlers(hooks, cx);
}

// Ends a drag but does not clear: endpoints that reached text stay selected, while a drag that
// reached none loses both.
void TextSelection::end(uifw::Window& window, uifw::App& cx) {
  if (std::optional<uifw::Entity<WindowSelectionState>> state =
          WindowSelectionState::existing(window.window_id(), cx))
    state->update(
        cx, [](WindowSelectionState& s, uifw::Context<WindowSelectionState>& scx) { s.end(scx); });
}

void TextSelection::activate_scope(std::optional<TextSelectionScopeId> scope, uifw::Window& window,
                                   uifw::App& cx) {
  std::optional<uifw::Entity<WindowSelectionState>> state =
      WindowSelectionState::existing(window.window_id(), cx);
  if (!state) {
    // Kept until take_pending_scope collects it; a later call before then replaces it.
    cx.global_mut<PendingTextSelectionScopes>().by_window.insert_or_assign(window.window_id(),
                                                                           scope);
    return;
  }
  // Activating the scope that is already active must not lose the current selection.
  if (state->read(cx).active_scope == scope)
    return;
  ClearHooks hooks =
      state->update(cx, [&](WindowSelectionState& s, uifw::Context<WindowSelectionState>& scx) {
        // Cleared while the old scope is still active; the snapshots are then published under the
        // new one. The handlers wait until the update is over, as in clear.
        ClearHooks cleared = s.clear_state(scx);
        s.active_scope = scope;
        s.publish_snapshots(scx);
        return cleared;
      });
  dispatch_clear_handlers(hooks, cx);
}

// Once the window has a selection state, that alone answers; before then the pending scope does,
// so a caller reads back what it activated in either case.
std::optional<TextSelectionScopeId> TextSelection::active_scope(const uifw::Window& window,
                                                                const uifw::App& cx) {
  if (std::optional<uifw::Entity<WindowSelectionState>> state =
          WindowSelectionState::existing(window.window_id(), cx))
    return state->read(cx).active_scope;
  const PendingTextSelectionScopes* pending = cx.try_global<PendingTextSelectionScopes>();
  if (!pending)
    return std::nullopt;
  auto it = pending->by_window.find(window.window_id());
  return it == pending->by_window.end() ? std::nullopt : it->second;
}

void TextSelection::close_edit_menu(uifw::Window& window, uifw::App& cx) {
  std::optional<uifw::Entity<WindowSelectionState>> state =
      WindowSelectionState::existing(window.window_id(), cx);
  // Returns early when no menu is shown, so that touch_changed is not called without a change.
  if (!state || !state->read(cx).edit_menu_shown)
    return;
  state->update(cx, [](WindowSelectionState& s, uifw::Context<WindowSelectionState>& scx) {
    s.edit_menu_shown = false;
    s.touch_changed(scx);
  });
}

std::pair<uifw::LayoutId, uifw::NoState>
TextSelectionScopeMarker::request_layout(const uifw::GlobalElementId*, uifw::Window& window,
                                         uifw::App& cx) {
  ScopeGuard scope(window.window_id(), scope_, cx);
  // The guard needs a name: an unnamed temporary would pop the scope before the child is laid out.
  // The return value is computed before the guard is destroyed, so the child's whole layout runs
  // inside the scope.
  return {element_.request_layout(window, cx), {}};
}

uifw::NoState TextSelectionScopeMarker::prepaint(const uifw::GlobalElementId*,
                                                 uifw::Bounds<uifw::Pixels>, uifw::NoState&,
                                                 uifw::Window& window, uifw::App& cx) {
  // Pushed again because the scope was popped when layout ended; participants that register in
  // this phase need it too.
  ScopeGuard scope(window.window_id(), scope_, cx);
  element_.prepaint(window, cx);
  return {};
}

void TextSelectionScopeMarker::paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                                     uifw::NoState&, uifw::NoState&, uifw::Window& window,
                                     uifw::App& cx) {
  // Covers registration during painting, and pops the scope even if the child throws.
  ScopeGuard scope(window.window_id(), scope_, cx);
  element_.paint(window, cx);
}

} // namespace plume_base::text_selection
