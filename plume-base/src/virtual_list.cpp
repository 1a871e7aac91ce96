/*
 * A scrolling list that builds only the items near the viewport, from item sizes known in advance.
 * Each frame, request_layout measures one sample item for the cross extent and brings the cached
 * positions up to date; prepaint settles the scroll offset, then renders and places the items in
 * range; paint draws them over the container. The handle's shared state carries scroll requests
 * into prepaint and the viewport size out of it, where the next request_layout reads it.
 */
#include "plume_base/virtual_list.h"

#include <algorithm>

#include "uifw/check.h"
#include "uifw/window.h"

namespace plume_base::virtual_list {

using uifw::AvailableSpace;
using uifw::Bounds;
using uifw::Point;

namespace {

const Pixels& main_of(ListAxis axis, const Size<Pixels>& s) {
  return axis == ListAxis::Vertical ? s.height : s.width;
}
Pixels& main_of(ListAxis axis, Size<Pixels>& s) {
  return axis == ListAxis::Vertical ? s.height : s.width;
}
Pixels& main_of(ListAxis axis, Point<Pixels>& p) {
  return axis == ListAxis::Vertical ? p.y : p.x;
}

bool same_sizes(const ItemSizes& a, const ItemSizes& b) {
  // Comparing pointers first spares the element-by-element comparison when the same sizes object
  // is passed again, and makes two null lists equal.
  if (a == b)
    return true;
  return a && b && *a == *b;
}

} // namespace

// ---- The handle

VirtualListScrollHandle::VirtualListScrollHandle() : state_(std::make_shared<State>()) {}

void VirtualListScrollHandle::scroll_to_item(std::size_t index, ScrollStrategy strategy) {
  // Prepaint has already taken its request by the time it renders items, so one made then would
  // come too late for the frame.
  uifw::check(!state_->prepainting,
              "scroll_to_item on a virtual list's handle while the list prepaints its items");
  // Only stored here, since the item's position and the viewport are settled in prepaint. A second
  // request before then replaces the first.
  state_->deferred_scroll = DeferredScroll{index, strategy};
}
std::size_t VirtualListScrollHandle::items_count() const {
  return state_->items_count;
}
std::optional<Size<Pixels>> VirtualListScrollHandle::viewport_size() const {
  return state_->viewport_size;
}
Bounds<Pixels> VirtualListScrollHandle::viewport_bounds() const {
  return base_.bounds();
}
Point<Pixels> VirtualListScrollHandle::offset() const {
  return base_.offset();
}
void VirtualListScrollHandle::set_offset(Point<Pixels> offset) {
  base_.set_offset(offset);
}
Size<Pixels> VirtualListScrollHandle::content_size() const {
  return base_.max_offset() + base_.bounds().size;
}

// ---- Item positions

ItemRange visible_range(const std::vector<Pixels>& origins, const std::vector<Pixels>& main_sizes,
                        Pixels start, Pixels end) {
  std::size_t n = origins.size();
  // The first item ending after `at`.
  auto first_ending_after = [&](Pixels at) {
    // Binary search, which relies on item ends never decreasing, so sizes must not be negative. It
    // gives n when no item ends after the position.
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (at < origins[mid] + main_sizes[mid])
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  std::size_t first = first_ending_after(start);
  std::size_t last = first_ending_after(end);
  // The range is half-open and reaches one item past the one found at the end. With five items of
  // 10, a view from 12 to 25 finds first 1 and last 2, giving {1, 4}. The bounds keep it within n
  // and never reversed, and an empty list gives {0, 0}.
  return {first, std::max(first, std::min(last + 2, n))};
}

// ---- The element

VirtualList::VirtualList(uifw::ElementId id, ListAxis axis, ItemSizes sizes, RenderItems render)
    : id_(id), axis_(axis), sizes_(std::move(sizes)), count_(sizes_ ? sizes_->size() : 0),
      render_(std::move(render)) {
  // The id can be moved here because the initializer list has already copied it into id_.
  base_ = uifw::div().id(std::move(id)).track_scroll(handle_.base_);
}

VirtualList&& VirtualList::track_scroll(VirtualListScrollHandle handle) {
  handle_ = std::move(handle);
  // The container must follow the new handle too, or it would scroll by the old one while prepaint
  // reads the new.
  base_.track_scroll(handle_.base_);
  return std::move(*this);
}

std::pair<uifw::LayoutId, VirtualList::RequestLayoutState>
VirtualList::request_layout(const uifw::GlobalElementId* gid, uifw::Window& window, uifw::App& cx) {
  bool vertical = axis_ == ListAxis::Vertical;
  // R1: one item measured for the extent across the list.
  Size<Pixels> sample{};
  if (count_ > 0) {
    // The sample index is clamped, so it stays usable when the list gets shorter.
    std::size_t i = std::min(count_ - 1, sample_index_);
    std::vector<uifw::AnyElement> built = render_({i, i + 1}, window, cx);
    if (!built.empty()) {
      AvailableSpace width = AvailableSpace::min_content();
      // The width comes from an earlier prepaint. Before the first one, or when it was zero, the
      // sample is measured at its minimum content width.
      if (vertical && handle_.state_->viewport_size &&
          handle_.state_->viewport_size->width != uifw::px(0))
        width = AvailableSpace::definite(handle_.state_->viewport_size->width);
      sample = built.back().layout_as_root({width, AvailableSpace::min_content()}, window, cx);
    }
  }

  // R2: the gap between items.
  uifw::Style style = uifw::Style::refined(base_.style());
  uifw::DefiniteLength gap_length = vertical ? style.gap.height : style.gap.width;
  Pixels rem = window.rem_size();
  Pixels gap =
      gap_length.resolve(window.text_style().font_size_in_pixels(rem), rem).value_or(uifw::px(0));

  // R3: the positions, rebuilt only when the sizes changed.
  uifw::check(gid != nullptr, "a virtual list needs an element id");
  // Element state keeps this object between frames, and sharing the pointer lets prepaint read the
  // same positions without a copy.
  std::shared_ptr<ItemSizeLayout> layout =
      window.with_element_state<std::shared_ptr<ItemSizeLayout>>(
          *gid, [] { return std::make_shared<ItemSizeLayout>(); },
          [](std::shared_ptr<ItemSizeLayout>& l) { return l; });
  if (!same_sizes(layout->sizes, sizes_)) {
    layout->sizes = sizes_;
    layout->main_sizes.resize(count_);
    layout->origins.resize(count_);
    Pixels total{};
    for (std::size_t i = 0; i < count_; ++i) {
      // Each extent but the last includes the gap after it. Sizes 20, 30, 40 with a gap of 5 give
      // extents 25, 35, 40, origins 0, 25, 60 and a total of 100.
      Pixels extent = main_of(axis_, (*sizes_)[i]) + (i + 1 == count_ ? uifw::px(0) : gap);
      layout->main_sizes[i] = extent;
      layout->origins[i] = total;
      total += extent;
    }
    // Only the main extent is cached here; the cross extent is set below in every frame, because
    // the sample can change while the sizes do not.
    main_of(axis_, layout->content_size) = total;
    ++layout->rebuilds;
  }
  (vertical ? layout->content_size.width : layout->content_size.height) =
      vertical ? sample.width : sample.height;

  // R4: the list's own node.
  Size<Pixels> content = layout->content_size;
  uifw::LayoutId id;
  if (size_to_content_) {
    // On each axis a known size wins, then a definite available one, then the content's own. The
    // content size is captured by value, as the callback may run after this function has returned.
    id = window.request_measured_layout(
        style, cx,
        [content](Size<std::optional<Pixels>> known, Size<AvailableSpace> space, uifw::Window&,
                  uifw::App&) {
          auto pick = [](std::optional<Pixels> k, AvailableSpace a, Pixels c) {
            return k ? *k : a.is_definite() ? a.value : c;
          };
          return Size<Pixels>{pick(known.width, space.width, content.width),
                              pick(known.height, space.height, content.height)};
        });
  } else {
    id = window.request_layout(style, {});
  }
  // The node has no child nodes for its items, so the content's extent has to be given explicitly.
  window.set_content_size(id, content);
  return {id, {{std::move(style), {}, id}, std::move(layout)}};
}

VirtualList::PrepaintState VirtualList::prepaint(const uifw::GlobalElementId* gid,
                                                 Bounds<Pixels> bounds, RequestLayoutState& rl,
                                                 uifw::Window& window, uifw::App& cx) {
  PrepaintState out;
  const ItemSizeLayout& layout = *rl.layout;
  VirtualListScrollHandle::State& hs = *handle_.state_;
  uifw::ScrollHandle& scroll = handle_.base_;

  // P1, P2: the inner box, recorded for the owner.
  const uifw::layout::Layout& l = window.layout(rl.base.layout_id);
  Bounds<Pixels> inner = bounds.inset(l.border + l.padding);
  hs.axis = axis_;
  hs.items_count = count_;
  hs.viewport_size = inner.size;

  // P3: a deferred request, along the main axis.
  Point<Pixels> offset = scroll.offset();
  // The exchange clears the request even when its index is out of range, so a bad request is
  // dropped and not retried.
  if (auto request = std::exchange(hs.deferred_scroll, std::nullopt);
      request && request->index < layout.origins.size()) {
    Pixels o = layout.origins[request->index];
    Pixels s = layout.main_sizes[request->index];
    Pixels v = main_of(axis_, inner.size);
    Pixels p = main_of(axis_, offset);
    Pixels& at = main_of(axis_, offset);
    // Offsets are zero or negative as the list scrolls on. With a viewport of 100 and an item of
    // 40 at 300, Center gives 50 - 300 - 20 = -270, which shows the item at 30 to 70. Other
    // strategies move only as far as needed: from offset 0 the item ends at 340, past 100, so the
    // offset becomes -240 and the item's end meets the viewport's. An item already in full view
    // leaves the offset alone.
    if (request->strategy == ScrollStrategy::Center)
      at = v / 2.0f - o - s / 2.0f;
    else if (p + o < uifw::px(0))
      at = -o;
    else if (v < p + o + s)
      at = v - o - s;
  }

  // P4: kept within the content.
  Size<Pixels> room = inner.size - layout.content_size;
  Point<Pixels> clamped{offset.x.clamp(room.width.min(uifw::px(0)), uifw::px(0)),
                        offset.y.clamp(room.height.min(uifw::px(0)), uifw::px(0))};
  if (clamped != scroll.offset())
    scroll.set_offset(clamped);

  // P5: the container (it clamps again and takes the wheel), then the items in view.
  out.base = base_.prepaint(gid, bounds, rl.base, window, cx);
  if (count_ == 0)
    return out;
  // Read again because the container's prepaint may have changed it.
  offset = scroll.offset();
  Pixels lowest = main_of(axis_, room);
  // The zero test matters when the content is shorter than the viewport: lowest is then positive,
  // and a list resting at 0 would be pushed away from its start.
  if (main_of(axis_, offset) != uifw::px(0) && main_of(axis_, offset) < lowest) {
    main_of(axis_, offset) = lowest;
    scroll.set_offset(offset);
  }
  bool vertical = axis_ == ListAxis::Vertical;
  Pixels leading = vertical ? l.padding.top : l.padding.left;
  Pixels main_offset = main_of(axis_, offset);
  // The start is moved back by the leading padding, since items scrolled into the padding still
  // show. With offset -100, padding 8 and an inner height of 200, the range covers 92 to 300.
  ItemRange range = visible_range(layout.origins, layout.main_sizes, -(main_offset + leading),
                                  main_of(axis_, inner.size) - main_offset);
  hs.prepainting = true;
  struct Done {
    VirtualListScrollHandle::State& s;
    // Resetting in a destructor clears the flag on any way out of the function, after the items
    // have been rendered and prepainted.
    ~Done() { s.prepainting = false; }
  } done{hs};
  out.items = render_(range, window, cx);
  Pixels across = vertical ? inner.size.width : inner.size.height;
  window.with_content_mask(bounds, [&] {
    window.with_hitbox_clip(bounds, [&] {
      for (std::size_t k = 0; k < out.items.size(); ++k) {
        // Elements are matched to items by position, so the render callback must return them in
        // index order from range.start. The check below keeps the index inside the position
        // arrays.
        std::size_t i = range.start + k;
        if (i >= count_)
          break;
        // The offset applies on both axes, while the item's own position is added only along the
        // main one.
        Point<Pixels> origin = inner.origin + offset;
        main_of(axis_, origin) += layout.origins[i];
        // The main extent given to an item includes the gap after it, except for the last item.
        Size<AvailableSpace> space =
            vertical ? Size<AvailableSpace>{AvailableSpace::definite(across),
                                            AvailableSpace::definite(layout.main_sizes[i])}
                     : Size<AvailableSpace>{AvailableSpace::definite(layout.main_sizes[i]),
                                            AvailableSpace::definite(across)};
        out.items[k].prepaint_as_root(origin, space, window, cx);
      }
    });
  });
  return out;
}

void VirtualList::paint(const uifw::GlobalElementId* gid, Bounds<Pixels> bounds,
                        RequestLayoutState& rl, PrepaintState& pp, uifw::Window& window,
                        uifw::App& cx) {
  // The container goes first, so that its background lies under the items.
  base_.paint(gid, bounds, rl.base, pp.base, window, cx);
  if (pp.base.interactive.hidden || pp.items.empty())
    return;
  // Only the border is taken off here, not the padding, so partly scrolled items stay visible in
  // the padding but do not cover the border.
  Bounds<Pixels> inner = bounds.inset(window.layout(rl.base.layout_id).border);
  window.with_content_mask(inner, [&] {
    for (uifw::AnyElement& item : pp.items)
      item.paint(window, cx);
  });
}

} // namespace plume_base::virtual_list
