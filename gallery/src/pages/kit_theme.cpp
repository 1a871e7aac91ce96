// "theme": every colour of the theme as a labelled swatch, the radius scale, and the focus ring
// and popover looks the controls share.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_component::theme::Theme;
using plume_component::theme::ThemeColor;
using plume_component::theme::ThemeMode;
namespace styled = plume_component::styled;

constexpr size_t kColumns = 5;
// Division rounded up, so that a remainder still gets a row. With 139 colours this is (139 + 4) /
// 5 = 28 rows: four full columns of 28 and a last one of 27.
constexpr size_t kSwatchRows = (ThemeColor::kCount + kColumns - 1) / kColumns;

// One row of the grid: a small box filled with the colour at this index, and its key as the label.
// The id sits on the box and not on the row, so looking up "swatch-" plus a key finds the coloured
// area without the text. The page's probes depend on that id format.
Div swatch(const Theme& theme, size_t index) {
  const std::string key(ThemeColor::key(index));
  return div()
      .flex_row()
      .items_center()
      .gap(px(6))
      .h(px(18))
      .whitespace_nowrap()
      .child(div()
                 .id("swatch-" + key)
                 .flex_none()
                 .w(px(28))
                 .h(px(14))
                 .rounded(px(3))
                 .border_1()
                 .border_color(theme.colors.border)
                 .bg(theme.colors.at(index)))
      .child(text(key));
}

// Fills the grid column by column, so the theme's order reads downwards. The columns share the
// width equally and clip their overflow; as the labels do not wrap, a long key is cut off instead
// of widening its column or making its row taller.
Div swatches(const Theme& theme) {
  Div grid = div().flex_row().gap(px(16)).text_size(px(11));
  for (size_t column = 0; column < kColumns; ++column) {
    Div list = div().flex_col().gap(px(2)).flex_1().overflow_hidden();
    // The last column may be short, so its end is capped at the colour count: with 139 colours it
    // runs from 112 to 139, not 140. Were there so few colours that a column started at or past
    // the end, the loop below would not run and the column would stay empty.
    const size_t end = std::min(ThemeColor::kCount, (column + 1) * kSwatchRows);
    for (size_t index = column * kSwatchRows; index < end; ++index)
      list.child(swatch(theme, index));
    grid.child(std::move(list));
  }
  return grid;
}

// Draws one 48 px square for each radius token, from none to full. The values come from the
// theme's semantic tokens, so the row follows the active theme; the names are fixed here and also
// form the ids, so they must stay distinct.
Div radius_scale(const Theme& theme) {
  const auto tokens = theme.semantic_tokens();
  const struct {
    const char* name;
    float radius;
  } steps[] = {{"none", tokens.radius_none}, {"sm", tokens.radius_sm},
               {"md", tokens.radius_md},     {"lg", tokens.radius_lg},
               {"xl", tokens.radius_xl},     {"full", tokens.radius_full}};
  Div row = div().flex_row().gap(px(12));
  for (const auto& step : steps) {
    // A radius of 9999 or more means fully round, and its number would tell the reader nothing, so
    // the name stands alone. A smaller one is shown with its value: a radius of 6 named "md" reads
    // "md 6".
    const std::string label =
        step.radius >= 9999 ? std::string(step.name) : fmt::format("{} {}", step.name, step.radius);
    row.child(div()
                  .flex_col()
                  .items_center()
                  .gap(px(6))
                  .child(div()
                             .id(fmt::format("radius-{}", step.name))
                             .size(px(48))
                             .rounded(px(step.radius))
                             .border_1()
                             .border_color(theme.colors.border)
                             .bg(theme.colors.secondary_background))
                  .child(caption(theme, label)));
  }
  return row;
}

// A control-sized box in the secondary colours.
Div control(const Theme& theme, std::string_view label) {
  // No id is set here, because the same box is used twice on the page and each caller adds its
  // own.
  return div()
      .flex_row()
      .items_center()
      .justify_center()
      .h(px(36))
      .px(px(16))
      .rounded(px(theme.radius))
      .border_1()
      .border_color(theme.colors.input_border)
      .bg(theme.colors.secondary_background)
      .text_color(theme.colors.secondary_foreground)
      .child(text(std::string(label)));
}

Div titled_panel(const Theme& theme, std::string title, Div content) {
  return div()
      .flex_col()
      .gap(px(10))
      .child(caption(theme, std::move(title)))
      .child(std::move(content));
}

struct ThemePage {
  // Borrowed, not owned: render reads through it on each call, so the message table must outlive
  // the page.
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window& window, Context<ThemePage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::Messages& m = *messages;

    Div rings = div().flex_row().gap(px(16)).items_center();
    rings.child(control(theme, m.settings.general).id("ring-off"));
    // Both boxes come from control, and this one alone passes through focus_style. Apart from the
    // label, the difference between them is what that style adds. The id is set before the call,
    // so it belongs to the box being styled.
    rings.child(styled::focus_style(control(theme, m.settings.language).id("ring-on"),
                                    styled::FocusRingPlacement::edge(), window, cx));

    // popover_style receives the finished box with its size, padding and content, and supplies the
    // shared look on top. The width is fixed at 320 px, so the length of the translated sentence
    // does not decide how wide the panel is.
    Div popover = styled::popover_style(
        div()
            .id("popover-look")
            .flex_col()
            .gap(px(4))
            .w(px(320))
            .p(px(12))
            .child(div()
                       .font_weight(FontWeight::semibold())
                       .child(text(std::string(m.settings.language))))
            .child(div()
                       .flex_col()
                       .text_size(px(12))
                       .text_color(theme.colors.muted_foreground)
                       .child(text(
                           std::string(m.settings.interface_language_takes_effect_immediately)))),
        cx);

    // The heading is computed from the active theme and the colour count, so it stays in step with
    // the swatches below it.
    return surface(theme, "theme-page")
        .child(heading(theme, "Theme",
                       fmt::format("{} colours of the {} theme, radius {} / {}", ThemeColor::kCount,
                                   theme.mode == ThemeMode::Dark ? "dark" : "light", theme.radius,
                                   theme.radius_lg)))
        .child(swatches(theme))
        .child(div()
                   .flex_row()
                   .gap(px(48))
                   .child(titled_panel(theme, "Radius scale", radius_scale(theme)))
                   .child(titled_panel(theme, "Focus ring", std::move(rings)))
                   .child(titled_panel(theme, "Popover", std::move(popover))));
  }
};

} // namespace

// Each probe pairs an element id with a theme colour key. The ids are those built by swatch, so
// "swatch-danger.background" exists as long as the theme has a colour with the key
// "danger.background"; renaming a key or changing the id prefix means changing the probes too.
Page kit_theme() {
  return Page{
      .name = "theme",
      .description = "the theme's 139 colours, radius scale, focus ring and popover look",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        return cx.new_entity<ThemePage>(ThemePage{&messages});
      },
      .script = {},
      .probes = {{"swatch-background", "background"},
                 {"swatch-foreground", "foreground"},
                 {"swatch-primary.background", "primary.background"},
                 {"swatch-danger.background", "danger.background"},
                 {"swatch-popover.background", "popover.background"},
                 {"swatch-border", "border"}},
  };
}

} // namespace kelmo_gallery::page
