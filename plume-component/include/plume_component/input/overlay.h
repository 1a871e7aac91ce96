// What floats over a text field outside its text: the find-and-replace panel (and the popovers
// later fields give their code editors). The `Input` drawn each frame asks `render_overlays`
// for them; the entities behind them live in a host kept per field in an application-wide
// registry per field mode, created the first frame the field has something to show and dropped
// the first frame it has nothing, so fields that never search cost nothing. Hosts of fields that
// no longer exist are dropped at the next drawing of any field of the same mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

template <class M> struct InputOverlayHost {
  SearchSeed seed;
  uifw::Entity<search::SearchPanel<M>> search_panel;
};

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
