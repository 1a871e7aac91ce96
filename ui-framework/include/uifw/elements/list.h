// `list(state, render_item)`: a vertical list of items of any height. The state keeps the
// height of every item measured so far (unmeasured ones count as the average of the measured),
// and the scroll position as an item and an offset into it, so that items measured again above
// the viewport do not move what the user is looking at. Each frame builds and draws the items in
// view; those within `overdraw` pixels of it are measured once and not drawn (remeasure_items).
#pragma once

#include "uifw/element.h"
#include "uifw/interactive.h"
#include "uifw/scroll_handle.h"
#include "uifw/style.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace uifw {

// Top: a list that starts at its first item. Bottom: a list that follows its end (a log, a
// chat): while scrolled to the end it stays there as items are added.
enum class ListAlignment : uint8_t { Top, Bottom };
// Lazy: items are measured when first shown. MeasureAll: every item is measured as soon as it
// is added, so that the total height (and a scrollbar's thumb) is exact.
enum class ListSizing : uint8_t { Lazy, MeasureAll };

// The scroll position: `offset_in_item` pixels of item `item` are above the viewport's top.
struct ListOffset {
  std::size_t item = 0;
  Pixels offset_in_item{};
  bool operator==(const ListOffset&) const = default;
};

// The state of a list, shared by its copies (the owner, the element, a scrollbar).
class ListState {
public:
  ListState(std::size_t count, ListAlignment alignment, Pixels overdraw,
            ListSizing sizing = ListSizing::Lazy);

  std::size_t item_count() const;
  // `count` new, unmeasured items; scrolls back to the start (the end for a bottom-aligned list).
  void reset(std::size_t count);
  // Items [old.start, old.end) become `count` new, unmeasured items. The position stays on the
  // same item when it lies outside the range, else moves to the range's start.
  void splice(ItemRange old, std::size_t count);
  // Measures the items of `range` again when next shown (their content changed).
  void remeasure_items(ItemRange range);

  // At the next prepaint, scrolls item `index` into view by `strategy`; an index past the end
  // is dropped.
  void scroll_to_item(std::size_t index, ScrollStrategy strategy = ScrollStrategy::Top);
  ListOffset logical_scroll_top() const;
  void scroll_to(ListOffset offset);
  // Scrolls by `distance` pixels, positive towards the end, within the content.
  void scroll_by(Pixels distance);

  // As of the last prepaint: the viewport (window coordinates), the items that intersect it,
  // and where each built item was.
  Bounds<Pixels> viewport_bounds() const;
  ItemRange visible_range() const;
  std::optional<Bounds<Pixels>> bounds_for_item(std::size_t index) const;

  // What a scrollbar reads and moves: the offset (zero or negative) and how far the content
  // scrolls, both in pixels of the estimated content; while a scrollbar drag is on the total
  // height stays as it was when the drag started, so the thumb does not jump under the pointer.
  Point<Pixels> scroll_px_offset_for_scrollbar() const;
  Size<Pixels> max_offset_for_scrollbar() const;
  void set_offset_from_scrollbar(Point<Pixels> offset);
  void scrollbar_drag_started();
  void scrollbar_drag_ended();

  // f(Window&, App&), after the frame, when the list shows one of its last `threshold` items;
  // once per item count, so that loading the next page is asked for once.
  void set_load_more(std::size_t threshold, std::function<void(Window&, App&)> f);

  bool operator==(const ListState& o) const { return state_ == o.state_; }

private:
  friend class List;
  struct State;
  std::shared_ptr<State> state_;
};

class List : public Styled<List>, public InteractiveElement<List> {
public:
  using RenderItem = std::function<AnyElement(std::size_t, Window&, App&)>;
  // f(index of the first visible item): the item to pin at the top (a section header), or none.
  using StickyHeader = std::function<std::optional<std::size_t>(std::size_t)>;
  List(ListState state, RenderItem render);
  List(List&&) = default;
  List& operator=(List&&) = default;

  StyleRefinement& style() { return style_; }
  Interactivity& interactivity() { return interactivity_; }
  // The header stays at the top while its section scrolls under it, and is pushed up by the
  // next section's header.
  List&& sticky_header(StickyHeader f) {
    sticky_ = std::move(f);
    return std::move(*this);
  }

  struct RequestLayoutState {
    Style style;
    LayoutId layout_id{};
  };
  struct PrepaintState {
    Interactivity::Prepainted interactive;
    std::vector<AnyElement> rows;
  };
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId* id, Window& window,
                                                         App& cx);
  PrepaintState prepaint(const GlobalElementId* id, Bounds<Pixels> bounds,
                         RequestLayoutState& state, Window& window, App& cx);
  void paint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             PrepaintState& prepaint, Window& window, App& cx);

private:
  StyleRefinement style_;
  Interactivity interactivity_;
  ListState state_;
  RenderItem render_;
  StickyHeader sticky_;
};

// `render(index, Window&, App&)` returns the element of one item.
template <class F> List list(ListState state, F render) {
  return List(
      std::move(state),
      [render = std::move(render)](std::size_t i, Window& window, App& cx) mutable -> AnyElement {
        return AnyElement(render(i, window, cx));
      });
}

} // namespace uifw
