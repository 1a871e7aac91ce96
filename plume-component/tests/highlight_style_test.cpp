// Styles of capture names through the highlight theme: the lookup with its one-dot fallback,
// the conversion to the framework's style, and the theme the application switches to.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plume_base/input/highlighting.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "plume_component/theme/registry.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"

namespace plume_component::highlighter::registry {
namespace {

Hsla colour(const char* hex) {
  // Dereferences the parse result unchecked, so `hex` must be a valid colour; the tests pass
  // literals of the form "#rrggbb".
  return *theme::color::parse_hex_color(hex);
}

// A style with only its colour set. Style comparisons cover the other fields too, so an expected
// value made here also says that font style and weight are unset.
uifw::HighlightStyle coloured(const char* hex) {
  uifw::HighlightStyle s;
  s.color = colour(hex);
  return s;
}

TEST(HighlightStyle, NamesFallBackToThePartBeforeTheirFirstDotOnly) {
  // Only the entries set here exist; the others stay unset, which the cases expecting no style
  // rely on. The colours all differ, so a wrong fallback shows up as a wrong colour.
  SyntaxColors c;
  c.keyword = ThemeStyle{colour("#0000ff"), {}, {}};
  c.punctuation = ThemeStyle{colour("#111111"), {}, {}};
  c.punctuation_bracket = ThemeStyle{colour("#222222"), {}, {}};
  c.string = ThemeStyle{colour("#00ff00"), {}, {}};
  c.string_special = ThemeStyle{}; // set, with nothing in it
  c.comment = ThemeStyle{colour("#333333"), {}, {}};
  c.comment_doc = ThemeStyle{colour("#444444"), {}, {}};
  // Without a colour, to show that an entry counts as set through its font style alone.
  c.emphasis = ThemeStyle{{}, FontStyle::Underline, {}};
  c.emphasis_strong = ThemeStyle{{}, FontStyle::Italic, FontWeightContent::Semibold};
  c.title = ThemeStyle{colour("#555555"), FontStyle::Normal, FontWeightContent::Bold};
  // Copied before the reset, so `c` keeps its comment_doc and the two tables differ in that entry
  // only. "comment.doc" gives #444444 from `c` and falls back to the #333333 of "comment" in
  // `no_doc`.
  SyntaxColors no_doc = c;
  no_doc.comment_doc.reset();

  // The expected results that need more than a colour. `title` starts from a coloured style, while
  // the other two keep their colour unset.
  uifw::HighlightStyle underline, strong, title = coloured("#555555");
  underline.font_style = uifw::FontStyle::Normal; // "underline" draws no underline
  strong.font_style = uifw::FontStyle::Italic;
  // The numeric weight that Semibold is expected to turn into.
  strong.font_weight = uifw::FontWeight{600};
  title.font_style = uifw::FontStyle::Normal;
  title.font_weight = uifw::FontWeight::bold();

  const struct {
    const SyntaxColors* colors;
    const char* name;
    // No value means that neither the name nor the part before its first dot has an entry. That is
    // not the same as an empty style, which "string.special" gives. For ".keyword" the part before
    // the first dot is empty, so nothing is found.
    std::optional<uifw::HighlightStyle> want;
  } cases[] = {
      {&c, "keyword", coloured("#0000ff")},
      {&c, "keyword.control.import", coloured("#0000ff")},
      {&c, "keyword.", coloured("#0000ff")},
      {&c, "punctuation.bracket", coloured("#222222")},
      {&c, "punctuation.bracket.curly", coloured("#111111")}, // never "punctuation.bracket"
      {&c, "string.escape", coloured("#00ff00")},
      {&c, "string.special.symbol", coloured("#00ff00")}, // unset: "string"
      {&c, "string.special", uifw::HighlightStyle{}},     // an empty entry stops the fallback
      {&c, "string.special.x", coloured("#00ff00")},
      {&c, "comment.doc", coloured("#444444")},
      {&no_doc, "comment.doc", coloured("#333333")},
      {&c, "emphasis", underline},
      {&c, "emphasis.strong", strong},
      {&c, "title", title},
      {&c, "", std::nullopt},
      {&c, ".", std::nullopt},
      {&c, ".keyword", std::nullopt},
      {&c, "nonexistent", std::nullopt},
      {&c, "function.method", std::nullopt}, // "function" is unset too
      {&c, "Keyword", std::nullopt},         // names are case-sensitive
      {&c, "_function", std::nullopt},
  };
  for (const auto& k : cases) {
    // Adds the capture name to a failure message, since all cases fail on the same line.
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.colors->style(k.name), k.want);
  }

  // The theme resolves through its syntax styles.
  HighlightThemeStyle section;
  section.syntax = c;
  const HighlightTheme theme("t", theme::ThemeMode::Light, section);
  // Goes through the base interface, so the check covers the call as code that knows only a
  // resolver makes it.
  const plume_base::input::highlighting::HighlightStyleResolver& resolver = theme;
  EXPECT_EQ(resolver.style("keyword.function"), coloured("#0000ff"));
}

TEST(HighlightStyle, TheApplicationThemeResolvesInTheColoursOfItsMode) {
  uifw::TestApp t;
  // The setup runs in this order: platform, then the theme registry, then the first change of
  // mode, and only after that is the global theme read.
  uifw::install_platform(t.app(), std::make_shared<uifw::RecordingPlatform>());
  theme::registry::init(t.app());
  theme::Theme::change(theme::ThemeMode::Light, nullptr, t.app());
  // Held by value across the switch to dark, so that the last check can ask the same theme again.
  const auto light = theme::Theme::global(t.app()).highlight_theme;
  EXPECT_EQ(light->style("keyword"), coloured("#0433ff"));
  // Resolves to the same colour as "keyword" in the light theme.
  EXPECT_EQ(light->style("keyword.operator"), coloured("#0433ff"));

  // From here the global theme gives the dark entry, so the same name "keyword" has to yield
  // another colour than before.
  theme::Theme::change(theme::ThemeMode::Dark, nullptr, t.app());
  const auto dark = theme::Theme::global(t.app()).highlight_theme;
  EXPECT_EQ(dark->name, "Default Dark");
  EXPECT_EQ(dark->style("keyword"), coloured("#87B1F6"));
  // A holder of the light theme keeps it whole.
  EXPECT_EQ(light->style("keyword"), coloured("#0433ff"));
}

// A code editor's unset colours follow the application's theme: resolved against the base
// theme the component theme keeps in step, they change with the mode; set colours stay.
TEST(HighlightStyle, AnEditorStylesUnsetColoursFollowTheApplicationTheme) {
  uifw::TestApp t;
  uifw::install_platform(t.app(), std::make_shared<uifw::RecordingPlatform>());
  theme::registry::init(t.app());
  plume_base::input::highlighting::InputEditorStyle style;
  // The only colour set on the style; the other four checked below are left for resolved() to fill
  // in.
  style.cursor = colour("#ff0000");
  for (const theme::ThemeMode mode : {theme::ThemeMode::Light, theme::ThemeMode::Dark}) {
    theme::Theme::change(mode, nullptr, t.app());
    const theme::Theme& theme = theme::Theme::global(t.app());
    // Resolved afresh in each round from the same `style`. The second round would fail if the
    // first had written the light colours into it, because they would then count as set.
    const auto r = style.resolved(t.app());
    EXPECT_EQ(r.foreground, theme.colors.foreground);
    EXPECT_EQ(r.background, theme.colors.background);
    EXPECT_EQ(r.indent_guide, theme.colors.border);
    // The selection is not a theme colour as it stands, but the accent background with its alpha
    // at 0.4.
    EXPECT_EQ(r.selection, theme.colors.accent_background.alpha(0.4f));
    // The same in both modes, as a colour that was set is not replaced.
    EXPECT_EQ(r.cursor, colour("#ff0000"));
  }
  // The loop compares with whichever theme is current, which would also hold if both modes had one
  // foreground. This part shows that the resolved colour really changes; the light value is kept
  // before the switch to compare with.
  theme::Theme::change(theme::ThemeMode::Light, nullptr, t.app());
  const auto light = style.resolved(t.app()).foreground;
  theme::Theme::change(theme::ThemeMode::Dark, nullptr, t.app());
  EXPECT_NE(style.resolved(t.app()).foreground, light);
}

} // namespace
} // namespace plume_component::highlighter::registry
