#include "uifw/elements/list.h"

#include "elements/placed_rows.h"
#include "uifw/window.h"

#include <algorithm>
#include <vector>

namespace uifw {

namespace {

// One item placed this frame, at `y` from the viewport's top. Only an item the viewport shows
// keeps its element: the others were at most measured.
struct Placed {
  std::size_t index;
  Pixels y;
  std::optional<AnyElement> element;
};

} // namespace

struct ListState::State {
  ListAlignment alignment;
  Pixels overdraw;
  ListSizing sizing;
  // Per item: its height at `width`, once measured.
  std::vector<std::optional<Pixels>> heights;
  // Whether some item may have no height: a list measuring all its items looks for them only
  // then, not through every item in every frame.
  bool unmeasured = true;
  Pixels width{-1.0f};
  ListOffset top;
  // A bottom-aligned list sticks to its end until scrolled away from it.
  bool follow_end = false;
  std::optional<std::pair<std::size_t, ScrollStrategy>> request;
  Bounds<Pixels> viewport{};
  ItemRange visible;
  std::vector<std::pair<std::size_t, Bounds<Pixels>>> placed;
  bool dragging = false;
  Pixels frozen_height{};
  std::size_t load_more_threshold = 0;
  std::function<void(Window&, App&)> load_more;
  std::optional<std::size_t> load_more_asked_at;
  // Prefix sums of heights (estimates for unmeasured items); rebuilt when stale.
  mutable std::vector<Pixels> prefix;
  mutable bool prefix_stale = true;
  // The items placed by the last prepaint, empty between frames: kept for their room, since a
  // frame's many small frees make the allocator slow to hand out a new array.
  std::vector<Placed> placed_below, placed_above;

  void changed() { prefix_stale = true; }

  const std::vector<Pixels>& offsets() const {
    if (!prefix_stale)
      return prefix;
    Pixels sum{};
    std::size_t measured = 0;
    for (const auto& h : heights)
      if (h) {
        sum += *h;
        ++measured;
      }
    Pixels estimate = measured ? sum / static_cast<float>(measured) : uifw::px(0.0f);
    prefix.assign(heights.size() + 1, uifw::px(0.0f));
    for (std::size_t i = 0; i < heights.size(); ++i)
      prefix[i + 1] = prefix[i] + heights[i].value_or(estimate);
    prefix_stale = false;
    return prefix;
  }
  Pixels content_height() const { return offsets().back(); }
  Pixels top_px() const {
    const auto& o = offsets();
    return o[std::min(top.item, heights.size())] + top.offset_in_item;
  }
  // The logical position of pixel `y` of the content.
  ListOffset at_px(Pixels y) const {
    const auto& o = offsets();
    if (heights.empty() || y <= uifw::px(0.0f))
      return {};
    auto it = std::upper_bound(o.begin(), o.end(), y);
    std::size_t item = static_cast<std::size_t>(it - o.begin()) - 1;
    if (item >= heights.size())
      return {heights.size() - 1, o[heights.size()] - o[heights.size() - 1]};
    return {item, y - o[item]};
  }
  Pixels max_top_px() const {
    Pixels total = dragging ? frozen_height : content_height();
    return (total - viewport.size.height).max(uifw::px(0.0f));
  }
  void set_top_px(Pixels y) {
    y = y.clamp(uifw::px(0.0f), max_top_px());
    top = at_px(y);
    if (alignment == ListAlignment::Bottom)
      follow_end = y >= max_top_px();
  }
};

ListState::ListState(std::size_t count, ListAlignment alignment, Pixels overdraw, ListSizing sizing)
    : state_(std::make_shared<State>()) {
  state_->alignment = alignment;
  state_->overdraw = overdraw;
  state_->sizing = sizing;
  reset(count);
}

std::size_t ListState::item_count() const {
  return state_->heights.size();
}

void ListState::reset(std::size_t count) {
  State& s = *state_;
  s.heights.assign(count, std::nullopt);
  s.unmeasured = true;
  s.top = {};
  s.follow_end = s.alignment == ListAlignment::Bottom;
  s.load_more_asked_at.reset();
  s.changed();
}

void ListState::splice(ItemRange old, std::size_t count) {
  State& s = *state_;
  old.end = std::min(old.end, s.heights.size());
  old.start = std::min(old.start, old.end);
  s.heights.erase(s.heights.begin() + static_cast<std::ptrdiff_t>(old.start),
                  s.heights.begin() + static_cast<std::ptrdiff_t>(old.end));
  s.heights.insert(s.heights.begin() + static_cast<std::ptrdiff_t>(old.start), count, std::nullopt);
  s.unmeasured = true;
  if (s.top.item >= old.end && old.end > old.start) {
    s.top.item = s.top.item - old.size() + count;
  } else if (s.top.item >= old.end) {
    s.top.item += count;
  } else if (s.top.item >= old.start) {
    s.top = {old.start, uifw::px(0.0f)};
  }
  if (s.top.item >= s.heights.size())
    s.top = {s.heights.empty() ? 0 : s.heights.size() - 1, uifw::px(0.0f)};
  s.changed();
}

void ListState::remeasure_items(ItemRange range) {
  State& s = *state_;
  for (std::size_t i = range.start; i < std::min(range.end, s.heights.size()); ++i)
    s.heights[i].reset();
  s.unmeasured = true;
  s.changed();
}

void ListState::scroll_to_item(std::size_t index, ScrollStrategy strategy) {
  state_->request = {index, strategy};
}

ListOffset ListState::logical_scroll_top() const {
  return state_->top;
}

void ListState::scroll_to(ListOffset offset) {
  State& s = *state_;
  s.top = offset.item < s.heights.size() ? offset : ListOffset{};
  s.follow_end = false;
}

void ListState::scroll_by(Pixels distance) {
  state_->set_top_px(state_->top_px() + distance);
}

Bounds<Pixels> ListState::viewport_bounds() const {
  return state_->viewport;
}

ItemRange ListState::visible_range() const {
  return state_->visible;
}

std::optional<Bounds<Pixels>> ListState::bounds_for_item(std::size_t index) const {
  for (const auto& [i, b] : state_->placed)
    if (i == index)
      return b;
  return std::nullopt;
}

Point<Pixels> ListState::scroll_px_offset_for_scrollbar() const {
  return {uifw::px(0.0f), -state_->top_px()};
}

Size<Pixels> ListState::max_offset_for_scrollbar() const {
  return {uifw::px(0.0f), state_->max_top_px()};
}

void ListState::set_offset_from_scrollbar(Point<Pixels> offset) {
  state_->set_top_px(-offset.y);
}

void ListState::scrollbar_drag_started() {
  state_->frozen_height = state_->content_height();
  state_->dragging = true;
}

void ListState::scrollbar_drag_ended() {
  state_->dragging = false;
}

void ListState::set_load_more(std::size_t threshold, std::function<void(Window&, App&)> f) {
  state_->load_more_threshold = threshold;
  state_->load_more = std::move(f);
  state_->load_more_asked_at.reset();
}

List::List(ListState state, RenderItem render)
    : state_(std::move(state)), render_(std::move(render)) {
  overflow_y_scroll();
}

std::pair<LayoutId, List::RequestLayoutState> List::request_layout(const GlobalElementId*,
                                                                   Window& window, App&) {
  RequestLayoutState state{Style::refined(style_), {}};
  state.layout_id = window.request_layout(state.style, {});
  return {state.layout_id, std::move(state)};
}

List::PrepaintState List::prepaint(const GlobalElementId* id, Bounds<Pixels> bounds,
                                   RequestLayoutState& state, Window& window, App& cx) {
  const Style& style = state.style;
  PrepaintState result;
  if (style.display == Display::None)
    return result;
  ListState::State& s = *state_.state_;
  Bounds<Pixels> inner = detail::content_box(window, state.layout_id, bounds);
  Pixels width = inner.size.width;
  Pixels viewport = inner.size.height;
  s.viewport = inner;
  std::size_t count = s.heights.size();
  std::vector<Placed> placed = std::move(s.placed_below);
  std::vector<Placed> before = std::move(s.placed_above);
  placed.clear();
  before.clear();

  window.with_text_style(style.text, [&] {
    if (width != s.width) {
      // Heights depend on the width: measure everything again.
      std::fill(s.heights.begin(), s.heights.end(), std::nullopt);
      s.unmeasured = true;
      s.width = width;
      s.changed();
    }
    const Size<AvailableSpace> space{AvailableSpace::definite(width),
                                     AvailableSpace::min_content()};
    auto note_height = [&](std::size_t i, Pixels h) {
      if (s.heights[i] != h) {
        s.heights[i] = h;
        s.changed();
      }
    };
    auto build = [&](std::size_t i) {
      AnyElement e = render_(i, window, cx);
      note_height(i, e.layout_as_root(space, window, cx).height);
      return e;
    };
    // An item measured only for its height leaves nothing behind: a long list measured whole
    // would otherwise hold every item's layout and state to the frame's end, and leave the
    // allocator the scattered holes of freeing them.
    auto measure = [&](std::size_t i) {
      const auto render = [&](Window& w, App& app) { return render_(i, w, app); };
      note_height(i, window.measure_as_root(render, space, cx).height);
    };
    auto height = [&](std::size_t i) {
      if (!s.heights[i])
        measure(i);
      return *s.heights[i];
    };
    // An item in view is built afresh, so that what it shows is this frame's and its height
    // follows its content. One outside the view only needs a height: the one it was last
    // measured at stands (its owner remeasures it when its content changes), so the items kept
    // ready around the view cost nothing once measured.
    auto shows = [&](Pixels top, Pixels bottom) {
      return top < viewport && bottom > uifw::px(0.0f);
    };
    if (s.sizing == ListSizing::MeasureAll && s.unmeasured) {
      s.unmeasured = false;
      for (std::size_t i = 0; i < count; ++i)
        if (!s.heights[i])
          measure(i);
    }

    // The position that leaves `room` pixels above item `i`'s top.
    auto top_leaving = [&](std::size_t i, Pixels room) {
      while (room > uifw::px(0.0f) && i > 0)
        room -= height(--i);
      return ListOffset{i, room < uifw::px(0.0f) ? -room : uifw::px(0.0f)};
    };
    if (auto request = std::exchange(s.request, std::nullopt); request && request->first < count) {
      std::size_t t = request->first;
      Pixels h = height(t);
      ScrollStrategy strategy = request->second;
      if (strategy == ScrollStrategy::Nearest) {
        Pixels y = s.offsets()[t] - s.top_px();
        if (y < uifw::px(0.0f))
          strategy = ScrollStrategy::Top;
        else if (y + h > viewport)
          strategy = ScrollStrategy::Bottom;
      }
      if (strategy == ScrollStrategy::Top)
        s.top = {t, uifw::px(0.0f)};
      else if (strategy == ScrollStrategy::Center)
        s.top = top_leaving(t, (viewport - h) / 2.0f);
      else if (strategy == ScrollStrategy::Bottom)
        s.top = top_leaving(t, viewport - h);
      s.follow_end = false;
    }
    if (count > 0 && s.follow_end)
      s.top = top_leaving(count - 1, viewport - height(count - 1));
    if (s.top.item >= count)
      s.top = {};

    // Down from the top item to the viewport's end plus the overdraw.
    Pixels y = -s.top.offset_in_item;
    for (std::size_t i = s.top.item; i < count && y < viewport + s.overdraw; ++i) {
      std::optional<AnyElement> e;
      if (!s.heights[i] || shows(y, y + *s.heights[i]))
        e = build(i);
      placed.push_back({i, y, std::move(e)});
      y += *s.heights[i];
    }
    // Scrolled past the end (items shrank or went away): pull the content down to fill the
    // viewport, as far as there is content above.
    Pixels gap = viewport - y;
    std::size_t first = s.top.item;
    Pixels above = s.top.offset_in_item;
    if (gap > uifw::px(0.0f) && (first > 0 || above > uifw::px(0.0f))) {
      Pixels shift = gap.min(above);
      while (shift < gap && first > 0)
        shift = (shift + height(--first)).min(gap);
      for (Placed& p : placed)
        p.y += shift;
      s.top = top_leaving(s.top.item, shift - s.top.offset_in_item);
    }
    // Up from the top item by the overdraw; an item's bottom is where the one below begins.
    Pixels up = placed.empty() ? uifw::px(0.0f) : placed.front().y;
    for (std::size_t i = placed.empty() ? 0 : placed.front().index; i > 0 && up > -s.overdraw;) {
      --i;
      std::optional<AnyElement> e;
      if (!s.heights[i] || shows(up - *s.heights[i], up))
        e = build(i);
      up -= *s.heights[i];
      before.push_back({i, up, std::move(e)});
    }
    std::reverse(before.begin(), before.end());
    std::move(placed.begin(), placed.end(), std::back_inserter(before));
    std::swap(placed, before);
    // An item measured only to learn its height, or pushed out of view by the pull above, is
    // not drawn; one the pull brought into view is built now.
    for (Placed& p : placed) {
      bool on = shows(p.y, p.y + *s.heights[p.index]);
      if (on && !p.element)
        p.element = build(p.index);
      else if (!on)
        p.element.reset();
    }
  });

  // Record what is where, and ask for more items near the end.
  s.placed.clear();
  s.visible = {};
  bool any = false;
  for (const Placed& p : placed) {
    Bounds<Pixels> at{{inner.left(), inner.top() + p.y}, {width, *s.heights[p.index]}};
    s.placed.emplace_back(p.index, at);
    if (p.element) {
      if (!any)
        s.visible.start = p.index;
      s.visible.end = p.index + 1;
      any = true;
    }
  }
  if (s.load_more && any && s.visible.end + s.load_more_threshold >= count &&
      s.load_more_asked_at != count) {
    s.load_more_asked_at = count;
    window.defer(cx, [f = s.load_more](Window& w, App& app) { f(w, app); });
  }

  // The pinned header, drawn over the rows: pushed up by the next section's first item.
  std::optional<std::pair<AnyElement, Pixels>> header;
  if (sticky_ && any) {
    std::optional<std::size_t> h = sticky_(s.visible.start);
    // A header whose own row is in full view needs no pinned copy.
    bool in_view = std::any_of(placed.begin(), placed.end(), [&](const Placed& p) {
      return h && p.index == *h && p.y >= uifw::px(0.0f);
    });
    if (h && *h < count && !in_view) {
      window.with_text_style(style.text, [&] {
        AnyElement e = render_(*h, window, cx);
        Pixels height =
            e.layout_as_root({AvailableSpace::definite(width), AvailableSpace::min_content()},
                             window, cx)
                .height;
        Pixels y{};
        for (const Placed& p : placed)
          if (p.index > s.visible.start && sticky_(p.index) != h) {
            y = (p.y - height).min(uifw::px(0.0f));
            break;
          }
        header.emplace(std::move(e), y);
      });
    }
  }

  result.interactive = interactivity_.prepaint(id, bounds, style, window, cx, [&] {
    window.with_hitbox_clip(bounds, [&] {
      window.with_text_style(style.text, [&] {
        result.rows.reserve(s.visible.size() + 1);
        for (Placed& p : placed) {
          if (!p.element)
            continue;
          p.element->prepaint_at({inner.left(), inner.top() + p.y}, window, cx);
          result.rows.push_back(std::move(*p.element));
        }
        if (header) {
          header->first.prepaint_at({inner.left(), inner.top() + header->second}, window, cx);
          result.rows.push_back(std::move(header->first));
        }
      });
    });
  });
  placed.clear();
  before.clear();
  s.placed_below = std::move(placed);
  s.placed_above = std::move(before);
  return result;
}

void List::paint(const GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState& state,
                 PrepaintState& prepaint, Window& window, App& cx) {
  detail::paint_placed_rows(interactivity_, prepaint.interactive, state.style, std::nullopt, bounds,
                            state.layout_id, prepaint.rows, window, cx);
  if (auto hitbox = prepaint.interactive.hitbox) {
    window.on_mouse_event<ScrollWheelEvent>(
        [hitbox = *hitbox, list = state_](const ScrollWheelEvent& e, DispatchPhase phase, Window& w,
                                          App&) mutable {
          if (phase != DispatchPhase::Bubble || !hitbox.is_hovered(w))
            return;
          Pixels line_height = w.text_style().line_height_in_pixels(w.rem_size());
          ListOffset before = list.logical_scroll_top();
          list.scroll_by(-e.delta.to_pixels(line_height).y);
          if (list.logical_scroll_top() != before) {
            w.stop_propagation();
            w.refresh();
          }
        });
  }
}

} // namespace uifw
