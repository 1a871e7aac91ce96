/*
 * Connects the theme to the text views of plume_base and wraps them for use as components. The
 * style built from the theme is installed as the default for text views and also serves as the
 * base that a single view's overrides are refined onto. TextView::configured applies those
 * overrides at render time, while Text holds either a plain string or a shared TextView and picks
 * the matching path in each method.
 */
#include "plume_component/text.h"

#include "plume_base/text/state.h"
#include "plume_component/highlighter/code_block.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/theme.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <chrono>

namespace plume_component::text {

using plume_base::text::text_view::TextViewDefaults;

BaseTextViewStyle base_text_view_style(const theme::Theme& theme) {
  BaseTextViewStyle s = BaseTextViewStyle::defaults();
  const auto radius = uifw::px(theme.radius);
  const uifw::CornersRefinement<uifw::AbsoluteLength> corners{radius, radius, radius, radius};
  s.code_block.corner_radii = corners;
  s.table.corner_radii = corners;
  s.table_head.background = uifw::Fill(theme.colors.table_head_background);
  s.table_head.text.color = theme.colors.table_head_foreground;
  // Emptied first, so the background is the only thing left of the inline code highlight.
  s.inline_code = uifw::HighlightStyle{};
  s.inline_code.background_color = theme.colors.muted_background;
  s.foreground = theme.colors.foreground;
  s.muted_foreground = theme.colors.muted_foreground;
  s.link = theme.colors.link;
  s.selection = theme.colors.selection_background;
  s.muted_background = theme.colors.muted_background;
  s.border = theme.colors.border;
  s.is_dark = theme.mode == theme::ThemeMode::Dark;
  return s;
}

void install_text_view_defaults(const theme::Theme& theme, uifw::App& cx) {
  TextViewDefaults defaults;
  defaults.style = base_text_view_style(theme);
  defaults.code_block_highlighter = component_code_block_highlighter(theme.highlight_theme);
  defaults.adapt_to_text_color = true;
  std::move(defaults).install(cx);
}

TextViewStyle TextViewStyle::heading_font_sizes(std::function<float(uint8_t, float)> f) && {
  // Held by shared pointer, so copies of the style share one function instead of copying it.
  heading_font_size = std::make_shared<const std::function<float(uint8_t, float)>>(std::move(f));
  return std::move(*this);
}

// With a base of 16, levels 1 to 4 give 32, 24, 20 and 18; any other level stays at 16.
float heading_size(uint8_t level, float base) {
  switch (level) {
  case 1:
    return base * 2.0f;
  case 2:
    return base * 1.5f;
  case 3:
    return base * 1.25f;
  case 4:
    return base * 1.125f;
  default:
    return base;
  }
}

TextView TextView::markdown(std::string id, plume_base::text::SharedString source) {
  return TextView(BaseTextView::markdown(uifw::ElementId(std::move(id)), std::move(source)));
}

BaseTextView TextView::configured(const uifw::App& cx) const {
  // Works on a copy, so this view stays unchanged and can be configured again.
  BaseTextView view = view_;
  if (style_) {
    const TextViewStyle& o = *style_;
    // The default light theme counts as no choice of its own, and the view's highlighter is then
    // left alone.
    if (o.highlight_theme &&
        o.highlight_theme != highlighter::registry::HighlightTheme::default_light())
      view.code_block_highlighter = shared_code_block_highlighter_at(
          highlighter::registry::LanguageRegistry::singleton().generation(), o.highlight_theme);
    // Starts from the current global theme, so whatever the overrides leave unset follows the
    // theme.
    BaseTextViewStyle s = base_text_view_style(theme::Theme::global(cx));
    s.code_block.refine(o.code_block);
    s.table.refine(o.table);
    s.table_head.refine(o.table_head);
    s.table_cell.refine(o.table_cell);
    // The callback owns what it captures, because it can be called after this function returns. It
    // tests both for a missing pointer and for an empty function before falling back to
    // heading_size.
    s = std::move(s).with_heading(
        [sizes = o.heading_font_size, base = o.heading_base_size](uint8_t l) {
          uifw::StyleRefinement r;
          r.text.font_size = uifw::px(sizes && *sizes ? (*sizes)(l, base) : heading_size(l, base));
          return r;
        });
    if (o.table_background)
      s.table_background = o.table_background;
    if (o.paragraph_gap)
      s.paragraph_gap = *o.paragraph_gap;
    // An override can make the style dark but can't make it light under a dark theme.
    s.is_dark = o.is_dark || s.is_dark;
    view = std::move(view).style(std::move(s));
  }
  // An explicit motion wins over the stream fade switch. With the switch off, a motion is still
  // set, but its duration and stagger keep the defaults of TextViewMotion.
  if (motion_) {
    view = std::move(view).motion(*motion_);
  } else if (stream_fade_) {
    plume_base::text::stream_fade::TextViewMotion m;
    m.stream_fade_easing = plume_base::motion::Easing::ease_out();
    if (*stream_fade_) {
      m.stream_fade_duration = std::chrono::milliseconds(280);
      m.stream_fade_stagger = std::chrono::milliseconds(10);
    }
    view = std::move(view).motion(std::move(m));
  }
  return view;
}

uifw::AnyElement TextView::render(uifw::Window&, uifw::App& cx) && {
  return uifw::AnyElement(configured(cx));
}

std::string Text::get_text(const uifw::App& cx) const {
  if (const auto* plain = std::get_if<std::shared_ptr<const std::string>>(&v_))
    return **plain;
  return std::get<std::shared_ptr<const TextView>>(v_)->base().shown_source(cx);
}

// Returns a Text whose view has its state attached from the window, so the state can outlast one
// render. Plain text, a view that already has a state, and a view without an id to key it by come
// back unchanged.
Text Text::with_kept_state(uifw::Window& window, uifw::App& cx) const {
  const auto* view = std::get_if<std::shared_ptr<const TextView>>(&v_);
  if (!view || (*view)->base().state || !(*view)->base().id())
    return *this;
  using plume_base::text::state::TextViewState;
  // The shared view is const and may have other holders, so the state is put on a copy.
  TextView copy = **view;
  const BaseTextView& base = copy.base();
  const std::string source =
      base.text() ? std::string(plume_base::text::view(*base.text())) : std::string();
  const bool html = base.is_html();
  // The suffix keeps this key apart from the view's own id: a view with the id "intro" uses
  // "intro/state".
  copy.base().state =
      window.use_keyed_state<TextViewState>(uifw::ElementId(base.id()->to_string() + "/state"), cx,
                                            [&](uifw::Window&, uifw::Context<TextViewState>& scx) {
                                              return TextViewState(html, source, scx);
                                            });
  return Text(std::move(copy));
}

uifw::AnyElement Text::render(uifw::Window&, uifw::App&) && {
  if (const auto* plain = std::get_if<std::shared_ptr<const std::string>>(&v_))
    return uifw::text(**plain);
  // Renders a copy, because rendering consumes the view and this one is shared.
  return uifw::AnyElement(TextView(*std::get<std::shared_ptr<const TextView>>(v_)));
}

} // namespace plume_component::text
