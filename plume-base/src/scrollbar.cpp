/*
 * Draws scrollbars for scroll containers and lists, reached through ScrollbarHandle adapters, and
 * lets the pointer drive them. In each pass request_layout fetches the keyed state, prepaint turns
 * offsets, sizes, styles and running animations into one AxisPrepaintState per overflowing axis,
 * and paint draws these and registers input handlers that capture them by value. The handlers
 * write hover, drag and activity into the shared ScrollbarStateInner and notify, and the next
 * prepaint reads them back. Offsets are zero at the start of the content and negative further on,
 * so they change sign on the way to and from thumb positions.
 */
#include "plume_base/scrollbar.h"

#include <algorithm>
#include <cmath>

#include "plume_base/theme.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/list.h"
#include "uifw/elements/uniform_list.h"
#include "uifw/scroll_handle.h"
#include "uifw/window.h"

namespace plume_base::scrollbar {

using uifw::px;

namespace {

class ContainerHandle final : public ScrollbarHandle {
public:
  explicit ContainerHandle(uifw::ScrollHandle h) : h_(std::move(h)) {}
  Bounds<Pixels> viewport_bounds() const override { return h_.bounds(); }
  Point<Pixels> offset() const override { return h_.offset(); }
  void set_offset(Point<Pixels> offset) override { h_.set_offset(offset); }
  // The maximum offset plus the viewport gives the content size, so prepaint gets the maximum
  // offset back when it subtracts the same viewport: 600 + 200 = 800, and 800 - 200 = 600.
  Size<Pixels> content_size() const override { return h_.max_offset() + h_.bounds().size; }

private:
  uifw::ScrollHandle h_;
};

// Uses the list's own scrollbar calls for offsets and passes on the start and end of a drag. The
// list hears of the start before the first dragged offset is set, and of the end after the last
// one.
class ListStateHandle final : public ScrollbarHandle {
public:
  explicit ListStateHandle(uifw::ListState s) : s_(std::move(s)) {}
  Bounds<Pixels> viewport_bounds() const override { return s_.viewport_bounds(); }
  Point<Pixels> offset() const override { return s_.scroll_px_offset_for_scrollbar(); }
  void set_offset(Point<Pixels> offset) override { s_.set_offset_from_scrollbar(offset); }
  Size<Pixels> content_size() const override {
    return s_.viewport_bounds().size + s_.max_offset_for_scrollbar();
  }
  void start_drag() override { s_.scrollbar_drag_started(); }
  void end_drag() override { s_.scrollbar_drag_ended(); }

private:
  uifw::ListState s_;
};

// Along the bar's axis and across it.
Pixels along(ScrollbarAxis axis, Point<Pixels> p) {
  return axis == ScrollbarAxis::Vertical ? p.y : p.x;
}
Pixels along(ScrollbarAxis axis, Size<Pixels> s) {
  return axis == ScrollbarAxis::Vertical ? s.height : s.width;
}
// The point is taken by value, so the caller's copy stays as it was and the other axis is carried
// over.
Point<Pixels> with_along(ScrollbarAxis axis, Point<Pixels> p, Pixels v) {
  (axis == ScrollbarAxis::Vertical ? p.y : p.x) = v;
  return p;
}
// Index of a bar in the thickness animations. Anything but Vertical gives 1, so pass the axis of a
// single bar, not Both.
int slot(ScrollbarAxis axis) {
  return axis == ScrollbarAxis::Vertical ? 0 : 1;
}

float seconds(Duration d) {
  return std::chrono::duration<float>(d).count();
}

const theme::Theme& base_theme(const uifw::App& cx) {
  // The default theme is static because the function returns a reference, which has to outlive the
  // call.
  static const theme::Theme fallback;
  const theme::Theme* t = cx.try_global<theme::Theme>();
  return t ? *t : fallback;
}

// The style state of one bar, from what the pointer is doing.
ScrollbarStyleState style_state(const ScrollbarStateInner& s, ScrollbarAxis axis) {
  // The order of the tests is the priority. A drag wins even when the pointer has left the thumb,
  // and the thumb wins over the track, since both can be hovered at once.
  if (s.dragged == axis)
    return ScrollbarStyleState::Active;
  if (s.hovered_thumb == axis)
    return ScrollbarStyleState::ThumbHovered;
  if (s.hovered_track == axis)
    return ScrollbarStyleState::TrackHovered;
  return ScrollbarStyleState::Idle;
}

void notify(uifw::App& cx, uifw::EntityId state) {
  cx.notify(state);
}

// The offset a drag to `pointer` sets along the bar's axis (the other axis kept), or none
// when the thumb has no travel.
std::optional<Point<Pixels>> drag_offset(const AxisPrepaintState& a, Pixels pointer, Pixels grab,
                                         Point<Pixels> current) {
  // Travel is zero when the thumb fills its track; leaving here also keeps the division below from
  // dividing by zero.
  if (a.active_travel.value <= 0.0f)
    return std::nullopt;
  // Inverse of the thumb placement in prepaint, using the measures of the active style. With track
  // start 0, inset 4, grab 10, travel 150 and a scroll range of 600, a pointer at 119 gives (119 -
  // 4 - 10) / 150 = 0.7 and so an offset of -420. The clamp holds the offset at an end when the
  // pointer runs past it.
  float r =
      std::clamp((pointer - a.track_start - a.active_inset - grab) / a.active_travel, 0.0f, 1.0f);
  return with_along(a.axis, current, -(a.max_scroll * r));
}

// Moves the offset to follow a drag to `pointer`; true when it changed.
bool follow_drag(const AxisPrepaintState& a, ScrollbarHandle& handle, const ScrollbarStateInner& s,
                 Point<Pixels> pointer) {
  Point<Pixels> current = handle.offset();
  auto next = drag_offset(a, along(a.axis, pointer), along(a.axis, s.grab_offset), current);
  // A pointer beyond the end of the track keeps producing the same clamped offset, which counts as
  // no change and causes no write.
  if (!next || *next == current)
    return false;
  handle.set_offset(*next);
  return true;
}

void begin_thumb_drag(const AxisPrepaintState& a, ScrollbarHandle& handle, ScrollbarStateInner& s,
                      Point<Pixels> pointer, Instant now) {
  handle.start_drag();
  // Remembers how far into the thumb the press landed, so that the thumb keeps that point under
  // the pointer instead of jumping its start there. A thumb starting at 79 and pressed at 89 gives
  // a grab of 10.
  s.grab_offset =
      with_along(a.axis, s.grab_offset, along(a.axis, pointer) - along(a.axis, a.thumb_hit.origin));
  s.dragged = a.axis;
  s.last_drag_redraw = now;
  follow_drag(a, handle, s, pointer);
}

void end_thumb_drag(ScrollbarHandle& handle, ScrollbarStateInner& s, Instant now) {
  handle.end_drag();
  s.dragged.reset();
  s.redraw_pending = false;
  // Counts the hide delay from the end of the drag, however long the drag lasted.
  s.last_activity = now;
}

} // namespace

std::shared_ptr<ScrollbarHandle> scrollbar_handle(const uifw::ScrollHandle& handle) {
  return std::make_shared<ContainerHandle>(handle);
}
std::shared_ptr<ScrollbarHandle> scrollbar_handle(const uifw::UniformListScrollHandle& handle) {
  return std::make_shared<ContainerHandle>(handle.scroll_handle());
}
std::shared_ptr<ScrollbarHandle> scrollbar_handle(const uifw::ListState& state) {
  return std::make_shared<ListStateHandle>(state);
}

// ---- Visibility

VisibilityAnimation::Sample VisibilityAnimation::sample(Instant now) const {
  // One direction is chosen for both channels: if either one rises, the whole change is eased as
  // an appearance.
  bool increasing = opacity.to > opacity.from || slide.to > slide.from;
  Sample out{opacity.to, slide.to, false};
  auto run = [&](const FadeChannel& c, bool is_opacity, float& value) {
    // A channel with nothing to do keeps the target value that the sample was filled with, and the
    // early return comes before the division by its duration.
    if (c.from == c.to || c.duration <= Duration::zero())
      return;
    float p = seconds(now - c.start) / seconds(c.duration);
    if (p >= 1.0f)
      return;
    p = std::max(p, 0.0f);
    // Halfway through, at p = 0.5, a disappearance has covered 0.125 of its way, a rising opacity
    // 0.5 and a rising slide 0.875. So the bar leaves slowly at first and slides in quickly at
    // first.
    float eased = !increasing  ? p * p * p
                  : is_opacity ? p
                               : 1.0f - (1.0f - p) * (1.0f - p) * (1.0f - p);
    value = c.from + (c.to - c.from) * eased;
    out.animating = true;
  };
  run(opacity, true, out.opacity);
  run(slide, false, out.slide);
  return out;
}

void VisibilityAnimation::aim(bool visible, Duration base, bool slide_in, Instant now) {
  float t = visible ? 1.0f : 0.0f;
  // With no duration the start and target are made equal, so the next sample is already at rest
  // and asks for no further frames.
  if (base <= Duration::zero()) {
    opacity = {now, Duration::zero(), t, t};
    slide = {now, Duration::zero(), t, t};
    slide_flag = slide_in;
    return;
  }
  // Prepaint calls this on every pass. Returning when the target is unchanged keeps the original
  // start time; resetting it each frame would stop the animation from progressing.
  if (opacity.to == t && slide.to == t && slide_flag == slide_in)
    return;
  // Must be read before the channels are overwritten, because the new animation starts from what
  // is on screen now.
  Sample seen = sample(now);
  // Without sliding in, the bar appears in place.
  float slide_start = visible && !slide_in ? 1.0f : seen.slide;
  // An interrupted change takes only the share of time that its remaining distance needs. Hiding
  // from opacity 0.4 and slide 0.4 with a base of 200 ms takes 80 ms. The channel with further to
  // go sets the duration for both.
  float part = std::max(std::fabs(t - seen.opacity), std::fabs(t - slide_start));
  auto d = std::chrono::duration_cast<Duration>(base * part);
  opacity = {now, d, seen.opacity, t};
  slide = {now, d, slide_start, t};
  slide_flag = slide_in;
}

ScrollbarState::ScrollbarState(Instant now) : inner(std::make_shared<ScrollbarStateInner>()) {
  inner->last_drag_redraw = now;
  inner->visibility.opacity.start = now;
  inner->visibility.slide.start = now;
  for (ThicknessAnimation& t : inner->thickness)
    t.start = now;
}

void ScrollbarState::notify_drag(const std::shared_ptr<ScrollbarStateInner>& cell, Instant now,
                                 Duration interval, uifw::EntityId state, uifw::Window& window,
                                 uifw::App& cx) {
  // A redraw is already waiting, and it will read the latest offset when it runs, so further moves
  // need none of their own.
  if (cell->redraw_pending)
    return;
  Duration since = now - cell->last_drag_redraw;
  if (since >= interval) {
    cell->last_drag_redraw = now;
    notify(cx, state);
    return;
  }
  // Too soon after the last redraw, so one is put off for the rest of the interval: with 16 ms
  // between redraws and 10 ms gone, the timer waits 6 ms. Without it the last move before a pause
  // would not be drawn.
  cell->redraw_pending = true;
  window
      .spawn(cx,
             [cell, state,
              wait = interval - since](uifw::AsyncWindowContext acx) -> uifw::Async<void> {
               co_await acx.foreground_executor().timer(wait);
               acx.update([&](uifw::Window&, uifw::App& app) {
                 // Reads the clock again, since time has passed since the task was started, and
                 // the next interval counts from the redraw itself.
                 cell->last_drag_redraw = app.now();
                 cell->redraw_pending = false;
                 notify(app, state);
               });
             })
      .detach();
}

// ---- Style resolution

ResolvedTrack Scrollbar::resolve_track(ScrollbarStyleState state, const theme::Theme& theme) const {
  const ScrollbarTrackStyle* own = &track_idle_;
  const ScrollbarTrackStyle* themed = &theme.scrollbar_track;
  if (state == ScrollbarStyleState::TrackHovered) {
    own = &track_hover_, themed = &theme.scrollbar_track_hover;
  } else if (state != ScrollbarStyleState::Idle) {
    own = &track_active_, themed = &theme.scrollbar_track_active;
  }
  auto pick = [&](auto field) {
    // The first field that is set wins: the element's style for the state, the element's idle
    // style, the theme's style for the state, then the theme's idle style. An idle background set
    // on the element therefore beats a hover background from the theme. Fields are looked up one
    // by one, so a style may set just some of them.
    for (const ScrollbarTrackStyle* s : {own, &track_idle_, themed, &theme.scrollbar_track})
      if (s->*field)
        return s->*field;
    return decltype(own->*field){};
  };
  ResolvedTrack out;
  out.background = pick(&ScrollbarTrackStyle::background).value_or(uifw::transparent_black());
  out.border_color = pick(&ScrollbarTrackStyle::border_color);
  // Read from the idle styles alone, so the track keeps its width, and the geometry built on it,
  // whatever the state.
  out.thickness = track_idle_.thickness.value_or(theme.scrollbar_track.thickness.value_or(px(16)));
  return out;
}

ResolvedThumb Scrollbar::resolve_thumb(ScrollbarStyleState state, const theme::Theme& theme) const {
  const ScrollbarThumbStyle* own = &thumb_idle_;
  const ScrollbarThumbStyle* themed = &theme.scrollbar_thumb;
  bool strong = false;
  if (state == ScrollbarStyleState::ThumbHovered) {
    own = &thumb_hover_, themed = &theme.scrollbar_thumb_hover, strong = true;
  } else if (state == ScrollbarStyleState::Active) {
    own = &thumb_active_, themed = &theme.scrollbar_thumb_active, strong = true;
  }
  auto pick = [&](auto field) {
    // Same precedence as for the track. The fallbacks after it make the thumb thicker under the
    // pointer or in a drag, 8 instead of 6.
    for (const ScrollbarThumbStyle* s : {own, &thumb_idle_, themed, &theme.scrollbar_thumb})
      if (s->*field)
        return s->*field;
    return decltype(own->*field){};
  };
  ResolvedThumb out;
  out.thickness = pick(&ScrollbarThumbStyle::thickness).value_or(px(strong ? 8 : 6));
  out.inset = pick(&ScrollbarThumbStyle::inset).value_or(px(4));
  out.corner_radius = pick(&ScrollbarThumbStyle::corner_radius).value_or(px(0));
  out.min_length = pick(&ScrollbarThumbStyle::min_length).value_or(px(48));
  out.fill = pick(&ScrollbarThumbStyle::fill).value_or(thumb_default_background(state, theme));
  return out;
}

ResolvedThumb Scrollbar::style_for_active(const theme::Theme& theme) const {
  return resolve_thumb(ScrollbarStyleState::Active, theme);
}

uifw::Fill Scrollbar::thumb_default_background(ScrollbarStyleState state,
                                               const theme::Theme& theme) {
  bool strong = state == ScrollbarStyleState::ThumbHovered || state == ScrollbarStyleState::Active;
  return uifw::Fill(theme.tokens.colors.foreground.alpha(strong ? 0.55f : 0.35f));
}

// ---- The element

Scrollbar::Scrollbar(std::shared_ptr<ScrollbarHandle> handle, std::source_location caller)
    : id_(caller), handle_(std::move(handle)) {}

std::pair<uifw::LayoutId, Scrollbar::RequestLayoutState>
Scrollbar::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App& cx) {
  uifw::Style style;
  style.position = uifw::Position::Absolute;
  style.size = {uifw::relative(1.0f), uifw::relative(1.0f)};
  style.flex_grow = 1.0f;
  // Taken here, where the view drawing the bar is known, so that its notify redraws that view.
  uifw::Entity<ScrollbarState> state = window.use_keyed_state<ScrollbarState>(
      "state", cx,
      [](uifw::Window&, uifw::Context<ScrollbarState>& scx) { return ScrollbarState(scx.now()); });
  return {window.request_layout(style, {}), {state.read(cx).inner, state.entity_id()}};
}

Scrollbar::PrepaintState Scrollbar::prepaint(const uifw::GlobalElementId*, Bounds<Pixels> bounds,
                                             RequestLayoutState& rl, uifw::Window& window,
                                             uifw::App& cx) {
  PrepaintState out;
  // Explicit bounds win over the element's layout bounds, and the scrolled viewport is used when
  // neither was asked for.
  out.region = bounds_ ? *bounds_ : use_layout_bounds_ ? bounds : handle_->viewport_bounds();
  out.cell = rl.cell;
  window.with_hitbox_clip(out.region, [&] { out.hitbox = window.insert_hitbox(out.region); });

  ScrollbarStateInner& s = *rl.cell;
  const theme::Theme& theme = base_theme(cx);
  Instant now = cx.now();
  uint8_t mode = show_mode_.value_or(theme.scrollbar_show_mode);
  out.show_mode = mode;
  bool still = uifw::reduce_motion(cx);
  Duration hide_delay = theme.scrollbar_timings[0];
  // Zero durations make the animations jump to their targets, which is how reduced motion is
  // honoured. Mode 2 needs no fades because it keeps the bar visible at all times.
  Duration fade_in = still || mode == 2 ? Duration::zero() : theme.scrollbar_timings[1];
  Duration fade_out = still || mode == 2 ? Duration::zero() : theme.scrollbar_timings[2];
  Duration thicken = still ? Duration::zero() : theme.scrollbar_timings[3];

  // Visibility, once for the element.
  Point<Pixels> offset = handle_->offset();
  // Catches offset changes from any source, such as code that scrolls without the pointer, and
  // counts them as activity that shows the bar.
  if (offset != s.last_seen_offset) {
    s.last_seen_offset = offset;
    s.last_activity = now;
  }
  bool hovering = s.hovered_track || s.hovered_thumb;
  bool dragging = s.dragged.has_value();
  // Sampled before the new aim, because hovering in mode 0 only keeps a bar that can still be
  // seen; it does not bring back a hidden one. In mode 1 hovering is enough to show it.
  VisibilityAnimation::Sample seen = s.visibility.sample(now);
  bool recent = s.last_activity && now - *s.last_activity < hide_delay;
  bool target_visible = (hovering && mode == 1) || (hovering && mode == 0 && seen.opacity > 0.0f) ||
                        mode == 2 || dragging || recent;
  bool slide_flag =
      s.hovered_thumb && mode == 1 ? theme.scrollbar_slide_on_thumb_hover : theme.scrollbar_slide;
  VisibilityAnimation& vis = s.visibility;
  vis.aim(target_visible, target_visible ? fade_in : fade_out, slide_flag, now);
  VisibilityAnimation::Sample shown = vis.sample(now);
  if (shown.animating)
    window.request_animation_frame();
  // Nothing else may cause a redraw once the pointer rests, so a timer wakes the bar when the
  // delay runs out. The flag allows one timer at a time. With a delay of 1000 ms and activity 300
  // ms ago it waits 700 ms.
  if (!dragging && !hovering && recent && !s.hide_timer) {
    s.hide_timer = true;
    std::shared_ptr<ScrollbarStateInner> cell = rl.cell;
    window
        .spawn(cx,
               [cell, state = rl.state, wait = hide_delay - (now - *s.last_activity)](
                   uifw::AsyncWindowContext acx) -> uifw::Async<void> {
                 co_await acx.foreground_executor().timer(wait);
                 acx.update([&](uifw::Window&, uifw::App& app) {
                   // Cleared before the notify, so that the next prepaint can start a new timer
                   // for the remaining time if there was activity in the meantime.
                   cell->hide_timer = false;
                   notify(app, state);
                 });
               })
        .detach();
  }

  // Geometry, per bar.
  Size<Pixels> content = content_size_ ? *content_size_ : handle_->content_size();
  ResolvedThumb active = style_for_active(theme);
  std::vector<ScrollbarAxis> order;
  if (axis_ == ScrollbarAxis::Vertical)
    order = {ScrollbarAxis::Vertical};
  else if (axis_ == ScrollbarAxis::Horizontal)
    order = {ScrollbarAxis::Horizontal};
  else
    order = {ScrollbarAxis::Horizontal, ScrollbarAxis::Vertical};
  const Bounds<Pixels>& region = out.region;
  for (ScrollbarAxis axis : order) {
    bool vertical = axis == ScrollbarAxis::Vertical;
    Pixels V = along(axis, region.size);
    Pixels C = along(axis, content);
    // No overflow, or no viewport to show a bar in: no bar, no handlers.
    if (!(V < C) || V <= px(0))
      continue;
    ScrollbarStyleState st = style_state(s, axis);
    ResolvedTrack track = resolve_track(st, theme);
    ResolvedThumb thumb = resolve_thumb(st, theme);

    // The thumb's thickness eases towards the state's.
    ThicknessAnimation& ta = s.thickness[slot(axis)];
    Pixels thickness = thumb.thickness;
    // The first pass takes the thickness as it is, so a new bar does not grow from an arbitrary
    // starting value.
    if (thicken <= Duration::zero() || !ta.initialised) {
      ta = {now, thumb.thickness, Duration::zero(), thumb.thickness, true};
    } else {
      auto value = [&] {
        float p =
            ta.duration <= Duration::zero() ? 1.0f : seconds(now - ta.start) / seconds(ta.duration);
        if (p >= 1.0f)
          return std::pair{ta.to, false};
        float q = 1.0f - std::max(p, 0.0f);
        return std::pair{ta.from + (ta.to - ta.from) * (1.0f - q * q * q), true};
      };
      if (!(thumb.thickness == ta.to)) {
        // The current value has to be computed before the target and start time change, since it
        // is derived from them. Starting from it avoids a jump when the state changes midway. From
        // 6 to 8, half the time gives 6 + 2 * 0.875 = 7.75.
        ta.from = value().first;
        ta.to = thumb.thickness;
        ta.start = now;
        ta.duration = thicken;
      }
      auto [v, moving] = value();
      thickness = v;
      if (moving)
        window.request_animation_frame();
    }

    AxisPrepaintState a;
    a.axis = axis;
    Pixels W = track.thickness;
    a.track_thickness = W;
    a.track = vertical
                  ? Bounds<Pixels>{{region.right() - W, region.top()}, {W, region.size.height}}
                  : Bounds<Pixels>{{region.left(), region.bottom() - W}, {region.size.width, W}};
    window.with_hitbox_clip(a.track, [&] { a.track_hitbox = window.insert_hitbox(a.track); });
    // With both axes the horizontal bar gives up the corner where the tracks would cross, and the
    // vertical bar keeps its full length.
    Pixels corner = !vertical && axis_ == ScrollbarAxis::Both ? W : px(0);
    Pixels L = (V - corner).max(px(0));
    auto measure = [&](const ResolvedThumb& r, Pixels& inset, Pixels& visible, Pixels& travel) {
      // The thumb is to the track as the viewport is to the content, but no shorter than the
      // minimum and no longer than the track. A viewport of 200 over content of 800 gives 50, with
      // inset 4 a visible length of 42, and a travel of 150. Content of 2000 would give 20, so a
      // minimum of 48 applies and travel is 152.
      Pixels T = L.min(r.min_length.max(V * (V / C)));
      inset = r.inset.clamp(px(0), T / 2.0f);
      visible = T - inset * 2.0f;
      travel = L - T;
    };
    measure(thumb, a.inset, a.visible_length, a.travel);
    // Measured for the active style as well, whatever the present state, because a drag starts
    // from handlers captured before the thumb is restyled. Mapping the pointer with the active
    // measures keeps it in step with the thumb as drawn during the drag.
    measure(active, a.active_inset, a.active_visible_length, a.active_travel);
    a.max_scroll = C - V;
    a.track_start = vertical ? a.track.top() : a.track.left();
    // Offset -300 in a range of 600 gives 0.5, so with the inset of 4 and travel of 150 the thumb
    // starts 79 into the track. The clamp keeps the thumb on the track while the offset is out of
    // range.
    float r = std::clamp(-along(axis, offset) / a.max_scroll, 0.0f, 1.0f);
    Pixels start = a.track_start + a.inset + a.travel * r;
    Pixels i = thumb.inset;
    if (vertical) {
      a.thumb = {{a.track.right() - i - thickness, start}, {thickness, a.visible_length}};
      a.thumb_hit = {{a.track.right() - i - W, start}, {W, a.visible_length}};
    } else {
      a.thumb = {{start, a.track.bottom() - i - thickness}, {a.visible_length, thickness}};
      a.thumb_hit = {{start, a.track.bottom() - i - W}, {a.visible_length, W}};
    }
    // A theme with zero radius_md gets square thumbs even if the style asks for rounding.
    // Otherwise the radius is limited to half the shorter side, which follows the animated
    // thickness.
    a.corner_radius =
        theme.tokens.radius_md == 0.0f
            ? px(0)
            : (a.thumb.size.width / 2.0f).min(a.thumb.size.height / 2.0f).min(thumb.corner_radius);
    a.thumb_fill = thumb.fill;
    a.track_background = track.background;
    a.track_border_color = track.border_color;
    a.opacity = shown.opacity;
    a.slide = shown.slide;
    a.target_visible = target_visible;
    out.axes.push_back(a);
  }
  return out;
}

void Scrollbar::paint(const uifw::GlobalElementId*, Bounds<Pixels>, RequestLayoutState& rl,
                      PrepaintState& pp, uifw::Window& window, uifw::App&) {
  std::shared_ptr<ScrollbarHandle> handle = handle_;
  uifw::EntityId state = rl.state;
  // Shortest time between redraws in a drag: a rate of 60 gives about 16.7 ms. The lower limit of
  // 1 guards the division against a rate of zero.
  Duration interval = std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(1.0 / std::max<uint32_t>(drag_redraw_rate_, 1)));
  float scale = window.scale_factor();
  // Grows the clip outwards to whole device pixels, so that rounding does not shave the bar's
  // edge. At scale 1.5 a left edge of 10.5 is 15.75 device pixels, goes down to 15 and becomes 10.
  Bounds<Pixels> snapped =
      Bounds<Pixels>::from_corners({px(std::floor(pp.region.left().value * scale) / scale),
                                    px(std::floor(pp.region.top().value * scale) / scale)},
                                   {px(std::ceil(pp.region.right().value * scale) / scale),
                                    px(std::ceil(pp.region.bottom().value * scale) / scale)});
  for (const AxisPrepaintState& a : pp.axes) {
    bool vertical = a.axis == ScrollbarAxis::Vertical;
    // A slide of 1 leaves the bar in place and 0 moves it out by its full thickness; 0.25 with a
    // thickness of 16 shifts it by 12. The vertical bar moves right and the horizontal one down,
    // both cut off by the clip.
    Pixels slid = a.track_thickness * (1.0f - std::clamp(a.slide, 0.0f, 1.0f));
    Point<Pixels> shift = vertical ? Point<Pixels>{slid, px(0)} : Point<Pixels>{px(0), slid};
    window.set_cursor_style(uifw::CursorStyle::Arrow, a.track_hitbox);
    auto draw = [&] {
      window.paint_quad(
          uifw::Quad{a.track.offset(shift), {}, a.track_background.opacity(a.opacity), {}, {}});
      window.paint_quad(uifw::Quad{a.thumb.offset(shift),
                                   uifw::Corners<Pixels>::all(a.corner_radius),
                                   a.thumb_fill.opacity(a.opacity),
                                   {},
                                   {}});
    };
    if (!snapped.is_empty())
      window.with_content_mask(snapped, draw);

    std::shared_ptr<ScrollbarStateInner> cell = pp.cell;
    uifw::Hitbox region = *pp.hitbox;
    window.on_mouse_event<uifw::ScrollWheelEvent>(
        [cell, handle, state, region](const uifw::ScrollWheelEvent&, uifw::DispatchPhase phase,
                                      uifw::Window& w, uifw::App& cx) {
          if (phase != uifw::DispatchPhase::Bubble || !region.is_hovered(w))
            return;
          Point<Pixels> now_offset = handle->offset();
          // This handler does not scroll; it only notices that the offset has moved. With two bars
          // the first handler to run stores the new offset, so the second finds no difference and
          // does not notify again.
          if (now_offset != cell->last_seen_offset) {
            cell->last_seen_offset = now_offset;
            cell->last_activity = cx.now();
            notify(cx, state);
          }
        });

    window.on_mouse_event<uifw::TouchDragEvent>(
        [cell, handle, state, a, interval](const uifw::TouchDragEvent& e, uifw::DispatchPhase phase,
                                           uifw::Window& w, uifw::App& cx) {
          if (phase != uifw::DispatchPhase::Bubble)
            return;
          Instant now = cx.now();
          ScrollbarStateInner& s = *cell;
          switch (e.phase) {
          case uifw::GesturePhase::Began:
            // A touch can take hold of a bar that is visible or about to be, as long as nothing
            // else has consumed it. Unlike a press with the mouse, a touch on the bare track does
            // nothing here.
            if (!(a.opacity > 0.0f || a.target_visible) || w.touch_consumed() ||
                !a.thumb_hit.contains(e.position))
              return;
            begin_thumb_drag(a, *handle, s, e.position, now);
            break;
          case uifw::GesturePhase::Moved:
            if (s.dragged != a.axis)
              return;
            follow_drag(a, *handle, s, e.position);
            // Moves leave the switch early to use the limited redraw rate, while the other phases
            // fall through to an immediate notify.
            ScrollbarState::notify_drag(cell, now, interval, state, w, cx);
            w.consume_touch();
            w.stop_propagation();
            return;
          case uifw::GesturePhase::Ended:
            if (s.dragged != a.axis)
              return;
            follow_drag(a, *handle, s, e.position);
            end_thumb_drag(*handle, s, now);
            break;
          case uifw::GesturePhase::Cancelled:
            if (s.dragged != a.axis)
              return;
            end_thumb_drag(*handle, s, now);
            break;
          }
          w.consume_touch();
          w.stop_propagation();
          notify(cx, state);
        });

    // A bar that is hidden and staying hidden registers no press handler, so clicks in its area
    // reach what lies beneath.
    if (a.opacity > 0.0f || a.target_visible) {
      window.on_mouse_event<uifw::MouseDownEvent>(
          [cell, handle, state, a](const uifw::MouseDownEvent& e, uifw::DispatchPhase phase,
                                   uifw::Window& w, uifw::App& cx) {
            if (phase != uifw::DispatchPhase::Bubble || !a.track_hitbox.is_hovered(w))
              return;
            w.stop_propagation();
            if (a.thumb_hit.contains(e.position)) {
              begin_thumb_drag(a, *handle, *cell, e.position, cx.now());
            } else if (a.travel.value > 0.0f) {
              // A jump: the thumb centres on the pointer.
              float r = std::clamp(
                  (along(a.axis, e.position) - a.track_start - a.inset - a.visible_length / 2.0f) /
                      a.travel,
                  0.0f, 1.0f);
              // With track start 0, inset 4, visible length 42, travel 150 and range 600, a press
              // at 100 gives (100 - 4 - 21) / 150 = 0.5 and an offset of -300.
              handle->set_offset(with_along(a.axis, handle->offset(), -(a.max_scroll * r)));
            }
            notify(cx, state);
          });
    }

    window.on_mouse_event<uifw::MouseMoveEvent>(
        [cell, handle, state, a, interval, mode = pp.show_mode](const uifw::MouseMoveEvent& e,
                                                                uifw::DispatchPhase phase,
                                                                uifw::Window& w, uifw::App& cx) {
          if (phase != uifw::DispatchPhase::Bubble)
            return;
          ScrollbarStateInner& s = *cell;
          Instant now = cx.now();
          // A hidden bar takes no hover unless the mode shows it on hover.
          bool can_hover = mode == 1 || a.opacity > 0.0f || a.target_visible;
          bool changed = false;
          if (can_hover && a.track.contains(e.position)) {
            changed |= s.hovered_track != a.axis;
            s.hovered_track = a.axis;
            // Renewed on every move over the track, and once more on leaving it, so the hide delay
            // starts when the pointer goes away.
            s.last_activity = now;
          } else if (s.hovered_track == a.axis) {
            s.hovered_track.reset();
            s.last_activity = now;
            changed = true;
          }
          if (can_hover && a.thumb_hit.contains(e.position)) {
            if (s.hovered_thumb != a.axis) {
              s.hovered_thumb = a.axis;
              if (s.dragged || s.visibility.sample(now).opacity > 0.0f)
                s.last_activity = now;
              changed = true;
            }
          } else if (s.hovered_thumb == a.axis) {
            s.hovered_thumb.reset();
            changed = true;
          }
          if (s.dragged == a.axis && e.dragging()) {
            w.stop_propagation();
            // During a drag even a hover change goes through the limited redraw rate, since
            // follow_drag has already stored the offset and drawing can wait.
            if (follow_drag(a, *handle, s, e.position) || changed)
              ScrollbarState::notify_drag(cell, now, interval, state, w, cx);
          } else if (changed) {
            notify(cx, state);
          }
        });

    window.on_mouse_event<uifw::MouseUpEvent>(
        [cell, handle, state, a](const uifw::MouseUpEvent& e, uifw::DispatchPhase phase,
                                 uifw::Window&, uifw::App& cx) {
          if (phase != uifw::DispatchPhase::Bubble || cell->dragged != a.axis)
            return;
          // The release is handled wherever the pointer is, because a drag may end far from the
          // bar. Its position is applied first, so that the final offset does not depend on the
          // last move event.
          follow_drag(a, *handle, *cell, e.position);
          end_thumb_drag(*handle, *cell, cx.now());
          notify(cx, state);
        });
  }
}

} // namespace plume_base::scrollbar
