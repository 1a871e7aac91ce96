// The window's tooltip layer. Controls do not open tooltips: they report where they are and ask
// the layer to show or hide one. The layer waits 500 ms before a first tooltip shows and 300 ms
// before it goes; asked for another while one shows (or is going), it switches at once. It
// places the tooltip beside its control with a Positioner and draws it above the whole window.
// How a tooltip enters or slides over is the renderer's business.
#pragma once

#include "plume_base/positioner.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/executor.h"
#include "uifw/geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace uifw {
class Window;
}

namespace plume_base::tooltip {

using positioner::OverlaySide;

// Makes the tooltip's view each time the layer renders.
using TooltipBuilder = std::function<uifw::AnyView(uifw::Window&, uifw::App&)>;

// What a control asks the layer to show.
struct TooltipRequest {
  TooltipBuilder builder;
  // The control's rectangle in window coordinates when it asked; the tooltip stays beside it
  // even if the control moves.
  uifw::Bounds<uifw::Pixels> anchor_bounds{};
  // The side of the control; the Positioner's default (above) when absent.
  std::optional<OverlaySide> placement{};
};

// How the renderer brings the tooltip in: a fresh entrance, or a glide from the tooltip it
// replaced (`from` that one's anchor, `to` this one's). `sequence` grows with every tooltip shown
// and keys its animation.
struct TooltipTransition {
  enum class Kind : uint8_t { Appear, Move };
  Kind kind = Kind::Appear;
  uint64_t sequence = 0;
  uifw::Bounds<uifw::Pixels> from{};
  uifw::Bounds<uifw::Pixels> to{};

  static TooltipTransition appear(uint64_t sequence) { return {Kind::Appear, sequence, {}, {}}; }
  static TooltipTransition move(uint64_t sequence, uifw::Bounds<uifw::Pixels> from,
                                uifw::Bounds<uifw::Pixels> to) {
    return {Kind::Move, sequence, from, to};
  }
  bool operator==(const TooltipTransition&) const = default;
};

class TooltipOverlay {
public:
  using Renderer = std::function<uifw::AnyElement(uifw::AnyView view, const TooltipTransition&,
                                                  uifw::Window&, uifw::App&)>;

  static constexpr uifw::Duration kShowDelay = std::chrono::milliseconds(500);
  static constexpr uifw::Duration kHideDelay = std::chrono::milliseconds(300);

  // Nothing shown, no delay running, enabled, drawing the view as it is.
  TooltipOverlay();
  // The overlay drawing its tooltips through `renderer`.
  TooltipOverlay render_with(Renderer renderer) &&;

  // Shows `request`: after the show delay, or at once while a tooltip is showing or going.
  // Dropped while disabled.
  void request_show(TooltipRequest request, uifw::Window& window,
                    uifw::Context<TooltipOverlay>& cx);
  // A tooltip still waiting never shows; a shown one goes after the hide delay.
  void request_hide(uifw::Window& window, uifw::Context<TooltipOverlay>& cx);
  // Hides at once and stops both delays.
  void hide(uifw::Context<TooltipOverlay>& cx);

  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  // The tooltip on screen, if any.
  const std::optional<TooltipRequest>& shown() const { return shown_; }
  bool hide_pending() const { return hide_pending_; }

  // Nothing, or the tooltip placed beside its control and deferred above the window.
  uifw::AnyElement render(uifw::Window& window, uifw::Context<TooltipOverlay>& cx);

private:
  Renderer renderer_;
  uifw::Task<void> show_task_;
  uifw::Task<void> hide_task_;
  std::optional<TooltipRequest> shown_;
  std::optional<uifw::Bounds<uifw::Pixels>> previous_bounds_;
  uint64_t generation_ = 0;
  uint64_t sequence_ = 0;
  bool enabled_ = true;
  bool hide_pending_ = false;
  bool moved_ = false;
};

} // namespace plume_base::tooltip
