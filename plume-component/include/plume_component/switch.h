// The themed on/off switch: a pill-shaped track whose round thumb slides between its ends on the
// theme's underdamped spring, with an optional label beside it. Built each frame; the focus
// handle and the thumb's spring are kept under the switch's id. It never flips itself: the
// owner sets the new value from `on_change` and draws it again.
#pragma once

#include "plume_component/sizing.h"
#include "plume_component/text.h"
#include "plume_component/tooltip.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/style.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_component::switch_ {

class Switch : public uifw::Styled<Switch> {
public:
  // handler(new checked value, window, app).
  using ChangeHandler = std::function<void(bool, uifw::Window&, uifw::App&)>;

  explicit Switch(uifw::ElementId id) : id_(std::move(id)) {}

  // Refines the row of track and label.
  uifw::StyleRefinement& style() { return style_; }
  Switch&& size(sizing::Size s) {
    size_ = s;
    return std::move(*this);
  }
  // Reported to assistive technology; the label's text when unset.
  Switch&& accessibility_label(std::string text) {
    accessibility_label_ = std::move(text);
    return std::move(*this);
  }
  Switch&& label(text::Text text) {
    label_ = std::move(text);
    return std::move(*this);
  }
  // Shown after the pointer rests on the track.
  Switch&& tooltip(tooltip::ComponentTooltip t) {
    tooltip_ = std::move(t);
    return std::move(*this);
  }
  Switch&& on_change(ChangeHandler handler) {
    on_change_ = std::make_shared<ChangeHandler>(std::move(handler));
    return std::move(*this);
  }
  Switch&& tab_index(int index) {
    tab_index_ = index;
    return std::move(*this);
  }
  // The track's colour when checked, instead of the theme's primary colour.
  Switch&& checked_color(uifw::Hsla c) {
    checked_color_ = c;
    return std::move(*this);
  }
  Switch&& checked(bool on) {
    checked_ = on;
    return std::move(*this);
  }
  Switch&& disabled(bool on) {
    disabled_ = on;
    return std::move(*this);
  }
  // The label after the track (the default) or before it.
  Switch&& label_after(bool on) {
    label_after_ = on;
    return std::move(*this);
  }
  Switch&& tab_stop(bool on) {
    tab_stop_ = on;
    return std::move(*this);
  }
  // Whether the track shows the focus ring while the switch has the keyboard focus.
  Switch&& focus_ring(bool on) {
    focus_ring_ = on;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  uifw::StyleRefinement style_;
  sizing::Size size_ = sizing::Size::Medium;
  std::optional<std::string> accessibility_label_;
  std::optional<text::Text> label_;
  tooltip::ComponentTooltip tooltip_;
  std::shared_ptr<ChangeHandler> on_change_;
  int tab_index_ = 0;
  std::optional<uifw::Hsla> checked_color_;
  bool checked_ = false;
  bool disabled_ = false;
  bool label_after_ = true;
  bool tab_stop_ = true;
  bool focus_ring_ = true;
};

// The measures of one switch size, in pixels (the label's text size in rems).
struct SwitchGeometry {
  float track_width;
  float track_height;
  float thumb;
  float label_rems;
};
// XSmall and Small 28 x 16 with a 12 px thumb, Medium and pixel sizes 36 x 20 with 16, Large
// 44 x 24 with 20.
SwitchGeometry switch_geometry(sizing::Size size);

} // namespace plume_component::switch_
