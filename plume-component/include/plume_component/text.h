// The component layer's rich text: the look of text views taken from the component theme
// (`base_text_view_style`, installed app-wide by `install_text_view_defaults` whenever the theme
// syncs the base layer), the component `TextView` that shows markdown with a component-level
// override of that look and of its motion, and `Text`, what a control takes from its caller: a
// plain string drawn in the inherited text style (a switch's label, a tooltip's words) or a
// text view. Copies share the string.
#pragma once

#include "plume_base/text/stream_fade.h"
#include "plume_base/text/style.h"
#include "plume_base/text/text_view.h"
#include "uifw/element.h"
#include "uifw/style.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_component::theme {
struct Theme;
}
namespace plume_component::highlighter::registry {
struct HighlightTheme;
}

namespace plume_component::text {

using BaseTextViewStyle = plume_base::text::style::TextViewStyle;
using BaseTextView = plume_base::text::text_view::TextView;

// The base look from the component theme: its foreground, muted foreground, link, selection,
// muted background and border colours; code blocks and tables with the theme's corner radius;
// the table head in the theme's head colours; inline code on the muted background; dark in the
// dark mode.
BaseTextViewStyle base_text_view_style(const theme::Theme& theme);
// Installs that look app-wide, adapted to the inherited text colour, with code blocks coloured
// in the theme's highlight theme.
void install_text_view_defaults(const theme::Theme& theme, uifw::App& cx);

// A component-level override of the look of one view.
struct TextViewStyle {
  uifw::StyleRefinement code_block;
  uifw::StyleRefinement table;
  uifw::StyleRefinement table_head;
  uifw::StyleRefinement table_cell;
  std::optional<uifw::Hsla> table_background;
  std::optional<float> paragraph_gap; // rems
  // Code blocks in this highlight theme; none or the built-in light one leave the installed
  // colours.
  std::shared_ptr<const highlighter::registry::HighlightTheme> highlight_theme;
  // (level 1-6, base size) -> font size in pixels; none: the base size scaled by level.
  std::shared_ptr<const std::function<float(uint8_t, float)>> heading_font_size;
  float heading_base_size = 14;
  bool is_dark = false;

  static TextViewStyle make_default() { return {}; }
  TextViewStyle heading_font_sizes(std::function<float(uint8_t, float)> f) &&;
};

// The heading size of `level` from a base size: 2, 1.5, 1.25 and 1.125 times it for levels 1
// to 4, the base size itself further down.
float heading_size(uint8_t level, float base);

// A markdown view with an optional component-level look and motion.
class TextView {
public:
  static TextView markdown(std::string id, plume_base::text::SharedString source);
  static TextView markdown(std::string id, std::string source) {
    return markdown(std::move(id), plume_base::text::share(std::move(source)));
  }

  TextView&& style(TextViewStyle s) && {
    style_ = std::move(s);
    return std::move(*this);
  }
  TextView&& motion(plume_base::text::stream_fade::TextViewMotion m) && {
    motion_ = std::move(m);
    return std::move(*this);
  }
  // On: new text fades in (280 ms, 10 ms apart, easing out); off: no fading.
  TextView&& stream_fade(bool on) && {
    stream_fade_ = on;
    return std::move(*this);
  }

  // The base view this frame draws: the override merged over the theme's look.
  BaseTextView configured(const uifw::App& cx) const;
  const BaseTextView& base() const { return view_; }
  BaseTextView& base() { return view_; }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  explicit TextView(BaseTextView view) : view_(std::move(view)) {}

  BaseTextView view_;
  std::optional<TextViewStyle> style_;
  std::optional<plume_base::text::stream_fade::TextViewMotion> motion_;
  std::optional<bool> stream_fade_;
};

class Text {
public:
  Text(std::string_view text) : v_(std::make_shared<const std::string>(text)) {}
  Text(std::string text) : v_(std::make_shared<const std::string>(std::move(text))) {}
  Text(const char* text) : Text(std::string_view(text)) {}
  Text(TextView view) : v_(std::make_shared<const TextView>(std::move(view))) {}
  static Text from(std::string_view text) { return Text(text); }

  // The words shown; for a view, the source of what its state shows (empty before it was laid
  // out with a state of its own).
  std::string get_text(const uifw::App& cx) const;

  // For a view without a state: a copy whose view drives the state kept under the view's id
  // where `window` is now (for a caller that is itself made anew for each frame). Otherwise the
  // text itself.
  Text with_kept_state(uifw::Window& window, uifw::App& cx) const;

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  std::variant<std::shared_ptr<const std::string>, std::shared_ptr<const TextView>> v_;
};

} // namespace plume_component::text
