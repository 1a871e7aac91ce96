/*
 * Feeds small JSON texts to the theme set reader and checks either the records it returns or the
 * exact error text. Most cases go through helpers: one wraps a config or a highlight in a set and
 * hands back the record, another turns a failure into text to compare by prefix. Later tests read
 * the bundled default theme set and pin how many colours it holds, then parse single theme tokens.
 * The tests share no state, so they can run in any order.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelmo_test/fixture.h"
#include "plume_component/theme/schema.h"
#include "theme_testing.h"

namespace plume_component::theme::schema {
namespace {

using highlighter::registry::FontStyle;
using highlighter::registry::FontWeightContent;
using highlighter::registry::HighlightThemeStyle;
using theme_testing::near;

// Folds both outcomes into one string, so a text that reads without error shows up as "(read)" in
// a failed comparison.
std::string error_of(const std::string& text) {
  const auto got = read_theme_set(text);
  return got.ok() ? "(read)" : got.error().to_string();
}

// Matching up to " at line " leaves the position free but pins the whole message: "expected struct
// ThemeConfig" does not pass for "expected struct ThemeConfig with 12 elements". Tests that care
// about line and column compare error_of directly.
testing::AssertionResult fails_with(const std::string& text, const std::string& message) {
  const std::string got = error_of(text);
  if (got.starts_with(message + " at line "))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "error: " << got;
}

// The one theme config of a set holding `config`.
ThemeConfig config_of(const std::string& config) {
  // The argument is pasted in as raw JSON, so it may be an object, an array or a bare value.
  auto got = read_theme_set(R"({"themes": [)" + config + "]}");
  // EXPECT is used since ASSERT cannot return from a function with a result. The streamed error()
  // is evaluated only on failure, so it is not called on a set that was read.
  EXPECT_TRUE(got.ok()) << got.error().to_string();
  if (!got.ok() || got->themes.size() != 1)
    return {};
  return got->themes[0];
}

// A missing highlight fails the test here but still yields an empty style, so the caller's later
// checks run without reading an empty optional.
HighlightThemeStyle highlight_of(const std::string& highlight) {
  const ThemeConfig c = config_of(R"({"highlight": )" + highlight + "}");
  EXPECT_TRUE(c.highlight.has_value());
  return c.highlight.value_or(HighlightThemeStyle{});
}

// Goes by index over kCount, so a colour added to the type is counted without a change here. A
// null or missing colour adds 0; an empty text counts as present.
size_t present_colors(const ThemeConfigColors& colors) {
  size_t n = 0;
  for (size_t k = 0; k < ThemeConfigColors::kCount; ++k)
    n += colors.at(k).has_value();
  return n;
}

// Builds a positional JSON array: n = 2 gives "[null, null]" and n = 0 gives "[]". The element is
// inserted as it stands, so a string must bring its own quotes.
std::string colors_array(size_t n, const std::string& element = "null") {
  std::string out = "[";
  for (size_t k = 0; k < n; ++k)
    out += (k ? ", " : "") + element;
  return out + "]";
}

TEST(ThemeFile, EmptyRecordsTakeTheirAbsentValues) {
  // A record may be written as an object or as an array of its members in order; both empty forms,
  // and whitespace around them, give the same result.
  for (const char* text : {"{}", "[]", " \n[ ] \t"}) {
    const auto set = read_theme_set(text);
    ASSERT_TRUE(set.ok()) << set.error().to_string();
    EXPECT_EQ(set->name, "");
    EXPECT_FALSE(set->author || set->url);
    EXPECT_TRUE(set->themes.empty());
  }
  for (const char* text : {"{}", "[]"}) {
    const ThemeConfig c = config_of(text);
    EXPECT_FALSE(c.is_default);
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.mode, ThemeMode::Light);
    EXPECT_FALSE(c.font_size || c.font_family || c.mono_font_family || c.mono_font_size ||
                 c.radius || c.radius_lg || c.shadow || c.highlight);
    EXPECT_EQ(present_colors(c.colors), 0u);
  }
  // Array members go by position: is_default, name, mode. Those beyond the end of a short array
  // keep their absent values.
  const ThemeConfig short_array = config_of(R"([true, "Night", "dark"])");
  EXPECT_TRUE(short_array.is_default);
  EXPECT_EQ(short_array.name, "Night");
  EXPECT_EQ(short_array.mode, ThemeMode::Dark);
  EXPECT_FALSE(short_array.radius);

  // The same positional form for a set: name, author, url, themes. A null author is absent, and
  // the inner [] is one theme config with no members given.
  const auto set = read_theme_set(R"(["Mine", null, "https://example.org", [[]]])");
  ASSERT_TRUE(set.ok()) << set.error().to_string();
  EXPECT_EQ(set->name, "Mine");
  EXPECT_FALSE(set->author);
  EXPECT_EQ(set->url, "https://example.org");
  EXPECT_EQ(set->themes.size(), 1u);
}

TEST(ThemeFile, ConfigMembersReadTheirTypes) {
  // "$schema" is no member of the config, so its nested value is skipped. The mode is given here
  // in its object form, {"dark": null}, which reads the same as the plain string "dark".
  const ThemeConfig c = config_of(R"({
    "$schema": {"nested": [1, {"x": null}]}, "font.size": 14.5, "mono_font.size": 13,
    "font.family": "Inter", "mono_font.family": null, "radius": 4,
    "radius.lg": 18446744073709551615, "shadow": false, "mode": {"dark": null}})");
  EXPECT_EQ(c.font_size, 14.5f);
  EXPECT_EQ(c.mono_font_size, 13.0f);
  EXPECT_EQ(c.font_family, "Inter");
  EXPECT_FALSE(c.mono_font_family);
  EXPECT_EQ(c.radius, 4u);
  // This is 2^64 - 1, the largest u64. Reading it by way of a double would round it to 2^64, so
  // the equality also shows that integers keep all their digits.
  EXPECT_EQ(c.radius_lg, UINT64_MAX);
  // Compares an optional with false: it must hold false, since an empty optional is not equal to
  // false. The null shadow further down is the empty case.
  EXPECT_EQ(c.shadow, false);
  EXPECT_EQ(c.mode, ThemeMode::Dark);
  EXPECT_FALSE(config_of(R"({"shadow": null})").shadow);
  // An exponent is fine for a float member, whereas the same 1e1 is refused for the integer radius
  // in MemberErrors.
  EXPECT_EQ(config_of(R"({"font.size": 1e1})").font_size, 10.0f);
}

// Covers wrong types, values out of range, repeated members and broken JSON, each with its full
// message.
TEST(ThemeFile, MemberErrors) {
  const std::string theme = R"({"themes": [)";
  // Each config is put inside a set before reading. The case with "x" shows that a skipped value
  // must still be well-formed JSON. In the last array, colors is the 11th element and the closing
  // 1 is the 13th, one more than a config takes.
  const struct {
    std::string config;
    std::string error;
  } cases[] = {
      {R"({"mode": "Dark"})", "unknown variant `Dark`, expected `light` or `dark`"},
      {R"({"mode": {"dusk": null}})", "unknown variant `dusk`, expected `light` or `dark`"},
      {R"({"mode": {"dark": 1}})", "invalid type: integer `1`, expected unit variant"},
      {R"({"mode": null})", "invalid type: null, expected enum ThemeMode"},
      {R"({"radius": 4.5})", "invalid type: floating point `4.5`, expected u64"},
      {R"({"radius": 1e1})", "invalid type: floating point `1e1`, expected u64"},
      {R"({"radius": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"radius": 18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"font.size": "14"})", "invalid type: string \"14\", expected f32"},
      {R"({"is_default": null})", "invalid type: null, expected a boolean"},
      {R"({"name": null})", "invalid type: null, expected a string"},
      {R"({"name": "a", "name": "b"})", "duplicate field `name`"},
      {R"({"colors": null})", "invalid type: null, expected struct ThemeConfigColors"},
      {R"({"colors": "red"})", "invalid type: string \"red\", expected struct ThemeConfigColors"},
      {R"({"x": [1, 2}})", "expected `,` or `]`"},
      {"5", "invalid type: integer `5`, expected struct ThemeConfig"},
      {R"([true, "n", "light", null, null, null, null, null, null, null, {}, null, 1])",
       "too many elements, expected struct ThemeConfig with 12 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_TRUE(fails_with(theme + c.config + "]}", c.error));
  }
  // A null first value still counts as seen, so repetition is judged by the key and not by whether
  // the member holds something.
  EXPECT_TRUE(fails_with(R"({"author": null, "author": "me"})", "duplicate field `author`"));
  EXPECT_TRUE(fails_with(R"({"themes": null})", "invalid type: null, expected a sequence"));
  EXPECT_TRUE(fails_with(R"({"name": "x"} {})", "trailing characters"));
  EXPECT_TRUE(fails_with(R"({"name": "x",})", "trailing comma"));
  // In a raw literal the backslash reaches the reader, which meets a JSON escape for half a
  // surrogate pair. The next case needs an ordinary literal so that \xff becomes one real byte.
  EXPECT_TRUE(fails_with(R"({"name": "\ud800"})", "lone leading surrogate in string"));
  EXPECT_TRUE(fails_with("{\"name\": \"\xff\"}", "invalid UTF-8 in string"));
  EXPECT_TRUE(fails_with(R"({"name": "x"} // note)", "trailing characters"));
  // A skipped value may nest deeply without exhausting the stack.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(error_of(R"({"x": )" + deep + R"(, "name": "deep"})"), "(read)");
  // The same depth left unclosed must end in an error rather than a crash.
  EXPECT_TRUE(fails_with(R"({"x": )" + std::string(200000, '['), "EOF while parsing a list"));
  // Reading stops at the repeated key, before its value.
  EXPECT_EQ(error_of("{\n  \"name\": \"a\",\n  \"name\": ["),
            "duplicate field `name` at line 3 column 10");
}

TEST(ThemeFile, ColoursObjectKeepsTextsByKey) {
  const ThemeConfig c = config_of(R"({"colors": {
    "caret": "", "drag_border": "#3b82f6", "drag.border": "not a colour",
    "Caret": 1, "caret ": 2, "chart.6": 3, "other": {"a": 1}, "other": [true],
    "base.red": "red-600", "\u0063hart.1": "#93c5fd", "link": null}})");
  EXPECT_EQ(c.colors.caret, "");
  EXPECT_EQ(c.colors.drag_border, "not a colour");
  EXPECT_EQ(c.colors.base_red, "red-600");
  EXPECT_EQ(c.colors.chart_1, "#93c5fd");
  EXPECT_FALSE(c.colors.link);
  // The four are caret, drag_border, base_red and chart_1. The empty caret text counts and the
  // null link does not; texts are kept without being parsed as colours.
  EXPECT_EQ(present_colors(c.colors), 4u);

  const ThemeConfig all_null = config_of(R"({"colors": )" + colors_array(140) + "}");
  EXPECT_EQ(present_colors(all_null.colors), 0u);
  // Puts a text in the first and the last slot only, which ties both ends of the array order to
  // their fields. Offset 1 steps over the opening bracket, and 4 is the length of "null".
  std::string ends = colors_array(140);
  ends.replace(ends.rfind("null"), 4, R"("z")");
  ends.replace(1, 4, R"("a")");
  const ThemeConfig from_array = config_of(R"({"colors": )" + ends + "}");
  EXPECT_EQ(from_array.colors.accent_background, "a");
  EXPECT_EQ(from_array.colors.base_yellow_light, "z");
  EXPECT_EQ(present_colors(from_array.colors), 2u);

  const std::string theme = R"({"themes": [{"colors": )";
  // Unlike a config array, a colours array may not be short: 139 and 141 elements both fail.
  EXPECT_TRUE(
      fails_with(theme + colors_array(139) + "}]}",
                 "invalid length 139, expected struct ThemeConfigColors with 140 elements"));
  EXPECT_TRUE(fails_with(theme + colors_array(141) + "}]}",
                         "too many elements, expected struct ThemeConfigColors with 140 elements"));
  // The second value is a number, yet the duplicate is what gets reported, because the key is
  // checked before its value is read.
  EXPECT_TRUE(fails_with(theme + R"({"caret": "#fff", "caret": 5}}]})", "duplicate field `caret`"));
  EXPECT_TRUE(
      fails_with(theme + R"({"caret": null, "caret": "#fff"}}]})", "duplicate field `caret`"));
  EXPECT_TRUE(
      fails_with(theme + R"({"base.red": "a", "base.red": "b"}}]})", "duplicate field `base.red`"));
  for (const char* value : {"1", "true", "[]", "{}"}) {
    SCOPED_TRACE(value);
    // The middle of the message names the offending type and differs per value, so only its start
    // and its end are compared.
    const std::string got = error_of(theme + R"({"caret": )" + value + "}}]}");
    EXPECT_TRUE(got.starts_with("invalid type: ")) << got;
    EXPECT_NE(got.find(", expected a string at line"), std::string::npos) << got;
  }
}

TEST(ThemeFile, HighlightObject) {
  // Hex colours may have spaces around them and capital digits. "predictive" and "conflict" are
  // not read at this level: otherwise "red-500" would fail as a hex colour and 5 as a string.
  const HighlightThemeStyle h = highlight_of(R"({
    "editor.background": "  #0A0A0A ", "editor.foreground": "#abc", "editor.invisible": "#abcd",
    "editor.line_number": null, "warning": "#C99401", "hint.border": "#3f0891",
    "predictive": "red-500", "conflict": 5, "syntax": {
      "comment": {"color": "#007fff"}, "comment.doc": {"font_style": {"italic": null}},
      "title": [null, "italic", 700], "emphasis": {}, "unknown": 1}})");
  EXPECT_TRUE(near(*h.editor_background, *color::parse_hex_color("#0a0a0a")));
  // Short forms double each digit: #abc is #aabbcc, and the four-digit #abcd becomes #aabbccdd
  // with dd as alpha.
  EXPECT_EQ(*h.editor_foreground, *color::parse_hex_color("#aabbcc"));
  EXPECT_EQ(*h.editor_invisible, *color::parse_hex_color("#aabbccdd"));
  EXPECT_FALSE(h.editor_line_number || h.editor_gutter_background);
  EXPECT_EQ(*h.status.warning, *color::parse_hex_color("#C99401"));
  EXPECT_EQ(*h.status.hint_border, *color::parse_hex_color("#3f0891"));
  EXPECT_FALSE(h.status.hint || h.status.error);
  EXPECT_EQ(*h.syntax.comment->color, *color::parse_hex_color("#007fff"));
  EXPECT_FALSE(h.syntax.comment->font_style);
  // "comment" and "comment.doc" are separate entries, and neither passes its colour or font style
  // to the other.
  EXPECT_EQ(h.syntax.comment_doc->font_style, FontStyle::Italic);
  EXPECT_FALSE(h.syntax.comment_doc->color);
  // A style may also be an array of color, font style and font weight; here the null colour is
  // absent and 700 is Bold.
  EXPECT_FALSE(h.syntax.title->color);
  EXPECT_EQ(h.syntax.title->font_style, FontStyle::Italic);
  EXPECT_EQ(h.syntax.title->font_weight, FontWeightContent::Bold);
  // An empty object gives a style that is present with nothing set, which differs from a missing
  // one. ASSERT guards the dereferences below.
  ASSERT_TRUE(h.syntax.emphasis);
  EXPECT_FALSE(h.syntax.emphasis->color || h.syntax.emphasis->font_style ||
               h.syntax.emphasis->font_weight);
  EXPECT_FALSE(h.syntax.predictive || h.syntax.hint);

  // The "syntax" member is required but may be empty; without it the read fails, as the error
  // cases show.
  const HighlightThemeStyle empty = highlight_of(R"({"syntax": {}})");
  EXPECT_FALSE(empty.editor_background || empty.status.error || empty.syntax.comment);
  EXPECT_FALSE(config_of(R"({"highlight": null})").highlight);
}

TEST(ThemeFile, HighlightErrors) {
  const std::string theme = R"({"themes": [{"highlight": )";
  const std::string weights = "expected one of: 100, 200, 300, 400, 500, 600, 700, 800, 900";
  // Weights fail in two stages: 70000 and -100 do not fit a u16, while 650 fits but is not a
  // listed weight. Highlight itself has no array form, though syntax and the single styles do, and
  // those arrays must have their full length.
  const struct {
    std::string highlight;
    std::string error;
  } cases[] = {
      {"{}", "missing field `syntax`"},
      {"[]", "invalid type: sequence, expected struct HighlightThemeStyle"},
      {R"({"syntax": null})", "invalid type: null, expected struct SyntaxColors"},
      {R"({"editor.background": "neutral-950", "syntax": {}})",
       "Invalid hex color \"neutral-950\""},
      {R"({"editor.background": "#0a0a0a/50", "syntax": {}})", "Invalid hex color \"#0a0a0a/50\""},
      {R"({"editor.background": 1, "syntax": {}})", "invalid type: integer `1`, expected a string"},
      {R"({"editor.background": null, "editor.background": "#fff", "syntax": {}})",
       "duplicate field `editor.background`"},
      // Status colours are read after the object closes: a missing "syntax" comes first,
      // a repeated status key is found after every other member was read.
      {R"({"warning": "not hex"})", "missing field `syntax`"},
      {R"({"error.border": "#fff", "syntax": {}, "error.border": "#000"})",
       "duplicate field `error.border`"},
      {R"({"warning": "red", "syntax": {}})", "Invalid hex color \"red\""},
      {R"({"syntax": {"comment": {"font_style": "bold"}}})",
       "unknown variant `bold`, expected one of `normal`, `italic`, `underline`"},
      {R"({"syntax": {"comment": {"font_weight": 650}}})", "invalid value: 650, " + weights},
      {R"({"syntax": {"comment": {"font_weight": 700.0}}})",
       "invalid type: floating point `700.0`, expected u16"},
      {R"({"syntax": {"comment": {"font_weight": 70000}}})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"syntax": {"comment": {"font_weight": -100}}})",
       "invalid value: integer `-100`, expected u16"},
      {R"({"syntax": {"comment": [null, "italic"]}})",
       "invalid length 2, expected struct ThemeStyle with 3 elements"},
      {R"({"syntax": [{}]})", "invalid length 1, expected struct SyntaxColors with 41 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.highlight);
    EXPECT_TRUE(fails_with(theme + c.highlight + "}]}", c.error));
  }
  // A status value set aside is reported where it stands.
  EXPECT_EQ(error_of("{\"themes\": [{\"highlight\": {\"syntax\": {},\n \"info\": 7}}]}"),
            "invalid type: integer `7`, expected a string at line 2 column 10");
}

TEST(ThemeFile, BuiltInThemeSetReadsWhatItGives) {
  const auto text = kelmo_test::read_file(std::string(std::getenv("KELMO_TEST_SOURCE_DIR")) +
                                          "/data/themes/default.json");
  const auto set = read_theme_set(text);
  ASSERT_TRUE(set.ok()) << set.error().to_string();
  EXPECT_EQ(set->name, "Default");
  EXPECT_EQ(set->author, "brindle");
  ASSERT_EQ(set->themes.size(), 2u);
  const ThemeConfig& light = set->themes[0];
  const ThemeConfig& dark = set->themes[1];
  EXPECT_EQ(light.name, "Default Light");
  EXPECT_EQ(dark.name, "Default Dark");
  EXPECT_EQ(light.mode, ThemeMode::Light);
  EXPECT_EQ(dark.mode, ThemeMode::Dark);
  EXPECT_TRUE(light.is_default && dark.is_default);
  // These totals, like the highlight counts below, are tied to the contents of default.json;
  // adding or removing a colour there means changing them here.
  EXPECT_EQ(present_colors(light.colors), 92u);
  EXPECT_EQ(present_colors(dark.colors), 86u);
  EXPECT_FALSE(light.colors.drag_border || light.colors.link || light.colors.slider_background);
  for (const ThemeConfig* c : {&light, &dark})
    EXPECT_FALSE(c->font_size || c->font_family || c->mono_font_family || c->mono_font_size ||
                 c->radius || c->radius_lg || c->shadow);

  // Returns how many editor, status and syntax entries are present, in that order. The editor
  // fields are listed by hand, so a new one must be added to this list to be counted.
  const auto count = [](const HighlightThemeStyle& h) {
    size_t editor = 0, status = 0, syntax = 0;
    for (const auto* e :
         {&h.editor_background, &h.editor_foreground, &h.editor_active_line_background,
          &h.editor_line_number, &h.editor_active_line_number, &h.editor_invisible,
          &h.editor_gutter_background})
      editor += e->has_value();
#define PLUME_COUNT(field, key) status += h.status.field.has_value();
    // The key list expands the macro once per status field, adding 0 or 1 each time. The macro is
    // then redefined to add to the syntax total, which is why it is undefined in between.
    PLUME_HIGHLIGHT_STATUS_KEYS(PLUME_COUNT)
#undef PLUME_COUNT
#define PLUME_COUNT(field, key) syntax += h.syntax.field.has_value();
    PLUME_HIGHLIGHT_SYNTAX_KEYS(PLUME_COUNT)
#undef PLUME_COUNT
    return std::vector<size_t>{editor, status, syntax};
  };
  EXPECT_EQ(count(*light.highlight), (std::vector<size_t>{6, 2, 27}));
  EXPECT_EQ(count(*dark.highlight), (std::vector<size_t>{6, 10, 26}));
  EXPECT_EQ(dark.highlight->syntax.title->font_weight, FontWeightContent::Semibold);
  EXPECT_EQ(light.highlight->syntax.link_text->font_style, FontStyle::Normal);
}

TEST(ThemeFile, ThemeTokensReadColoursThenGradients) {
  // A colour name becomes a solid token equal to the one built from the parsed colour.
  const auto solid = try_parse_theme_token("red-500");
  ASSERT_TRUE(solid.ok());
  EXPECT_EQ(*solid, theme_color::ThemeToken::solid(*color::try_parse_color("red-500")));

  const auto gradient = try_parse_theme_token("linear-gradient(90deg, #000 20%, #fff)");
  ASSERT_TRUE(gradient.ok());
  EXPECT_EQ(gradient->fill.kind, color::BackgroundKind::LinearGradient);
  EXPECT_EQ(gradient->fill.color_space, color::ColorSpace::Srgb);
  // For a gradient the colours are in the stops and the solid part of the fill keeps its default.
  // The token's own color is that of the first stop, #000.
  EXPECT_EQ(gradient->fill.solid, color::Hsla{});
  EXPECT_EQ(gradient->fill.angle, 90);
  EXPECT_EQ(gradient->fill.stops[0].position, 0.2f);
  EXPECT_EQ(gradient->fill.stops[1].color, *color::try_parse_color("#fff"));
  EXPECT_EQ(gradient->color, *color::try_parse_color("#000"));

  const auto misspelt = try_parse_theme_token("redd");
  ASSERT_FALSE(misspelt.ok());
  // A text that is neither a colour nor a gradient reports the background error, not one about
  // colours.
  EXPECT_EQ(misspelt.error().to_string(), "Unsupported background value");
}

} // namespace
} // namespace plume_component::theme::schema
