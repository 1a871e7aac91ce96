/*
 * Reads theme sets from JSON and resolves a theme's config into a full set of colours and fill
 * tokens. Reading runs from read_theme_set down to single values with one Reader passed by
 * reference, so each function must consume its own value and no more. Colour texts of a config are
 * stored unparsed until apply_config, which walks the rows of theme-color-derivation.json and
 * takes either the config's text or a colour derived from earlier rows. Those rules are loaded and
 * checked once, on first use, and a bad rule file is fatal.
 */
#include "plume_component/theme/schema.h"

#include <algorithm>
#include <array>
#include <functional>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "theme/builtin.h"
#include "theme/json_reader.h"

namespace plume_component::theme::schema {
namespace {

using highlighter::registry::FontStyle;
using highlighter::registry::FontWeightContent;
using highlighter::registry::HighlightThemeStyle;
using highlighter::registry::StatusColors;
using highlighter::registry::SyntaxColors;
using highlighter::registry::ThemeStyle;
using json::Kind;
using json::Reader;
using keel::Error;

// Names and member pointers expand from the same macro list, so entry k here belongs to entry k of
// kColorFields. Code below carries only the index from one to the other.
constexpr std::array<std::string_view, ThemeConfigColors::kCount> kColorKeys = {
#define PLUME_FIELD(field, key) key,
    PLUME_THEME_CONFIG_COLOR_KEYS(PLUME_FIELD)
#undef PLUME_FIELD
};

constexpr std::array<std::optional<std::string> ThemeConfigColors::*, ThemeConfigColors::kCount>
    kColorFields = {
#define PLUME_FIELD(field, key) &ThemeConfigColors::field,
        PLUME_THEME_CONFIG_COLOR_KEYS(PLUME_FIELD)
#undef PLUME_FIELD
};

// The size must follow the macro list: more keys than 15 do not compile, while fewer would leave
// empty names and null member pointers at the end.
constexpr std::array<std::string_view, 15> kStatusKeys = {
#define PLUME_FIELD(field, key) key,
    PLUME_HIGHLIGHT_STATUS_KEYS(PLUME_FIELD)
#undef PLUME_FIELD
};

constexpr std::array<std::optional<color::Hsla> StatusColors::*, 15> kStatusFields = {
#define PLUME_FIELD(field, key) &StatusColors::field,
    PLUME_HIGHLIGHT_STATUS_KEYS(PLUME_FIELD)
#undef PLUME_FIELD
};

constexpr std::array<std::string_view, 41> kSyntaxKeys = {
#define PLUME_FIELD(field, key) key,
    PLUME_HIGHLIGHT_SYNTAX_KEYS(PLUME_FIELD)
#undef PLUME_FIELD
};

constexpr std::array<std::optional<ThemeStyle> SyntaxColors::*, 41> kSyntaxFields = {
#define PLUME_FIELD(field, key) &SyntaxColors::field,
    PLUME_HIGHLIGHT_SYNTAX_KEYS(PLUME_FIELD)
#undef PLUME_FIELD
};

// Paired by position with kEditorFields, which is written by hand; a key inserted here needs its
// field at the same place there.
constexpr std::array<std::string_view, 7> kEditorKeys = {
    "editor.background",       "editor.foreground",         "editor.active_line.background",
    "editor.line_number",      "editor.active_line_number", "editor.invisible",
    "editor.gutter.background"};

constexpr std::array<std::optional<color::Hsla> HighlightThemeStyle::*, 7> kEditorFields = {
    &HighlightThemeStyle::editor_background,
    &HighlightThemeStyle::editor_foreground,
    &HighlightThemeStyle::editor_active_line_background,
    &HighlightThemeStyle::editor_line_number,
    &HighlightThemeStyle::editor_active_line_number,
    &HighlightThemeStyle::editor_invisible,
    &HighlightThemeStyle::editor_gutter_background};

constexpr std::array<std::string_view, 4> kThemeSetKeys = {"name", "author", "url", "themes"};

// The position of a name is the case number in read_config and its place in the array form, so
// "radius" must stay at 7 as long as case 7 reads it.
constexpr std::array<std::string_view, 12> kThemeConfigKeys = {
    "is_default",     "name",   "mode",      "font.size", "font.family", "mono_font.family",
    "mono_font.size", "radius", "radius.lg", "shadow",    "colors",      "highlight"};

constexpr std::array<std::string_view, 3> kStyleKeys = {"color", "font_style", "font_weight"};

// Searches in order and returns the position, which callers use in the table that runs parallel to
// `keys`.
template <size_t N>
std::optional<size_t> find_key(const std::array<std::string_view, N>& keys, std::string_view name) {
  const auto it = std::find(keys.begin(), keys.end(), name);
  if (it == keys.end())
    return std::nullopt;
  return static_cast<size_t>(it - keys.begin());
}

// The fill of a gradient: colour space sRGB, solid colour zero.
color::Background gradient_fill(const color::LinearGradient& g) {
  color::Background fill;
  fill.kind = color::BackgroundKind::LinearGradient;
  fill.angle = g.angle;
  fill.stops = {g.from, g.to};
  return fill;
}

using json::assign;
using json::Shape;
using json::ShortArray;

// Reads a record whose fields the caller reads by index.
Result<void> read_record(Reader& r, const Shape& shape,
                         const std::function<Result<void>(size_t)>& member) {
  // The flags for the fields given are dropped, so an omitted field raises no error here and keeps
  // its default, as when a config object has no "mode".
  auto given = json::read_struct(r, shape, member);
  if (!given)
    return std::move(given).error();
  return keel::ok();
}

// Null for an optional member: true when the value was null (and has been read).
Result<bool> take_null(Reader& r) {
  // When the answer is false the value itself is still unread, and the caller goes on to read it.
  if (r.peek() != Kind::Null)
    return false;
  if (auto n = r.read_null(); !n)
    return std::move(n).error();
  return true;
}

// Null leaves `out` untouched and does not clear it, so callers pass an optional that is still
// empty. `read` runs only for a value that is not null.
template <typename T, typename Read>
Result<void> read_optional(Reader& r, std::optional<T>& out, Read read) {
  auto null = take_null(r);
  if (!null)
    return std::move(null).error();
  if (*null)
    return keel::ok();
  auto value = read();
  if (!value)
    return std::move(value).error();
  out = std::move(*value);
  return keel::ok();
}

Result<std::optional<std::string>> read_optional_string(Reader& r) {
  std::optional<std::string> out;
  if (auto m = read_optional(r, out, [&] { return r.expect_string("a string"); }); !m)
    return std::move(m).error();
  return out;
}

// A unit enum variant: its name as a string, or an object whose single member is the name
// with a null value.
template <typename T, size_t N>
Result<T> read_variant(Reader& r, std::string_view expectation,
                       const std::array<std::string_view, N>& names, const std::array<T, N>& values,
                       std::string_view expected_names) {
  // Called once the name has been consumed, so the reported position lies after it.
  const auto unknown = [&](std::string_view name) {
    return r.error(fmt::format("unknown variant `{}`, expected {}", name, expected_names));
  };
  const Kind kind = r.peek();
  if (kind == Kind::String) {
    auto name = r.read_string();
    if (!name)
      return std::move(name).error();
    if (auto k = find_key(names, *name))
      return values[*k];
    return unknown(*name);
  }
  if (kind != Kind::Object)
    return r.type_error(expectation);
  if (auto b = r.begin_object(); !b)
    return std::move(b).error();
  auto name = r.next_member();
  if (!name)
    return std::move(name).error();
  if (!*name)
    return r.error(fmt::format("invalid type: empty map, expected {}", expectation));
  // The name is checked before its value: {"blue": 1} fails as an unknown variant, not for the
  // number.
  const auto k = find_key(names, **name);
  if (!k)
    return unknown(**name);
  if (r.peek() != Kind::Null)
    return r.type_error("unit variant");
  if (auto n = r.read_null(); !n)
    return std::move(n).error();
  // This call has to consume the closing brace, or the caller would go on reading inside the
  // object. For a mode, {"dark": null} finds index 1 here and returns ThemeMode::Dark, just as the
  // string "dark" does.
  auto end = r.next_member();
  if (!end)
    return std::move(end).error();
  if (*end)
    return r.error("expected `}`");
  return values[*k];
}

Result<ThemeMode> read_mode(Reader& r) {
  return read_variant<ThemeMode, 2>(r, "enum ThemeMode", {"light", "dark"},
                                    {ThemeMode::Light, ThemeMode::Dark}, "`light` or `dark`");
}

Result<FontStyle> read_font_style(Reader& r) {
  return read_variant<FontStyle, 3>(r, "enum FontStyle", {"normal", "italic", "underline"},
                                    {FontStyle::Normal, FontStyle::Italic, FontStyle::Underline},
                                    "one of `normal`, `italic`, `underline`");
}

Result<FontWeightContent> read_font_weight(Reader& r) {
  auto n = r.expect_unsigned(UINT16_MAX, "u16");
  if (!n)
    return std::move(n).error();
  // 450 fails the remainder test; 0 passes it but is below 100, and 1000 is above 900. What is
  // left is cast directly, so the enumerators must have the weights as their values.
  if (*n % 100 != 0 || *n < 100 || *n > 900)
    return r.error(fmt::format("invalid value: {}, expected one of: {}, {}, {}, {}, {}, {}, "
                               "{}, {}, {}",
                               *n, 100, 200, 300, 400, 500, 600, 700, 800, 900));
  return static_cast<FontWeightContent>(*n);
}

// A highlight colour: a hexadecimal colour only, no palette names, opacities or gradients.
Result<std::optional<color::Hsla>> read_highlight_color(Reader& r) {
  std::optional<color::Hsla> out;
  auto m = read_optional(r, out, [&]() -> Result<color::Hsla> {
    auto text = r.expect_string("a string");
    if (!text)
      return std::move(text).error();
    auto c = color::parse_hex_color(*text);
    // Only the message of the colour parser is kept; the reader adds the position, which is after
    // the string.
    if (!c)
      return r.error(c.error().message());
    return c;
  });
  if (!m)
    return std::move(m).error();
  return out;
}

Result<ThemeStyle> read_style(Reader& r) {
  ThemeStyle style;
  auto m = read_record(r, {"struct ThemeStyle", kStyleKeys}, [&](size_t k) -> Result<void> {
    switch (k) {
    case 0:
      return assign(read_highlight_color(r), style.color);
    case 1:
      return read_optional(r, style.font_style, [&] { return read_font_style(r); });
    // Index 2, "font_weight", is the one left over.
    default:
      return read_optional(r, style.font_weight, [&] { return read_font_weight(r); });
    }
  });
  if (!m)
    return std::move(m).error();
  return style;
}

Result<SyntaxColors> read_syntax(Reader& r) {
  SyntaxColors syntax;
  auto m = read_record(r, {"struct SyntaxColors", kSyntaxKeys}, [&](size_t k) {
    // The subscript binds before `.*`, so this picks the member pointer for key k and applies it
    // to `syntax`. A null style leaves that field empty.
    return read_optional(r, syntax.*kSyntaxFields[k], [&] { return read_style(r); });
  });
  if (!m)
    return std::move(m).error();
  return syntax;
}

Result<HighlightThemeStyle> read_highlight(Reader& r) {
  // This record is read by hand: the array form is refused, "syntax" is mandatory, and the status
  // colours sit beside the other members.
  if (r.peek() != Kind::Object)
    return r.type_error("struct HighlightThemeStyle");
  if (auto b = r.begin_object(); !b)
    return std::move(b).error();
  HighlightThemeStyle style;
  std::array<bool, kEditorKeys.size()> seen_editor{};
  bool seen_syntax = false;
  // Members that are no editor key nor "syntax", kept until the object is closed: among
  // them are the status colours.
  std::vector<std::pair<std::string, std::string_view>> aside;
  while (true) {
    auto name = r.next_member();
    if (!name)
      return std::move(name).error();
    if (!*name)
      break;
    if (**name == "syntax") {
      // Tested before the value is read, so a repeat fails even if its value is malformed.
      if (seen_syntax)
        return r.error("duplicate field `syntax`");
      seen_syntax = true;
      if (auto m = assign(read_syntax(r), style.syntax); !m)
        return std::move(m).error();
    } else if (const auto k = find_key(kEditorKeys, **name)) {
      if (seen_editor[*k])
        return r.error(fmt::format("duplicate field `{}`", kEditorKeys[*k]));
      seen_editor[*k] = true;
      if (auto m = assign(read_highlight_color(r), style.*kEditorFields[*k]); !m)
        return std::move(m).error();
    } else {
      // Any well-formed value passes here, whatever its type; a wrong type under a status key
      // shows up only in the second pass.
      auto value = r.skip_value();
      if (!value)
        return std::move(value).error();
      // The view points into the text being read, so no copy of the value is needed while that
      // text lives.
      aside.emplace_back(std::move(**name), *value);
    }
  }
  // Comes before the status pass, so a missing "syntax" is reported ahead of a bad status colour.
  if (!seen_syntax)
    return r.error("missing field `syntax`");

  std::array<bool, kStatusKeys.size()> seen_status{};
  for (const auto& [name, value] : aside) {
    const auto k = find_key(kStatusKeys, name);
    // Names that are no status key are ignored, even when repeated.
    if (!k)
      continue;
    // By now r has read the whole object, so the position given is the one after its closing
    // brace.
    if (seen_status[*k])
      return r.error(fmt::format("duplicate field `{}`", kStatusKeys[*k]));
    seen_status[*k] = true;
    // A second reader leaves the position of r alone and lets colour errors point at the value
    // itself.
    Reader at_value = r.at(value);
    if (auto m = assign(read_highlight_color(at_value), style.status.*kStatusFields[*k]); !m)
      return std::move(m).error();
  }
  return style;
}

// The values stay plain strings, so a text that is no colour does not fail the read. Null and an
// omitted key both give an empty optional.
Result<ThemeConfigColors> read_colors(Reader& r) {
  ThemeConfigColors colors;
  auto m = read_record(r, {"struct ThemeConfigColors", kColorKeys},
                       [&](size_t k) { return assign(read_optional_string(r), colors.at(k)); });
  if (!m)
    return std::move(m).error();
  return colors;
}

Result<ThemeConfig> read_config(Reader& r) {
  ThemeConfig c;
  // ShortArray::Absent lets an array end early, with the remaining fields treated as not given;
  // the records nested inside keep the stricter LengthError.
  auto m =
      read_record(r, {"struct ThemeConfig", kThemeConfigKeys, ShortArray::Absent},
                  [&](size_t k) -> Result<void> {
                    const auto f32 = [&] { return r.expect_f32("f32"); };
                    const auto u64 = [&] { return r.expect_unsigned(UINT64_MAX, "u64"); };
                    switch (k) {
                    // Fields 0 to 2 are read without read_optional, so null is a type error for
                    // them, while omitting them is allowed.
                    case 0:
                      return assign(r.expect_bool("a boolean"), c.is_default);
                    case 1:
                      return assign(r.expect_string("a string"), c.name);
                    case 2:
                      return assign(read_mode(r), c.mode);
                    case 3:
                      return read_optional(r, c.font_size, f32);
                    case 4:
                      return assign(read_optional_string(r), c.font_family);
                    case 5:
                      return assign(read_optional_string(r), c.mono_font_family);
                    case 6:
                      return read_optional(r, c.mono_font_size, f32);
                    case 7:
                      return read_optional(r, c.radius, u64);
                    case 8:
                      return read_optional(r, c.radius_lg, u64);
                    case 9:
                      return read_optional(r, c.shadow, [&] { return r.expect_bool("a boolean"); });
                    case 10:
                      return assign(read_colors(r), c.colors);
                    default:
                      return read_optional(r, c.highlight, [&] { return read_highlight(r); });
                    }
                  });
  if (!m)
    return std::move(m).error();
  return c;
}

Result<std::vector<ThemeConfig>> read_configs(Reader& r) {
  std::vector<ThemeConfig> configs;
  auto read = json::read_seq(r, [&]() -> Result<void> {
    auto config = read_config(r);
    if (!config)
      return std::move(config).error();
    configs.push_back(std::move(*config));
    return keel::ok();
  });
  // On failure the configs read so far are discarded with the list.
  if (!read)
    return std::move(read).error();
  return configs;
}

} // namespace

// Array at() checks the range and throws std::out_of_range for an index of kCount or more.
std::optional<std::string>& ThemeConfigColors::at(size_t index) {
  return this->*kColorFields.at(index);
}

const std::optional<std::string>& ThemeConfigColors::at(size_t index) const {
  return this->*kColorFields.at(index);
}

std::string_view ThemeConfigColors::key(size_t index) {
  return kColorKeys.at(index);
}

// The result fits at() and key(), since all three use the one key order.
std::optional<size_t> ThemeConfigColors::index_of(std::string_view key) {
  return find_key(kColorKeys, key);
}

Result<ThemeSet> read_theme_set(std::string_view text) {
  Reader r(text);
  ThemeSet set;
  // No member is required: the text {} gives a set without themes.
  auto m = read_record(r, {"struct ThemeSet", kThemeSetKeys, ShortArray::Absent},
                       [&](size_t k) -> Result<void> {
                         switch (k) {
                         case 0:
                           return assign(r.expect_string("a string"), set.name);
                         case 1:
                           return assign(read_optional_string(r), set.author);
                         case 2:
                           return assign(read_optional_string(r), set.url);
                         default:
                           return assign(read_configs(r), set.themes);
                         }
                       });
  if (!m)
    return std::move(m).error();
  // Without this check, text after the closing brace would go unnoticed.
  if (auto end = r.finish(); !end)
    return std::move(end).error();
  return set;
}

Result<theme_color::ThemeToken> try_parse_theme_token(std::string_view text) {
  if (auto c = color::try_parse_color(text))
    return theme_color::ThemeToken::solid(*c);
  // Reached only when the text is no plain colour, so the error a caller sees for any unreadable
  // text is the gradient parser's.
  auto gradient = color::parse_linear_gradient(text);
  if (!gradient)
    return std::move(gradient).error();
  // Code that needs one flat colour gets the first stop of the gradient.
  return theme_color::ThemeToken{gradient_fill(*gradient), gradient->from.color};
}

// ---- Applying a config to a colour set

namespace {

using color::Hsla;
using theme_color::ThemeColor;
using theme_color::ThemeToken;
using theme_color::ThemeTokens;

// How a key that the colours object leaves out, or gives unreadably, is derived. The rules
// live in the data file theme-color-derivation.json; each reads only the fallback colour set
// and keys resolved before it.
struct Expr {
  // Default takes the fallback's colour for the row's own key, and `key` is then unused. Same may
  // carry a gradient over, while Color takes the flat colour only.
  enum Op { Default, Same, Color, Opacity, Lightness, Mix, Blend } op = Default;
  size_t key = 0;                  // the key whose resolved colour the rule reads
  std::array<float, 2> factor{};   // by ThemeMode
  std::shared_ptr<const Expr> top; // Blend: the colour laid over `key`
};

struct Row {
  size_t index = 0;         // ThemeColor field
  // Kept beside `index` so that resolving a theme needs no search by name.
  size_t config_index = 0;  // ThemeConfigColors field
  bool fill = false;        // read as a fill (colour or gradient) or a colour
  std::array<Expr, 2> rule; // by ThemeMode
};

struct Cap {
  size_t index = 0;
  size_t config_index = 0;
  float cap = 0;
};

struct Derivation {
  std::vector<Row> rows; // in resolution order
  std::vector<Cap> caps; // applied after every row, in this order
  // By ThemeColor index: whether a key is read as a fill, which the Same rule asks about its
  // source.
  std::array<bool, ThemeColor::kCount> fill{};
};

using Json = keel::json::Json;

// Being noreturn, it lets callers use a checked value straight after the test.
[[noreturn]] void bad_rules(std::string_view why) {
  fatal(fmt::format("failed to read theme-color-derivation.json: {}", why));
}

size_t color_index(const Json& name) {
  if (!name.is_string())
    bad_rules("a key must be a string");
  const auto index = ThemeColor::index_of(name.get<std::string>());
  if (!index)
    bad_rules(fmt::format("unknown key {}", name.dump()));
  return *index;
}

// One number serves both modes: 0.5 gives {0.5, 0.5}. An object must have exactly the members
// light and dark, stored in that order.
std::array<float, 2> read_factor(const Json& f) {
  if (f.is_number())
    return {f.get<float>(), f.get<float>()};
  if (f.is_object() && f.size() == 2 && f.contains("light") && f.contains("dark"))
    return {f.at("light").get<float>(), f.at("dark").get<float>()};
  bad_rules(fmt::format("bad factor {}", f.dump()));
}

// `resolved` marks the keys of earlier rows. Refusing the others here means derive can read its
// source colours without a check of its own.
Expr read_expr(const Json& e, const std::vector<bool>& resolved) {
  const auto earlier = [&](const Json& name) {
    const size_t index = color_index(name);
    if (!resolved[index])
      bad_rules(fmt::format("{} is read before it is resolved", name.dump()));
    return index;
  };
  Expr x;
  // The only rule written as a bare string; the others are objects with one member, such as
  // {"opacity": [key, 0.5]}.
  if (e == "default")
    return x;
  if (!e.is_object() || e.size() != 1)
    bad_rules(fmt::format("bad rule {}", e.dump()));
  const auto& [op, arg] = *e.items().begin();
  if (op == "same" || op == "color") {
    x.op = op == "same" ? Expr::Same : Expr::Color;
    x.key = earlier(arg);
  } else if (op == "opacity" || op == "lightness" || op == "mix") {
    if (!arg.is_array() || arg.size() != 2)
      bad_rules(fmt::format("bad rule {}", e.dump()));
    x.op = op == "opacity" ? Expr::Opacity : op == "lightness" ? Expr::Lightness : Expr::Mix;
    x.key = earlier(arg[0]);
    x.factor = read_factor(arg[1]);
  } else if (op == "blend") {
    if (!arg.is_array() || arg.size() != 2)
      bad_rules(fmt::format("bad rule {}", e.dump()));
    x.op = Expr::Blend;
    x.key = earlier(arg[0]);
    // The overlay is a rule in its own right and may nest further; the test for earlier keys
    // applies at each depth.
    x.top = std::make_shared<const Expr>(read_expr(arg[1], resolved));
  } else {
    bad_rules(fmt::format("unknown rule {}", op));
  }
  return x;
}

Derivation read_derivation() {
  auto doc = keel::json::parse(
      builtin_data("theme-color-derivation.json", "failed to read theme-color-derivation.json"));
  if (!doc)
    bad_rules(doc.error().to_string());
  Derivation d;
  std::vector<bool> resolved(ThemeColor::kCount);
  // at() throws for a missing member and get() for a wrong type; the catch below turns both into
  // the same fatal message as the explicit checks.
  try {
    for (const Json& row : doc->at("rows")) {
      Row r;
      r.index = color_index(row.at("key"));
      if (resolved[r.index])
        bad_rules(fmt::format("{} is resolved twice", row.at("key").dump()));
      // The index is translated through the key's text, so each ThemeColor key must also be a
      // config key.
      r.config_index = *ThemeConfigColors::index_of(ThemeColor::key(r.index));
      r.fill = row.at("read") == "fill";
      if (!r.fill && row.at("read") != "color")
        bad_rules(fmt::format("bad reading {}", row.at("read").dump()));
      const Json& fallback = row.at("fallback");
      // "light" is no operation name, so this member tells a pair of rules by mode from a single
      // rule.
      if (fallback.is_object() && fallback.contains("light")) {
        r.rule[0] = read_expr(fallback.at("light"), resolved);
        r.rule[1] = read_expr(fallback.at("dark"), resolved);
      } else {
        r.rule[0] = r.rule[1] = read_expr(fallback, resolved);
      }
      // Set only after the rules are read, so a rule that refers to its own key is refused too.
      resolved[r.index] = true;
      d.fill[r.index] = r.fill;
      d.rows.push_back(std::move(r));
    }
    for (const Json& cap : doc->at("caps")) {
      const size_t index = color_index(cap.at("key"));
      d.caps.push_back({index, *ThemeConfigColors::index_of(ThemeColor::key(index)),
                        cap.at("cap").get<float>()});
    }
  } catch (const nlohmann::json::exception& e) {
    bad_rules(e.what());
  }
  // Repeats were refused above, so the right count proves that each key has exactly one row and
  // apply_config leaves none unset.
  if (d.rows.size() != ThemeColor::kCount)
    bad_rules(fmt::format("{} keys resolved, not {}", d.rows.size(), ThemeColor::kCount));
  return d;
}

const Derivation& derivation() {
  static const Derivation d = read_derivation();
  return d;
}

// Blend calls itself for the overlay with the same mode; the base colour is that of `key`.
Hsla derive(const Expr& e, size_t mode, const ThemeColor& colors) {
  const Hsla& c = colors.at(e.key);
  switch (e.op) {
  case Expr::Opacity:
    return c.opacity(e.factor[mode]);
  case Expr::Lightness:
    // With a factor of 1.2, a lightness of 0.5 becomes 0.6, and 0.9 becomes 1.08 and stays so.
    return {c.h, c.s, c.l * e.factor[mode], c.a}; // not clamped
  case Expr::Mix:
    return color::mix_oklab(c, Hsla{}, e.factor[mode]);
  case Expr::Blend:
    return c.blend(derive(*e.top, mode, colors));
  default:
    return c;
  }
}

// Keeps a translucent background translucent: the key's alpha is lowered to at most `cap`,
// and its token is made anew from the config's text (each gradient stop capped by itself)
// or, when the key was derived, scaled as a whole.
void apply_cap(const Cap& cap, const ThemeConfigColors& config, ThemeColor& colors,
               ThemeTokens& tokens) {
  const Hsla x = colors.at(cap.index);
  const float a = x.a;
  // With a cap of 0.5, an alpha of 0.8 drops to 0.5 and one of 0.3 stays; a cap never raises
  // alpha.
  const float capped = std::min(a, cap.cap);
  const Hsla color = x.alpha(capped);
  colors.at(cap.index) = color;

  // Both stay empty when the config has no text for the key or one that does not parse, which
  // marks the key as derived.
  std::optional<Hsla> as_color;
  std::optional<color::LinearGradient> as_gradient;
  if (const auto& text = config.at(cap.config_index)) {
    if (auto c = color::try_parse_color(*text))
      as_color = *c;
    else if (auto g = color::parse_linear_gradient(*text))
      as_gradient = *g;
  }
  ThemeToken token;
  if (as_color) {
    token.fill.solid = as_color->alpha(std::min(as_color->a, cap.cap));
  } else if (as_gradient) {
    token.fill = gradient_fill(*as_gradient);
    // Under a cap of 0.5, stops with alpha 0.9 and 0.2 end at 0.5 and 0.2.
    for (auto& stop : token.fill.stops)
      stop.color.a = std::min(stop.color.a, cap.cap);
  } else {
    // An alpha of 0.8 capped to 0.5 gives the factor 0.625. The test on `a` avoids dividing by
    // zero for a fully transparent colour.
    token.fill = color::fill_opacity(tokens.at(cap.index).fill, a > 0 ? capped / a : 1.0f);
  }
  // The same colour went into `colors` above, which keeps the two sets in agreement.
  token.color = color;
  tokens.at(cap.index) = token;
}

} // namespace

} // namespace plume_component::theme::schema

namespace plume_component::theme::theme_color {

ThemeTokens ThemeColor::apply_config(const schema::ThemeConfig& config,
                                     const ThemeColor& fallback) {
  using namespace schema;
  const Derivation& d = derivation();
  // Has to give 0 for light and 1 for dark, the order in which the rules and factors were stored.
  const size_t mode = static_cast<size_t>(config.mode);
  ThemeTokens tokens = ThemeTokens::from(fallback);
  for (const Row& row : d.rows) {
    // Stays empty if the text is absent or unreadable; both cases go on to the rule, and a bad
    // text raises no error.
    std::optional<ThemeToken> token;
    if (const auto& text = config.colors.at(row.config_index)) {
      if (row.fill) {
        if (auto t = try_parse_theme_token(*text))
          token = *t;
      } else if (auto c = color::try_parse_color(*text)) {
        token = ThemeToken::solid(*c);
      }
    }
    if (!token) {
      const Expr& rule = row.rule[mode];
      switch (rule.op) {
      case Expr::Default:
        token = ThemeToken::solid(fallback.at(row.index));
        break;
      case Expr::Same:
        // The whole token is copied only between two fills. If the source is a gradient and this
        // row is a plain colour, the result is solid in the gradient's first stop.
        token =
            row.fill && d.fill[rule.key] ? tokens.at(rule.key) : ThemeToken::solid(at(rule.key));
        break;
      default:
        // Reads from this object, which holds the new colours of all earlier rows; rows must
        // therefore run in their stored order.
        token = ThemeToken::solid(derive(rule, mode, *this));
      }
    }
    at(row.index) = token->color;
    tokens.at(row.index) = *token;
  }
  // Runs after the last row, so derived keys were computed from uncapped colours.
  for (const Cap& cap : d.caps)
    apply_cap(cap, config.colors, *this, tokens);
  return tokens;
}

} // namespace plume_component::theme::theme_color
