// The themed button every view uses: a label, an optional leading icon, trailing children and an
// optional dropdown caret, in one of eleven colour variants, solid or outline, in five sizes,
// with selected, toggled, disabled and loading states and a focus ring. `ButtonVariant` is the
// one place where the kit decides a button's colours. Built each frame on the base button; the
// focus handle is kept under the button's id. The button never changes its own states.
#pragma once

#include "plume_base/button.h"
#include "plume_component/icon.h"
#include "plume_component/progress/progress_circle.h"
#include "plume_component/sizing.h"
#include "plume_component/spinner.h"
#include "plume_component/text.h"
#include "plume_component/theme/color.h"
#include "plume_component/tooltip.h"
#include "uifw/accessibility.h"
#include "uifw/element.h"
#include "uifw/style.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_component::theme {
struct Theme;
}

namespace plume_component::button::button {

using sizing::Size;
using theme::color::Background;
using uifw::Hsla;

// The colours of a Custom button: at rest (shown at 20 %, its border in full), its text, and
// its backgrounds while hovered and pressed.
struct CustomButtonColors {
  Hsla color{};
  Hsla foreground{};
  Hsla hover{};
  Hsla active{};
  bool shadow = false; // the small shadow at rest, when the theme draws shadows
};

// A button's look in one state.
struct ButtonVariantStyle {
  Background background;
  Hsla border{};
  Hsla foreground{};
  bool underline = false;
  bool shadow = false;
};

enum class ButtonState : uint8_t { Normal, Hovered, Active };

struct ButtonVariant {
  enum class Kind : uint8_t {
    Default,
    Primary,
    Secondary,
    Danger,
    Info,
    Success,
    Warning,
    Ghost,
    Link,
    Text,
    Custom,
  };
  Kind kind = Kind::Default;
  CustomButtonColors custom{}; // for Custom

  static ButtonVariant of(Kind k) { return {k, {}}; }
  static ButtonVariant custom_colors(const CustomButtonColors& colors) {
    return {Kind::Custom, colors};
  }

  // The colour operations, read from `theme`; `outline` picks the outline form.
  Hsla text_color(bool outline, const theme::Theme& theme) const;
  Hsla border_color(bool outline, const theme::Theme& theme) const;
  Background outline_background(ButtonState state, const theme::Theme& theme) const;
  ButtonVariantStyle normal(bool outline, const theme::Theme& theme) const;
  ButtonVariantStyle hovered(bool outline, const theme::Theme& theme) const;
  // Also the selected look.
  ButtonVariantStyle active(bool outline, const theme::Theme& theme) const;
  ButtonVariantStyle disabled(bool outline, const theme::Theme& theme) const;
};

// A corner radius: none, half, once or twice the theme's radius, or a length in pixels.
struct CornerRadius {
  enum class Kind : uint8_t { None, Small, Medium, Large, Pixels };
  Kind kind = Kind::Medium;
  float pixels = 0.0f;

  static CornerRadius px(float length) { return {Kind::Pixels, length}; }
  float to_pixels(float theme_radius) const;
};

// The leading visual of a button.
using ButtonIconVariant =
    std::variant<icon::Icon, spinner::Spinner, progress::progress_circle::ProgressCircle>;

// The leading visual drawn at the button's icon size, or while loading a spinner showing
// `loading_icon` (the loader icon when unset).
struct ButtonIcon {
  std::optional<icon::Icon> loading_icon;
  ButtonIconVariant icon;
  Size size = Size::Medium;
  bool loading = false;

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;
};

// The measures of a button size. Lengths in rems unless the size is a pixel length.
struct ButtonGeometry {
  std::optional<uifw::Length> height; // none for pixel sizes
  uifw::DefiniteLength padding_x;
  uifw::DefiniteLength compact_padding_x;
  uifw::Length compact_min_width;
  uifw::Length icon_only_side; // width and height of a button with only an icon
  uifw::AbsoluteLength text_size;
  uifw::DefiniteLength gap;
  Size icon_size;
};
ButtonGeometry button_geometry(Size size);

class Button : public uifw::Styled<Button>, public uifw::ParentElement<Button> {
public:
  using ClickHandler = plume_base::button::Button::ClickHandler;
  using HoverHandler = std::function<void(bool, uifw::Window&, uifw::App&)>;

  explicit Button(uifw::ElementId id) : id_(std::move(id)) {}

  const uifw::ElementId& element_id() const { return id_; }

  // The base button's style: applied over the computed geometry and colours.
  uifw::StyleRefinement& style() { return style_; }
  // Refines the content row (text size, gap, alignment) after its defaults.
  uifw::StyleRefinement& label_style() {
    if (!label_style_)
      label_style_.emplace();
    return *label_style_;
  }

  Button&& label(std::string text) {
    label_ = std::move(text);
    return std::move(*this);
  }
  Button&& icon(ButtonIconVariant i) {
    icon_ = std::move(i);
    return std::move(*this);
  }
  Button&& icon(icon::IconName name) { return icon(icon::Icon::build(name)); }
  Button&& on_click(ClickHandler handler) {
    on_click_ = std::make_shared<ClickHandler>(std::move(handler));
    return std::move(*this);
  }
  // Called with true when the pointer comes over the enabled button and false when it leaves.
  Button&& on_hover(HoverHandler handler) {
    on_hover_ = std::make_shared<HoverHandler>(std::move(handler));
    return std::move(*this);
  }
  Button&& accessibility_label(std::string text) {
    accessibility_label_ = std::move(text);
    return std::move(*this);
  }
  // The name of a surrounding hover group: while it is hovered the button shows half its hover
  // background.
  Button&& group(std::string name) {
    group_ = std::move(name);
    return std::move(*this);
  }
  // Shows that half-hover background at rest too.
  Button&& group_hover_at_rest(bool on) {
    group_hover_at_rest_ = on;
    return std::move(*this);
  }
  Button&& loading_icon(icon::Icon i) {
    loading_icon_ = std::move(i);
    return std::move(*this);
  }
  Button&& rounded(CornerRadius r) {
    rounded_ = r;
    return std::move(*this);
  }
  Button&& size(Size s) {
    size_ = s;
    return std::move(*this);
  }
  Button&& icon_size(Size s) {
    icon_size_ = s;
    return std::move(*this);
  }
  Button&& tab_index(int index) {
    tab_index_ = index;
    return std::move(*this);
  }
  // Which corners take the radius: top-left, top-right, bottom-right, bottom-left.
  Button&& corners(std::array<bool, 4> on) {
    corners_ = on;
    return std::move(*this);
  }
  // Which edges draw the border where one is drawn: top, right, bottom, left.
  Button&& edges(std::array<bool, 4> on) {
    edges_ = on;
    return std::move(*this);
  }
  Button&& variant(ButtonVariant v) {
    variant_ = v;
    return std::move(*this);
  }
  Button&& variant(ButtonVariant::Kind k) { return variant(ButtonVariant::of(k)); }
  Button&& disabled(bool on) {
    disabled_ = on;
    return std::move(*this);
  }
  // Both show the pressed look for good; `toggled` is what the search toggles set.
  Button&& toggled(bool on) {
    toggled_ = on;
    return std::move(*this);
  }
  Button&& selected(bool on) {
    selected_ = on;
    return std::move(*this);
  }
  Button&& outline(bool on) {
    outline_ = on;
    return std::move(*this);
  }
  Button&& dropdown_caret(bool on) {
    dropdown_caret_ = on;
    return std::move(*this);
  }
  // Tighter padding, at least square.
  Button&& compact(bool on) {
    compact_ = on;
    return std::move(*this);
  }
  // A spinner in place of the icon; no hover, no press, no click.
  Button&& loading(bool on) {
    loading_ = on;
    return std::move(*this);
  }
  Button&& focus_ring(bool on) {
    focus_ring_ = on;
    return std::move(*this);
  }
  Button&& tab_stop(bool on) {
    tab_stop_ = on;
    return std::move(*this);
  }
  // Reported to assistive technology as the button's toggled state.
  Button&& toggle_state(bool on) {
    toggle_state_ = on;
    return std::move(*this);
  }
  Button&& role(uifw::RoleOverride r) {
    role_ = r;
    return std::move(*this);
  }
  // A tooltip of `words`, shown after the pointer rests on the button.
  Button&& tooltip(text::Text words) {
    tooltip_.text = std::move(words);
    return std::move(*this);
  }
  // The same, followed by the key binding of `action` (looked up in `context` when given).
  Button&& tooltip_with_action(text::Text words, uifw::AnyAction action,
                               std::optional<std::string> context = std::nullopt) {
    tooltip_.text = std::move(words);
    tooltip_.action = std::make_shared<const tooltip::TooltipAction>(
        tooltip::TooltipAction{std::move(action), std::move(context)});
    return std::move(*this);
  }
  // A tooltip drawn by `builder`; wins over the words.
  Button&& tooltip_builder(tooltip::TooltipBuilder builder) {
    tooltip_.builder = std::move(builder);
    return std::move(*this);
  }
  // The side the tooltip opens on (above when unset).
  Button&& tooltip_placement(tooltip::OverlaySide side) {
    tooltip_placement_ = side;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  uifw::StyleRefinement style_;
  std::optional<uifw::StyleRefinement> label_style_; // set by few: kept out of every move
  std::optional<ButtonIconVariant> icon_;
  std::shared_ptr<ClickHandler> on_click_;
  std::shared_ptr<HoverHandler> on_hover_;
  std::optional<std::string> label_;
  std::optional<std::string> accessibility_label_;
  std::optional<std::string> group_;
  std::optional<icon::Icon> loading_icon_;
  CornerRadius rounded_{};
  Size size_ = Size::Medium;
  std::optional<Size> icon_size_;
  int tab_index_ = 0;
  std::array<bool, 4> corners_{true, true, true, true};
  std::array<bool, 4> edges_{true, true, true, true};
  ButtonVariant variant_{};
  bool disabled_ = false;
  bool toggled_ = false;
  bool selected_ = false;
  bool outline_ = false;
  bool dropdown_caret_ = false;
  bool group_hover_at_rest_ = false;
  bool compact_ = false;
  bool loading_ = false;
  bool focus_ring_ = true;
  bool tab_stop_ = true;
  std::optional<bool> toggle_state_;
  uifw::RoleOverride role_{};
  tooltip::ComponentTooltip tooltip_;
  std::optional<tooltip::OverlaySide> tooltip_placement_;
};

} // namespace plume_component::button::button
