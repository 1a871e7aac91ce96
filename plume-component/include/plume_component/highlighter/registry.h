// Syntax highlight themes: the styles of the code editor and of each highlight capture.
//
// A theme config's "highlight" member is read into a HighlightThemeStyle; a HighlightTheme
// pairs it with the config's name and mode and is shared, never changed after it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plume_component/theme/color.h"
#include "plume_component/theme/theme.h"

namespace plume_component::highlighter::registry {

using theme::color::Hsla;

enum class FontStyle : uint8_t { Normal, Italic, Underline };

// The nine font weights, by their value.
enum class FontWeightContent : uint16_t {
  Thin = 100,
  ExtraLight = 200,
  Light = 300,
  Normal = 400,
  Medium = 500,
  Semibold = 600,
  Bold = 700,
  ExtraBold = 800,
  Black = 900,
};

// The style of one highlight capture.
struct ThemeStyle {
  std::optional<Hsla> color;
  std::optional<FontStyle> font_style;
  std::optional<FontWeightContent> font_weight;
};

// The status colours: for each of error, warning, info, success and hint its plain colour,
// a background and a border. X(field, key in the highlight object).
#define PLUME_HIGHLIGHT_STATUS_KEYS(X)                                                             \
  X(error, "error")                                                                                \
  X(error_background, "error.background")                                                          \
  X(error_border, "error.border")                                                                  \
  X(warning, "warning")                                                                            \
  X(warning_background, "warning.background")                                                      \
  X(warning_border, "warning.border")                                                              \
  X(info, "info")                                                                                  \
  X(info_background, "info.background")                                                            \
  X(info_border, "info.border")                                                                    \
  X(success, "success")                                                                            \
  X(success_background, "success.background")                                                      \
  X(success_border, "success.border")                                                              \
  X(hint, "hint")                                                                                  \
  X(hint_background, "hint.background")                                                            \
  X(hint_border, "hint.border")

struct StatusColors {
#define PLUME_FIELD(field, key) std::optional<Hsla> field;
  PLUME_HIGHLIGHT_STATUS_KEYS(PLUME_FIELD)
#undef PLUME_FIELD
};

// One optional style per capture name the highlighter looks up, in this order.
// X(field, capture name).
#define PLUME_HIGHLIGHT_SYNTAX_KEYS(X)                                                             \
  X(attribute, "attribute")                                                                        \
  X(boolean, "boolean")                                                                            \
  X(comment, "comment")                                                                            \
  X(comment_doc, "comment.doc")                                                                    \
  X(constant, "constant")                                                                          \
  X(constructor, "constructor")                                                                    \
  X(embedded, "embedded")                                                                          \
  X(emphasis, "emphasis")                                                                          \
  X(emphasis_strong, "emphasis.strong")                                                            \
  X(enum_, "enum")                                                                                 \
  X(function, "function")                                                                          \
  X(hint, "hint")                                                                                  \
  X(keyword, "keyword")                                                                            \
  X(label, "label")                                                                                \
  X(link_text, "link_text")                                                                        \
  X(link_uri, "link_uri")                                                                          \
  X(number, "number")                                                                              \
  X(operator_, "operator")                                                                         \
  X(predictive, "predictive")                                                                      \
  X(preproc, "preproc")                                                                            \
  X(primary, "primary")                                                                            \
  X(property, "property")                                                                          \
  X(punctuation, "punctuation")                                                                    \
  X(punctuation_bracket, "punctuation.bracket")                                                    \
  X(punctuation_delimiter, "punctuation.delimiter")                                                \
  X(punctuation_list_marker, "punctuation.list_marker")                                            \
  X(punctuation_special, "punctuation.special")                                                    \
  X(string, "string")                                                                              \
  X(string_escape, "string.escape")                                                                \
  X(string_regex, "string.regex")                                                                  \
  X(string_special, "string.special")                                                              \
  X(string_special_symbol, "string.special.symbol")                                                \
  X(tag, "tag")                                                                                    \
  X(tag_doctype, "tag.doctype")                                                                    \
  X(text_code_span, "text.code.span")                                                              \
  X(text_literal, "text.literal")                                                                  \
  X(title, "title")                                                                                \
  X(type, "type")                                                                                  \
  X(variable, "variable")                                                                          \
  X(variable_special, "variable.special")                                                          \
  X(variant, "variant")

struct SyntaxColors {
#define PLUME_FIELD(field, key) std::optional<ThemeStyle> field;
  PLUME_HIGHLIGHT_SYNTAX_KEYS(PLUME_FIELD)
#undef PLUME_FIELD
};

// The code editor's colours, the status colours and the syntax styles. The empty value
// (everything absent) is the style of a theme config without "highlight".
struct HighlightThemeStyle {
  std::optional<Hsla> editor_background;
  std::optional<Hsla> editor_foreground;
  std::optional<Hsla> editor_active_line_background;
  std::optional<Hsla> editor_line_number;
  std::optional<Hsla> editor_active_line_number;
  std::optional<Hsla> editor_invisible;
  std::optional<Hsla> editor_gutter_background;
  StatusColors status;
  SyntaxColors syntax;
};

struct HighlightTheme {
  std::string name;
  theme::ThemeMode appearance = theme::ThemeMode::Light;
  HighlightThemeStyle style;

  // The light highlight theme of the built-in theme set: the same shared value every time.
  static std::shared_ptr<const HighlightTheme> default_light();
};

} // namespace plume_component::highlighter::registry
