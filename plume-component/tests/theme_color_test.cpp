/*
 * Pins how a theme config and a fallback colour set turn into a full set of colours and the tokens
 * that go with them. Most tests build a small config, apply it through a helper that returns both
 * records, and compare entries by field, key or index to check fallback, derivation, light and
 * dark rules, gradients and alpha caps. A table of cases then checks how edited colours and edited
 * tokens are brought back together, with the previous values deciding which side wins. The last
 * group applies the shipped theme file over the built-in sets and compares each entry with golden
 * text, which an environment variable can have rewritten.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kelmo_test/fixture.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/theme/registry.h"
#include "plume_component/theme/schema.h"
#include "plume_component/theme/theme_color.h"
#include "theme_testing.h"

namespace plume_component::theme::theme_color {
namespace {

using color::Background;
using color::BackgroundKind;
using color::Hsla;
using highlighter::registry::HighlightTheme;
using schema::ThemeConfig;
using theme_testing::hsl;
using theme_testing::near;

// A fallback set whose every colour differs, so a test sees which one a key took.
ThemeColor distinct_colors() {
  ThemeColor c;
  // The hue i / kCount stays below 1 and is different at each index, so no two entries are equal.
  // Lightness climbs as well, by 0.002 a step: 0.3 at index 0, 0.5 at index 100. Alpha is 1
  // throughout, so the set starts out opaque.
  for (size_t i = 0; i < ThemeColor::kCount; ++i)
    c.at(i) = {static_cast<float>(i) / ThemeColor::kCount, 0.5f, 0.3f + 0.002f * i, 1};
  return c;
}

// Each key has to be a known one, because the result of index_of is dereferenced unchecked. The
// texts are stored unparsed, so a test can pass one that is no colour, and keys not listed stay
// empty.
ThemeConfig config(ThemeMode mode,
                   std::initializer_list<std::pair<std::string, std::string>> colors) {
  ThemeConfig c;
  c.mode = mode;
  for (const auto& [key, text] : colors)
    c.colors.at(*schema::ThemeConfigColors::index_of(key)) = text;
  return c;
}

struct Applied {
  ThemeColor colors;
  ThemeTokens tokens;
};

Applied apply(const ThemeConfig& c, const ThemeColor& fallback) {
  Applied a;
  a.tokens = a.colors.apply_config(c, fallback);
  return a;
}

Hsla alpha(Hsla c, float a) {
  c.a = a;
  return c;
}

// A token and the colour at the same index must agree. For a gradient token this means that the
// plain colour is the gradient's first stop, with its alpha after any cap.
void expect_tokens_match_colours(const Applied& a) {
  for (size_t i = 0; i < ThemeColor::kCount; ++i)
    EXPECT_EQ(a.tokens.at(i).color, a.colors.at(i)) << ThemeColor::key(i);
}

TEST(ThemeColorSet, EmptyColoursTakeTheFallbackAndDerive) {
  const ThemeColor f = distinct_colors();
  const Applied a = apply(config(ThemeMode::Light, {}), f);
  // With nothing configured, these keys come straight from the fallback. The checks after the loop
  // are about keys that are computed from others instead.
  for (const char* root : {"background", "base.red", "base.green", "base.blue", "base.magenta",
                           "base.yellow", "base.cyan", "border", "foreground", "muted.background",
                           "primary.background", "secondary.background", "overlay"}) {
    const size_t i = *ThemeColor::index_of(root);
    EXPECT_EQ(a.colors.at(i), f.at(i)) << root;
    EXPECT_EQ(a.tokens.at(i), ThemeToken::solid(f.at(i))) << root;
  }
  // The fallback's own input_border differs from its border, so this equality can hold only if the
  // key is derived from border and not read from the fallback. The background copies below work
  // the same way.
  EXPECT_EQ(a.colors.input_border, f.border);
  for (const Hsla* c : {&a.colors.list_background, &a.colors.tab_background,
                        &a.colors.title_bar_background, &a.colors.status_bar_background})
    EXPECT_EQ(*c, f.background);
  // Both opaque: 80 % of base.red and 20 % of background in RGB, alpha 1.
  const color::Rgba red = f.base_red.to_rgba(), bg = f.background.to_rgba();
  const color::Rgba light = a.colors.base_red_light.to_rgba();
  EXPECT_NEAR(light.r, 0.8f * red.r + 0.2f * bg.r, 1e-5);
  EXPECT_NEAR(light.g, 0.8f * red.g + 0.2f * bg.g, 1e-5);
  EXPECT_NEAR(light.b, 0.8f * red.b + 0.2f * bg.b, 1e-5);
  EXPECT_EQ(a.colors.base_red_light.a, 1.0f);
  EXPECT_EQ(a.colors.chart_grid, alpha(f.border, 0.6f));
  EXPECT_EQ(a.colors.link_hover, f.primary_background);
  EXPECT_EQ(a.colors.switch_background.l, f.secondary_background.l * 0.9f);
  expect_tokens_match_colours(a);
}

TEST(ThemeColorSet, ModeDependentRows) {
  ThemeColor f = distinct_colors();
  // A lightness of 0.5 makes the two active colours easy to follow: 0.45 in light mode is 0.9 of
  // it, and 0.4 in dark mode is 0.8 of it.
  f.primary_background.l = 0.5f;
  f.background = hsl(0, 0, 100);
  const Applied light = apply(config(ThemeMode::Light, {}), f);
  const Applied dark = apply(config(ThemeMode::Dark, {}), f);
  EXPECT_FLOAT_EQ(light.colors.primary_active_background.l, 0.45f);
  EXPECT_FLOAT_EQ(dark.colors.primary_active_background.l, 0.4f);
  EXPECT_EQ(light.colors.button_background, f.background);
  // The dark button colour passes through Oklab and so matches only up to rounding, while the
  // light one is a plain copy and is compared exactly.
  EXPECT_TRUE(near(dark.colors.button_background, alpha(f.border, 0.3f), 1e-4f));
  EXPECT_EQ(light.colors.group_box_background,
            f.background.blend(f.secondary_background.opacity(0.4f)));
  EXPECT_EQ(dark.colors.group_box_background,
            f.background.blend(f.secondary_background.opacity(0.3f)));
  // Eight rules depend on the mode, and three rows copy one of them; nothing else differs.
  std::vector<std::string_view> differ;
  // Keys are collected in index order, which is declaration order, so the expected list has to
  // follow it too. A new key whose colour depends on the mode must be added at its declared place,
  // not at the end.
  for (size_t i = 0; i < ThemeColor::kCount; ++i)
    if (!(light.colors.at(i) == dark.colors.at(i)))
      differ.push_back(ThemeColor::key(i));
  EXPECT_EQ(
      differ,
      (std::vector<std::string_view>{
          "button.background", "button.primary.active.background",
          "button.secondary.active.background", "group_box.background", "danger.active.background",
          "info.active.background", "primary.active.background", "secondary.active.background",
          "success.active.background", "switch.background", "warning.active.background"}));

  ThemeColor blue = f;
  // The chart colours scale the lightness of base.blue: 0.8 × 1.4 = 1.12 for chart_1 and 0.8 × 0.6
  // = 0.48 for chart_5. Starting from 0.8 pushes the first one past 1, which shows that the result
  // is kept as it is.
  blue.base_blue.l = 0.8f;
  const Applied charts = apply(config(ThemeMode::Light, {}), blue);
  EXPECT_FLOAT_EQ(charts.colors.chart_1.l, 1.12f); // not clamped
  EXPECT_FLOAT_EQ(charts.colors.chart_5.l, 0.48f);
}

TEST(ThemeColorSet, GradientsCarryToFillKeysOnly) {
  const ThemeColor f = distinct_colors();
  const std::string g = "linear-gradient(90deg, red-500, blue-500 80%)";
  const Applied a = apply(config(ThemeMode::Light, {{"background", g}, {"foreground", g}}), f);
  const auto token = *schema::try_parse_theme_token(g);
  const Hsla first = token.color;
  EXPECT_EQ(a.colors.background, first);
  EXPECT_EQ(a.tokens.background, token);
  for (const char* key : {"list.background", "popover.background", "accordion.background",
                          "tab.background", "table.background", "status_bar.background"})
    EXPECT_EQ(a.tokens.at(*ThemeColor::index_of(key)), token) << key;
  // Derived colours over the background use its first stop and are solid.
  EXPECT_EQ(a.colors.base_red_light, first.blend(f.base_red.opacity(0.8f)));
  EXPECT_EQ(a.tokens.base_red_light.fill.kind, BackgroundKind::Solid);
  // In light mode the button takes the background's colour, but only the colour: its token is
  // solid, whereas the keys in the loop above take over the whole gradient.
  EXPECT_EQ(a.tokens.button_background, ThemeToken::solid(first));
  // A gradient under a colour key is invalid there: the fallback's colour.
  EXPECT_EQ(a.colors.foreground, f.foreground);
  expect_tokens_match_colours(a);

  // A text that is no colour is the same as no text.
  const Applied bad = apply(config(ThemeMode::Dark, {{"primary.background", "nonsense"}}), f);
  const Applied none = apply(config(ThemeMode::Dark, {}), f);
  // All entries are compared, not just primary.background, because other keys are derived from it
  // and could still show a trace of the unreadable text.
  for (size_t i = 0; i < ThemeColor::kCount; ++i) {
    EXPECT_EQ(bad.colors.at(i), none.colors.at(i));
    EXPECT_EQ(bad.tokens.at(i), none.tokens.at(i));
  }
}

TEST(ThemeColorSet, CapsKeepActiveRowsAndSelectionTranslucent) {
  ThemeColor f = distinct_colors();
  f.background = hsl(0, 0, 100);
  f.primary_background = hsl(220, 80, 40);

  const Applied red = apply(config(ThemeMode::Light, {{"list.active.background", "#ff0000"}}), f);
  // "#ff0000" is hue 0, saturation 1, lightness 0.5 and alpha 1. The cap for this row lowers the
  // alpha to 0.2 and leaves the rest alone, in the colour and in the token.
  EXPECT_EQ(red.colors.list_active_background, (Hsla{0, 1, 0.5f, 0.2f}));
  EXPECT_EQ(red.tokens.list_active_background, ThemeToken::solid({0, 1, 0.5f, 0.2f}));
  // table.active.background copied the row before its cap, then capped alike.
  EXPECT_EQ(red.tokens.table_active_background, red.tokens.list_active_background);

  const Applied derived = apply(config(ThemeMode::Light, {}), f);
  // The order matters: the background is first blended with a tenth of the primary colour, and the
  // alpha is set to 0.2 only after that.
  EXPECT_EQ(derived.colors.list_active_background,
            alpha(f.background.blend(f.primary_background.opacity(0.1f)), 0.2f));
  EXPECT_EQ(derived.colors.selection_background, alpha(f.primary_background, 0.3f));

  const Applied faint = apply(config(ThemeMode::Light, {{"selection.background", "#ff00001a"}}), f);
  EXPECT_FLOAT_EQ(faint.colors.selection_background.a, 0x1a / 255.0f); // the cap only lowers

  // From a fallback gradient the token is scaled as a whole ...
  const std::string g = "linear-gradient(#000, #fff 50% )";
  // The selection has no text here and derives from the primary gradient, whose stops have alpha 1
  // and 128 / 255 (0x80). Scaling both by 0.3 gives 0.3 and about 0.151, so the fade between the
  // stops keeps its proportion.
  const Applied half = apply(
      config(ThemeMode::Light, {{"primary.background", "linear-gradient(#000, #ffffff80)"}}), f);
  EXPECT_FLOAT_EQ(half.colors.selection_background.a, 0.3f);
  EXPECT_EQ(half.tokens.selection_background.fill.kind, BackgroundKind::LinearGradient);
  EXPECT_FLOAT_EQ(half.tokens.selection_background.fill.stops[0].color.a, 0.3f);
  EXPECT_FLOAT_EQ(half.tokens.selection_background.fill.stops[1].color.a, 0.3f * 128 / 255);
  // ... while a gradient read from the key's own text is capped stop by stop.
  const Applied own = apply(
      config(ThemeMode::Light, {{"list.active.background", "linear-gradient(#000, #ffffff80)"}}),
      f);
  EXPECT_FLOAT_EQ(own.tokens.list_active_background.fill.stops[0].color.a, 0.2f);
  EXPECT_FLOAT_EQ(own.tokens.list_active_background.fill.stops[1].color.a, 0.2f);
  EXPECT_FLOAT_EQ(own.tokens.table_active_background.fill.stops[0].color.a, 0.2f);
  // The table row inherits the list row's gradient instead of reading a text of its own, so it is
  // scaled as a whole: 0.2 × 128 / 255 is about 0.1, where the list row's second stop is cut to
  // 0.2.
  EXPECT_FLOAT_EQ(own.tokens.table_active_background.fill.stops[1].color.a, 0.2f * 128 / 255);
  EXPECT_FLOAT_EQ(own.colors.table_active_background.a, 0.2f);
  for (const Applied* a : {&red, &derived, &faint, &half, &own})
    expect_tokens_match_colours(*a);
}

TEST(ThemeColorSet, ResultDependsOnlyOnConfigAndFallback) {
  const ThemeColor f = distinct_colors();
  const ThemeConfig c = config(ThemeMode::Dark, {{"background", "neutral-950"}});
  Applied x, y;
  // One receiver starts with default colours and the other with a filled set. Equal results show
  // that apply_config overwrites each entry and lets nothing of the old contents through.
  y.colors = distinct_colors();
  x.tokens = x.colors.apply_config(c, f);
  y.tokens = y.colors.apply_config(c, f);
  for (size_t i = 0; i < ThemeColor::kCount; ++i) {
    EXPECT_EQ(x.colors.at(i), y.colors.at(i));
    EXPECT_EQ(x.tokens.at(i), y.tokens.at(i));
  }
  // Against the all-zero fallback every blend and mix gives transparent black.
  const Applied zero = apply(config(ThemeMode::Dark, {}), ThemeColor{});
  for (size_t i = 0; i < ThemeColor::kCount; ++i)
    EXPECT_EQ(zero.colors.at(i), Hsla{}) << ThemeColor::key(i);
}

TEST(ThemeColorSet, TokensFromColoursAreSolid) {
  const ThemeTokens zero = ThemeTokens::from(ThemeColor{});
  const ThemeColor c = distinct_colors();
  const ThemeTokens t = ThemeTokens::from(c);
  for (size_t i = 0; i < ThemeColor::kCount; ++i) {
    EXPECT_EQ(zero.at(i), ThemeToken{});
    EXPECT_EQ(t.at(i).fill.kind, BackgroundKind::Solid);
    EXPECT_EQ(t.at(i).fill.color_space, color::ColorSpace::Srgb);
    EXPECT_EQ(t.at(i).fill.solid, c.at(i));
    EXPECT_EQ(t.at(i).color, c.at(i));
    EXPECT_EQ(t.at(i).fill.stops[1].color, Hsla{});
  }
  // Field access by index follows declaration order.
  EXPECT_EQ(&c.at(0), &c.accent_background);
  EXPECT_EQ(&c.at(ThemeColor::kCount - 1), &c.base_cyan_light);
  EXPECT_EQ(ThemeColor::key(127), "base.red");
  EXPECT_FALSE(ThemeColor::index_of("group_box.title.foreground"));
}

// ---- Reconciliation

ThemeToken gradient(Hsla first, float angle = 45, float position = 0.5f) {
  ThemeToken t;
  t.fill.kind = BackgroundKind::LinearGradient;
  t.fill.angle = angle;
  t.fill.stops = {{{first, 0}, {hsl(0, 0, 100), position}}};
  t.color = first;
  return t;
}

// Each case gives the current and the previous state of one key. If the colour changed, it wins:
// the token is kept when its own colour already equals the new one, and otherwise becomes solid.
// If only the token changed, the colour follows it, so a moved stop or a new angle is enough to
// turn old_c into `other`. If neither changed, both stay, even where they disagree, as with angle
// 0 against -0.
TEST(ThemeReconcile, ChangedColourWinsUnlessTheTokenAlreadyStandsForIt) {
  const Hsla old_c = hsl(10, 50, 50), new_c = hsl(200, 50, 50), other = hsl(100, 20, 20);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    Hsla colour;      // current colour (previous is old_c)
    ThemeToken token; // current token (previous is the solid token of old_c)
    ThemeToken previous_token;
    Hsla want_colour;
    ThemeToken want_token;
  } cases[] = {
      {"nothing changed", old_c, ThemeToken::solid(old_c), ThemeToken::solid(old_c), old_c,
       ThemeToken::solid(old_c)},
      {"colour changed, token old", new_c, ThemeToken::solid(old_c), ThemeToken::solid(old_c),
       new_c, ThemeToken::solid(new_c)},
      {"colour changed to the gradient's first stop", new_c, gradient(new_c),
       ThemeToken::solid(old_c), new_c, gradient(new_c)},
      {"colour and token changed apart", new_c, gradient(other), ThemeToken::solid(old_c), new_c,
       ThemeToken::solid(new_c)},
      {"token changed to a gradient", old_c, gradient(other), ThemeToken::solid(old_c), other,
       gradient(other)},
      {"only a stop position changed", old_c, gradient(other, 45, 0.7f), gradient(other), other,
       gradient(other, 45, 0.7f)},
      {"only the angle changed", old_c, gradient(other, 90), gradient(other), other,
       gradient(other, 90)},
      {"angle 0 against -0", old_c, gradient(other, 0), gradient(other, -0.0f), old_c,
       gradient(other, 0)},
      {"hue 0 against -0",
       {-0.0f, 0.5f, 0.5f, 1},
       ThemeToken::solid({0, 0.5f, 0.5f, 1}),
       ThemeToken::solid({0, 0.5f, 0.5f, 1}),
       {-0.0f, 0.5f, 0.5f, 1},
       ThemeToken::solid({-0.0f, 0.5f, 0.5f, 1})},
      {"NaN angle never equals its copy", old_c, gradient(other, nan), gradient(other, nan), other,
       gradient(other, nan)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sign bit picks out the case with hue -0, the only one with a negative hue. Its previous
    // colour must be the same colour with hue 0; with old_c it would be an ordinary colour change.
    const bool hue_case = std::signbit(c.colour.h);
    ThemeColor previous_colors;
    previous_colors.ring = hue_case ? Hsla{0, 0.5f, 0.5f, 1} : old_c;
    ThemeTokens previous_tokens = ThemeTokens::from(previous_colors);
    previous_tokens.ring = c.previous_token;
    // The current records start as copies of the previous ones and differ only at ring, so a
    // change at another key could come only from reconcile. The extra copy below does the same for
    // the previous colours.
    ThemeColor colors = previous_colors;
    colors.ring = c.colour;
    ThemeTokens tokens = previous_tokens;
    tokens.ring = c.token;
    const ThemeColor previous_colors_copy = previous_colors;

    tokens.reconcile(colors, previous_colors, previous_tokens);
    EXPECT_TRUE(color::identical(colors.ring, c.want_colour)) << colors.ring;
    // NaN is not equal to itself, so comparing whole tokens would fail even when the result is
    // right. The angle and the colour are checked separately instead.
    if (std::isnan(c.want_token.fill.angle)) {
      EXPECT_TRUE(std::isnan(tokens.ring.fill.angle));
      EXPECT_EQ(tokens.ring.color, c.want_token.color);
    } else {
      EXPECT_EQ(tokens.ring, c.want_token);
    }
    // Other keys and the previous records are untouched.
    EXPECT_EQ(colors.border, previous_colors.border);
    EXPECT_EQ(previous_colors.ring, previous_colors_copy.ring);
  }
}

// ---- The built-in colour sets

std::string source_dir() {
  return std::getenv("KELMO_TEST_SOURCE_DIR");
}

// After the key a line holds 25 numbers: the colour at 0 to 3, kind and colour space at 4 and 5,
// the solid colour at 6 to 9, the angle at 10, the stops at 11 to 15 and 16 to 20, and the token's
// colour at 21 to 24. expect_golden relies on these positions, so a new field means changing both.
std::string line_of(std::string_view key, const Hsla& c, const ThemeToken& t) {
  const auto f = [](float v) { return fmt::format("{:.6f}", v); };
  const auto hsla = [&](const Hsla& x) {
    return fmt::format("{} {} {} {}", f(x.h), f(x.s), f(x.l), f(x.a));
  };
  return fmt::format("{} {} | {} {} {} {} | {} {} | {} {} | {}\n", key, hsla(c),
                     static_cast<uint32_t>(t.fill.kind), static_cast<uint32_t>(t.fill.color_space),
                     hsla(t.fill.solid), f(t.fill.angle), hsla(t.fill.stops[0].color),
                     f(t.fill.stops[0].position), hsla(t.fill.stops[1].color),
                     f(t.fill.stops[1].position), hsla(t.color));
}

// The numbers of a golden line after its key; "|" only groups them for the reader.
std::vector<double> numbers_of(const std::string& line, std::string* key) {
  std::istringstream in(line);
  in >> *key;
  std::vector<double> out;
  for (std::string w; in >> w;)
    if (w != "|")
      out.push_back(std::strtod(w.c_str(), nullptr));
  return out;
}

// Compares line by line within a tolerance, so that the last printed digit may differ
// between maths libraries. The five HSLA colours of a line compare as RGBA, where a hue near
// 0 and one near 1, or any hue of a grey, are the same colour.
void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = source_dir() + "/tests/golden/" + name;
  // Having the variable set is enough, whatever its value. The file is then written and nothing is
  // compared, so such a run says nothing about whether the colours are right.
  if (std::getenv("KELMO_UPDATE_GOLDEN")) {
    kelmo_test::write_file(path, actual);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " (KELMO_UPDATE_GOLDEN=1 writes it)";
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.starts_with("#"))
        out.push_back(line);
    return out;
  };
  const auto want = lines(kelmo_test::read_file(path)), got = lines(actual);
  ASSERT_EQ(got.size(), want.size());
  // Where each HSLA group starts among the numbers that line_of prints. Four HSLA values are
  // replaced by four RGBA values in place, so the kind, angle and stop positions between them keep
  // their index and are compared as they are.
  constexpr std::array<size_t, 5> kColours = {0, 6, 11, 16, 21};
  for (size_t n = 0; n < want.size(); ++n) {
    std::string want_key, got_key;
    const auto w = numbers_of(want[n], &want_key), g = numbers_of(got[n], &got_key);
    ASSERT_EQ(got_key, want_key);
    ASSERT_EQ(g.size(), w.size()) << got[n];
    std::vector<double> wn = w, gn = g;
    for (size_t at : kColours) {
      const auto rgba = [&](const std::vector<double>& v) {
        return Hsla{float(v[at]), float(v[at + 1]), float(v[at + 2]), float(v[at + 3])}.to_rgba();
      };
      const color::Rgba wc = rgba(w), gc = rgba(g);
      std::copy_n(std::array<double, 4>{wc.r, wc.g, wc.b, wc.a}.begin(), 4, wn.begin() + at);
      std::copy_n(std::array<double, 4>{gc.r, gc.g, gc.b, gc.a}.begin(), 4, gn.begin() + at);
    }
    for (size_t k = 0; k < wn.size(); ++k)
      EXPECT_NEAR(gn[k], wn[k], 2e-5) << "want: " << want[n] << "\ngot:  " << got[n];
  }
}

TEST(BuiltInThemes, ColourSetsAndTokensMatchTheirGoldenFiles) {
  const auto set =
      schema::read_theme_set(kelmo_test::read_file(source_dir() + "/data/themes/default.json"));
  ASSERT_TRUE(set.ok()) << set.error().to_string();
  for (const auto& [mode, name, defaults] :
       {std::tuple{ThemeMode::Light, "light", ThemeColor::light()},
        std::tuple{ThemeMode::Dark, "dark", ThemeColor::dark()}}) {
    SCOPED_TRACE(name);
    // This relies on the order in the theme file: the light theme first, the dark one second.
    const ThemeConfig& config = set->themes[mode == ThemeMode::Light ? 0 : 1];
    // As the application theme applies it: over the built-in set of its mode.
    const Applied a = apply(config, *defaults);
    std::string text = "# key h s l a | token: kind space solid h s l a angle | first stop h s l "
                       "a position | second stop h s l a position | colour h s l a\n";
    for (size_t i = 0; i < ThemeColor::kCount; ++i) {
      // The built-in set is both the fallback and the expected result, so applying the config over
      // it must change nothing. The golden line then pairs that colour with the token from this
      // run.
      EXPECT_EQ(a.colors.at(i), defaults->at(i)) << ThemeColor::key(i);
      text += line_of(ThemeColor::key(i), defaults->at(i), a.tokens.at(i));
    }
    expect_golden(fmt::format("theme-{}.txt", name), text);
  }
}

TEST(BuiltInThemes, SpotValues) {
  // These references are used after the returned handles are gone, which relies on the shared set
  // staying alive.
  const ThemeColor& light = *ThemeColor::light();
  const ThemeColor& dark = *ThemeColor::dark();
  EXPECT_EQ(ThemeColor::light(), ThemeColor::light()); // one shared set
  EXPECT_TRUE(near(light.background, hsl(0, 0, 100)));
  EXPECT_TRUE(near(dark.background, hsl(0, 0, 3.9f)));
  EXPECT_TRUE(near(light.chart_grid, hsl(0, 0, 89.8f, 0.6f)));
  EXPECT_TRUE(near(light.overlay, {0, 0, 0, 13 / 255.0f}));
  EXPECT_TRUE(near(dark.danger_foreground, hsl(0, 72.2f, 50.6f)));
  // Left out by both: derived from what they give.
  EXPECT_EQ(light.link, light.primary_background);
  EXPECT_EQ(dark.drag_border, alpha(dark.primary_background, 0.65f));
  EXPECT_EQ(light.button_background, light.background);
  // A grey through Oklab keeps its grey up to rounding, whatever hue that leaves.
  const color::Rgba button = dark.button_background.to_rgba();
  EXPECT_NEAR(button.r, 0x2f / 255.0f, 1e-5);
  EXPECT_NEAR(button.b, 0x2f / 255.0f, 1e-5);
  EXPECT_FLOAT_EQ(dark.button_background.a, 0.3f);
  EXPECT_TRUE(near(light.selection_background, {0.5918164f, 0.9653179f, 0.6607843f, 0.3f}));
  // "Default Dark" leaves the table rows to the list rows.
  EXPECT_EQ(dark.table_active_background, dark.list_active_background);
  EXPECT_FLOAT_EQ(dark.list_active_background.a, 0.2f);
}

TEST(BuiltInThemes, HighlightThemes) {
  const auto light = HighlightTheme::default_light();
  EXPECT_EQ(light, HighlightTheme::default_light());
  EXPECT_EQ(light->name, "Default Light");
  EXPECT_EQ(light->appearance, ThemeMode::Light);
  EXPECT_EQ(*light->highlight.editor_background, *color::parse_hex_color("#ffffff"));
  const auto& dark = registry::default_theme_colors().at(ThemeMode::Dark).highlight;
  EXPECT_EQ(dark->name, "Default Dark");
  EXPECT_EQ(*dark->highlight.editor_background, *color::parse_hex_color("#0a0a0a"));

  // A config without "highlight" gets the empty style; a later config of a mode wins.
  const auto table = registry::read_default_theme_colors(R"({"themes": [
    {"name": "first", "mode": "dark", "colors": {"background": "#fff"}},
    {"name": "second", "mode": "dark"}]})");
  ASSERT_TRUE(table.ok()) << table.error().to_string();
  EXPECT_EQ(table->size(), 1u);
  const auto& entry = table->at(ThemeMode::Dark);
  EXPECT_EQ(entry.highlight->name, "second");
  EXPECT_FALSE(entry.highlight->highlight.editor_background || entry.highlight->highlight.syntax.comment);
  // The second config has no colours, so its background is transparent black and not the first
  // one's "#fff": a later config replaces the whole entry for its mode and is not merged into it.
  EXPECT_EQ(entry.colors->background, Hsla{});
  EXPECT_FALSE(registry::read_default_theme_colors("{").ok());
}

} // namespace
} // namespace plume_component::theme::theme_color
