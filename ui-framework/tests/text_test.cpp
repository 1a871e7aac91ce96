// Shaping, hit testing, the line-layout cache, wrapping, truncation, highlights and the text
// element, with the real fonts (offscreen Qt).
#include "kelmo_test/input_harness.h"
#include "uifw/elements/anchored.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/text.h"
#include "uifw/renderer.h"
#include "uifw/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace uifw;
using input_test::Harness;
using input_test::pt;

namespace {

TextRun run(std::size_t len, std::string family = "Inter") {
  TextRun r;
  r.len = len;
  r.font.family = std::move(family);
  return r;
}

class TextTest : public testing::Test {
protected:
  std::shared_ptr<TextSystem> system = std::make_shared<TextSystem>();
  ShapedLine shape(const std::string& s, float size = 16.0f) {
    TextRun r = run(s.size());
    return system->shape_line(s, px(size), std::span(&r, 1));
  }
};

Font family(const char* name) {
  Font f;
  f.family = name;
  return f;
}

HighlightStyle colored(uint32_t hex) {
  HighlightStyle h;
  h.color = rgb(hex);
  return h;
}

// The byte offset of every character start of `s`.
std::vector<std::size_t> char_starts(const std::string& s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80)
      out.push_back(i);
  return out;
}

TEST_F(TextTest, IndexAndXRoundTripOnEveryCharacterOfAMixedLine) {
  const std::string s = "Ship it: 世界 こんにちは 😀 ok";
  ShapedLine line = shape(s);
  ASSERT_EQ(line.len(), s.size());
  ASSERT_GT(line.width(), px(0.0f));
  Pixels previous = px(-1.0f);
  for (std::size_t i : char_starts(s)) {
    Pixels x = line.x_for_index(i);
    SCOPED_TRACE(testing::Message() << "index " << i << " x " << x.value);
    EXPECT_GT(x, previous); // every character has a width of its own
    previous = x;
    EXPECT_EQ(line.index_for_x(x), std::optional(i));
    EXPECT_EQ(line.closest_index_for_x(x), i);
    // A byte inside a character maps to the next boundary.
    if (i > 0 && (static_cast<uint8_t>(s[i - 1]) & 0xC0) == 0x80) {
      EXPECT_EQ(line.x_for_index(i - 1), x);
    }
  }
  EXPECT_EQ(line.x_for_index(s.size()), line.width());
  EXPECT_EQ(line.x_for_index(s.size() + 10), line.width());
  // Exact lookups are none outside the line, closest ones clamp.
  EXPECT_EQ(line.index_for_x(px(-0.5f)), std::nullopt);
  EXPECT_EQ(line.index_for_x(line.width()), std::nullopt);
  EXPECT_EQ(line.closest_index_for_x(px(-5.0f)), 0u);
  EXPECT_EQ(line.closest_index_for_x(line.width() + px(5.0f)), s.size());
  // Closest picks the nearer side of a character.
  std::size_t w = s.find("世");
  Pixels left = line.x_for_index(w), right = line.x_for_index(w + 3);
  EXPECT_EQ(line.closest_index_for_x(left + (right - left) * 0.3f), w);
  EXPECT_EQ(line.closest_index_for_x(left + (right - left) * 0.7f), w + 3);
}

TEST_F(TextTest, PlainTextCaretsAreTheCursorPositionsOfTheLine) {
  // Text of characters that shape one glyph each takes its carets from its glyphs; the same
  // characters followed by one beyond the BMP (an emoji) go position by position through the
  // line, and must land on the same x at the same byte offsets (the emoji only adds a caret of
  // its own after the last character).
  const struct {
    const char* family;
    std::string text;
  } cases[] = {
      {"Inter", "AVATAR To, Ty. WAVE Yo fi ff"}, // kerning pairs
      {"Inter", "  two leading and two trailing  "},
      {"JetBrains Mono", "a->b != c <= d === e >>= f"}, // contextual alternates
      {"JetBrains Mono", "{[(x)]} ~`!@#$%^&*_+|\\:;\"'<>,.?/"},
      {"Inter", "caf\u00e9 d\u00e9j\u00e0 vu, \u00c5ngstr\u00f6m \u0141\u00f3d\u017a \u00b7 na\u00efve"},
      {"Inter", "\u8bbe\u7f6e\u3001\u901a\u77e5\u3002"},                 // Chinese from the fallback face
      {"Inter", "\u8a2d\u5b9a\u3092\u958b\u304f\u30bf\u30fc\u30df\u30ca\u30eb"}, // Japanese
      {"Inter", "app \u306b\u4f9d\u5b58\uff08\u3042\u306a\u305f\u304c\u4ed8\u3051\u305f\uff09"},
      {"Inter", "Loading\u2026 \u2192 \u201cquoted\u201d \u203a \u2500\u25cf"},
      {"Inter", "\ud55c\uad6d\uc5b4 \ud14c\uc2a4\ud2b8"}, // Hangul syllables
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextRun alone = run(c.text.size(), c.family);
    const std::string longer = c.text + "\U0001F642";
    TextRun followed = run(longer.size(), c.family);
    const auto fast = system->layout_line(c.text, px(14), std::span(&alone, 1));
    const auto slow = system->layout_line(longer, px(14), std::span(&followed, 1));
    ASSERT_EQ(fast->carets.size() + 1, slow->carets.size());
    for (std::size_t i = 0; i + 1 < fast->carets.size(); ++i) {
      EXPECT_EQ(fast->carets[i].first, slow->carets[i].first) << "caret " << i;
      EXPECT_EQ(fast->carets[i].second, slow->carets[i].second) << "caret " << i;
    }
    EXPECT_EQ(fast->carets.back(), std::pair(c.text.size(), fast->width));
  }
  // Two faces in one line: the glyphs of both runs, in order.
  const std::string mixed = "Inter then mono->code";
  const std::string mixed_longer = mixed + "\U0001F642";
  TextRun two[] = {run(11, "Inter"), run(mixed.size() - 11, "JetBrains Mono")};
  TextRun two_longer[] = {run(11, "Inter"), run(mixed_longer.size() - 11, "JetBrains Mono")};
  const auto fast = system->layout_line(mixed, px(14), two);
  const auto slow = system->layout_line(mixed_longer, px(14), two_longer);
  ASSERT_EQ(fast->carets.size(), mixed.size() + 1);
  for (std::size_t i = 0; i < mixed.size(); ++i)
    EXPECT_EQ(fast->carets[i].second, slow->carets[i].second) << "caret " << i;
}

TEST_F(TextTest, FamiliesResolveAndCjkFallsBackToACjkFace) {
  EXPECT_EQ(system->resolved_family(family("JetBrains Mono")), "JetBrains Mono");
  EXPECT_EQ(system->resolved_family(family("No Such Family")), "Inter");
  auto names = system->all_font_names();
  for (const char* want : {"Inter", "JetBrains Mono"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;

  const std::string s = "ab世界かな";
  ShapedLine line = shape(s);
  auto family_at = [&](std::size_t i) {
    auto id = line.layout().font_id_for_index(i);
    return id ? system->family_name(*id) : std::string("(none)");
  };
  EXPECT_EQ(family_at(0), "Inter");
  for (std::size_t i : {s.find("世"), s.find("か")})
    EXPECT_NE(family_at(i).find("CJK"), std::string::npos) << family_at(i);
  // The advances the wrapper sums come from the same faces.
  LineWrapper wrapper = system->line_wrapper(Font{}, px(16.0f));
  EXPECT_NEAR(wrapper.width_of(s).value, line.width().value, 1.0f);
}

TEST_F(TextTest, GridLinesPutEveryCharacterOnItsCellAndKeepLigaturesApart) {
  auto mono = [](std::size_t len, bool ligatures) {
    TextRun r = run(len, "JetBrains Mono");
    r.font.ligatures = ligatures;
    return r;
  };
  auto glyph_ids = [](const ShapedLine& line) {
    std::vector<uint32_t> ids;
    for (const ShapedRun& r : line.layout().runs)
      for (const ShapedGlyph& g : r.glyphs)
        ids.push_back(g.id);
    return ids;
  };
  // The font joins "->" and "!=" into arrows and signs; without ligatures each character keeps
  // the glyph it has on its own.
  for (const std::string pair : {"->", "!="}) {
    SCOPED_TRACE(pair);
    TextRun off = mono(pair.size(), false), on = mono(pair.size(), true);
    TextRun one = mono(1, false);
    ShapedLine plain = system->shape_grid_line(pair, px(13.0f), std::span(&off, 1), px(8.0f));
    std::vector<uint32_t> separate;
    for (char c : pair)
      separate.push_back(
          glyph_ids(system->shape_line(std::string(1, c), px(13.0f), std::span(&one, 1)))[0]);
    EXPECT_EQ(glyph_ids(plain), separate);
    EXPECT_NE(glyph_ids(system->shape_line(pair, px(13.0f), std::span(&on, 1))), separate);
  }

  // A wide character takes two cells, a combining mark stays over its base, and a character
  // whose advance differs from the cell (a CJK face) still starts on its cell.
  const std::string s = "a\u4e16b"
                        "e\u0301"
                        "c";
  TextRun r = mono(s.size(), false);
  const Pixels cell = px(7.5f);
  ShapedLine line = system->shape_grid_line(s, px(13.0f), std::span(&r, 1), cell);
  EXPECT_EQ(line.width(), cell * 6.0f);
  const std::size_t wide = 1, b = 4, e = 5, mark = 6, c = 8;
  struct Case {
    std::size_t index;
    float column;
  } cases[] = {{0, 0}, {wide, 1}, {b, 3}, {e, 4}, {mark, 4}, {c, 5}, {s.size(), 6}};
  for (const Case& k : cases)
    EXPECT_EQ(line.x_for_index(k.index), cell * k.column) << "index " << k.index;
  std::vector<std::pair<std::size_t, float>> glyph_x;
  for (const ShapedRun& run : line.layout().runs)
    for (const ShapedGlyph& g : run.glyphs)
      glyph_x.emplace_back(g.index, g.position.x.value);
  std::sort(glyph_x.begin(), glyph_x.end());
  ASSERT_GE(glyph_x.size(), 5u);
  for (const auto& [index, x] : glyph_x) {
    const float column = index == 0 ? 0 : index == wide ? 1 : index == b ? 3 : index == c ? 5 : 4;
    // Glyphs start on their cell; a mark may sit a little off its base's start.
    EXPECT_NEAR(x, (cell * column).value, index == e ? cell.value : 0.01f) << "index " << index;
  }
  EXPECT_EQ(line.index_for_x(cell * 2.5f), std::optional(wide));
  EXPECT_EQ(line.index_for_x(cell * 3.5f), std::optional(b));
}

TEST_F(TextTest, WrapperBreaksAtOpportunitiesAndInsideOverlongWords) {
  LineWrapper wrapper = system->line_wrapper(Font{}, px(16.0f));
  auto ixs = [&](std::string_view text, Pixels width) {
    std::vector<std::size_t> out;
    for (const WrapBoundary& b : wrapper.wrap_line(text, width))
      out.push_back(b.ix);
    return out;
  };
  Pixels two_words = wrapper.width_of("aaa bbb") + px(1.0f);
  Pixels one_word =
      std::max({wrapper.width_of("aaa"), wrapper.width_of("bbb"), wrapper.width_of("ccc")}) +
      px(1.0f);
  struct Case {
    const char* text;
    Pixels width;
    std::vector<std::size_t> boundaries;
  };
  Pixels a = wrapper.width_of("a"), ideograph = wrapper.width_of("世");
  for (const Case& c : {
           Case{"aaa bbb ccc", two_words, {8}},
           Case{"aaa bbb ccc", px(1000.0f), {}},
           Case{"aaa bbb ccc", one_word, {4, 8}},
           // No opportunity: broken between characters, three to a row.
           Case{"aaaaaaaa", a * 3.0f + px(0.5f), {3, 6}},
           // Too narrow for one character: one per row, never an empty row.
           Case{"aaa", px(1.0f), {1, 2}},
           // Ideographs may break anywhere.
           Case{"世界世界", ideograph * 2.0f + px(0.5f), {6}},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ixs(c.text, c.width), c.boundaries);
  }

  // A fixed-width piece between texts counts with its width and byte length.
  std::vector<LineFragment> pieces{LineFragment::of_text("aaa "), LineFragment::element(px(80), 5),
                                   LineFragment::of_text(" bbb")};
  auto b = wrapper.wrap_line(pieces, wrapper.width_of("aaa ") + px(60));
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.front().ix, 4u);

  // Leading spaces give continuation rows their indent.
  auto indented = wrapper.wrap_line("    aaa bbb ccc", wrapper.width_of("    aaa bbb") + px(1));
  ASSERT_EQ(indented.size(), 1u);
  EXPECT_EQ(indented[0], (WrapBoundary{12, 4}));
}

TEST_F(TextTest, RowsTooNarrowForOneCharacterBreakOnlyBetweenWholeCharacters) {
  // One character a row, a character being what the user sees as one: marks, sound marks,
  // variation selectors and jamo stay with the character they belong to.
  LineWrapper wrapper = system->line_wrapper(Font{}, px(16.0f));
  struct Case {
    const char* text;
    std::vector<std::size_t> boundaries;
  } cases[] = {
      {"世界a", {3, 6}},
      {"ae\u0301b", {1, 4}},            // a combining acute
      {"\u304B\u3099\u304D", {6}},       // a combining voiced sound mark after a kana
      {"\uFF76\uFF9E\uFF77", {6}},       // a half-width one
      {"\u1100\u1161\uAC00", {6}},       // jamo making one syllable, then a syllable
      {"\u263A\uFE0Fa", {6}},            // an emoji presentation selector
      {"\U0001F1EF\U0001F1F5\U0001F1E8\U0001F1F3", {8}}, // two flags
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::size_t> got;
    for (const WrapBoundary& b : wrapper.wrap_line(c.text, px(1.0f)))
      got.push_back(b.ix);
    EXPECT_EQ(got, c.boundaries);
    // The same rows from the shaped line's own widths.
    TextRun r = run(std::string_view(c.text).size());
    got.clear();
    for (const WrapBoundary& b :
         wrapper.wrap_shaped_line(system->shape_line(c.text, px(16.0f), std::span(&r, 1)), px(1.0f)))
      got.push_back(b.ix);
    EXPECT_EQ(got, c.boundaries);
  }
}

TEST_F(TextTest, TruncationEndsWithEllipsisAndStaysWithinTheWidth) {
  LineWrapper wrapper = system->line_wrapper(Font{}, px(16.0f));
  const std::string s = "The quick brown fox jumps over the lazy dog";
  std::vector<TextRun> runs{run(4), run(s.size() - 4)};
  runs[1].color = rgb(0xFF0000);
  std::string cut = wrapper.truncate_line(s, px(100.0f), "…", &runs);
  ASSERT_TRUE(cut.ends_with("…"));
  EXPECT_TRUE(s.starts_with(cut.substr(0, cut.size() - 3)));
  EXPECT_LE(wrapper.width_of(cut), px(100.0f));
  EXPECT_GT(wrapper.width_of(cut), px(70.0f)); // it keeps what fits
  std::size_t total = 0;
  for (const TextRun& r : runs)
    total += r.len;
  EXPECT_EQ(total, cut.size());
  EXPECT_EQ(runs.back().color, Hsla(rgb(0xFF0000))); // the ellipsis takes the last run's style
  // A line that fits is left alone.
  std::vector<TextRun> short_runs{run(3)};
  EXPECT_EQ(wrapper.truncate_line("dog", px(100.0f), "…", &short_runs), "dog");
  EXPECT_EQ(short_runs[0].len, 3u);
}

TEST_F(TextTest, WindowCacheReusesLayoutsAndKeepsWhatAFrameDidNotUse) {
  WindowTextSystem window_text(system);
  TextRun r = run(5), red = run(5);
  red.color = rgb(0xFF0000);
  uint64_t before = system->shape_count();
  window_text.shape_line("hello", px(14.0f), std::span(&r, 1));
  window_text.shape_line("hello", px(14.0f), std::span(&red, 1)); // colour only: same layout
  window_text.shape_line("world", px(14.0f), std::span(&r, 1));
  window_text.shape_line("hello", px(15.0f), std::span(&r, 1)); // other size: shaped again
  EXPECT_EQ(system->shape_count() - before, 3u);
  window_text.finish_frame();

  // The next frames use "hello" only; "world", shown again after them, is not shaped again.
  for (int i = 0; i < 3; ++i) {
    window_text.shape_line("hello", px(14.0f), std::span(&r, 1));
    window_text.finish_frame();
  }
  EXPECT_EQ(window_text.cached_layouts(), 3u);
  const ShapedLine world = window_text.shape_line("world", px(14.0f), std::span(&r, 1));
  EXPECT_EQ(system->shape_count() - before, 3u);
  EXPECT_EQ(world.text(), "world");
  EXPECT_GT(world.width().value, 0.0f);
}

// Lines outlive the frames that used them until the kept ones pass their budget: a terminal's
// words on their grid, and freely shaped lines (a list's rows scrolled away and back).
TEST_F(TextTest, LinesOutliveTheirFramesUntilTheKeptOnesPassTheirBudget) {
  struct Case {
    const char* name;
    bool grid;
    int flood; // distinct lines that take well over the kept lines' budget
  };
  for (const Case& c : {Case{"grid", true, 12000}, Case{"free", false, 40000}}) {
    SCOPED_TRACE(c.name);
    WindowTextSystem window_text(system);
    auto shape = [&](const std::string& s) {
      TextRun r = run(s.size(), "JetBrains Mono");
      r.font.ligatures = false;
      if (c.grid)
        window_text.shape_grid_line(s, px(13.0f), std::span(&r, 1), px(8.0f));
      else
        window_text.shape_line(s, px(13.0f), std::span(&r, 1));
    };
    const auto shaped_by = [&](auto&& f) {
      const uint64_t before = system->shape_count();
      f();
      return system->shape_count() - before;
    };
    // A line unused for a few frames is still there.
    EXPECT_EQ(shaped_by([&] { shape("kelmo"); }), 1u);
    for (int i = 0; i < 3; ++i)
      window_text.finish_frame();
    EXPECT_EQ(shaped_by([&] { shape("kelmo"); }), 0u);

    // Thousands of distinct lines, "kelmo" among them now and then: the oldest lines give way,
    // the one in use and the newest stay.
    auto word = [](int i) {
      return "word-" + std::to_string(i) + "-of-the-flood-" + std::to_string(i);
    };
    EXPECT_EQ(shaped_by([&] {
                for (int i = 0; i < c.flood; ++i) {
                  shape(word(i));
                  if (i % 500 == 0)
                    shape("kelmo"), window_text.finish_frame();
                }
              }),
              uint64_t(c.flood));
    window_text.finish_frame();
    EXPECT_LT(window_text.cached_layouts(), std::size_t(c.flood));
    EXPECT_EQ(shaped_by([&] { shape("kelmo"); }), 0u);
    EXPECT_EQ(shaped_by([&] { shape(word(c.flood - 1)); }), 0u);
    EXPECT_EQ(shaped_by([&] { shape(word(0)); }), 1u);
  }
}

// Grid lines of every kind the kept ones must draw as shaped: plain and styled words, a wide
// character, combining marks, an emoji, characters from fallback faces.
TEST(TextElement, AKeptGridLineDrawsTheSamePixelsAsAFreshOne) {
  struct Line {
    std::string text;
    FontWeight weight = FontWeight::normal();
    FontStyle style = FontStyle::Normal;
  };
  const std::vector<Line> lines = {
      {"commit"},
      {"commit", FontWeight::bold()}, // the same word in other styles
      {"commit", FontWeight::normal(), FontStyle::Italic},
      {"a\u4e16\u754cb"},         // wide ideographs from the CJK fallback
      {"e\u0301a\u0308\u0323x"},  // combining marks over their bases
      {"\U0001F642ok"},           // an emoji
      {"\u2733\u280Bdone\u25CF"}, // symbols the monospace face lacks
      {"\u3053\u3093\u306B\u3061\u306F"},
  };
  constexpr float kLine = 20, kCell = 8, kSize = 13;
  auto runs_of = [](const Line& l) {
    TextRun r;
    r.len = l.text.size();
    r.font.family = "JetBrains Mono";
    r.font.ligatures = false;
    r.font.weight = l.weight;
    r.font.style = l.style;
    r.color = black();
    return std::vector<TextRun>{r};
  };
  int frame = 0;
  uint64_t kept_shapes = 0;
  Harness h(
      [&](Window&, App&) {
        return AnyElement(div().size_full().bg(white()).child(
            canvas(
                [&](Bounds<Pixels>, Window& w, App& cx) {
                  // Top: through the window's cache (shaped on the first frame, kept since);
                  // below: shaped afresh. Frames between draw other words only.
                  std::vector<ShapedLine> out;
                  if (frame == 1 || frame == 2) {
                    std::vector<TextRun> r = runs_of({"other"});
                    out.push_back(
                        w.text_system().shape_grid_line("other", px(kSize), r, px(kCell)));
                    return out;
                  }
                  const uint64_t before = cx.text_system().shape_count();
                  for (const Line& l : lines) {
                    std::vector<TextRun> r = runs_of(l);
                    out.push_back(w.text_system().shape_grid_line(l.text, px(kSize), r, px(kCell)));
                  }
                  kept_shapes = cx.text_system().shape_count() - before;
                  if (frame > 0)
                    for (const Line& l : lines) {
                      std::vector<TextRun> r = runs_of(l);
                      out.push_back(
                          cx.text_system().shape_grid_line(l.text, px(kSize), r, px(kCell)));
                    }
                  return out;
                },
                [&](Bounds<Pixels>, std::vector<ShapedLine>& out, Window& w, App&) {
                  for (std::size_t i = 0; i < out.size(); ++i)
                    out[i].paint({px(4), px(kLine * float(i))}, px(kLine), w);
                })
                .absolute()
                .inset_0()));
      },
      {px(120), px(kLine * 2 * float(lines.size()))});
  EXPECT_EQ(kept_shapes, lines.size());
  for (frame = 1; frame <= 3; ++frame)
    h.redraw();
  // The last frame found every line kept.
  EXPECT_EQ(kept_shapes, 0u);
  Image image = h.window.update([](Window& w, App&) { return w.capture_image(); });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].text);
    int inked = 0, differing = 0;
    for (uint32_t y = 0; y < uint32_t(kLine); ++y)
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint32_t kept = image.argb(x, uint32_t(kLine * float(i)) + y);
        const uint32_t fresh = image.argb(x, uint32_t(kLine * float(lines.size() + i)) + y);
        inked += (kept & 0xFFFFFF) != 0xFFFFFF;
        differing += kept != fresh;
      }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(differing, 0);
  }
}

TEST(Highlights, OverlapsMergeWithTheLaterRangeWinning) {
  HighlightStyle red = colored(0xFF0000), blue = colored(0x0000FF), underline;
  underline.underline = UnderlineStyle{px(1.0f), std::nullopt, true};
  std::vector<Highlight> merged =
      merge_highlights(std::vector<Highlight>{{0, 10, red}, {5, 15, blue}, {8, 12, underline}});
  HighlightStyle blue_underlined = blue;
  blue_underlined.underline = underline.underline;
  EXPECT_EQ(merged, (std::vector<Highlight>{
                        {0, 5, red}, {5, 8, blue}, {8, 12, blue_underlined}, {12, 15, blue}}));
  EXPECT_TRUE(merge_highlights(std::vector<Highlight>{{4, 4, red}}).empty());

  TextStyle base;
  auto runs = runs_with_highlights(20, base, merged);
  std::vector<std::size_t> lens;
  for (const TextRun& r : runs)
    lens.push_back(r.len);
  EXPECT_EQ(lens, (std::vector<std::size_t>{5, 3, 4, 3, 5}));
  EXPECT_EQ(runs[0].color, Hsla(rgb(0xFF0000)));
  EXPECT_TRUE(runs[2].underline && runs[2].underline->wavy);
  EXPECT_EQ(runs[4].color, base.color);
}

// Many overlapping ranges, empty and reversed ones among them: every position takes the styles of
// the ranges covering it folded in their order, and touching pieces of one style are one piece.
TEST(Highlights, ManyOverlapsMergeLikeFoldingEachPosition) {
  HighlightStyle faded;
  faded.fade_out = 0.5f;
  HighlightStyle bold;
  bold.font_weight = FontWeight::bold();
  HighlightStyle translucent;
  translucent.color = Hsla{0.6f, 0.5f, 0.5f, 0.5f};
  const std::vector<HighlightStyle> styles{colored(0xFF0000), colored(0x00FF00), faded, bold,
                                           translucent};
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<Highlight> in;
    const int count = static_cast<int>(rng() % 25);
    for (int i = 0; i < count; ++i)
      in.push_back({rng() % 40, rng() % 40, styles[rng() % styles.size()]});
    const std::vector<Highlight> out = merge_highlights(in);
    for (std::size_t k = 0; k < out.size(); ++k) {
      ASSERT_LT(out[k].start, out[k].end);
      if (k > 0) {
        ASSERT_LE(out[k - 1].end, out[k].start);
        if (out[k - 1].end == out[k].start) {
          EXPECT_FALSE(out[k - 1].style == out[k].style) << "round " << round;
        }
      }
    }
    for (std::size_t p = 0; p < 40; ++p) {
      std::optional<HighlightStyle> want;
      for (const Highlight& h : in) {
        if (h.start <= p && p < h.end) {
          if (want)
            want->highlight(h.style);
          else
            want = h.style;
        }
      }
      std::optional<HighlightStyle> got;
      for (const Highlight& h : out)
        if (h.start <= p && p < h.end)
          got = h.style;
      EXPECT_EQ(got, want) << "round " << round << " position " << p;
    }
  }
}

// ---- The text element

TEST(TextElement, WrapsToItsWidthAndMapsPointsAndIndices) {
  TextLayout layout;
  const std::string s = "alpha beta gamma delta\nsecond line";
  Harness h(
      [&](Window&, App&) {
        StyledText t = text(s);
        layout = t.layout();
        return AnyElement(
            div().w(px(120)).text_size(px(16)).line_height(px(20)).child(std::move(t)));
      },
      {px(300), px(200)});
  ASSERT_EQ(layout.lines().size(), 2u);
  const WrappedLine& first = layout.lines()[0];
  EXPECT_GE(first.wrap_boundaries().size(), 1u);
  EXPECT_EQ(layout.line_height(), px(20.0f));
  Bounds<Pixels> b = layout.bounds();
  EXPECT_LE(b.size.width, px(120.0f));
  EXPECT_EQ(b.size.height, px(20.0f) * static_cast<float>(first.row_count() + 1));

  for (std::size_t i : char_starts(s)) {
    if (s[i] == '\n')
      continue;
    auto p = layout.position_for_index(i);
    ASSERT_TRUE(p);
    SCOPED_TRACE(i);
    EXPECT_EQ(layout.index_for_position(*p + pt(0.1f, 1.0f)), std::optional(i));
    EXPECT_EQ(layout.closest_index_for_position(*p + pt(0.1f, 1.0f)), i);
  }
  // The second line starts on the row after the first line's rows.
  auto second = layout.position_for_index(s.find("second"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->x, b.left());
  EXPECT_EQ(second->y, b.top() + px(20.0f) * static_cast<float>(first.row_count()));
  EXPECT_EQ(layout.index_for_position(b.origin - pt(5, 5)), std::nullopt);
  EXPECT_EQ(layout.position_for_index(s.size() + 1), std::nullopt);
}

TEST(TextElement, SpacesAtAWrapTakeNoRoom) {
  TextLayout layout;
  Pixels word{};
  Harness h([&](Window&, App& cx) {
    word = cx.text_system().line_wrapper(Font{}, px(16)).width_of("aaa");
    StyledText t = text("aaa aaa");
    layout = t.layout();
    // The text is as wide as it needs, up to the column's width.
    return AnyElement(
        div().w(word + px(1)).flex_col().items_start().text_size(px(16)).child(std::move(t)));
  });
  ASSERT_EQ(layout.lines().size(), 1u);
  EXPECT_EQ(layout.lines()[0].wrap_boundaries(), std::vector<std::size_t>{4});
  EXPECT_LE(layout.bounds().size.width, word + px(1));
}

// A text sized to its own width keeps its one row: the wrapper must agree with the shaped width
// the layout measured, kerning included.
TEST(TextElement, AWordAsWideAsItsBoxStaysOnOneRow) {
  const char* const words[] = {"Workbench", "Compare", "Inbox", "AVATAR To", "Yoke"};
  for (float size : {12.0f, 13.0f, 14.0f, 16.0f})
    for (const char* word : words) {
      SCOPED_TRACE(testing::Message() << word << " at " << size);
      TextLayout layout;
      Harness h([&](Window&, App&) {
        StyledText t = text(word);
        layout = t.layout();
        return AnyElement(div().flex_col().w(px(300)).child(
            div().flex_row().items_center().px(px(12)).text_size(px(size)).child(std::move(t))));
      });
      ASSERT_EQ(layout.lines().size(), 1u);
      EXPECT_EQ(layout.lines()[0].row_count(), 1u);
    }
}

// The bands of rows that hold ink, light text on the dark fill of the only dark box in `image`:
// one for text drawn on one line, two for a word broken over two. The box's rounded corners are
// left out.
int ink_bands(const Image& image, uint32_t fill, uint32_t corner) {
  uint32_t left = image.width, right = 0, top = image.height, bottom = 0;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      if ((image.argb(x, y) & 0xFFFFFF) == fill) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  int bands = 0;
  bool inked_above = false;
  for (uint32_t y = top; y <= bottom && left < right; ++y) {
    bool inked = false;
    for (uint32_t x = left + corner; x + corner <= right && !inked; ++x)
      inked = image.pixel(x, y).r > 0.5f;
    if (inked && !inked_above)
      ++bands;
    inked_above = inked;
  }
  return bands;
}

// A box sized to its content fits its text on one line, wherever it starts: the width the layout
// measured is the width the text is drawn at.
TEST(TextElement, AShrinkToFitBoxDrawsItsTextOnOneLine) {
  for (bool anchored_box : {true, false})
    for (const char* words : {"Tooltip", "Workbench", "Fading in"})
      for (float size : {12.0f, 13.0f, 14.0f, 16.0f})
        for (float x : {200.0f, 200.5f, 333.3f}) {
          SCOPED_TRACE(testing::Message() << words << " at " << size << " px from x " << x
                                          << (anchored_box ? ", anchored" : ", absolute"));
          Harness h(
              [&](Window&, App&) {
                Div tip = div()
                              .id("tip")
                              .p(px(6))
                              .rounded(px(4))
                              .bg(rgb(0x202124))
                              .text_color(rgb(0xFFFFFF))
                              .text_size(px(size))
                              .child(text(words));
                Div root = div().id("root").size_full().bg(rgb(0xFFFFFF));
                if (anchored_box)
                  return AnyElement(std::move(root).child(
                      deferred(anchored().position({px(x), px(90)}).child(std::move(tip)))));
                return AnyElement(
                    std::move(root).child(std::move(tip).absolute().left(px(x)).top(px(90))));
              },
              {px(640), px(300)});
          Image image = h.window.update([](Window& w, App&) { return w.capture_image(); });
          EXPECT_EQ(ink_bands(image, 0x202124, 4), 1);
        }
}

// A paragraph sized to its widest row (a column with items_start) paints the rows it measured:
// were it broken again at that width on other widths than the measured ones, its last row would
// fall onto the paragraph below.
TEST(TextElement, AShrunkParagraphPaintsTheRowsItMeasured) {
  const char* const paragraphs[] = {
      "AVATAR Tower WAVY Yoke Type LATTE AWAY Toyota VAT Wave",
      "To Ty Yo Va We Av Tv Wa Ye P. F. L' AT To Ty Yo Va We Av",
      "Kerning pairs like AV, To and Wa narrow every row they sit in",
  };
  for (float size : {13.0f, 14.0f, 16.0f})
    for (float column : {140.0f, 200.0f, 260.0f})
      for (const char* paragraph : paragraphs) {
        SCOPED_TRACE(testing::Message() << paragraph << " at " << size << " in " << column);
        TextLayout first, second;
        Harness h(
            [&](Window&, App&) {
              StyledText a = text(paragraph), b = text("next");
              first = a.layout();
              second = b.layout();
              return AnyElement(div()
                                    .w(px(column))
                                    .flex_col()
                                    .items_start()
                                    .text_size(px(size))
                                    .line_height(px(20))
                                    .child(std::move(a))
                                    .child(std::move(b)));
            },
            {px(400), px(400)});
        ASSERT_EQ(first.lines().size(), 1u);
        const std::size_t rows = first.lines()[0].row_count();
        ASSERT_GE(rows, 2u);
        EXPECT_EQ(first.bounds().size.height, px(20.0f) * static_cast<float>(rows));
        auto last = first.position_for_index(std::strlen(paragraph) - 1);
        auto next = second.position_for_index(0);
        ASSERT_TRUE(last && next);
        EXPECT_GE(next->y, last->y + px(20));
      }
}

TEST(TextElement, NowrapWithEllipsisStaysOnOneCutRow) {
  TextLayout layout;
  Harness h(
      [&](Window&, App&) {
        StyledText t = text("A rather long label that cannot fit");
        layout = t.layout();
        return AnyElement(div().w(px(100)).text_size(px(14)).truncate().child(std::move(t)));
      },
      {px(300), px(100)});
  ASSERT_EQ(layout.lines().size(), 1u);
  const WrappedLine& line = layout.lines()[0];
  EXPECT_EQ(line.row_count(), 1u);
  EXPECT_TRUE(line.unwrapped().text().ends_with("…"));
  EXPECT_LE(line.unwrapped().width(), px(100.0f));
}

TEST(TextElement, AnEllipsisLineGivenItsOwnWidthIsNotCut) {
  // Kerned pairs ("Av", "Te", "Yo") make the shaped line narrower than its summed advances.
  for (const char* words : {"AVAVAV", "Save", "Today You"}) {
    TextLayout layout;
    Harness h(
        [&](Window&, App&) {
          StyledText t = text(words);
          layout = t.layout();
          return AnyElement(
              div().flex().child(div().text_size(px(14)).truncate().child(std::move(t))));
        },
        {px(300), px(100)});
    ASSERT_EQ(layout.lines().size(), 1u);
    EXPECT_EQ(layout.lines()[0].unwrapped().text(), words);
  }
}

// A text cut to a box that gives it its width is cut as a row would cut it; shaping it whole
// first is skipped only for printable ASCII far wider than the box.
TEST(TextElement, ALineFarTooLongIsCutWithoutShapingItWhole) {
  struct Case {
    const char* what;
    std::string words;
    float above, up_to; // its summed advances over the box's width
    int new_shapes;     // the cut line alone, or the whole line too
  };
  std::string long_ascii, long_accented;
  for (int i = 0; i < 12; ++i) {
    long_ascii += "a word or two ";
    long_accented += "\u00FCber W\u00F6rter ";
  }
  const std::vector<Case> cases = {
      {"ASCII many times the width", long_ascii, 4.0f, 100.0f, 1},
      {"ASCII a little wider", "Shapes twice here", 1.0f, 1.25f, 2},
      {"accented letters many times the width", long_accented, 4.0f, 100.0f, 2},
      {"ASCII that fits", "Fits", 0.0f, 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Shown in a row, the text is measured whole before it is cut: what it must show.
    TextLayout row;
    Harness in_row(
        [&](Window&, App&) {
          StyledText t = text(c.words);
          row = t.layout();
          return AnyElement(div().w(px(100)).text_size(px(14)).truncate().child(std::move(t)));
        },
        {px(300), px(100)});
    ASSERT_EQ(row.lines().size(), 1u);

    // In a column the box's width is given: a new text is shaped only as the case says.
    std::string shown = "Warm";
    TextLayout column;
    Harness in_column(
        [&](Window&, App&) {
          StyledText t = text(shown);
          column = t.layout();
          return AnyElement(
              div().w(px(100)).flex_col().text_size(px(14)).truncate().child(std::move(t)));
        },
        {px(300), px(100)});
    const LineLayout& warm = column.lines()[0].unwrapped().layout();
    ASSERT_FALSE(warm.runs.empty());
    LineWrapper wrapper(in_column.cx().text_system(), warm.runs[0].font_id, px(14));
    const float ratio = wrapper.width_of(c.words).value / 100.0f;
    ASSERT_GT(ratio, c.above) << "the case's premise";
    ASSERT_LE(ratio, c.up_to) << "the case's premise";
    const uint64_t before = in_column.cx().text_system().shape_count();
    shown = c.words;
    in_column.redraw();
    EXPECT_EQ(in_column.cx().text_system().shape_count() - before,
              static_cast<uint64_t>(c.new_shapes));
    ASSERT_EQ(column.lines().size(), 1u);
    EXPECT_EQ(column.lines()[0].unwrapped().text(), row.lines()[0].unwrapped().text());
    EXPECT_LE(column.lines()[0].unwrapped().width(), px(100.0f));
  }
}

TEST(TextElement, RightToLeftTextIsAsWideAsItsGlyphsAndCutOnlyWhenItDoesNotFit) {
  for (const char* words :
       {"\u05E9\u05DC\u05D5\u05DD",                               // Hebrew
        "\u05EA\u05D9\u05E7\u05D5\u05DF-1234-\u05D1\u05D0\u05D2", // with digits
        "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"}) {
    SCOPED_TRACE(words);
    // Given the room it asks for, the text is neither cut nor squeezed.
    TextLayout free;
    Harness h(
        [&](Window&, App&) {
          StyledText t = text(words);
          free = t.layout();
          return AnyElement(
              div().flex().child(div().text_size(px(14)).truncate().child(std::move(t))));
        },
        {px(300), px(100)});
    ASSERT_EQ(free.lines().size(), 1u);
    const WrappedLine& whole = free.lines()[0];
    EXPECT_EQ(whole.unwrapped().text(), words);
    EXPECT_GT(whole.unwrapped().width(), px(20.0f));
    EXPECT_EQ(free.bounds().size.width, whole.unwrapped().width());
    EXPECT_EQ(whole.size(px(20)).width, whole.unwrapped().width());

    // Too narrow: its first characters and the ellipsis.
    TextLayout cut;
    Harness narrow(
        [&](Window&, App&) {
          StyledText t = text(words);
          cut = t.layout();
          return AnyElement(div().w(px(30)).text_size(px(14)).truncate().child(std::move(t)));
        },
        {px(300), px(100)});
    ASSERT_EQ(cut.lines().size(), 1u);
    const std::string& shown = cut.lines()[0].unwrapped().text();
    EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
    EXPECT_GT(shown.size(), std::string_view("\u2026").size()) << "some of the text is kept";
    EXPECT_TRUE(std::string_view(words).starts_with(shown.substr(0, shown.size() - 3)));
    EXPECT_LE(cut.lines()[0].unwrapped().width(), px(30.0f));
  }
}

// A clamped paragraph keeps its first rows and ends the last kept one in "…" only when text was
// left out; its height is that of the rows kept, whatever widths the layout tried first.
TEST(TextElement, ALineClampKeepsTheFirstRowsAndEndsTheLastInAnEllipsis) {
  const std::string many = "one two three four five six seven eight nine ten eleven twelve";
  struct Case {
    std::string text;
    uint32_t clamp;
    size_t rows;
    bool cut;
  } cases[] = {
      {many, 2, 2, true},
      {many, 1, 1, true},
      {many, 20, 0, false}, // fits: every row of the unclamped layout
      {"short", 2, 1, false},
      {"first\nsecond\nthird", 2, 2, true}, // the second line fits, yet a line follows
      {"first\nsecond", 2, 2, false},
      {"", 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " clamped to " + std::to_string(c.clamp));
    TextLayout clamped, free;
    Harness h(
        [&](Window&, App&) {
          StyledText a = text(c.text), b = text(c.text);
          clamped = a.layout();
          free = b.layout();
          return AnyElement(div()
                                .w(px(120))
                                .flex_col()
                                .items_start()
                                .text_size(px(14))
                                .line_height(px(20))
                                .child(div().w_full().line_clamp(c.clamp).child(std::move(a)))
                                .child(div().w_full().child(std::move(b))));
        },
        {px(300), px(400)});
    size_t rows = 0, free_rows = 0;
    std::string shown;
    for (const WrappedLine& l : clamped.lines()) {
      rows += l.row_count();
      shown += std::string(l.unwrapped().text()) + "\n";
      EXPECT_LE(l.size(px(20)).width, px(120.0f));
    }
    for (const WrappedLine& l : free.lines())
      free_rows += l.row_count();
    const size_t expected = c.rows ? c.rows : free_rows;
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(clamped.bounds().size.height, px(20.0f) * static_cast<float>(expected));
    shown.pop_back();
    EXPECT_EQ(shown.ends_with("…"), c.cut) << shown;
    if (!c.cut) {
      EXPECT_EQ(shown, c.text);
    }
  }
}

TEST(TextElement, EachFramePaintsOneRunPerStretchOfAColourWithTheLinesOwnGlyphs) {
  // Frame after frame, lines longer and shorter than the last, whole or in rows: the runs hold
  // exactly the line's glyphs, split where the colour changes and at every row (the glyph lists
  // of the last frame's runs, and of runs nothing of which could show, are used again).
  const Hsla red = Hsla(rgb(0xCC0000)), blue = Hsla(rgb(0x0000CC));
  struct Case {
    std::string text;
    std::vector<std::pair<std::size_t, Hsla>> runs; // (length, colour), covering the text
    std::vector<std::size_t> rows;                  // wrap boundaries
    std::vector<Hsla> colors;                       // of the glyph runs, in order
  };
  const std::vector<Case> cases = {
      {"a long first line of text", {{7, red}, {6, blue}, {12, red}}, {}, {red, blue, red}},
      {"short", {{2, red}, {3, red}}, {}, {red}},
      {"the same colour twice", {{4, blue}, {5, blue}, {12, red}}, {}, {blue, red}},
      {"a row of a wrapped line",
       {{2, red}, {7, blue}, {14, red}},
       {5, 16},
       {red, blue, blue, red, red}},
      {"x", {{1, blue}}, {}, {blue}},
  };
  std::size_t at = 0;
  std::optional<ShapedLine> shaped;
  Harness h([&](Window&, App&) {
    return AnyElement(div().size_full().child(
        canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
               [&](Bounds<Pixels>, int&, Window& w, App&) {
                 const Case& c = cases[at];
                 std::vector<TextRun> runs;
                 for (const auto& [len, color] : c.runs) {
                   runs.push_back(run(len));
                   runs.back().color = color;
                 }
                 shaped = w.text_system().shape_line(c.text, px(16.0f), runs);
                 const WrappedLine line(*shaped, c.rows);
                 w.with_content_mask(Bounds<Pixels>{}, [&] { line.paint(pt(0, 0), px(20), w); });
                 line.paint(pt(0, 0), px(20.0f), w);
               })
            .size_full()));
  });
  for (at = 0; at < cases.size(); ++at) {
    const Case& c = cases[at];
    SCOPED_TRACE(c.text);
    h.redraw();
    std::vector<uint32_t> want;
    for (std::size_t row = 0; row <= c.rows.size(); ++row) {
      const std::size_t from = row == 0 ? 0 : c.rows[row - 1];
      const std::size_t to = row < c.rows.size() ? c.rows[row] : c.text.size();
      for (const ShapedRun& r : shaped->layout().runs)
        for (const ShapedGlyph& g : r.glyphs)
          if (g.index >= from && g.index < to)
            want.push_back(g.id);
    }
    h.window.update([&](Window& w, App&) {
      std::vector<uint32_t> painted;
      std::vector<Hsla> colors;
      for (const GlyphRun* r : w.scene().primitives<GlyphRun>()) {
        EXPECT_EQ(r->glyph_ids.size(), r->positions.size());
        painted.insert(painted.end(), r->glyph_ids.begin(), r->glyph_ids.end());
        colors.push_back(r->color);
      }
      EXPECT_EQ(painted, want);
      EXPECT_EQ(colors, c.colors);
    });
  }
}

TEST(TextElement, ATextDrawnAgainPaintsWhatAFreshWindowPaints) {
  // One window is drawn through a sequence of states, each twice (the second frame finds the
  // text's lines kept); each state drawn once in a window of its own must paint the same
  // glyphs, colours, underlines, strikethroughs and backgrounds. Consecutive states differ in
  // one thing the lines depend on, the colours among them.
  struct State {
    std::string text = "A line long enough to wrap twice in a narrow box";
    float width = 120;
    uint32_t color = 0x202020;
    bool underline = false, strike = false, background = false, bold = false, ligatures = true;
    bool truncate = false;
    uint32_t clamp = 0;
  };
  std::vector<State> states(1);
  auto next = [&](auto change) {
    states.push_back(states.back());
    change(states.back());
  };
  next([](State& s) { s.color = 0xCC0000; });
  next([](State& s) { s.underline = true; });
  next([](State& s) { s.strike = true; });
  next([](State& s) { s.background = true; });
  next([](State& s) { s.underline = false, s.strike = false, s.background = false; });
  next([](State& s) { s.bold = true; });
  next([](State& s) { s.ligatures = false; });
  next([](State& s) { s.width = 200; });
  next([](State& s) { s.clamp = 1; });
  next([](State& s) { s.clamp = 0, s.truncate = true; });
  next([](State& s) { s.text = "A line long enough -> to be cut with an ellipsis"; });
  next([](State& s) { s.truncate = false; });
  next([](State& s) { s.color = 0x202020; });
  auto view = [](const State& s) {
    HighlightStyle h;
    h.color = rgb(s.color);
    if (s.underline)
      h.underline = UnderlineStyle{px(1.0f), rgb(0x00AA00), false};
    if (s.strike)
      h.strikethrough = StrikethroughStyle{};
    if (s.background)
      h.background_color = rgb(0xFFEE00);
    if (s.bold)
      h.font_weight = FontWeight::bold();
    std::vector<TextRun> runs = runs_with_highlights(s.text.size(), TextStyle{},
                                                     std::vector{Highlight{2, 12, h}});
    for (TextRun& r : runs)
      r.font.ligatures = s.ligatures;
    Div box = div().w(px(s.width)).text_size(px(14)).line_height(px(20));
    if (s.truncate)
      box.truncate();
    if (s.clamp)
      box.line_clamp(s.clamp);
    return AnyElement(div().size_full().child(
        std::move(box).child(StyledText(s.text).with_runs(std::move(runs)))));
  };
  auto painted = [](Window& w) {
    std::string out;
    auto add = [&](auto... v) { ((out += std::to_string(v) + " "), ...); };
    // Windows number their faces in the order they meet them: faces are named by their first
    // use in the frame.
    std::vector<FontId> faces;
    for (const GlyphRun* r : w.scene().primitives<GlyphRun>()) {
      if (std::find(faces.begin(), faces.end(), r->font_id) == faces.end())
        faces.push_back(r->font_id);
      add(std::find(faces.begin(), faces.end(), r->font_id) - faces.begin(), r->origin.x.value, r->origin.y.value, r->color.h, r->color.l);
      for (std::size_t i = 0; i < r->glyph_ids.size(); ++i)
        add(r->glyph_ids[i], r->positions[i].x.value);
      out += "\n";
    }
    for (const Underline* u : w.scene().primitives<Underline>())
      add(u->origin.x.value, u->origin.y.value, u->width.value, u->color.h), out += "u\n";
    for (const Strikethrough* u : w.scene().primitives<Strikethrough>())
      add(u->origin.x.value, u->origin.y.value, u->width.value), out += "s\n";
    for (const Quad* q : w.scene().primitives<Quad>())
      add(q->bounds.origin.x.value, q->bounds.size.width.value, q->bounds.size.height.value),
          out += "q\n";
    return out;
  };
  std::size_t at = 0;
  Harness kept([&](Window&, App&) { return view(states[at]); }, {px(300), px(200)});
  for (at = 0; at < states.size(); ++at) {
    SCOPED_TRACE("state " + std::to_string(at));
    kept.redraw();
    kept.redraw();
    const State s = states[at];
    Harness fresh([&](Window&, App&) { return view(s); }, {px(300), px(200)});
    const std::string want = fresh.window.update([&](Window& w, App&) { return painted(w); });
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(kept.window.update([&](Window& w, App&) { return painted(w); }), want);
  }
}

TEST(TextElement, WarmFramesShapeNothingNew) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i)
    lines.push_back("line " + std::to_string(i) + " of some text");
  Harness h([&](Window&, App&) {
    Div d = div().flex_col();
    for (const std::string& l : lines)
      d.child(text(l));
    return AnyElement(std::move(d));
  });
  uint64_t shaped = h.cx().text_system().shape_count();
  h.redraw();
  EXPECT_EQ(h.cx().text_system().shape_count(), shaped);
  lines[3] = "changed";
  h.redraw();
  EXPECT_EQ(h.cx().text_system().shape_count(), shaped + 1);
}

} // namespace
