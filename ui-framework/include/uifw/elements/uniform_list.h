// `uniform_list(id, count, render_range)`: a vertical list whose items all have the height of
// the first one. Only the items in view are built: each frame the list measures item 0, works out
// which items the viewport shows from its scroll offset, and asks `render_range` for those alone,
// so a list of any length costs what its visible rows cost.
#pragma once

#include "uifw/element.h"
#include "uifw/interactive.h"
#include "uifw/scroll_handle.h"
#include "uifw/style.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace uifw {

// The scroll position of a uniform list, shared between the list, its owner and a scrollbar.
class UniformListScrollHandle {
public:
  UniformListScrollHandle();

  // At the next prepaint, scrolls item `index` into view by `strategy`; a later request
  // replaces it, and an index past the end is dropped.
  void scroll_to_item(std::size_t index, ScrollStrategy strategy = ScrollStrategy::Nearest);
  // The plain scroll handle of the list's viewport (offset, bounds, maximum offset), which a
  // scrollbar reads and moves.
  const ScrollHandle& scroll_handle() const;
  // As of the last prepaint: the items built, the item count and the item height.
  ItemRange visible_range() const;
  std::size_t item_count() const;
  Pixels item_height() const;
  bool operator==(const UniformListScrollHandle& o) const { return state_ == o.state_; }

private:
  friend class UniformList;
  struct State;
  std::shared_ptr<State> state_;
};

class UniformList : public Styled<UniformList>, public InteractiveElement<UniformList> {
public:
  using RenderRange = std::function<std::vector<AnyElement>(ItemRange, Window&, App&)>;
  UniformList(ElementId id, std::size_t count, RenderRange render);
  UniformList(UniformList&&) = default;
  UniformList& operator=(UniformList&&) = default;

  StyleRefinement& style() { return style_; }
  Interactivity& interactivity() { return interactivity_; }
  // Scrolls with `handle`; without one the position is kept under the list's id.
  UniformList&& track_scroll(UniformListScrollHandle handle) {
    handle_ = std::move(handle);
    return std::move(*this);
  }

  struct RequestLayoutState {
    Style style;
    LayoutId layout_id{};
  };
  struct PrepaintState {
    std::optional<ScrollHandle> scroll;
    Interactivity::Prepainted interactive;
    std::vector<AnyElement> rows;
  };
  std::optional<ElementId> id() const { return id_; }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId* id, Window& window,
                                                         App& cx);
  PrepaintState prepaint(const GlobalElementId* id, Bounds<Pixels> bounds,
                         RequestLayoutState& state, Window& window, App& cx);
  void paint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             PrepaintState& prepaint, Window& window, App& cx);

private:
  StyleRefinement style_;
  Interactivity interactivity_;
  ElementId id_;
  std::size_t count_;
  RenderRange render_;
  std::optional<UniformListScrollHandle> handle_;
};

// `render(ItemRange, Window&, App&)` returns one element per item of the range, in order.
template <class F> UniformList uniform_list(ElementId id, std::size_t count, F render) {
  return UniformList(std::move(id), count,
                     [render = std::move(render)](ItemRange range, Window& window,
                                                  App& cx) mutable -> std::vector<AnyElement> {
                       auto built = render(range, window, cx);
                       if constexpr (std::is_same_v<decltype(built), std::vector<AnyElement>>) {
                         return built;
                       } else {
                         std::vector<AnyElement> out;
                         out.reserve(built.size());
                         for (auto& e : built)
                           out.emplace_back(std::move(e));
                         return out;
                       }
                     });
}

} // namespace uifw
