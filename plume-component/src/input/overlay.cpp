/*
 * Builds the floating parts of a field: its search panel and, for code editors, the completion,
 * code action, hover and diagnostic popovers. Their entities are kept between frames in one
 * registry per editing mode, keyed by field id. A render takes the field's host out, compares the
 * field's state with the marks left by the last sync, updates the popovers that differ and puts
 * the host back. Menu actions travel the other way, from the field through an installed handler
 * that finds the host by id.
 */
#include "plume_component/input/overlay.h"

#include <iterator>

#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_component::input::overlay {

namespace {

namespace st = plume_base::input::state;
using plume_base::input::mode::EditorMode;

// The registry holds only weak handles to fields. A handle that can no longer be upgraded belongs
// to a field that is gone, and its host is dropped.
template <class M> void prune(InputOverlayRegistry<M>& registry) {
  std::erase_if(registry.hosts, [](const auto& entry) { return !entry.second.first.upgrade(); });
}

// The panel's copy of the field's session refreshed; then, when the field opened, closed or
// changed its search other than through the panel's own typing, the panel shown or hidden.
template <class M>
void sync_search(InputOverlayHost<M>& host, const st::InputBaseState<M>& field,
                 uifw::Window& window, uifw::App& cx) {
  // Gathers the values whose change matters to the panel, so that one comparison with the last
  // seed tells whether there is anything to do.
  const SearchSeed now{field.search.anchor_offset, field.search.query, field.search_open_count,
                       field.search.visible, field.search.replace_mode};
  bool panel_replace = false;
  std::string typed;
  host.search_panel.update(cx, [&](search::SearchPanel<M>& panel, auto&) {
    // Has to be read before the next line overwrites the session; it is needed below to tell
    // whether the field merely caught up with the panel.
    panel_replace = panel.session.replace_mode;
    panel.session = field.search;
    typed = panel.search_input.read(cx).value();
  });
  const SearchSeed& seen = host.seed;
  if (now == seen)
    return;
  // Typing means that only the query, or a replace mode the panel already had, has changed. If the
  // query goes from "a" to "ab" and the panel's input holds "ab", that is typing. If the input
  // still holds "a", the change came from elsewhere and the panel is shown again with the new
  // query.
  const bool typing =
      seen.visible && now.visible &&
      (now.replace_mode == panel_replace || now.replace_mode == seen.replace_mode) &&
      now.anchor == seen.anchor && now.open_count == seen.open_count && typed == now.query;
  // The name seen refers to this seed, so it may be replaced only after typing is worked out. It
  // is stored when typing as well, or the next frame would find the same difference again.
  host.seed = now;
  if (typing)
    return;
  host.search_panel.update(cx, [&](search::SearchPanel<M>& panel, auto& pcx) {
    if (now.visible) {
      panel.session.visible = true;
      panel.session.replace_mode = now.replace_mode;
      panel.show_with_focus(now.query, window, pcx);
      panel.update_search_query(now.anchor, window, pcx);
    } else {
      panel.hide_with_focus(window, pcx);
    }
  });
}

} // namespace

namespace overlay_mode {

using popovers::code_action_menu::CodeActionMenu;
using popovers::completion_menu::CompletionMenu;
using popovers::diagnostic_popover::DiagnosticPopover;
using popovers::hover_popover::HoverPopover;

// Lets the field offer an action to its open menu first. The handler captures only the field's id
// and looks the host up on each call, so it holds no pointer that could go stale. It returns false
// when there is no registry, host or menu set, which tells the field that the action was not
// handled.
void install_action_handler(const uifw::Entity<EditorField>& field, uifw::App& cx) {
  const uint64_t id = uint64_t(field.entity_id());
  field.update(cx, [id](EditorField& s, uifw::Context<EditorField>&) {
    s.mode_state.menu_action_handler =
        std::make_shared<const plume_base::input::kind::MenuActionHandler>(
            [id](const uifw::AnyAction& action, plume_base::input::kind::OpenMenu menu,
                 uifw::Window& window, uifw::App& app) {
              auto* registry = app.try_global<InputOverlayRegistry<EditorMode>>();
              if (!registry)
                return false;
              auto it = registry->hosts.find(id);
              if (it == registry->hosts.end() || !it->second.second.lsp)
                return false;
              const LspOverlays& lsp = *it->second.second.lsp;
              if (menu == plume_base::input::kind::OpenMenu::CodeAction) {
                // The menu's handle is copied out because lsp points into the registry, and
                // handling the action may change the registry while the menu is being updated.
                const auto target = lsp.code_action_menu;
                return target.update(app, [&](CodeActionMenu& m, CodeActionMenu::Cx& mcx) {
                  return m.handle_action(action, window, mcx);
                });
              }
              const auto target = lsp.completion_menu;
              return target.update(app, [&](CompletionMenu& m, CompletionMenu::Cx& mcx) {
                return m.handle_action(action, window, mcx);
              });
            });
  });
}

// Copies the values that decide which popovers are shown, so the later steps can update entities
// without reading them from the field again.
LspSnapshot lsp_snapshot(const EditorField& s) {
  const auto& menu = s.mode_state.context_menu;
  LspSnapshot out;
  if (menu.completion_trigger)
    out.completion_trigger = menu.completion_trigger->first;
  if (s.mode_state.hover_popover)
    out.hover = s.mode_state.hover_popover->range;
  out.completion_revision = menu.completion_revision;
  out.completion_open = menu.completion_shown;
  out.code_action_revision = menu.code_action_revision;
  out.code_action_open = menu.code_action_shown;
  out.diagnostic = s.hovered_diagnostic;
  out.cursor = s.primary_caret_offset();
  return out;
}

// The revision marks start at zero and closed, so the first menu that opens differs from them
// whatever its revision, and gets shown by the next sync.
LspOverlays build_lsp(const uifw::Entity<EditorField>& field, uifw::Window& window, uifw::App& cx) {
  return LspOverlays{std::nullopt,
                     {0, false},
                     {0, false},
                     CompletionMenu::make(field, window, cx),
                     CodeActionMenu::make(field, window, cx),
                     std::nullopt,
                     std::nullopt,
                     nullptr};
}

// Brings each popover in line with the snapshot, touching only those whose mark has changed. A
// menu is updated when its revision or its open flag changes, so new items for a menu that is
// already open also reach it.
void sync_lsp(LspOverlays& o, const uifw::Entity<EditorField>& field, const LspSnapshot& snap,
              uifw::Window& window, uifw::App& cx) {
  const EditorField& s = field.read(cx);
  const auto& menu = s.mode_state.context_menu;
  if (o.completion != std::pair(snap.completion_revision, snap.completion_open)) {
    o.completion = {snap.completion_revision, snap.completion_open};
    // The query and the items are copied before the menu is updated, so the closure does not read
    // from the field while it runs.
    std::string query = menu.completion_trigger ? menu.completion_trigger->second : std::string();
    auto items = menu.completion_items;
    o.completion_menu.update(cx, [&](CompletionMenu& m, CompletionMenu::Cx& mcx) {
      if (snap.completion_open) {
        // Without a trigger the menu is anchored at the cursor, with an empty query.
        m.update_query(snap.completion_trigger.value_or(snap.cursor), std::move(query));
        m.show(snap.cursor, std::move(items), window, mcx);
      } else {
        m.hide(mcx);
      }
    });
  }
  if (o.code_actions != std::pair(snap.code_action_revision, snap.code_action_open)) {
    o.code_actions = {snap.code_action_revision, snap.code_action_open};
    std::vector<plume_base::input::lsp::code_actions::CodeActionItem> items =
        field.read(cx).mode_state.context_menu.code_action_items;
    o.code_action_menu.update(cx, [&](CodeActionMenu& m, CodeActionMenu::Cx& mcx) {
      if (snap.code_action_open)
        m.show(snap.cursor, std::move(items), window, mcx);
      else
        m.hide(mcx);
    });
  }
  // The range identifies the hover. While it stays the same the existing popover is kept; when it
  // changes the old one is dropped, and a new one is made only if the field still has a hover.
  if (snap.hover != o.hover_key) {
    o.hover_key = snap.hover;
    o.hover_popover.reset();
    if (const auto& held = field.read(cx).mode_state.hover_popover)
      o.hover_popover = cx.new_entity<HoverPopover>(HoverPopover(
          field, std::make_shared<const plume_base::input::lsp::protocol::Hover>(held->hover),
          held->range));
  }
  if (snap.diagnostic != o.diagnostic) {
    o.diagnostic = snap.diagnostic;
    o.diagnostic_popover.reset();
    if (snap.diagnostic)
      o.diagnostic_popover =
          cx.new_entity<DiagnosticPopover>(DiagnosticPopover(*snap.diagnostic, field));
  }
}

} // namespace overlay_mode

// Returns the elements to draw for this frame and keeps their entities for the next one.
// Everything about language popovers is compiled for code editors only, so the other modes use
// just the search panel.
template <class M>
InputOverlays render_overlays(const uifw::Entity<st::InputBaseState<M>>& field,
                              uifw::Window& window, uifw::App& cx) {
  InputOverlays out;
  const uint64_t id = uint64_t(field.entity_id());
  std::optional<LspSnapshot> snapshot;
  if constexpr (M::kCodeEditor) {
    overlay_mode::install_action_handler(field, cx);
    snapshot = overlay_mode::lsp_snapshot(field.read(cx));
  }
  // The snapshot is empty in the other modes, which makes this false for them.
  const bool lsp_shown = snapshot && (snapshot->completion_open || snapshot->code_action_open ||
                                      snapshot->hover || snapshot->diagnostic);
  // With nothing to show the host is removed, along with its panel and menus, and the next opening
  // builds new ones. The check for the global comes first so that idle fields do not touch the
  // registry.
  if (!field.read(cx).search.visible && !lsp_shown) {
    if (cx.has_global<InputOverlayRegistry<M>>()) {
      auto& registry = cx.global_mut<InputOverlayRegistry<M>>();
      registry.hosts.erase(id);
      prune(registry);
    }
    return out;
  }
  // The host is held outside the registry while it is worked on.
  std::optional<InputOverlayHost<M>> host;
  {
    auto& registry = cx.global_mut<InputOverlayRegistry<M>>();
    prune(registry);
    if (auto it = registry.hosts.find(id); it != registry.hosts.end()) {
      // Moved out before the entry is erased, since erasing destroys what the entry holds.
      host.emplace(std::move(it->second.second));
      registry.hosts.erase(it);
    }
  }
  if (!host)
    host.emplace(InputOverlayHost<M>{
        {},
        cx.new_entity<search::SearchPanel<M>>([&](uifw::Context<search::SearchPanel<M>>& pcx) {
          // The panel gets a weak handle, so an open panel does not keep its field alive.
          return search::SearchPanel<M>(field.downgrade(), window, pcx);
        }),
        std::nullopt});
  sync_search(*host, field.read(cx), window, cx);
  // A host can exist just for a popover, so having a panel does not mean that it should be drawn.
  if (field.read(cx).search.visible)
    out.search_panel.emplace(host->search_panel);
  if constexpr (M::kCodeEditor) {
    // Built at the first need and then kept in the host with its marks.
    if (!host->lsp)
      host->lsp = overlay_mode::build_lsp(field, window, cx);
    // The snapshot is always filled in this branch, because it was taken under the same
    // compile-time condition above.
    overlay_mode::sync_lsp(*host->lsp, field, *snapshot, window, cx);
    const LspOverlays& lsp = *host->lsp;
    if (snapshot->completion_open)
      out.overlays.emplace_back(lsp.completion_menu);
    if (snapshot->code_action_open)
      out.overlays.emplace_back(lsp.code_action_menu);
    if (lsp.hover_popover)
      out.overlays.emplace_back(*lsp.hover_popover);
    if (lsp.diagnostic_popover)
      out.overlays.emplace_back(*lsp.diagnostic_popover);
  }
  // Every path that took or created a host must end here, or its panel and menus would be lost
  // before the next frame. The field is stored as a weak handle again.
  cx.global_mut<InputOverlayRegistry<M>>().hosts.insert_or_assign(
      id, std::pair{field.downgrade(), std::move(*host)});
  return out;
}

// Returns null when the field has no host. The pointer leads into the registry, and the field's
// next render moves the host out, so it must not be kept beyond that.
template <class M>
const InputOverlayHost<M>* overlay_host(const uifw::App& cx, uifw::EntityId field) {
  const auto* registry = cx.try_global<InputOverlayRegistry<M>>();
  if (!registry)
    return nullptr;
  auto it = registry->hosts.find(uint64_t(field));
  return it == registry->hosts.end() ? nullptr : &it->second.second;
}

// May include hosts of fields that are already gone, since those are removed only during a render.
template <class M> size_t overlay_host_count(const uifw::App& cx) {
  const auto* registry = cx.try_global<InputOverlayRegistry<M>>();
  return registry ? registry->hosts.size() : 0;
}

// The templates are defined in a source file, so every mode used elsewhere has to be instantiated
// here; a new mode without its line would fail at link time.
#define PLUME_OVERLAY_INSTANTIATE(M)                                                               \
  template InputOverlays render_overlays(const uifw::Entity<st::InputBaseState<M>>&,               \
                                         uifw::Window&, uifw::App&);                               \
  template const InputOverlayHost<M>* overlay_host<M>(const uifw::App&, uifw::EntityId);           \
  template size_t overlay_host_count<M>(const uifw::App&);
PLUME_OVERLAY_INSTANTIATE(plume_base::input::mode::InputMode)
PLUME_OVERLAY_INSTANTIATE(plume_base::input::mode::TextareaMode)
PLUME_OVERLAY_INSTANTIATE(plume_base::input::mode::EditorMode)
#undef PLUME_OVERLAY_INSTANTIATE

} // namespace plume_component::input::overlay
