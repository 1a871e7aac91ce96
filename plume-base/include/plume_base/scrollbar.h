// Overlay scrollbars: one or two bars (a track with a thumb) drawn over a scrolling region. A
// bar reads and moves the region's offset through a `ScrollbarHandle`, so one element serves
// every scroll source; it fades in while the content scrolls (or the pointer rests on it, by
// the theme's show mode), thickens under the pointer, follows a dragged thumb, jumps on a track
// click, follows a touch drag, and fades out after the hide delay. Its look comes from its own
// styles, then the base theme's, then built-in defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/executor.h"
#include "uifw/geometry.h"
#include "uifw/input.h"

namespace uifw {
class ScrollHandle;
class UniformListScrollHandle;
class ListState;
} // namespace uifw

namespace plume_base::theme {
struct Theme;
}

namespace plume_base::scrollbar {

using uifw::Bounds;
using uifw::Duration;
using uifw::Instant;
using uifw::Pixels;
using uifw::Point;
using uifw::Size;

struct ScrollbarTrackStyle {
  std::optional<uifw::Hsla> background;
  std::optional<uifw::Hsla> border_color;
  std::optional<uifw::Pixels> thickness; // across the axis
  bool operator==(const ScrollbarTrackStyle&) const = default;
};

struct ScrollbarThumbStyle {
  std::optional<uifw::Pixels> thickness;
  std::optional<uifw::Pixels> inset; // gap to the track's ends and outer edge
  std::optional<uifw::Pixels> corner_radius;
  std::optional<uifw::Pixels> min_length;
  std::optional<uifw::Fill> fill;
  bool operator==(const ScrollbarThumbStyle&) const = default;
};

// Which bars: the vertical one along the right edge, the horizontal one along the bottom edge.
enum class ScrollbarAxis : uint8_t { Vertical = 0, Horizontal = 1, Both = 2 };

// What a scrollbar reads and moves. Offsets are zero or negative, as the framework's.
class ScrollbarHandle {
public:
  virtual ~ScrollbarHandle() = default;
  // The viewport in window coordinates.
  virtual Bounds<Pixels> viewport_bounds() const = 0;
  virtual Point<Pixels> offset() const = 0;
  virtual void set_offset(Point<Pixels> offset) = 0;
  virtual Size<Pixels> content_size() const = 0;
  // A thumb drag begins and ends (a source may hold its extent still meanwhile).
  virtual void start_drag() {}
  virtual void end_drag() {}
};

// The framework's scroll sources as scrollbar handles; each shares its source's state.
std::shared_ptr<ScrollbarHandle> scrollbar_handle(const uifw::ScrollHandle& handle);
std::shared_ptr<ScrollbarHandle> scrollbar_handle(const uifw::UniformListScrollHandle& handle);
std::shared_ptr<ScrollbarHandle> scrollbar_handle(const uifw::ListState& state);

// One channel of a fade: `from` at `start`, `to` after `duration`.
struct FadeChannel {
  Instant start{};
  Duration duration{};
  float from = 0.0f;
  float to = 0.0f;
};

// The bar's visibility: its opacity and its slide (1 in place, 0 pushed off by the track's
// thickness), fading together.
struct VisibilityAnimation {
  FadeChannel opacity;
  FadeChannel slide;
  bool slide_flag = false; // whether the last fade in slid the bar in

  // Aims both channels at shown (1) or hidden (0) over `base` (the fade-in or fade-out time),
  // scaled by the distance left to go; a zero `base` jumps there. A fade turned round part-way
  // therefore takes only as long as its way back.
  void aim(bool visible, Duration base, bool slide_in, Instant now);
  struct Sample {
    float opacity = 0.0f;
    float slide = 0.0f;
    bool animating = false;
  };
  Sample sample(Instant now) const;
};

// The animated thickness of one bar's thumb.
struct ThicknessAnimation {
  Instant start{};
  Pixels from{};
  Duration duration{};
  Pixels to{};
  bool initialised = false;
};

// What a scrollbar keeps across frames; shared by its listeners and its timer tasks.
struct ScrollbarStateInner {
  Instant last_drag_redraw{};
  VisibilityAnimation visibility;
  ThicknessAnimation thickness[2];
  std::optional<Instant> last_activity;
  Point<Pixels> grab_offset{};
  Point<Pixels> last_seen_offset{};
  bool redraw_pending = false;
  bool hide_timer = false;
  std::optional<ScrollbarAxis> hovered_track;
  std::optional<ScrollbarAxis> hovered_thumb;
  std::optional<ScrollbarAxis> dragged;
};

// The entity kept per scrollbar id; its notify redraws the view that draws the scrollbar.
struct ScrollbarState {
  std::shared_ptr<ScrollbarStateInner> inner;

  explicit ScrollbarState(Instant now);
  // A redraw while dragging, at most one per `interval`: at once when the last one is at least
  // `interval` old, else from a task at the end of the interval (one task at a time).
  static void notify_drag(const std::shared_ptr<ScrollbarStateInner>& cell, Instant now,
                          Duration interval, uifw::EntityId state, uifw::Window& window,
                          uifw::App& cx);
};

// The look a bar resolved for its state (idle, track hovered, thumb hovered, active).
struct ResolvedTrack {
  uifw::Hsla background{};
  std::optional<uifw::Hsla> border_color;
  Pixels thickness{};
};
struct ResolvedThumb {
  Pixels thickness{};
  Pixels inset{};
  Pixels corner_radius{};
  Pixels min_length{};
  uifw::Fill fill{};
};
enum class ScrollbarStyleState : uint8_t { Idle, TrackHovered, ThumbHovered, Active };

// One laid-out bar, from prepaint to paint.
struct AxisPrepaintState {
  uifw::Fill thumb_fill{}; // opacity not yet applied
  uifw::Hitbox track_hitbox{};
  Bounds<Pixels> track{};
  uifw::Hsla track_background{};
  std::optional<uifw::Hsla> track_border_color;
  Bounds<Pixels> thumb_hit{};
  Bounds<Pixels> thumb{};
  Pixels corner_radius{};
  Pixels track_start{};
  Pixels inset{};
  Pixels visible_length{};
  Pixels travel{};
  Pixels max_scroll{};
  Pixels active_inset{};
  Pixels active_visible_length{};
  Pixels active_travel{};
  Pixels track_thickness{};
  float opacity = 0.0f;
  float slide = 0.0f;
  ScrollbarAxis axis = ScrollbarAxis::Vertical;
  bool target_visible = false;
};

class Scrollbar {
public:
  explicit Scrollbar(std::shared_ptr<ScrollbarHandle> handle,
                     std::source_location caller = std::source_location::current());
  Scrollbar(Scrollbar&&) = default;
  Scrollbar& operator=(Scrollbar&&) = default;

  Scrollbar&& id(uifw::ElementId id) {
    id_ = std::move(id);
    return std::move(*this);
  }
  Scrollbar&& axis(ScrollbarAxis axis) {
    axis_ = axis;
    return std::move(*this);
  }
  // 0 while scrolling, 1 also while the pointer is over the bar, 2 always.
  Scrollbar&& show_mode(uint8_t mode) {
    show_mode_ = mode;
    return std::move(*this);
  }
  Scrollbar&& content_size(Size<Pixels> size) {
    content_size_ = size;
    return std::move(*this);
  }
  Scrollbar&& bounds(Bounds<Pixels> bounds) {
    bounds_ = bounds;
    return std::move(*this);
  }
  // The region is the element's own layout box rather than the handle's viewport.
  Scrollbar&& use_layout_bounds(bool on = true) {
    use_layout_bounds_ = on;
    return std::move(*this);
  }
  // Redraws a second at most while the thumb is dragged.
  Scrollbar&& drag_redraw_rate(uint32_t per_second) {
    drag_redraw_rate_ = per_second;
    return std::move(*this);
  }
  // The bar's own styles for idle, hovered (track or thumb) and active (thumb pressed).
  Scrollbar&& track_styles(ScrollbarTrackStyle idle, ScrollbarTrackStyle hover,
                           ScrollbarTrackStyle active) {
    track_idle_ = std::move(idle), track_hover_ = std::move(hover);
    track_active_ = std::move(active);
    return std::move(*this);
  }
  Scrollbar&& thumb_styles(ScrollbarThumbStyle idle, ScrollbarThumbStyle hover,
                           ScrollbarThumbStyle active) {
    thumb_idle_ = std::move(idle), thumb_hover_ = std::move(hover);
    thumb_active_ = std::move(active);
    return std::move(*this);
  }

  ResolvedTrack resolve_track(ScrollbarStyleState state, const theme::Theme& theme) const;
  ResolvedThumb resolve_thumb(ScrollbarStyleState state, const theme::Theme& theme) const;
  // The thumb as the active state resolves it (drags measure with its inset and length).
  ResolvedThumb style_for_active(const theme::Theme& theme) const;
  // The theme's foreground at the state's default thumb alpha.
  static uifw::Fill thumb_default_background(ScrollbarStyleState state, const theme::Theme& theme);

  struct RequestLayoutState {
    std::shared_ptr<ScrollbarStateInner> cell;
    uifw::EntityId state{};
  };
  struct PrepaintState {
    std::optional<uifw::Hitbox> hitbox;
    Bounds<Pixels> region{};
    std::shared_ptr<ScrollbarStateInner> cell;
    uint8_t show_mode = 0;
    std::vector<AxisPrepaintState> axes;
  };
  std::optional<uifw::ElementId> id() const { return id_; }
  std::pair<uifw::LayoutId, RequestLayoutState> request_layout(const uifw::GlobalElementId* id,
                                                               uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId* id, Bounds<Pixels> bounds,
                         RequestLayoutState& state, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             PrepaintState& prepaint, uifw::Window& window, uifw::App& cx);

private:
  ScrollbarTrackStyle track_idle_, track_hover_, track_active_;
  ScrollbarThumbStyle thumb_idle_, thumb_hover_, thumb_active_;
  uifw::ElementId id_;
  std::shared_ptr<ScrollbarHandle> handle_;
  uint32_t drag_redraw_rate_ = 120;
  std::optional<Size<Pixels>> content_size_;
  std::optional<Bounds<Pixels>> bounds_;
  bool use_layout_bounds_ = false;
  ScrollbarAxis axis_ = ScrollbarAxis::Both;
  std::optional<uint8_t> show_mode_;
};

} // namespace plume_base::scrollbar
