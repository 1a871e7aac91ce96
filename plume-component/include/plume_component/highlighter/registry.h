// The highlighter's registry: the languages it knows with their grammars and query texts, and
// the highlight themes that style their captures.
//
// LanguageRegistry is the one process-wide set of highlight languages. Every caller (the
// highlighter, injection layers, code blocks, the editor's language provider) gets grammars
// and query texts only through it, as copies of shared handles.
//
// A theme config's "highlight" member is read into a HighlightThemeStyle; a HighlightTheme
// pairs it with the config's name and mode and is shared, never changed after it is made.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "keel/result.h"
#include "plume_base/input/highlighting.h"
#include "plume_base/text/shared.h"
#include "plume_component/theme/color.h"
#include "plume_component/theme/theme.h"

struct TSLanguage;
struct TSParser;

namespace plume_component::highlighter::registry {

using plume_base::text::SharedString;
using theme::color::Hsla;

// One highlight language: its registry name, its tree-sitter grammar and its three query texts.
// Copies share the strings and the grammar (grammars are static and live as long as the
// program).
struct LanguageConfig {
  SharedString name;
  const TSLanguage* grammar = nullptr; // none for plain text
  SharedString highlights;
  SharedString injections;
  SharedString locals;

  LanguageConfig(std::string_view name, const TSLanguage* grammar, std::string_view highlights,
                 std::string_view injections, std::string_view locals);
};

// A tree-sitter parser, deleted with its owner.
struct ParserDeleter {
  void operator()(TSParser* parser) const;
};
using Parser = std::unique_ptr<TSParser, ParserDeleter>;

// A new parser and the grammar the caller sets on it before parsing.
struct ParserAndGrammar {
  Parser parser;
  const TSLanguage* grammar = nullptr;
};

class LanguageRegistry {
public:
  // The process-wide registry, filled on first use with one entry per language.
  static LanguageRegistry& singleton();

  // A copy of the configuration registered under `name`, or found through the exact aliases
  // of languages::from_name ("js", "yml"); none for any other name.
  std::optional<LanguageConfig> language(std::string_view name) const;

  // A fresh parser (no language set) with the language's grammar. Errors: "language {} is not
  // registered" and "language {} has no grammar", the name in double quotes with quotes,
  // backslashes, control characters and bytes that are not UTF-8 escaped.
  keel::Result<ParserAndGrammar> parser(std::string_view name) const;

  // Whether the name resolves to a language that can be highlighted beyond plain text: one with
  // a grammar, or diff, whose lines are classified without one (diff_lines).
  bool has_parser(std::string_view name) const;

  // The name a code editor uses: a registered name as it is, any other name through
  // language_name (so "Rust" becomes "rust" and "cs" becomes "csharp").
  SharedString editing_language_name(std::string_view name) const;

  // Never changed by the registry; caches built from registry data compare against it.
  uint64_t generation() const { return generation_; }

private:
  LanguageRegistry();

  mutable std::mutex mutex_;
  std::map<std::string, LanguageConfig, std::less<>> languages_;
  uint64_t generation_ = 0;
};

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

  // The style of a capture name: its own entry when set (even one that sets nothing), else the
  // entry of the part before its first dot ("punctuation.bracket.curly" -> "punctuation");
  // none for an empty or unknown name. The font style "underline" draws as normal text.
  // Allocates nothing.
  std::optional<uifw::HighlightStyle> style(std::string_view name) const;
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

// Resolves capture names through its syntax styles; shared read-only by the UI thread and
// background work.
struct HighlightTheme final : plume_base::input::highlighting::HighlightStyleResolver {
  std::string name;
  theme::ThemeMode appearance = theme::ThemeMode::Light;
  HighlightThemeStyle highlight;

  HighlightTheme() = default;
  HighlightTheme(std::string name, theme::ThemeMode appearance, HighlightThemeStyle highlight)
      : name(std::move(name)), appearance(appearance), highlight(std::move(highlight)) {}

  // `highlight.syntax.style(name)`.
  std::optional<uifw::HighlightStyle> style(std::string_view name) const override {
    return highlight.syntax.style(name);
  }

  // The light highlight theme of the built-in theme set: the same shared value every time.
  static std::shared_ptr<const HighlightTheme> default_light();
};

} // namespace plume_component::highlighter::registry
