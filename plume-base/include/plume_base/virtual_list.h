// `virtual_list(view, id, item_sizes, render)`: a list whose items have sizes known up front
// (one width and height each). It works out where every item lies from those sizes, asks for the
// elements of the items in view only (plus one after them), and lays them out inside a scroll
// container, so that a list of any length costs what its visible rows cost. The sizes are
// summed once and reused while the owner passes the same sizes again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "plume_base/scrollbar.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/interactive.h"
#include "uifw/scroll_handle.h"
#include "uifw/style.h"

namespace plume_base::virtual_list {

using uifw::ItemRange;
using uifw::Pixels;
using uifw::ScrollStrategy;
using uifw::Size;

enum class ListAxis : uint8_t { Vertical, Horizontal };

using ItemSizes = std::shared_ptr<const std::vector<Size<Pixels>>>;

// The list's scroll position and a deferred request to bring an item into view; copies share
// both. As a scrollbar handle it reads and moves the list's offset.
class VirtualListScrollHandle final : public scrollbar::ScrollbarHandle {
public:
  VirtualListScrollHandle();

  // At the list's next prepaint, scrolls item `index` into view by `strategy` (Center centres
  // it, any other as little as it takes); replaces an earlier request; an index past the end is
  // dropped. Not to be called from the list's own render callback while it prepaints.
  void scroll_to_item(std::size_t index, ScrollStrategy strategy = ScrollStrategy::Nearest);
  // The scroll handle of the list's container.
  const uifw::ScrollHandle& base_handle() const { return base_; }
  // As of the last prepaint: the item count and the size of the inner box.
  std::size_t items_count() const;
  std::optional<Size<Pixels>> viewport_size() const;

  uifw::Bounds<Pixels> viewport_bounds() const override;
  uifw::Point<Pixels> offset() const override;
  void set_offset(uifw::Point<Pixels> offset) override;
  Size<Pixels> content_size() const override;

private:
  friend class VirtualList;
  struct DeferredScroll {
    std::size_t index;
    ScrollStrategy strategy;
  };
  struct State {
    std::optional<DeferredScroll> deferred_scroll;
    std::size_t items_count = 0;
    std::optional<Size<Pixels>> viewport_size;
    ListAxis axis = ListAxis::Vertical;
    bool prepainting = false;
  };
  std::shared_ptr<State> state_;
  uifw::ScrollHandle base_;
};

// Where the items lie along the main axis, kept under the list's id across frames.
struct ItemSizeLayout {
  ItemSizes sizes;
  std::vector<Pixels> main_sizes; // extent plus the gap, none after the last
  std::vector<Pixels> origins;    // running sums of main_sizes
  Size<Pixels> content_size{};
  // How many times the sums were rebuilt (the cache's effect can be seen).
  std::size_t rebuilds = 0;
};

// The items [first, last + 2) for a viewport from `start` to `end` along the main axis: every
// item partly in view and one more after them, none before.
ItemRange visible_range(const std::vector<Pixels>& origins, const std::vector<Pixels>& main_sizes,
                        Pixels start, Pixels end);

class VirtualList : public uifw::Styled<VirtualList>, public uifw::InteractiveElement<VirtualList> {
public:
  using RenderItems =
      std::function<std::vector<uifw::AnyElement>(ItemRange, uifw::Window&, uifw::App&)>;
  VirtualList(uifw::ElementId id, ListAxis axis, ItemSizes sizes, RenderItems render);
  VirtualList(VirtualList&&) = default;
  VirtualList& operator=(VirtualList&&) = default;

  uifw::StyleRefinement& style() { return base_.style(); }
  uifw::Interactivity& interactivity() { return base_.interactivity(); }
  // Scrolls with `handle` (the owner's copy) instead of a handle of its own.
  VirtualList&& track_scroll(VirtualListScrollHandle handle);
  // The list is as large as its content where its parent does not fix its size.
  VirtualList&& size_to_content(bool on = true) {
    size_to_content_ = on;
    return std::move(*this);
  }
  // The item measured for the list's cross-axis extent (clamped to the last item).
  VirtualList&& sample_index(std::size_t index) {
    sample_index_ = index;
    return std::move(*this);
  }

  struct RequestLayoutState {
    uifw::Div::RequestLayoutState base;
    std::shared_ptr<ItemSizeLayout> layout;
  };
  struct PrepaintState {
    uifw::Div::PrepaintState base;
    std::vector<uifw::AnyElement> items;
  };
  std::optional<uifw::ElementId> id() const { return id_; }
  std::pair<uifw::LayoutId, RequestLayoutState> request_layout(const uifw::GlobalElementId* id,
                                                               uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId* id, uifw::Bounds<Pixels> bounds,
                         RequestLayoutState& state, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<Pixels> bounds,
             RequestLayoutState& state, PrepaintState& prepaint, uifw::Window& window,
             uifw::App& cx);

private:
  uifw::Div base_;
  uifw::ElementId id_;
  ListAxis axis_;
  bool size_to_content_ = false;
  VirtualListScrollHandle handle_;
  ItemSizes sizes_;
  std::size_t count_;
  RenderItems render_;
  std::size_t sample_index_ = 0;
};

// A vertical list filling its parent. `render(V&, ItemRange, Window&, Context<V>&)` returns the
// containers of the range's items, in order, updating the owner `view` as it builds them.
template <class V, class F>
VirtualList virtual_list(uifw::Entity<V> view, uifw::ElementId id, ItemSizes sizes, F render) {
  return VirtualList(std::move(id), ListAxis::Vertical, std::move(sizes),
                     [view = std::move(view), render = std::move(render)](
                         ItemRange range, uifw::Window& window,
                         uifw::App& cx) mutable -> std::vector<uifw::AnyElement> {
                       return view.update(cx, [&](V& v, uifw::Context<V>& vcx) {
                         auto built = render(v, range, window, vcx);
                         std::vector<uifw::AnyElement> out;
                         out.reserve(built.size());
                         for (auto& e : built)
                           out.emplace_back(std::move(e));
                         return out;
                       });
                     })
      .size_full()
      .overflow_scroll();
}

} // namespace plume_base::virtual_list
