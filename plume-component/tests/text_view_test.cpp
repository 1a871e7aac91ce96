// Rich text in the component layer: code blocks coloured by the syntax highlighter of their
// language in a highlight theme (one parse per code, one highlighter per language and thread,
// four highlighters kept per theme), the text views' look installed from the theme on every
// theme change, and the component text view's override of headings, highlight theme and
// motion.
#include "plume_base/text/node.h"
#include "plume_base/text/text_view.h"
#include "plume_component/highlighter/code_block.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "plume_component/theme/registry.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace component_text_view_test {

using plume_base::text::share;
using plume_base::text::node::CodeBlock;
using plume_base::text::node::CodeHighlightRuns;
using plume_base::text::text_view::TextViewDefaults;
using plume_component::highlighter::registry::HighlightTheme;
using plume_component::text::code_block_parses;
using plume_component::text::component_code_block_highlighter;
using plume_component::text::shared_code_block_highlighter_at;
using plume_component::theme::Theme;
using plume_component::theme::ThemeMode;

namespace {

// Builds a fresh app for each test: the recording platform first, then the theme registry, then an
// explicit change to Light, so no test depends on the mode the registry starts in. Running until
// parked lets queued work finish before the first check.
struct Kit {
  uifw::TestApp t;
  explicit Kit() {
    uifw::install_platform(t.app(), std::make_shared<uifw::RecordingPlatform>());
    plume_component::theme::registry::init(t.app());
    Theme::change(ThemeMode::Light, nullptr, t.app());
    t.run_until_parked();
  }
  uifw::App& cx() { return t.app(); }
};

// A missing language stays nullopt, which the tests below keep apart from a language name that
// nobody knows: the first yields no runs, the second one plain run.
CodeBlock block(std::string code, std::optional<std::string> lang) {
  return CodeBlock(share(std::move(code)),
                   lang ? std::optional(share(std::move(*lang))) : std::nullopt, std::nullopt);
}

// The style of the run over byte `at`.
std::optional<uifw::HighlightStyle> style_at(const CodeHighlightRuns& runs, size_t at) {
  // Ranges are half-open, so a run over 0 to 2 covers bytes 0 and 1 but not 2. The first run that
  // covers the byte wins; nullopt means that no run covers it, which differs from a run with an
  // empty style.
  for (const auto& [range, style] : runs)
    if (range.start <= at && at < range.end)
      return style;
  return std::nullopt;
}

TEST(CodeBlockHighlighter, RunsByLanguageAndOneParsePerCode) {
  Kit kit;
  const auto theme = HighlightTheme::default_light();
  ASSERT_TRUE(theme);
  const auto highlighter = component_code_block_highlighter(theme);
  const auto& h = *highlighter;
  const std::string rust = "fn main() { let x = 1; }";

  // The checks compare with this starting count rather than with 0, so parses made earlier in the
  // same process do not disturb them.
  const uint64_t before = code_block_parses();
  EXPECT_TRUE(h(block(rust, std::nullopt)).empty()) << "no language, no runs";
  EXPECT_EQ(code_block_parses(), before) << "and no highlighter touched";

  const auto runs = h(block(rust, "rust"));
  EXPECT_EQ(code_block_parses(), before + 1);
  const auto keyword = style_at(runs, 0);
  // A missing run has to stop the test here; otherwise it could pass the comparison below if the
  // theme had no keyword style either.
  ASSERT_TRUE(keyword);
  EXPECT_EQ(keyword, theme->style("keyword")) << "\"fn\" in the theme's keyword colour";
  // The same code again, from another block: no parse, the same runs.
  EXPECT_EQ(h(block(rust, "rust")), runs);
  EXPECT_EQ(code_block_parses(), before + 1);

  // A language nobody knows: one plain run over the whole code.
  const auto plain = h(block("just words", "no-such-language"));
  // The size check must come before the indexing. "just words" is 10 bytes long, so a run over the
  // whole code is 0 to 10.
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].first.start, 0u);
  EXPECT_EQ(plain[0].first.end, 10u);
  EXPECT_EQ(plain[0].second, uifw::HighlightStyle{});

  // An alias and the name both colour as the language.
  const std::string py = "def f():\n    return 1\n";
  EXPECT_EQ(style_at(h(block(py, "py")), 0), theme->style("keyword"));
  EXPECT_EQ(style_at(h(block(py, "python")), 0), theme->style("keyword"));
}

TEST(CodeBlockHighlighter, ThePerThemeCacheKeepsFourByIdentity) {
  Kit kit;
  const uint64_t gen = 7;
  // A copy of the default theme is a new object with an address of its own, so this test's entries
  // cannot meet one made for the shared default theme.
  const auto a = std::make_shared<const HighlightTheme>(*HighlightTheme::default_light());
  const auto first = shared_code_block_highlighter_at(gen, a);
  EXPECT_EQ(shared_code_block_highlighter_at(gen, a), first) << "same generation, same handle";
  const auto equal = std::make_shared<const HighlightTheme>(*a);
  EXPECT_NE(shared_code_block_highlighter_at(gen, equal), first) << "equal contents, new callback";
  EXPECT_EQ(shared_code_block_highlighter_at(gen, a), first);

  // Four more themes push the first out.
  for (int i = 0; i < 4; ++i)
    shared_code_block_highlighter_at(gen, std::make_shared<const HighlightTheme>(*a));
  // By now six different theme objects have been looked up: `a`, its equal copy and four
  // temporaries. Only four highlighters are kept, so the one for `a` has to be built again,
  // although `a` is still alive. This lookup also stores it again, which is why the next one
  // returns the same handle.
  const auto again = shared_code_block_highlighter_at(gen, a);
  EXPECT_NE(again, first);
  EXPECT_EQ(shared_code_block_highlighter_at(gen, a), again);
  // Another generation empties the cache.
  EXPECT_NE(shared_code_block_highlighter_at(gen + 1, a), again);
}

TEST(ComponentTextView, ThemeChangesInstallTheLookAndItsCodeColours) {
  Kit kit;
  // The lambda returns a copy of the global as it is at the time of the call, so each use sees the
  // latest theme change.
  const auto look = [&] { return kit.cx().global<TextViewDefaults>(); };
  const Theme& light = Theme::global(kit.cx());
  EXPECT_TRUE(look().adapt_to_text_color);
  ASSERT_TRUE(look().style);
  EXPECT_EQ(look().style->foreground, light.colors.foreground);
  EXPECT_EQ(look().style->link, light.colors.link);
  EXPECT_EQ(look().style->selection, light.colors.selection_background);
  EXPECT_EQ(look().style->muted_background, light.colors.muted_background);
  EXPECT_EQ(look().style->table_head.text.color, light.colors.table_head_foreground);
  EXPECT_FALSE(look().style->is_dark);

  const std::string rust = "fn main() {}";
  const auto light_keyword = style_at((*look().code_block_highlighter)(block(rust, "rust")), 0);
  const auto light_highlighter = look().code_block_highlighter;

  Theme::change(ThemeMode::Dark, nullptr, kit.cx());
  const Theme& dark = Theme::global(kit.cx());
  EXPECT_TRUE(look().style->is_dark);
  EXPECT_EQ(look().style->foreground, dark.colors.foreground);
  EXPECT_NE(look().code_block_highlighter, light_highlighter)
      << "a new highlighter, so every kept code block is coloured again";
  const auto dark_keyword = style_at((*look().code_block_highlighter)(block(rust, "rust")), 0);
  ASSERT_TRUE(dark_keyword);
  EXPECT_EQ(dark_keyword, dark.highlight_theme->style("keyword"));
  EXPECT_NE(dark_keyword, light_keyword);
}

TEST(ComponentTextView, TheOverrideSetsHeadingsHighlighterAndMotion) {
  Kit kit;
  using plume_component::text::TextView;
  using plume_component::text::TextViewStyle;

  const auto plain = TextView::markdown("doc", std::string("# A")).configured(kit.cx());
  EXPECT_FALSE(plain.own_style()) << "no override: the app-wide defaults apply";
  EXPECT_FALSE(plain.code_block_highlighter);

  // A TextViewStyle with nothing set still counts as an override: the view gets a style of its
  // own, with the theme's foreground and the component's heading sizes.
  const auto styled =
      TextView::markdown("doc", std::string("# A")).style(TextViewStyle{}).configured(kit.cx());
  ASSERT_TRUE(styled.own_style());
  const auto size = [&](const plume_base::text::style::TextViewStyle& s, uint8_t level) {
    return (*s.heading)(level).text.font_size->to_pixels(uifw::px(16)).value;
  };
  EXPECT_EQ(size(*styled.own_style(), 1), 28);
  EXPECT_EQ(size(*styled.own_style(), 2), 21);
  EXPECT_EQ(size(*styled.own_style(), 5), 14);
  EXPECT_EQ(styled.own_style()->foreground, Theme::global(kit.cx()).colors.foreground);
  EXPECT_FALSE(styled.code_block_highlighter) << "the built-in light theme keeps the defaults'";

  TextViewStyle custom;
  // Equal contents in a different object are enough to give the view a highlighter of its own,
  // while the untouched style above gets none.
  custom.highlight_theme = std::make_shared<const HighlightTheme>(*HighlightTheme::default_light());
  custom = std::move(custom).heading_font_sizes(
      [](uint8_t level, float base) { return base + static_cast<float>(level); });
  const auto themed =
      TextView::markdown("doc", std::string("x")).style(custom).configured(kit.cx());
  EXPECT_TRUE(themed.code_block_highlighter);
  // 17 is 14 + 3, so the function received a base of 14, the size that level 5 has by default
  // above.
  EXPECT_EQ(size(*themed.own_style(), 3), 17);

  using std::chrono::milliseconds;
  const struct {
    std::optional<bool> fade;
    milliseconds duration;
    milliseconds stagger;
  } motions[] = {{true, milliseconds(280), milliseconds(10)},
                 {false, milliseconds(0), milliseconds(0)}};
  // Turning the fade off is an override too: the view's own motion is present with both times at
  // 0. Without a stream_fade call there is no own motion at all, as the last check shows.
  for (const auto& m : motions) {
    SCOPED_TRACE(*m.fade);
    auto view =
        TextView::markdown("doc", std::string("x")).stream_fade(*m.fade).configured(kit.cx());
    ASSERT_TRUE(view.own_motion());
    EXPECT_EQ(view.own_motion()->stream_fade_duration, m.duration);
    EXPECT_EQ(view.own_motion()->stream_fade_stagger, m.stagger);
  }
  EXPECT_FALSE(TextView::markdown("doc", std::string("x")).configured(kit.cx()).own_motion());
}

TEST(ComponentTextView, TextIsAStringOrAView) {
  Kit kit;
  using plume_component::text::Text;
  // Only the string form has text to give; a view answers with an empty string instead of its
  // Markdown source.
  EXPECT_EQ(Text("plain words").get_text(kit.cx()), "plain words");
  EXPECT_EQ(
      Text(plume_component::text::TextView::markdown("doc", std::string("# A"))).get_text(kit.cx()),
      "");
}

} // namespace

} // namespace component_text_view_test
