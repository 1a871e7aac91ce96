// The theme's runtime colour set and its per-colour fill tokens.
//
// ThemeColor holds one colour for each of the theme's colour keys but
// "group_box.title.foreground" (139 colours), ThemeTokens the fill painted where that colour
// serves as a background. A token and the colour of the same name belong together.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "plume_component/theme/color.h"

namespace plume_component::theme {
namespace schema {
// Only declared here, because the header that defines it includes this one for `ThemeToken` and
// the key lists, and including it back would make a cycle. The declaration is enough for
// `ThemeColor::apply_config`, which takes the config by reference; code that reads a config's
// members must include the schema header itself.
struct ThemeConfig;
}

namespace theme_color {

using color::Background;
using color::Hsla;

// The fill painted where a theme colour serves as a background, and the one colour that
// stands for it: the solid colour, or the first stop of a gradient.
struct ThemeToken {
  // Holds either a solid colour or a two-stop gradient, so look at `fill.kind` before using its
  // parts. In a gradient `fill.solid` is unused and zero, and reading it would give a fully
  // transparent colour instead of one of the stops. Token equality includes this fill, whose angle
  // and stop positions compare as numbers: a token with a NaN angle differs even from its own copy
  // and so counts as changed in any comparison with a snapshot.
  Background fill;
  // Repeats a value already in `fill`, for code that needs a single colour and cannot paint a
  // gradient. For a gradient from "red-500" to "blue-500" it is the red. The struct does not tie
  // the two members together, so whoever writes one must write the other: `ThemeTokens::reconcile`
  // looks at this member, not at the stops, when it decides whether a token still fits its colour.
  Hsla color;

  // Kind solid, colour space sRGB, solid colour and `color` c, angle and stops zero.
  static ThemeToken solid(const Hsla& c);
};

// Fills equal as Background defines it and colours identical.
bool operator==(const ThemeToken& x, const ThemeToken& y);

// The two records refer to each other: `ThemeColor::apply_config` returns tokens by value, while
// `ThemeTokens::from` and `reconcile` take colours by reference. C++ lets a function declaration
// name an incomplete return type, so this line is enough for the class below; the type has to be
// complete where `apply_config` is defined or called.
struct ThemeTokens;

// The colour keys in key order, X(field, key), split where the config's colours object holds
// "group_box.title.foreground", which has no colour of its own, and without the twelve base
// colours, whose order differs between the two records.
#define PLUME_THEME_COLOR_KEYS_HEAD(X)                                                             \
  X(accent_background, "accent.background")                                                        \
  X(accent_foreground, "accent.foreground")                                                        \
  X(accordion_background, "accordion.background")                                                  \
  X(background, "background")                                                                      \
  X(border, "border")                                                                              \
  X(button_background, "button.background")                                                        \
  X(button_active_background, "button.active.background")                                          \
  X(button_foreground, "button.foreground")                                                        \
  X(button_hover_background, "button.hover.background")                                            \
  X(button_danger_background, "button.danger.background")                                          \
  X(button_danger_active_background, "button.danger.active.background")                            \
  X(button_danger_foreground, "button.danger.foreground")                                          \
  X(button_danger_hover_background, "button.danger.hover.background")                              \
  X(button_info_background, "button.info.background")                                              \
  X(button_info_active_background, "button.info.active.background")                                \
  X(button_info_foreground, "button.info.foreground")                                              \
  X(button_info_hover_background, "button.info.hover.background")                                  \
  X(button_primary_background, "button.primary.background")                                        \
  X(button_primary_active_background, "button.primary.active.background")                          \
  X(button_primary_foreground, "button.primary.foreground")                                        \
  X(button_primary_hover_background, "button.primary.hover.background")                            \
  X(button_secondary_background, "button.secondary.background")                                    \
  X(button_secondary_active_background, "button.secondary.active.background")                      \
  X(button_secondary_foreground, "button.secondary.foreground")                                    \
  X(button_secondary_hover_background, "button.secondary.hover.background")                        \
  X(button_success_background, "button.success.background")                                        \
  X(button_success_active_background, "button.success.active.background")                          \
  X(button_success_foreground, "button.success.foreground")                                        \
  X(button_success_hover_background, "button.success.hover.background")                            \
  X(button_warning_background, "button.warning.background")                                        \
  X(button_warning_active_background, "button.warning.active.background")                          \
  X(button_warning_foreground, "button.warning.foreground")                                        \
  X(button_warning_hover_background, "button.warning.hover.background")                            \
  X(group_box_background, "group_box.background")                                                  \
  X(group_box_foreground, "group_box.foreground")
// Order matters in this list, because it fixes field indices and also which value belongs to which
// key when a theme file writes its colours as an array. The first part has 35 keys and this one
// 92. Here `caret` follows directly and has index 35, while in `ThemeConfigColors` the group box
// title sits between the parts and moves it to 36. With the 12 base colours the totals are 35 + 92
// + 12 = 139 here and 140 there. Inserting or moving a row shifts the indices after it in both
// records.
#define PLUME_THEME_COLOR_KEYS_TAIL(X)                                                             \
  X(caret, "caret")                                                                                \
  X(chart_1, "chart.1")                                                                            \
  X(chart_2, "chart.2")                                                                            \
  X(chart_3, "chart.3")                                                                            \
  X(chart_4, "chart.4")                                                                            \
  X(chart_5, "chart.5")                                                                            \
  X(chart_bullish, "chart.bullish")                                                                \
  X(chart_bearish, "chart.bearish")                                                                \
  X(chart_grid, "chart.grid")                                                                      \
  X(danger_background, "danger.background")                                                        \
  X(danger_active_background, "danger.active.background")                                          \
  X(danger_foreground, "danger.foreground")                                                        \
  X(danger_hover_background, "danger.hover.background")                                            \
  X(description_list_label_background, "description_list.label.background")                        \
  X(description_list_label_foreground, "description_list.label.foreground")                        \
  X(drag_border, "drag.border")                                                                    \
  X(drop_target_background, "drop_target.background")                                              \
  X(foreground, "foreground")                                                                      \
  X(info_background, "info.background")                                                            \
  X(info_active_background, "info.active.background")                                              \
  X(info_foreground, "info.foreground")                                                            \
  X(info_hover_background, "info.hover.background")                                                \
  X(input_border, "input.border")                                                                  \
  X(link, "link")                                                                                  \
  X(link_active, "link.active")                                                                    \
  X(link_hover, "link.hover")                                                                      \
  X(list_background, "list.background")                                                            \
  X(list_active_background, "list.active.background")                                              \
  X(list_active_border, "list.active.border")                                                      \
  X(list_even_background, "list.even.background")                                                  \
  X(list_head_background, "list.head.background")                                                  \
  X(list_hover_background, "list.hover.background")                                                \
  X(muted_background, "muted.background")                                                          \
  X(muted_foreground, "muted.foreground")                                                          \
  X(popover_background, "popover.background")                                                      \
  X(popover_foreground, "popover.foreground")                                                      \
  X(primary_background, "primary.background")                                                      \
  X(primary_active_background, "primary.active.background")                                        \
  X(primary_foreground, "primary.foreground")                                                      \
  X(primary_hover_background, "primary.hover.background")                                          \
  X(progress_bar_background, "progress.bar.background")                                            \
  X(ring, "ring")                                                                                  \
  X(scrollbar_background, "scrollbar.background")                                                  \
  X(scrollbar_thumb_background, "scrollbar.thumb.background")                                      \
  X(scrollbar_thumb_hover_background, "scrollbar.thumb.hover.background")                          \
  X(secondary_background, "secondary.background")                                                  \
  X(secondary_active_background, "secondary.active.background")                                    \
  X(secondary_foreground, "secondary.foreground")                                                  \
  X(secondary_hover_background, "secondary.hover.background")                                      \
  X(selection_background, "selection.background")                                                  \
  X(sidebar_background, "sidebar.background")                                                      \
  X(sidebar_accent_background, "sidebar.accent.background")                                        \
  X(sidebar_accent_foreground, "sidebar.accent.foreground")                                        \
  X(sidebar_border, "sidebar.border")                                                              \
  X(sidebar_foreground, "sidebar.foreground")                                                      \
  X(sidebar_primary_background, "sidebar.primary.background")                                      \
  X(sidebar_primary_foreground, "sidebar.primary.foreground")                                      \
  X(skeleton_background, "skeleton.background")                                                    \
  X(slider_background, "slider.background")                                                        \
  X(slider_thumb_background, "slider.thumb.background")                                            \
  X(success_background, "success.background")                                                      \
  X(success_foreground, "success.foreground")                                                      \
  X(success_hover_background, "success.hover.background")                                          \
  X(success_active_background, "success.active.background")                                        \
  X(switch_background, "switch.background")                                                        \
  X(switch_thumb_background, "switch.thumb.background")                                            \
  X(tab_background, "tab.background")                                                              \
  X(tab_active_background, "tab.active.background")                                                \
  X(tab_active_foreground, "tab.active.foreground")                                                \
  X(tab_bar_background, "tab_bar.background")                                                      \
  X(tab_bar_segmented_background, "tab_bar.segmented.background")                                  \
  X(tab_foreground, "tab.foreground")                                                              \
  X(table_background, "table.background")                                                          \
  X(table_active_background, "table.active.background")                                            \
  X(table_active_border, "table.active.border")                                                    \
  X(table_even_background, "table.even.background")                                                \
  X(table_head_background, "table.head.background")                                                \
  X(table_head_foreground, "table.head.foreground")                                                \
  X(table_foot_background, "table.foot.background")                                                \
  X(table_foot_foreground, "table.foot.foreground")                                                \
  X(table_hover_background, "table.hover.background")                                              \
  X(table_row_border, "table.row.border")                                                          \
  X(title_bar_background, "title_bar.background")                                                  \
  X(title_bar_border, "title_bar.border")                                                          \
  X(status_bar_background, "status_bar.background")                                                \
  X(status_bar_border, "status_bar.border")                                                        \
  X(warning_background, "warning.background")                                                      \
  X(warning_active_background, "warning.active.background")                                        \
  X(warning_hover_background, "warning.hover.background")                                          \
  X(warning_foreground, "warning.foreground")                                                      \
  X(overlay, "overlay")                                                                            \
  X(window_border, "window.border")

// The colour fields in declaration order: X(field, colour key).
#define PLUME_THEME_COLOR_FIELDS(X)                                                                \
  PLUME_THEME_COLOR_KEYS_HEAD(X)                                                                   \
  PLUME_THEME_COLOR_KEYS_TAIL(X)                                                                   \
  X(base_red, "base.red")                                                                          \
  X(base_red_light, "base.red.light")                                                              \
  X(base_green, "base.green")                                                                      \
  X(base_green_light, "base.green.light")                                                          \
  X(base_blue, "base.blue")                                                                        \
  X(base_blue_light, "base.blue.light")                                                            \
  X(base_yellow, "base.yellow")                                                                    \
  X(base_yellow_light, "base.yellow.light")                                                        \
  X(base_magenta, "base.magenta")                                                                  \
  X(base_magenta_light, "base.magenta.light")                                                      \
  X(base_cyan, "base.cyan")                                                                        \
  X(base_cyan_light, "base.cyan.light")

// A plain value: copying it gives an independent set, which is how a caller can keep the snapshot
// that `ThemeTokens::reconcile` later compares with. Assigning a field does not touch the token of
// the same name, so after changing colours directly, reconcile with the tokens or rebuild them, or
// backgrounds go on painting the old fill. `apply_config` covers both sides, as it overwrites the
// colours and returns tokens to match; store its result together with the colours it was called
// on.
struct ThemeColor {
// Turns a row of the key list into a member and ignores the key text: X(ring, "ring") becomes
// `Hsla ring;`. The macro has to be undefined after use, since the token record below and the
// config's colours object define the same name with another member type.
#define PLUME_FIELD(field, key) Hsla field;
  // Expands to the colour members in list order: first part, second part, then the base colours
  // starting with red. `kCount` is a separate literal, so a new row in the list needs it raised by
  // one, and a row in a shared part needs the config record's count raised too. A new base colour
  // has to be added to both records' own lists, because those twelve rows are not shared.
  PLUME_THEME_COLOR_FIELDS(PLUME_FIELD)
#undef PLUME_FIELD

  static constexpr size_t kCount = 139;

  // The field at `index` in declaration order.
  Hsla& at(size_t index);
  // Valid indices run from 0 to `kCount` - 1, that is 138. Do not carry an index over to
  // `ThemeConfigColors::at`: 127 is `base_red` here but `window_border` there, where `base_red` is
  // 136. To cross between the records go through the key, by passing `key(index)` to the other
  // record's `index_of`.
  const Hsla& at(size_t index) const;
  // The colour key of the field at `index` ("base.red.light").
  static std::string_view key(size_t index);
  // The index of the field for a colour key; nothing for "group_box.title.foreground" and
  // for names that are no colour key.
  static std::optional<size_t> index_of(std::string_view key);

  // Writes every colour from the config's colours object, deriving those it leaves out or
  // gives unreadably from `fallback` and from colours already resolved, and returns the
  // matching tokens. Never fails; bad colour texts are dropped silently.
  ThemeTokens apply_config(const schema::ThemeConfig& config, const ThemeColor& fallback);

  // The built-in light and dark colour sets, built once on first use and shared.
  static std::shared_ptr<const ThemeColor> light();
  // The result is shared and const, so a caller that wants to adjust the dark colours must copy
  // the set first. Holding the pointer costs no copy and keeps the set alive. In `apply_config`
  // such a set can serve as `fallback`; it should be the one for the config's own mode, or colours
  // the config leaves out may be derived from a set meant for the opposite brightness.
  static std::shared_ptr<const ThemeColor> dark();
};

// Partner of `ThemeColor`, with a fill for each of its fields. To use `reconcile`, copy both
// records before changing either. Suppose colour and token are both red. If only the token becomes
// a gradient starting at blue, the colour turns blue and the gradient stays. If only the colour
// becomes green, the token becomes solid green. If both change, the colour wins: the gradient
// survives only when its first stop is identical to the new colour, otherwise the solid fill
// replaces it.
struct ThemeTokens {
// Same macro name as in `ThemeColor`, now giving `ThemeToken ring;` for the same row. The field
// names therefore match across the records, and `tokens.ring` is the partner of `colors.ring`.
#define PLUME_FIELD(field, key) ThemeToken field;
  // Uses the same list as `ThemeColor`, so position i means the same key in both records and they
  // can be walked side by side with one index. Expanding another list or order here would pair
  // colours with the wrong fills without a compile error, since all members have the same type.
  // Foregrounds and borders get a token as well, which leaves no gaps in the numbering.
  PLUME_THEME_COLOR_FIELDS(PLUME_FIELD)
#undef PLUME_FIELD

  ThemeToken& at(size_t index);
  // Takes the indices of `ThemeColor`, whose `kCount`, `key` and `index_of` serve this record too,
  // as it has none of its own. For instance `ThemeColor::index_of("border")` gives 4, and `at(4)`
  // here is the token `border`. As `index_of` may return nothing, check its result before using it
  // as an index.
  const ThemeToken& at(size_t index) const;

  // The solid token of every colour of `colors`.
  static ThemeTokens from(const ThemeColor& colors);

  // Brings these tokens and `colors` back into step after a change to either, key by key:
  // where the colour is unchanged from `previous_colors` but the token changed from
  // `previous_tokens`, the colour follows the token; where the colour changed and the token's
  // colour is not the new colour, the token becomes the solid token of the new colour.
  void reconcile(ThemeColor& colors, const ThemeColor& previous_colors,
                 const ThemeTokens& previous_tokens);
};

} // namespace theme_color
} // namespace plume_component::theme
