/*
 * Turns a button's variant, form and state into colours, its size into lengths, and the whole of
 * it into one element for a frame. The colours come from a table built once, with a row for each
 * pair of variant and form; a row's cells hold theme keys rather than colours, and fill resolves
 * them against the current theme at each draw. The ButtonVariant methods pick a row and the cell
 * of a state. Button::render asks them for four looks, lays out icon, label, children and caret in
 * a row, then attaches state, input, tooltip and focus ring. It consumes the button, moving its
 * parts into the elements.
 */
#include "plume_component/button/button.h"

#include "plume_base/global_state.h"
#include "plume_component/select.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <cassert>
#include <string_view>
#include <type_traits>

namespace plume_component::button::button {

namespace {

using theme::color::fill_opacity;
using theme::color::mix_oklab;
using theme::color::to_fill;
using Kind = ButtonVariant::Kind;

// ---- The colour tables
//
// Every colour of a button is a Paint: a theme colour or fill token by key, a colour of a
// Custom button, or transparent; optionally mixed in Oklab with transparent at a weight (which
// leaves the colour at that share of its opacity), then its opacity multiplied.

enum class From : uint8_t { Transparent, Color, Token, Custom };
enum class CustomField : uint8_t { Color, Foreground, Hover, Active };

// Default-built, a paint is transparent. `key` is a view, so it must name storage that outlives
// the table, as the string literals here do. `field` is read for Custom alone, `index` for Color
// and Token alone.
struct Paint {
  From from = From::Transparent;
  std::string_view key; // theme colour key, for Color and Token
  CustomField field = CustomField::Color;
  // Weight of the colour against transparent; 1 skips the mixing.
  float mix = 1.0f;
  float opacity = 1.0f;
  // Stays 0 until make_rows looks the key up, so a paint that has not passed through there must
  // not be resolved.
  size_t index = 0; // of `key`, found once
};

constexpr Paint none() {
  return {};
}
constexpr Paint color(std::string_view key, float opacity = 1.0f) {
  return {From::Color, key, CustomField::Color, 1.0f, opacity};
}
// Resolves to the token's whole fill, which takes the opacity but no mix weight.
constexpr Paint token(std::string_view key, float opacity = 1.0f) {
  return {From::Token, key, CustomField::Color, 1.0f, opacity};
}
// The two factors multiply: mix("input.border", 0.3f, 0.5f) brings an opaque colour to 0.3 * 0.5 =
// 15 % opacity.
constexpr Paint mix(std::string_view key, float weight, float opacity = 1.0f) {
  return {From::Color, key, CustomField::Color, weight, opacity};
}
// Has no key to look up; the colour is read from the variant's own CustomButtonColors when the
// button is drawn.
constexpr Paint custom(CustomField field, float weight = 1.0f, float opacity = 1.0f) {
  return {From::Custom, {}, field, weight, opacity};
}

// A paint that may differ between the light and the dark theme.
struct Cell {
  Paint light;
  Paint dark;
  // Implicit on purpose of use: the table writes a bare paint wherever both themes share it.
  constexpr Cell(Paint p) : light(p), dark(p) {}
  constexpr Cell(Paint l, Paint d) : light(l), dark(d) {}
};

// One variant in one form. Hovered and pressed text colours, when given, replace `text`.
struct Row {
  // The rows are written as positional lists, so the order of these members is the order of the
  // values in the table and in both row macros.
  Kind kind;
  bool outline;
  Cell text;
  Cell border;
  Cell normal;
  Cell hovered;
  // Empty means the resting text colour stays; style_of makes that choice.
  std::optional<Cell> hovered_text;
  Cell active;
  std::optional<Cell> active_text;
  Cell disabled;
  Cell disabled_border;
};

constexpr CustomField kColor = CustomField::Color, kForeground = CustomField::Foreground,
                      kHover = CustomField::Hover, kActive = CustomField::Active;

// A solid row of Primary to Warning: the "button.<name>.*" colours.
#define SOLID_ROW(kind, name)                                                                      \
  Row {                                                                                            \
    kind, false, color("button." name ".foreground"), color("button." name ".background"),         \
        token("button." name ".background"), token("button." name ".hover.background"), {},        \
        token("button." name ".active.background"), {},                                            \
        token("button." name ".background", 0.15f), color("button." name ".background", 0.15f)     \
  }
// Its outline row: the "<name>.*" colours at 10, 20 and 40 %, disabled at half the rest.
#define OUTLINE_ROW(kind, name, text_key, border)                                                  \
  Row {                                                                                            \
    kind, true, color(text_key), border, token(name ".background", 0.1f),                          \
        token(name ".hover.background", 0.2f), {}, token(name ".active.background", 0.4f), {},     \
        token(name ".background", 0.05f), border_half(border)                                      \
  }

// Halves whatever opacity the paint has and leaves its mix weight: the 0.4 mix of Danger's outline
// border ends at 0.4 * 0.5 = 20 % when disabled. OUTLINE_ROW expands to a call of this, so it must
// be declared before make_rows uses the macro.
constexpr Paint border_half(Paint p) {
  p.opacity *= 0.5f;
  return p;
}

// Light theme: the plain window background; dark theme: the input border colour at 30 %. These
// constants are only copied into rows; their own key indexes are never looked up, so they are not
// for passing to fill.
const Cell kDefaultOutlineRest{color("background"), mix("input.border", 0.3f)};
// The disabled background of Default in both forms, solid as well as outline. In the dark theme it
// comes to 0.3 * 0.5 = 15 % of the border colour.
const Cell kDefaultOutlineRestHalf{color("background", 0.5f), mix("input.border", 0.3f, 0.5f)};

// Lists the rows first and looks up the theme keys last, in one pass over them all, so a row added
// after that pass would keep index 0 in its paints.
std::vector<Row> make_rows() {
  std::vector<Row> rows = {
      Row{Kind::Default,
          false,
          color("button.foreground"),
          color("input.border"),
          token("button.background"),
          token("button.hover.background"),
          {},
          token("button.active.background"),
          {},
          kDefaultOutlineRestHalf,
          color("input.border", 0.5f)},
      Row{Kind::Default,
          true,
          color("button.foreground"),
          color("input.border"),
          kDefaultOutlineRest,
          mix("input.border", 0.5f),
          {},
          mix("input.border", 0.7f),
          {},
          kDefaultOutlineRestHalf,
          color("input.border", 0.5f)},
      // Primary's border is the theme's primary colour, not the button's.
      Row{Kind::Primary,
          false,
          color("button.primary.foreground"),
          color("primary.background"),
          token("button.primary.background"),
          token("button.primary.hover.background"),
          {},
          token("button.primary.active.background"),
          {},
          token("button.primary.background", 0.15f),
          color("button.primary.background", 0.15f)},
      OUTLINE_ROW(Kind::Primary, "primary", "primary.background", color("primary.background")),
      Row{Kind::Secondary,
          false,
          color("button.secondary.foreground"),
          color("border"),
          token("button.secondary.background"),
          token("button.secondary.hover.background"),
          {},
          token("button.secondary.active.background"),
          {},
          token("button.secondary.background", 0.15f),
          color("button.secondary.background", 0.15f)},
      OUTLINE_ROW(Kind::Secondary, "secondary", "secondary.foreground", color("border")),
      SOLID_ROW(Kind::Danger, "danger"),
      OUTLINE_ROW(Kind::Danger, "danger", "danger.background", mix("danger.background", 0.4f)),
      SOLID_ROW(Kind::Info, "info"),
      OUTLINE_ROW(Kind::Info, "info", "info.background", mix("info.background", 0.4f)),
      SOLID_ROW(Kind::Success, "success"),
      OUTLINE_ROW(Kind::Success, "success", "success.background", mix("success.background", 0.4f)),
      SOLID_ROW(Kind::Warning, "warning"),
      OUTLINE_ROW(Kind::Warning, "warning", "warning.background", mix("warning.background", 0.4f)),
  };
  // Ghost, Link and Text look the same in both forms, yet each gets two rows because row_of
  // matches the form too.
  for (bool outline : {false, true}) {
    rows.push_back(Row{Kind::Ghost,
                       outline,
                       color("secondary.foreground"),
                       none(),
                       none(),
                       Cell{token("accent.background"), token("accent.background", 0.5f)},
                       Cell{color("accent.foreground")},
                       token("button.active.background"),
                       {},
                       none(),
                       none()});
    // No state has a background or a border; only the text colour tells hovered and pressed apart.
    rows.push_back(Row{Kind::Link, outline, color("link"), none(), none(), none(),
                       Cell{color("link.hover")}, none(), Cell{color("link.active")}, none(),
                       none()});
    // The same foreground colour throughout, at 90 % at rest, in full when hovered and at 70 %
    // when pressed.
    rows.push_back(Row{Kind::Text, outline, color("foreground", 0.9f), none(), none(), none(),
                       Cell{color("foreground")}, none(), Cell{color("foreground", 0.7f)}, none(),
                       none()});
  }
  // At rest the background is the custom colour mixed down to 20 %, while hovered and pressed take
  // the caller's own colours unmixed.
  rows.push_back(Row{Kind::Custom,
                     false,
                     custom(kForeground),
                     custom(kColor),
                     custom(kColor, 0.2f),
                     custom(kHover),
                     {},
                     custom(kActive),
                     {},
                     custom(kColor, 1.0f, 0.15f),
                     custom(kColor, 1.0f, 0.15f)});
  // Differs from the solid row in its border, mixed to 40 %, and when disabled: background 0.2 *
  // 0.5 = 10 %, border 0.4 * 0.5 = 20 %.
  rows.push_back(Row{Kind::Custom,
                     true,
                     custom(kForeground),
                     custom(kColor, 0.4f),
                     custom(kColor, 0.2f),
                     custom(kHover),
                     {},
                     custom(kActive),
                     {},
                     custom(kColor, 0.2f, 0.5f),
                     custom(kColor, 0.4f, 0.5f)});

  // Swaps the search by name for a position once, so that drawing only indexes the theme's lists.
  // Colours and tokens share the one index, whichever of the two lists the paint reads later.
  const auto find_key = [](Paint& p) {
    // Transparent and Custom paints carry no key, and looking up their empty one would trip the
    // assert.
    if (p.from != From::Color && p.from != From::Token)
      return;
    const auto index = theme::ThemeColor::index_of(p.key);
    assert(index && "button colour table names a theme colour key");
    p.index = *index;
  };
  const auto find_cell = [&](Cell& c) {
    find_key(c.light);
    find_key(c.dark);
  };
  for (Row& row : rows) {
    // Names each Cell of Row that is not optional. A cell added to Row must be added here as well,
    // or its paints silently resolve to the colour at index 0.
    for (Cell* c : {&row.text, &row.border, &row.normal, &row.hovered, &row.active, &row.disabled,
                    &row.disabled_border})
      find_cell(*c);
    // Only a cell that is present can be visited; an absent one stands for `text`, already done
    // above.
    if (row.hovered_text)
      find_cell(*row.hovered_text);
    if (row.active_text)
      find_cell(*row.active_text);
  }
  return rows;
}

#undef SOLID_ROW
#undef OUTLINE_ROW

// The table is built at the first call and lives until the program ends, so the returned reference
// stays valid. It is short enough to search from the front: 22 rows, two for each variant.
const Row& row_of(Kind kind, bool outline) {
  static const std::vector<Row> rows = make_rows();
  for (const Row& row : rows)
    if (row.kind == kind && row.outline == outline)
      return row;
  // With asserts compiled out, a variant without a row is drawn as the first one, the solid
  // Default.
  assert(false && "every variant has a solid and an outline row");
  return rows.front();
}

// The one place where a paint becomes a colour. The order is theme side, source, mix, then
// opacity. `c` matters to Custom paints only, so other variants may pass theirs unset.
Background fill(const Cell& cell, const theme::Theme& theme, const CustomButtonColors& c) {
  const Paint& p = theme.mode == theme::ThemeMode::Dark ? cell.dark : cell.light;
  Hsla base{};
  switch (p.from) {
  case From::Transparent:
    return Background{};
  case From::Token:
    // Returns at once, since a token's fill need not be a single colour and the mixing below works
    // on one.
    return fill_opacity(theme.tokens.at(p.index).fill, p.opacity);
  case From::Color:
    base = theme.colors.at(p.index);
    break;
  case From::Custom:
    base = p.field == kColor        ? c.color
           : p.field == kForeground ? c.foreground
           : p.field == kHover      ? c.hover
                                    : c.active;
    break;
  }
  // At weight 1 the colour is passed on untouched, without a trip through Oklab.
  if (p.mix < 1.0f)
    base = mix_oklab(base, theme.transparent, p.mix);
  return Background{.solid = base.opacity(p.opacity)};
}

// Keeps only the single-colour part of a fill. Text and border cells must therefore be colours,
// custom colours or none, as they are throughout the table, and not tokens.
Hsla solid(const Cell& cell, const theme::Theme& theme, const CustomButtonColors& c) {
  return fill(cell, theme, c).solid;
}

// `background` is the cell of the wanted state and `text` its optional text colour. The border is
// the row's resting one in any state and the shadow is off; normal and disabled correct these
// afterwards.
ButtonVariantStyle style_of(const ButtonVariant& v, bool outline, const theme::Theme& theme,
                            const Cell& background, const std::optional<Cell>& text) {
  const Row& row = row_of(v.kind, outline);
  return ButtonVariantStyle{
      .background = fill(background, theme, v.custom),
      .border = solid(row.border, theme, v.custom),
      .foreground = solid(text ? *text : row.text, theme, v.custom),
      .underline = v.kind == Kind::Link,
      .shadow = false,
  };
}

} // namespace

Hsla ButtonVariant::text_color(bool outline, const theme::Theme& theme) const {
  return solid(row_of(kind, outline).text, theme, custom);
}

Hsla ButtonVariant::border_color(bool outline, const theme::Theme& theme) const {
  return solid(row_of(kind, outline).border, theme, custom);
}

// Reads the outline row whatever form the button has. Ghost, Link and Text get an empty background
// in any state, and Custom keeps its resting fill even when hovered or pressed; the remaining
// variants follow the state.
Background ButtonVariant::outline_background(ButtonState state, const theme::Theme& theme) const {
  const Row& row = row_of(kind, true);
  const bool own =
      kind != Kind::Ghost && kind != Kind::Link && kind != Kind::Text && kind != Kind::Custom;
  if (state == ButtonState::Normal || !own)
    return kind == Kind::Custom || own ? fill(row.normal, theme, custom) : Background{};
  return fill(state == ButtonState::Hovered ? row.hovered : row.active, theme, custom);
}

ButtonVariantStyle ButtonVariant::normal(bool outline, const theme::Theme& theme) const {
  ButtonVariantStyle s = style_of(*this, outline, theme, row_of(kind, outline).normal, {});
  // Only a Custom button can ask for a shadow; render still drops it when the theme has shadows
  // off.
  s.shadow = kind == Kind::Custom && custom.shadow;
  return s;
}

ButtonVariantStyle ButtonVariant::hovered(bool outline, const theme::Theme& theme) const {
  const Row& row = row_of(kind, outline);
  return style_of(*this, outline, theme, row.hovered, row.hovered_text);
}

ButtonVariantStyle ButtonVariant::active(bool outline, const theme::Theme& theme) const {
  const Row& row = row_of(kind, outline);
  return style_of(*this, outline, theme, row.active, row.active_text);
}

// Keeps the row's disabled background but replaces two things from style_of: the border, which has
// a disabled cell of its own, and the text, which is the theme's muted colour at half opacity for
// all variants.
ButtonVariantStyle ButtonVariant::disabled(bool outline, const theme::Theme& theme) const {
  const Row& row = row_of(kind, outline);
  ButtonVariantStyle s = style_of(*this, outline, theme, row.disabled, {});
  s.border = solid(row.disabled_border, theme, custom);
  s.foreground = theme.colors.muted_foreground.opacity(0.5f);
  return s;
}

// ---- Geometry

float CornerRadius::to_pixels(float theme_radius) const {
  // With a theme radius of 6, Small gives 3, Medium 6 and Large 12. Pixels leaves the switch and
  // returns its own number, whatever the theme says.
  switch (kind) {
  case Kind::None:
    return 0.0f;
  case Kind::Small:
    return theme_radius / 2;
  case Kind::Medium:
    return theme_radius;
  case Kind::Large:
    return theme_radius * 2;
  case Kind::Pixels:
    break;
  }
  return pixels;
}

// The values are positional and must follow the order of ButtonGeometry. Named sizes are in rems
// and so scale with the root font size.
ButtonGeometry button_geometry(Size size) {
  using uifw::rems;
  switch (size.kind) {
  case Size::Kind::XSmall:
    return {rems(1.25f), rems(0.25f), rems(0.25f), rems(1.25f),
            rems(1.25f), rems(0.75f), rems(0.25f), Size::XSmall};
  case Size::Kind::Small:
    return {rems(1.5f), rems(0.5f),   rems(0.375f), rems(1.5f),
            rems(1.5f), rems(0.875f), rems(0.25f),  Size::Small};
  case Size::Kind::Medium:
    return {rems(2.0f), rems(0.625f), rems(0.5f), rems(2.0f),
            rems(2.0f), rems(0.875f), rems(0.5f), Size::Medium};
  case Size::Kind::Large:
    return {rems(2.0f), rems(0.75f), rems(0.5f), rems(2.0f),
            rems(2.0f), rems(1.0f),  rems(0.5f), Size::Large};
  case Size::Kind::Pixels:
    break;
  }
  // A size in pixels has no fixed height. At 40 px the padding is 0.2 * 40 = 8 px, an icon-only
  // button is 40 px square and its icon 0.75 * 40 = 30 px; text size and gap stay in rems.
  const float p = size.pixels;
  return {std::nullopt, uifw::px(0.2f * p), uifw::px(0.2f * p), uifw::px(p),
          uifw::px(p),  rems(1.0f),         rems(0.5f),         Size::px(0.75f * p)};
}

// ---- Drawing

uifw::AnyElement ButtonIcon::render(uifw::Window&, uifw::App&) && {
  // The spinner takes the icon's place at the same size, so the row keeps its layout when loading
  // starts or ends. `icon` is then left unused.
  if (loading) {
    spinner::Spinner s = spinner::Spinner().size(size);
    if (loading_icon)
      s.icon(std::move(*loading_icon));
    return s;
  }
  // The branch is chosen at compile time because the alternatives name their size setter
  // differently, and each must compile only its own call.
  return std::visit(
      [&](auto& visual) -> uifw::AnyElement {
        using T = std::decay_t<decltype(visual)>;
        if constexpr (std::is_same_v<T, icon::Icon>)
          return std::move(visual).with_size(size);
        else
          return std::move(visual).size(size);
      },
      icon);
}

namespace {

// A style record holding a look's background, border and text colour.
template <class S> S look(S s, const ButtonVariantStyle& v) {
  return std::move(s).bg(to_fill(v.background)).border_color(v.border).text_color(v.foreground);
}

// The same three properties as `look`, written into a refinement instead of a builder; a property
// added to one belongs in the other too.
void set_look(uifw::StyleRefinement& s, const ButtonVariantStyle& v) {
  s.background = to_fill(v.background);
  s.border_color = v.border;
  s.text.color = v.foreground;
}

} // namespace

uifw::AnyElement Button::render(uifw::Window& window, uifw::App& cx) && {
  const theme::Theme& theme = theme::Theme::global(cx);
  // Loading and disabled both end hover and press looks, but they part below: a loading button
  // keeps its resting colours, dimmed, while a disabled one takes the disabled look.
  const bool enabled = !disabled_ && !loading_;
  const bool pressed_look = selected_ || toggled_;
  const bool link_or_text = variant_.kind == Kind::Link || variant_.kind == Kind::Text;
  const ButtonVariantStyle normal = variant_.normal(outline_, theme);
  const ButtonVariantStyle hovered = variant_.hovered(outline_, theme);
  const ButtonVariantStyle active = variant_.active(outline_, theme);
  const ButtonVariantStyle disabled = variant_.disabled(outline_, theme);

  // Kept in the window's element state under the button's id, so the handle made in the first
  // frame comes back in later ones. A new handle each frame would lose the focus.
  const uifw::FocusHandle focus = window.with_element_state<uifw::FocusHandle>(
      window.child_global_id(id_), [] { return uifw::FocusHandle(); },
      [](uifw::FocusHandle& h) { return h; });

  // Geometry, radius, borders and shadow.
  const ButtonGeometry g = button_geometry(size_);
  // Depends on label and children alone, so a button with just a dropdown caret is laid out as a
  // square as well.
  const bool icon_only = !label_ && children_.empty();
  plume_base::button::Button base(id_);
  base.flex_row().items_center().justify_center().flex_shrink_0().cursor(
      enabled && link_or_text ? uifw::CursorStyle::PointingHand : uifw::CursorStyle::Arrow);
  // Link and Text get no height, width or padding here and take the size of their content, like
  // words in a line.
  if (!link_or_text) {
    if (icon_only) {
      base.w(g.icon_only_side).h(g.icon_only_side);
    } else {
      if (g.height)
        base.h(*g.height);
      // A size in pixels ignores compact and keeps its normal padding.
      if (compact_ && size_.kind != Size::Kind::Pixels)
        base.px(g.compact_padding_x).min_w(g.compact_min_width);
      else
        base.px(g.padding_x);
    }
  }
  const uifw::AbsoluteLength radius = uifw::px(rounded_.to_pixels(theme.radius));
  // `corners_` runs clockwise from the top left, and `edges_` below clockwise from the top; a
  // corner or edge that is off keeps the base's value.
  auto& corners = base.style().corner_radii;
  for (auto [on, corner] :
       {std::pair{corners_[0], &corners.top_left}, std::pair{corners_[1], &corners.top_right},
        std::pair{corners_[2], &corners.bottom_right},
        std::pair{corners_[3], &corners.bottom_left}})
    if (on)
      *corner = radius;
  // The other solid variants get a border colour from the table but no width, so it does not show
  // unless the caller's style adds one.
  if (variant_.kind == Kind::Default || outline_) {
    auto& widths = base.style().border_widths;
    const uifw::AbsoluteLength one = uifw::px(1.0f);
    for (auto [on, edge] :
         {std::pair{edges_[0], &widths.top}, std::pair{edges_[1], &widths.right},
          std::pair{edges_[2], &widths.bottom}, std::pair{edges_[3], &widths.left}})
      if (on)
        *edge = one;
  }
  if (!disabled_ && theme.shadow && normal.shadow)
    base.shadow_xs();

  // Colours at rest, and while hovered and pressed.
  if (!disabled_ && !pressed_look) {
    set_look(base.style(), normal);
    if (enabled) {
      base.hover([&](uifw::StyleBuilder s) { return look(std::move(s), hovered); });
      base.active([&](uifw::StyleBuilder s) { return look(std::move(s), active); });
      if (group_) {
        // Hovering the group gives half the strength of the button's own hover background and
        // leaves border and text as they are.
        const uifw::Fill half = to_fill(fill_opacity(hovered.background, 0.5f));
        base.group_hover(*group_, [&](uifw::StyleBuilder s) { return std::move(s).bg(half); });
        if (group_hover_at_rest_)
          base.style().background = half;
      }
    }
  }
  // Comes after the preset geometry and resting colours, so what the caller set wins over them.
  base.style().refine(style_);

  // The content row: icon, label, children and caret.
  uifw::Div row = uifw::div()
                      .id("label")
                      .flex()
                      .flex_row()
                      .w_full()
                      .items_center()
                      .justify_center()
                      .flex_nowrap()
                      .overflow_hidden()
                      .text_size(g.text_size)
                      .gap(g.gap);
  if (label_style_)
    row.style().refine(*label_style_);
  // Must be read before children_ is moved into the row, which leaves it empty.
  const bool has_content = icon_ || label_ || !children_.empty();
  // The spinner lives in the icon's slot, so loading shows one only on a button that has an icon.
  if (icon_) {
    row.child(ButtonIcon{std::move(loading_icon_), std::move(*icon_),
                         icon_size_.value_or(g.icon_size), loading_});
  }
  if (label_) {
    uifw::StyledText text(*label_);
    if (normal.underline) {
      uifw::HighlightStyle underlined;
      underlined.underline = uifw::UnderlineStyle{};
      // Highlights count bytes from the start of the text, so the range 0 to size() covers the
      // whole label.
      text.with_highlights({uifw::Highlight{0, label_->size(), underlined}});
    }
    // A flex item normally refuses to shrink below its content; the zero minimum width lifts that,
    // so a long label is cut short instead of pushing the caret out.
    row.child(uifw::div().min_w(uifw::px(0)).flex_shrink().truncate().child(std::move(text)));
  }
  row.children(std::move(children_));
  if (dropdown_caret_) {
    row.child(select::Caret().size(size_).color(normal.foreground.opacity(0.75f)));
    // Beside other content the caret goes to the far end of the row; alone it stays centred.
    if (has_content)
      row.justify_between();
  }
  base.child(std::move(row));

  // What assistive technology is told.
  uifw::RoleOverride role = role_;
  // A role set by the caller, of whatever kind, is left as it is; only an unset one gets the
  // variant's default.
  if (role.kind == uifw::RoleOverride::Kind::Unset)
    role =
        uifw::RoleOverride::of(variant_.kind == Kind::Link ? uifw::Role::Link : uifw::Role::Button);
  base.role(role);
  // The explicit label wins over the visible one. An icon-only button without one tells assistive
  // technology its role but no name.
  if (accessibility_label_ || label_)
    base.accessibility_label(accessibility_label_ ? *accessibility_label_ : *label_);
  if (toggle_state_)
    base.toggled(*toggle_state_);

  // State, focus and input.
  base.selected(pressed_look)
      .disabled(disabled_)
      .tab_index(tab_index_)
      .tab_stop(tab_stop_)
      .track_focus(focus)
      .styles([&](plume_base::button::ButtonStyles& s) {
        // Selected and toggled buttons wear the pressed colours. Their resting colours were
        // skipped above, so this look is the one that colours them.
        set_look(s.selected, active);
        set_look(s.disabled, disabled);
      });
  if (loading_ && !disabled_)
    base.opacity(0.8f);
  if (!disabled_) {
    // The listener runs after this render has consumed the button, so it captures the loading flag
    // by value rather than reaching for the member.
    base.on_mouse_down(
        uifw::MouseButton::Left,
        [loading = loading_](const uifw::MouseDownEvent&, uifw::Window& w, uifw::App& app) {
          // While loading, the press is swallowed here, so that it does not act on whatever lies
          // behind the button.
          if (loading) {
            w.stop_propagation();
            return;
          }
          w.prevent_default();
          plume_base::global_state::GlobalState::suppress_text_selection(app);
        });
  }
  // The caller's click handler is not attached while loading; a click is stopped instead of being
  // passed on to an enclosing element.
  if (loading_) {
    base.on_click(
        [](const uifw::ClickEvent&, uifw::Window& w, uifw::App&) { w.stop_propagation(); });
  } else if (on_click_) {
    base.on_click([handler = on_click_](const uifw::ClickEvent& e, uifw::Window& w,
                                        uifw::App& app) { (*handler)(e, w, app); });
  }
  // The tooltip's hover handler replaces earlier ones, so it goes on before the caller's.
  const tooltip::TooltipBuilder tip = tooltip_.builder ? tooltip_.builder
                                      : tooltip_.text  ? tooltip_.text_builder()
                                                       : tooltip::TooltipBuilder();
  // The returned reference can be dropped: the function changes `base` in place and hands the same
  // object back, so despite the std::move it is still whole below.
  if (tip)
    tooltip::managed_tooltip_with_placement(std::move(base), tooltip_placement_, tip);
  if (enabled && on_hover_) {
    base.on_hover([handler = on_hover_](bool hovered_now, uifw::Window& w, uifw::App& app) {
      (*handler)(hovered_now, w, app);
    });
  }

  // Ghost draws the ring at its edge, Link and Text outside their bare content, and the rest
  // inside, in the text colour at 60 %.
  if (focus_ring_ && focus.is_focused(window)) {
    const styled::FocusRingPlacement placement =
        variant_.kind == Kind::Ghost ? styled::FocusRingPlacement::edge()
        : link_or_text               ? styled::FocusRingPlacement::outset()
                       : styled::FocusRingPlacement::inset(normal.foreground.opacity(0.6f));
    base = styled::focus_style(std::move(base), placement, window, cx);
  }
  // Rendered here rather than as a component of its own: one element fewer to move and hold.
  return std::move(base).render(window, cx);
}

} // namespace plume_component::button::button
