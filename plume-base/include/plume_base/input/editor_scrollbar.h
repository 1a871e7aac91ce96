// The scrollbar of a text area or code editor. It keeps no scrolling logic of its own: each
// frame it hands the kit scrollbar the area and the content size that the field's text element
// recorded in this frame's layout, over the field's scroll handle, after bringing the handle in
// step with the offset that layout settled on. Dragging the thumb or clicking the track moves
// the handle, which the text element reads in the next frame. Nothing is drawn before the field
// was laid out once; with soft wrap on only the vertical bar exists.
#pragma once

#include <optional>
#include <utility>

#include "plume_base/input/mode.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/geometry.h"

namespace plume_base::input::state {
template <class M> class InputBaseState;
}

namespace plume_base::input::editor_scrollbar {

template <class M> class EditorScrollbar {
public:
  using State = state::InputBaseState<M>;
  using RequestLayoutState = uifw::NoState;
  using PrepaintState = std::optional<uifw::AnyElement>;

  explicit EditorScrollbar(uifw::Entity<State> field) : field_(std::move(field)) {}

  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  // Absolutely placed over its parent, as wide and as tall.
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
                         uifw::NoState&, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds, uifw::NoState&,
             PrepaintState& bar, uifw::Window& window, uifw::App& cx);

private:
  uifw::Entity<State> field_;
};

extern template class EditorScrollbar<mode::TextareaMode>;
extern template class EditorScrollbar<mode::EditorMode>;

} // namespace plume_base::input::editor_scrollbar
