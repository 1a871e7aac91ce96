// The find-and-replace panel of a text field: a query field with the case toggle, the replace
// toggle, previous and next, the "n/N" position, close, and in replace mode a replacement field
// with "Replace" and "Replace All". It drives the searched field's session and keeps a copy of
// it for drawing, which the field's overlay host refreshes before every drawing. Enter and
// Shift+Enter step through the occurrences, Escape closes and gives the focus back to the field,
// Tab and Shift+Tab move between the two inputs in replace mode, Ctrl+Shift+F toggles replace.
// Every operation on the field does nothing once the field is gone.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "plume_base/input/mode.h"
#include "plume_base/input/search.h"
#include "uifw/element.h"
#include "uifw/entity.h"

namespace uifw {
class App;
class Window;
template <class T> class Context;
} // namespace uifw

namespace plume_base::input::state {
template <class M> class InputBaseState;
}

namespace plume_component::input::search {

// Declared and registered for key maps; nothing binds or answers it.
struct Tab {
  static constexpr std::string_view kName = "input::Tab";
  bool operator==(const Tab&) const = default;
};
void register_actions();

template <class M> class SearchPanel {
public:
  using Target = plume_base::input::state::InputBaseState<M>;
  using Field = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
  using Cx = uifw::Context<SearchPanel>;

  // Two plain single-line inputs of its own; typing in the query input searches.
  SearchPanel(uifw::WeakEntity<Target> target, uifw::Window& window, Cx& cx);

  // A copy of the field's session, refreshed by the host; its `visible`, `replace_mode` and
  // `case_insensitive` are the panel's, pushed to the field by the operations below.
  plume_base::input::search::SearchSession session;
  std::vector<uifw::Subscription> subscriptions;
  uifw::WeakEntity<Target> input_state;
  uifw::Entity<Field> search_input;
  uifw::Entity<Field> replace_input; // its text stays while the panel lives
  float search_input_width = 0;      // the query box's width at the last prepaint

  // The query input's text and the case option into the field (recomputing only what changed);
  // with an anchor, the copy's current occurrence is the first ending at or after it.
  void update_search_query(std::optional<size_t> anchor, uifw::Window& window, Cx& cx);
  void toggle_replace_mode(uifw::Window& window, Cx& cx);
  void cycle_focus(uifw::Window& window, Cx& cx);
  // The field still exists, is replaceable and neither disabled nor read-only.
  bool replaceable(const uifw::App& cx) const;
  void hide_with_focus(uifw::Window& window, Cx& cx);
  // Focuses the query input and selects its text, replaced first by `query` when not empty.
  void show_with_focus(std::string_view query, uifw::Window& window, Cx& cx);
  // The next (previous) occurrence becomes current and the field scrolls to it.
  void next(uifw::Window& window, Cx& cx);
  void prev(uifw::Window& window, Cx& cx);
  void replace_next(uifw::Window& window, Cx& cx);
  void replace_all(uifw::Window& window, Cx& cx);
  void toggle_case_insensitive(uifw::Window& window, Cx& cx);

  uifw::AnyElement render(uifw::Window& window, Cx& cx);

private:
  void replace(bool all, uifw::Window& window, Cx& cx);
};

extern template class SearchPanel<plume_base::input::mode::InputMode>;
extern template class SearchPanel<plume_base::input::mode::TextareaMode>;
extern template class SearchPanel<plume_base::input::mode::EditorMode>;

} // namespace plume_component::input::search
