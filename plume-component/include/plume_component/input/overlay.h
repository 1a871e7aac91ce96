// What floats over a text field outside its text: the find-and-replace panel and, in the code
// editor, the language-server popovers (the completion and code-action menus, the hover and the
// diagnostic popovers). The `Input` drawn each frame asks `render_overlays` for them; the entities
// behind them live in a host kept per field in an application-wide registry per field mode, created
// the first frame the field has something to show and dropped the first frame it has nothing, so
// fields that never search cost nothing. Hosts of fields that no longer exist are dropped at the
// next drawing of any field of the same mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plume_base/input/diagnostics.h"
#include "plume_component/input/popovers/code_action_menu.h"
#include "plume_component/input/popovers/completion_menu.h"
#include "plume_component/input/popovers/hover_popover.h"
#include "plume_component/input/search.h"
#include "uifw/element.h"
#include "uifw/entity.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_component::input::overlay {

// The elements to place for one frame.
struct InputOverlays {
  std::vector<uifw::AnyElement> overlays;
  std::optional<uifw::AnyElement> search_panel; // exactly while the field's search is open
};

// What the host last handed to the search panel, to tell a new open from the user's typing.
struct SearchSeed {
  std::optional<size_t> anchor;
  std::string query;
  uint64_t open_count = 0;
  bool visible = false;
  bool replace_mode = false;
  bool operator==(const SearchSeed&) const = default;
};

using EditorField = plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;

// What the code editor's popovers show, read from its state.
struct LspSnapshot {
  std::optional<size_t> completion_trigger; // where the word being completed starts
  std::optional<plume_base::ByteRange> hover;
  uint64_t completion_revision = 0;
  bool completion_open = false;
  uint64_t code_action_revision = 0;
  bool code_action_open = false;
  plume_base::input::diagnostics::DiagnosticSet::Entry diagnostic; // under the pointer
  size_t cursor = 0;
};

// A code editor's popovers and what their sync last saw.
struct LspOverlays {
  std::optional<plume_base::ByteRange> hover_key;
  std::pair<uint64_t, bool> completion{0, false};
  std::pair<uint64_t, bool> code_actions{0, false};
  uifw::Entity<popovers::completion_menu::CompletionMenu> completion_menu;
  uifw::Entity<popovers::code_action_menu::CodeActionMenu> code_action_menu;
  std::optional<uifw::Entity<popovers::hover_popover::HoverPopover>> hover_popover;
  std::optional<uifw::Entity<popovers::diagnostic_popover::DiagnosticPopover>> diagnostic_popover;
  plume_base::input::diagnostics::DiagnosticSet::Entry diagnostic;
};

template <class M> struct InputOverlayHost {
  SearchSeed seed;
  uifw::Entity<search::SearchPanel<M>> search_panel;
  std::optional<LspOverlays> lsp; // the code editor's
};

// The code editor's language-server steps of render_overlays.
namespace overlay_mode {
// Lets the field offer its menu keys to the menu its host shows.
void install_action_handler(const uifw::Entity<EditorField>& field, uifw::App& cx);
LspSnapshot lsp_snapshot(const EditorField& field);
// Both menus, closed; no popover.
LspOverlays build_lsp(const uifw::Entity<EditorField>& field, uifw::Window& window, uifw::App& cx);
// Shows, updates or hides the menus whose (revision, open) changed, and makes the hover and
// diagnostic popovers anew when their key or entry changed.
void sync_lsp(LspOverlays& overlays, const uifw::Entity<EditorField>& field,
              const LspSnapshot& snapshot, uifw::Window& window, uifw::App& cx);
} // namespace overlay_mode

template <class M> struct InputOverlayRegistry {
  using Field = plume_base::input::state::InputBaseState<M>;
  std::unordered_map<uint64_t, std::pair<uifw::WeakEntity<Field>, InputOverlayHost<M>>> hosts;
};

// The field's overlays for this frame, its host created, kept in step or dropped.
template <class M>
InputOverlays
render_overlays(const uifw::Entity<plume_base::input::state::InputBaseState<M>>& field,
                uifw::Window& window, uifw::App& cx);

// The host of a field of mode M, if it has one (for tests and the gallery).
template <class M>
const InputOverlayHost<M>* overlay_host(const uifw::App& cx, uifw::EntityId field);
template <class M> size_t overlay_host_count(const uifw::App& cx);

} // namespace plume_component::input::overlay
