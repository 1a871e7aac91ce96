// The themed popover: the base popover with a default gap, its content in a container that can
// take the theme's floating-surface look, and an optional arrow pointing from the panel at the
// trigger.
#pragma once

#include "plume_base/popover.h"
#include "plume_base/positioner.h"
#include "plume_component/button/button.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/style.h"

#include <array>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>

namespace plume_component::popover {

using plume_base::popover::AnchorCorner;
using plume_base::popover::OnOpenChange;
using plume_base::popover::PopoverState;
using plume_base::positioner::OverlaySide;

// The arrow of a panel with bounds `panel` lying on `side` of `target`: its first base point,
// its tip (`size` beyond that edge) and its last base point. The base lies on the panel's edge
// facing the target, 2 × `size` wide but never wider than the panel; its centre faces the
// target's centre, kept `inset` plus half the base away from the panel's ends where it fits.
std::array<uifw::Point<uifw::Pixels>, 3> arrow_points(uifw::Bounds<uifw::Pixels> panel,
                                                      uifw::Bounds<uifw::Pixels> target,
                                                      OverlaySide side, uifw::Pixels size,
                                                      uifw::Pixels inset);

class Popover : public uifw::Styled<Popover>, public uifw::ParentElement<Popover> {
public:
  using ContentBuilder =
      std::function<uifw::AnyElement(uifw::Window&, uifw::Context<PopoverState>&)>;

  explicit Popover(uifw::ElementId id) : id_(std::move(id)) {}

  // The content container's style, applied after its own look.
  uifw::StyleRefinement& style() { return style_; }
  // Applied to the element wrapping the trigger.
  Popover&& trigger_style(const uifw::StyleRefinement& style) {
    trigger_style_ = style;
    return std::move(*this);
  }

  // A button as the trigger, shown selected while the popover is open.
  Popover&& trigger(button::button::Button button);
  Popover&& trigger_with(plume_base::popover::Popover::TriggerBuilder builder) {
    trigger_ = std::move(builder);
    return std::move(*this);
  }
  // Built at every render while open, before the children.
  Popover&& content(std::shared_ptr<const ContentBuilder> builder) {
    content_ = std::move(builder);
    return std::move(*this);
  }
  Popover&& on_open_change(std::shared_ptr<const OnOpenChange> callback) {
    on_open_change_ = std::move(callback);
    return std::move(*this);
  }
  Popover&& track_focus(uifw::FocusHandle handle) {
    track_focus_ = std::move(handle);
    return std::move(*this);
  }
  // Between the trigger and the panel (the arrow comes on top); a quarter rem unless set.
  Popover&& gap(uifw::Pixels gap) {
    gap_ = gap;
    return std::move(*this);
  }
  Popover&& anchor(AnchorCorner corner) {
    anchor_ = corner;
    return std::move(*this);
  }
  Popover&& default_open(bool open) {
    default_open_ = open;
    return std::move(*this);
  }
  Popover&& close_on_outside_press(bool on) {
    close_on_outside_press_ = on;
    return std::move(*this);
  }
  Popover&& open(bool open) {
    controlled_open_ = open;
    return std::move(*this);
  }
  Popover&& trigger_button(uifw::MouseButton button) {
    trigger_button_ = button;
    return std::move(*this);
  }
  // An arrow from the panel pointing at the trigger.
  Popover&& arrow(bool on) {
    arrow_ = on;
    return std::move(*this);
  }
  // The theme's floating-surface look and a padding of 0.75 rem.
  Popover&& framed(bool on) {
    framed_ = on;
    return std::move(*this);
  }
  // The arrow's fill; the theme's "popover.background" unless set.
  Popover&& arrow_fill(uifw::Fill fill) {
    arrow_fill_ = fill;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  uifw::StyleRefinement style_;
  std::optional<uifw::StyleRefinement> trigger_style_;
  plume_base::popover::Popover::TriggerBuilder trigger_;
  std::shared_ptr<const ContentBuilder> content_;
  std::shared_ptr<const OnOpenChange> on_open_change_;
  std::optional<uifw::FocusHandle> track_focus_;
  std::optional<uifw::Pixels> gap_;
  AnchorCorner anchor_ = AnchorCorner::TopLeft;
  bool default_open_ = false;
  bool close_on_outside_press_ = true;
  std::optional<bool> controlled_open_;
  uifw::MouseButton trigger_button_ = uifw::MouseButton::Left;
  bool arrow_ = false;
  bool framed_ = false;
  std::optional<uifw::Fill> arrow_fill_;
};

// A popover whose id is the caller's place in the source unless one is given.
inline Popover popover(uifw::ElementId id = std::source_location::current()) {
  return Popover(std::move(id));
}

} // namespace plume_component::popover
