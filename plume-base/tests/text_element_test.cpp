// The text element as a user meets it: what it draws (text, carets, selection and match colours,
// line numbers), where clicks, keys and an input method land, how fields scroll and grow, and
// that an unchanged frame costs no shaping. Also the pure pieces: gutter digits, visible ranges,
// the run functions and the outlines of byte ranges.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/element.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_base_testing/recording_highlighter.h"
#include "uifw/renderer.h"
#include "uifw/test_app.h"
#include "uifw/text.h"
#include "uifw/window.h"

namespace text_element_test {

// Named, not anonymous: the test binary compiles its files in batches.
namespace text_element_test {

using namespace uifw;
using namespace std::chrono_literals;
using plume_base::ByteRange;
namespace rope = plume_base::rope;
using plume_base_testing::DrawnField;
namespace element = plume_base::input::element;
namespace mode = plume_base::input::mode;
namespace state = plume_base::input::state;

using Line = DrawnField<mode::InputMode>;
using Area = DrawnField<mode::TextareaMode>;
using Code = DrawnField<mode::EditorMode>;

// ---- Gutter and visible range

TEST(TextElementGutterTest, DigitsFollowTheLineCountAndNumbersStopAtSevenNines) {
  struct Case {
    size_t lines;
    size_t digits;
  };
  for (Case c : std::vector<Case>{{1, 3}, {999, 3}, {1000, 4}, {10000000, 7}, {200000000, 7}})
    EXPECT_EQ(element::gutter_digits(c.lines), c.digits) << c.lines << " lines";
  EXPECT_EQ(element::line_number_label(7, 3), "  8");
  EXPECT_EQ(element::line_number_label(12345678, 7), "9999999");
}

// A text whose lines show `rows[i]` display rows each (0: hidden by a fold).
element::VisibleRange visible(const std::vector<size_t>& rows, float scroll_y, float height) {
  std::vector<size_t> first, line_of;
  for (size_t line = 0; line < rows.size(); ++line) {
    first.push_back(line_of.size());
    for (size_t r = 0; r < rows[line]; ++r)
      line_of.push_back(line);
  }
  element::RowSource source;
  source.row_count = line_of.size();
  source.line_count = rows.size();
  source.line_of_row = [line_of](size_t row) { return line_of[row]; };
  source.first_row_of = [rows, first](size_t line) -> std::optional<size_t> {
    if (line >= rows.size() || rows[line] == 0)
      return std::nullopt;
    return first[line];
  };
  return element::visible_range_for(source, px(scroll_y), px(10), px(height));
}

TEST(TextElementGutterTest, TheVisibleRangeFollowsTheScrollOffset) {
  // A viewport 100 rows tall over 10 lines shows them all from the top.
  element::VisibleRange all = visible(std::vector<size_t>(10, 1), 0, 1000);
  EXPECT_EQ(all.lines, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(all.start, 0u);
  EXPECT_EQ(all.end, 10u);
  EXPECT_EQ(all.top, px(0));

  // Line 1 wraps into three rows; scrolled to the middle of it, it is laid out from its first.
  element::VisibleRange wrapped = visible({1, 3, 1, 1, 1, 1, 1, 1}, -25, 30);
  EXPECT_EQ(wrapped.start, 1u);
  EXPECT_EQ(wrapped.top, px(10));
  // Rows 2..6 show (lines 1..4); one more line below the last is laid out.
  EXPECT_EQ(wrapped.end, 6u);

  // A folded line inside the range is left out.
  element::VisibleRange folded = visible({1, 1, 0, 0, 1, 1}, 0, 100);
  EXPECT_EQ(folded.lines, (std::vector<size_t>{0, 1, 4, 5}));

  // Nothing to show.
  EXPECT_TRUE(visible({}, 0, 100).lines.empty());
}

// ---- Run functions

TextRun run(size_t len, Hsla color = black()) {
  return TextRun{len, Font{}, color, {}, {}, {}};
}
std::vector<size_t> lengths(const std::vector<TextRun>& runs) {
  std::vector<size_t> out;
  for (const TextRun& r : runs)
    out.push_back(r.len);
  return out;
}

TEST(TextElementRunsTest, RunsAreCutToPiecesAndRanges) {
  const std::vector<TextRun> runs{run(3), run(4), run(5)};
  EXPECT_EQ(lengths(element::runs_for_range(runs, 2, {0, 6})), (std::vector<size_t>{1, 4, 1}));
  EXPECT_EQ(lengths(element::runs_for_range(runs, 0, {3, 7})), (std::vector<size_t>{4}));
  EXPECT_TRUE(element::runs_for_range(runs, 12, {0, 3}).empty());

  // A run ending before the visible ranges disappears; one spanning two groups is cut in two.
  HighlightStyle red;
  red.color = Hsla{0, 1, 0.5f, 1};
  auto clipped = element::clip_styles_to_ranges({{{0, 5}, red}, {{8, 30}, red}},
                                                std::vector<ByteRange>{{10, 20}, {25, 40}});
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_EQ(clipped[0].first, (ByteRange{10, 20}));
  EXPECT_EQ(clipped[1].first, (ByteRange{25, 30}));

  // A placeholder of two one-letter lines, and one ending in a line break.
  auto two = element::placeholder_line_runs("a\nb", std::vector<TextRun>{run(3)});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].first, "a");
  EXPECT_EQ(two[1].first, "b");
  EXPECT_EQ(lengths(two[1].second), (std::vector<size_t>{1}));
  EXPECT_EQ(element::placeholder_line_runs("a\n", std::vector<TextRun>{run(2)}).size(), 2u);
}

TEST(TextElementRunsTest, ImeUnderlineColourSegmentsAndCharacterBoundaries) {
  const UnderlineStyle ime{px(1), black(), false};
  // A run of 5 bytes at 10 with the composition 12..20: 2 bytes, then 3 underlined.
  auto split = element::split_run_for_ime_underline(run(5), 10, 15, ByteRange{12, 20}, ime);
  ASSERT_EQ(split.count, 2u);
  EXPECT_EQ(split.runs[0].len, 2u);
  EXPECT_FALSE(split.runs[0].underline);
  EXPECT_EQ(split.runs[1].len, 3u);
  EXPECT_TRUE(split.runs[1].underline);
  EXPECT_EQ(element::split_run_for_ime_underline(run(5), 10, 15, ByteRange{20, 30}, ime).count, 1u);
  EXPECT_EQ(element::split_run_for_ime_underline(run(0), 10, 10, std::nullopt, ime).count, 0u);

  // Swatches: black over a light colour, white over a dark one, the text around unchanged.
  const Hsla blue{0.6f, 0.5f, 0.5f, 1};
  const std::vector<element::ColorSegment> light{{{2, 4}, Hsla{0.1f, 1, 0.7f, 1}}};
  auto over_light =
      element::split_runs_by_bg_segments(0, std::vector<TextRun>{run(6, blue)}, light);
  EXPECT_EQ(lengths(over_light), (std::vector<size_t>{2, 2, 2}));
  EXPECT_EQ(over_light[1].color.l, 0.0f);
  EXPECT_EQ(over_light[0].color, blue);
  EXPECT_EQ(over_light[2].color, blue);
  const std::vector<element::ColorSegment> dark{{{2, 4}, Hsla{0.1f, 1, 0.3f, 1}}};
  EXPECT_EQ(element::split_runs_by_bg_segments(0, std::vector<TextRun>{run(6)}, dark)[1].color.l,
            1.0f);

  // "é" (2 bytes) then "x": 2+1 needs nothing, 1+2 moves to 2+1, 2+2 is cut to 2+1.
  EXPECT_FALSE(element::align_runs_to_char_boundaries("éx", std::vector<TextRun>{run(2), run(1)}));
  auto moved = element::align_runs_to_char_boundaries("éx", std::vector<TextRun>{run(1), run(2)});
  ASSERT_TRUE(moved);
  EXPECT_EQ(lengths(*moved), (std::vector<size_t>{2, 1}));
  auto cut = element::align_runs_to_char_boundaries("éx", std::vector<TextRun>{run(2), run(2)});
  ASSERT_TRUE(cut);
  EXPECT_EQ(lengths(*cut), (std::vector<size_t>{2, 1}));
}

// ---- Outlines

element::RowRect rect(float l, float t, float r, float b) {
  return {Point<Pixels>{px(l), px(t)}, Point<Pixels>{px(r), px(t)}, Point<Pixels>{px(r), px(b)},
          Point<Pixels>{px(l), px(b)}};
}

TEST(TextElementOutlineTest, RowsJoinInRightAngledSteps) {
  const std::vector<element::RowRect> one{rect(5, 0, 20, 10)};
  auto single = element::frame_outline_points(one);
  ASSERT_EQ(single.size(), 5u);
  EXPECT_EQ(single.front(), single.back());
  EXPECT_EQ(single[2], (Point<Pixels>{px(20), px(10)}));

  const std::vector<element::RowRect> stairs{rect(30, 0, 80, 10), rect(0, 10, 60, 20),
                                             rect(0, 20, 40, 30)};
  auto pts = element::frame_outline_points(stairs);
  EXPECT_EQ(pts.front(), pts.back());
  // Every edge is horizontal or vertical.
  for (size_t i = 1; i < pts.size(); ++i)
    EXPECT_TRUE(pts[i].x == pts[i - 1].x || pts[i].y == pts[i - 1].y) << "edge " << i;
  EXPECT_EQ(pts[1], (Point<Pixels>{px(80), px(0)}));
  EXPECT_EQ(pts[3], (Point<Pixels>{px(60), px(10)}));
}

// ---- Fields in a window

// The window's pixel at a point, as RGBA.
template <class F> Rgba pixel(F& f, Point<Pixels> at) {
  return f.window->update([&](Window& w, App&) {
    return w.capture_image().pixel(static_cast<uint32_t>(at.x.value),
                                   static_cast<uint32_t>(at.y.value));
  });
}
bool is_red(Rgba c) {
  return c.r > 0.8f && c.g < 0.3f && c.b < 0.3f;
}
// Selections drawn in opaque red, so that their pixels are told apart from text and background.
template <class F> void red_selection(F& f) {
  f.act([](auto& s, Window&, auto& cx) {
    plume_base::input::highlighting::InputEditorStyle style = s.editor_style;
    style.selection = Hsla{0, 1, 0.5f, 1};
    s.set_editor_style(style);
    cx.notify();
  });
}
template <class F> uint64_t shapes(F& f) {
  return f.window->update(
      [](Window& w, App&) { return w.text_system().text_system().shape_count(); });
}
// The caret rectangle of the last frame, in window pixels.
template <class F> Bounds<Pixels> caret(F& f) {
  const auto& last = f.s().last_layout;
  check(last && last->cursor_bounds, "no caret was laid out");
  return *last->cursor_bounds;
}

TEST(TextElementFrameTest, AnUnchangedFrameShapesNothingAndAsksForNoFrame) {
  Code f(state::CodeEditorLayout{}, {px(500), px(300)});
  f.act([](auto& s, Window&, auto&) { s.soft_wrap = false; });
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "let value_" + std::to_string(i) + " = " + std::string(i % 7 * 5, 'x') + ";\n";
  f.set("|" + text);
  const uint64_t before = shapes(f);
  f.window->update([](Window& w, App&) { w.refresh(); });
  f.window->run_until_parked();
  EXPECT_EQ(shapes(f), before) << "a redraw of the same frame shaped lines again";
  EXPECT_FALSE(f.window->update([](Window& w, App&) { return w.needs_frame(); }));

  // The caret's blink redraws without shaping either.
  f.t.advance_clock(1200ms);
  f.window->run_until_parked();
  EXPECT_EQ(shapes(f), before);
}

// A frame in which nothing but the carets changed takes the last frame's line layouts over; after
// any change to what they are made of the field looks as it does drawn from nothing, also after
// a change that records no edit (a highlighter whose answers changed, another theme).
TEST(TextElementFrameTest, ALayoutTakenOverIsDrawnAnewWhenWhatItIsMadeOfChanges) {
  namespace highlighting = plume_base::input::highlighting;
  struct Colours final : highlighting::HighlightStyleResolver {
    Hsla keyword;
    explicit Colours(Hsla k) : keyword(k) {}
    std::optional<HighlightStyle> style(std::string_view name) const override {
      if (name != "keyword")
        return std::nullopt;
      HighlightStyle s;
      s.color = keyword;
      return s;
    }
  };
  using Log = plume_base::input::testing::HighlighterLog;
  struct Case {
    const char* name;
    std::function<void(Code&, Log&)> change;
  };
  auto notified = [](Code& f, auto&& g) {
    f.act([&](auto& s, Window&, auto& cx) {
      g(s);
      cx.notify();
    });
  };
  const std::vector<Case> cases{
      {"the caret moved", [&](Code& f, Log&) { f.press("down end"); }},
      {"the highlighter answers other words",
       [&](Code& f, Log& log) {
         log.words = {{"value", "keyword"}};
         notified(f, [](auto&) {});
       }},
      {"another theme's highlight colours",
       [&](Code& f, Log&) {
         notified(f, [](auto& s) {
           highlighting::InputEditorStyle style = s.editor_style;
           style.highlight_styles = std::make_shared<const Colours>(Hsla{0.3f, 0.9f, 0.4f, 1});
           s.set_editor_style(style);
         });
       }},
      {"white space shown",
       [&](Code& f, Log&) { notified(f, [](auto& s) { s.show_whitespace = true; }); }},
      {"the field disabled",
       [&](Code& f, Log&) { notified(f, [](auto& s) { s.disabled = true; }); }},
      {"the text replaced whole by one as long",
       [&](Code& f, Log&) { f.set("|let other_1 = wwwww;\nlet other_2 = yyyyy;\nfn main() {}"); }},
  };
  auto drawn = [](Code& f) {
    return f.window->update([](Window& w, App&) { return w.capture_image(); });
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto open = [&](Code& f, const std::shared_ptr<Log>& log) {
      log->words = {{"let", "keyword"}};
      f.act([&](auto& s, Window&, auto&) {
        state::ensure_highlighter_factory(s.layout,
                                          plume_base::input::testing::recording_factory(log));
        highlighting::InputEditorStyle style;
        style.highlight_styles = std::make_shared<const Colours>(Hsla{0.6f, 0.9f, 0.5f, 1});
        s.set_editor_style(std::move(style));
      });
      f.set("|let value_1 = xxxxx;\nlet value_2 = zzzzz;\nfn main() {}");
    };
    Code shown(state::CodeEditorLayout{}, {px(400), px(120)});
    auto shown_log = std::make_shared<Log>();
    open(shown, shown_log);
    shown.window->update([](Window& w, App&) { w.refresh(); });
    shown.window->run_until_parked();
    ASSERT_TRUE(shown.s().layout_reuse) << "the frame is one a later one can take over";
    k.change(shown, *shown_log);
    const Image a = drawn(shown);
    // The same field drawn with nothing taken over.
    shown.act([](auto& s, Window&, auto& cx) {
      s.layout_reuse.reset();
      cx.notify();
    });
    const Image b = drawn(shown);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    size_t differ = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
      differ += a.pixels[i] != b.pixels[i];
    EXPECT_EQ(differ, 0u);
  }
}

TEST(TextElementFrameTest, LineNumbersAndGutterWidthInTheCodeEditor) {
  Code f(state::CodeEditorLayout{}, {px(500), px(300)});
  std::string text;
  for (int i = 0; i < 120; ++i)
    text += "fn f" + std::to_string(i) + "() {}\n";
  f.set("|" + text);
  const auto& last = *f.s().last_layout;
  // Three digits, a 6 px margin and the 18 px fold column before the text.
  const Pixels digits = f.window->update([](Window& w, App&) {
    TextStyle ts = w.text_style();
    TextRun r{3, font_of(ts), ts.color, {}, {}, {}};
    return w.text_system().shape_line("+++", ts.font_size_in_pixels(w.rem_size()), {&r, 1}).width();
  });
  EXPECT_FLOAT_EQ(last.gutter_width.value, digits.value + 6 + 18);
  // The caret at the start of the text stands right of the gutter.
  EXPECT_FLOAT_EQ(caret(f).left().value, f.s().last_bounds->left().value + last.gutter_width.value);
}

TEST(TextElementFrameTest, AStaircaseSelectionOverThreeLinesAndNoneWhenUnfocused) {
  Area f({}, {px(400), px(200)});
  red_selection(f);
  f.set("ab[cdef\nghij\nkl|]mnop");
  const Bounds<Pixels> b = *f.s().last_bounds;
  const auto& last = *f.s().last_layout;
  const Pixels lh = last.line_height;
  const auto& rows = *last.layouts;
  // Just below a row's top, above the glyphs.
  auto mid = [&](size_t line) { return b.top() + lh * static_cast<float>(line) + px(1.5f); };
  const Pixels end0 = b.left() + rows[0].rows()[0].width();
  // Line 0 from "c" to its end and one space beyond, not before "c".
  EXPECT_TRUE(is_red(pixel(f, {end0 + px(1), mid(0)})));
  EXPECT_FALSE(is_red(pixel(f, {b.left() + px(1), mid(0)})));
  // Line 1 from the left edge.
  EXPECT_TRUE(is_red(pixel(f, {b.left() + px(1), mid(1)})));
  // Line 2 up to "m" only.
  const Pixels m = b.left() + rows[2].rows()[0].x_for_index(2);
  EXPECT_TRUE(is_red(pixel(f, {b.left() + px(1), mid(2)})));
  EXPECT_FALSE(is_red(pixel(f, {m + px(4), mid(2)})));

  // Unfocused: no selection is drawn, the carets stay laid out.
  f.window->update([&](Window& w, App&) { f.keys.focus(w); });
  f.window->run_until_parked();
  EXPECT_FALSE(is_red(pixel(f, {b.left() + px(1), mid(1)})));
  EXPECT_TRUE(f.s().last_layout->cursor_bounds.has_value());
}

TEST(TextElementFrameTest, SearchMatchesShowTheCurrentOneInTheFullSelectionColour) {
  Area f({}, {px(400), px(200)});
  red_selection(f);
  f.set("|one two one");
  f.act([](auto& s, Window&, auto& cx) {
    s.search.active = true;
    s.search.matcher.update(s.text);
    s.search.update_query("one", true);
    s.search.matcher.set_current_match_index(1);
    cx.notify();
  });
  const Bounds<Pixels> b = *f.s().last_bounds;
  const auto& row = (*f.s().last_layout->layouts)[0].rows()[0];
  const Pixels y = b.top() + px(1.5f);
  // The other match in the desaturated colour, the current one in the selection colour.
  const Rgba other = pixel(f, {b.left() + px(1), y});
  EXPECT_FALSE(is_red(other));
  EXPECT_GT(other.r, other.g);
  EXPECT_TRUE(is_red(pixel(f, {b.left() + row.x_for_index(8) + px(1), y})));
}

TEST(TextElementFrameTest, AMaskedFieldPlacesItsCaretInTheBullets) {
  Line f;
  f.act([](auto& s, Window&, auto&) { s.masked = true; });
  f.set("abc|de");
  const auto& last = *f.s().last_layout;
  EXPECT_EQ(last.visible_range, (ByteRange{0, 15}));
  const auto& row = (*last.layouts)[0].rows()[0];
  EXPECT_EQ(row.len(), 15u);
  EXPECT_FLOAT_EQ(caret(f).left().value, (f.s().last_bounds->left() + row.x_for_index(9)).value);
}

// An empty field shows its placeholder in the muted colour (here opaque red, to tell its pixels
// apart), and what is typed into it in the text colour.
TEST(TextElementFrameTest, AnEmptyFieldShowsItsPlaceholderInTheMutedColour) {
  Line f({}, {px(300), px(60)});
  f.act([](auto& s, Window&, auto& cx) {
    plume_base::input::highlighting::InputEditorStyle style = s.editor_style;
    style.muted_foreground = Hsla{0, 1, 0.5f, 1};
    s.set_editor_style(style);
    s.set_placeholder("Name", cx);
  });
  // Red ink somewhere along the first glyphs' middle.
  const auto red_ink = [&] {
    const Bounds<Pixels> b = *f.s().last_bounds;
    const Pixels y = b.top() + f.s().last_layout->line_height * 0.5f;
    for (float dx = 0; dx < 40; dx += 1)
      if (is_red(pixel(f, {b.left() + px(dx), y})))
        return true;
    return false;
  };
  EXPECT_TRUE(red_ink()) << "the placeholder is not drawn in the muted colour";
  f.type(u"Nm");
  EXPECT_EQ(f.s().value(), "Nm");
  EXPECT_FALSE(red_ink()) << "typed text is drawn in the muted colour";
}

// Fields laid out with no room at all (a window of no size) take keys, the input method and
// line breaks, and keep their geometry finite: nothing divides by a zero width, height or row
// count.
TEST(TextElementFrameTest, FieldsOfNoSizeTakeTextAndStayFinite) {
  const auto finite = [](const auto& s) {
    const auto& last = *s.last_layout;
    const Point<Pixels> o = s.scroll_handle.offset();
    return std::isfinite(o.x.value) && std::isfinite(o.y.value) &&
           std::isfinite(last.content_origin.x.value) &&
           std::isfinite(last.content_origin.y.value) && std::isfinite(s.scroll_size.width.value) &&
           std::isfinite(s.scroll_size.height.value);
  };
  Line line({}, {px(0), px(0)});
  line.type(u"abc");
  line.press("left home end");
  EXPECT_EQ(line.marked(), "abc|");
  EXPECT_TRUE(finite(line.s()));

  Area area(state::AutoGrowLayout{1, 1, 3}, {px(0), px(0)});
  area.type(u"a");
  area.press("enter");
  area.type(u"b");
  EXPECT_EQ(area.marked(), "a\nb|");
  EXPECT_TRUE(finite(area.s()));

  // Soft-wrapped with no width: each character is a row of its own.
  Code code(state::CodeEditorLayout{}, {px(0), px(0)});
  code.set("abc|\n" + std::string(50, 'x'));
  code.type(u"d");
  code.press("enter down up");
  EXPECT_EQ(code.s().value(), "abcd\n\n" + std::string(50, 'x'));
  EXPECT_EQ(code.s().display_map.display_row_count(), 4u + 1u + 50u);
  EXPECT_TRUE(finite(code.s()));
}

TEST(TextElementFrameTest, ACentredLineWiderThanTheFieldKeepsCaretAndGlyphsTogether) {
  Line f({}, {px(200), px(60)});
  f.act([](auto& s, Window&, auto& cx) {
    s.text_align = 1;
    cx.notify();
  });
  f.set("|" + std::string(60, 'w'));
  // The caret at the start stands at the first glyph's left edge: the over-long line is not
  // shifted right by half its excess.
  const auto& row = (*f.s().last_layout->layouts)[0].rows()[0];
  EXPECT_FLOAT_EQ(caret(f).left().value, (f.s().last_bounds->left() + row.x_for_index(0)).value);
  const Bounds<Pixels> b = *f.s().last_bounds;
  // Glyph ink right of the caret, in the first pixels of the field.
  bool ink = false;
  for (float dx = 1; dx < 12; dx += 1)
    ink = ink ||
          pixel(f, {b.left() + px(dx), b.top() + f.s().last_layout->line_height * 0.5f}).r < 0.5f;
  EXPECT_TRUE(ink);
}

// The gutter's backdrop and the caret line's band reach over the field's left, top and bottom
// padding, so the gutter reads as one column from the field's edge; the numbers and the text
// stay inside the element.
TEST(TextElementFrameTest, TheGutterReachesOverTheFieldsPadding) {
  Code f(state::CodeEditorLayout{}, {px(500), px(300)});
  const Hsla red{0, 1, 0.5f, 1}, green{0.33f, 1, 0.4f, 1};
  f.act([&](auto& s, Window&, auto& cx) {
    plume_base::input::highlighting::InputEditorStyle style = s.editor_style;
    style.gutter_background = red;
    style.active_line_background = green;
    s.set_editor_style(style);
    s.editor_paddings = {px(8), px(10), px(8), px(6)};
    cx.notify();
  });
  f.set("fn main() {\n    let x = 1;|\n}\n");
  const Bounds<Pixels> b = *f.s().last_bounds;
  const Pixels lh = f.s().last_layout->line_height;
  auto near = [](Rgba c, Hsla want) {
    const Rgba w = want.to_rgba();
    return std::abs(c.r - w.r) < 0.1f && std::abs(c.g - w.g) < 0.1f && std::abs(c.b - w.b) < 0.1f;
  };
  const Pixels left = b.left() - px(3);
  EXPECT_TRUE(near(pixel(f, {left, b.top() - px(4)}), red)) << "above the element";
  EXPECT_TRUE(near(pixel(f, {left, b.bottom() + px(4)}), red)) << "below the element";
  EXPECT_TRUE(near(pixel(f, {left, b.top() + lh * 0.5f}), red)) << "beside line 1";
  EXPECT_TRUE(near(pixel(f, {left, b.top() + lh * 1.5f}), green)) << "beside the caret's line";
  // Right of the gutter the padding is the field's own.
  EXPECT_FALSE(near(pixel(f, {b.right() + px(4), b.top() - px(4)}), red));
}

// A recorded definition link under the pointer, in an editor scrolled both ways: the pointing
// hand over the link's glyphs only, and none while Alt asks for the column-selection cross.
TEST(TextElementFrameTest, TheLinksHitAreaFollowsItsGlyphsWhereverTheTextScrolled) {
  Code f(state::CodeEditorLayout{}, {px(300), px(220)});
  f.view->update(f.t.app(), [](auto& v, auto&) { v.rows = 9; });
  f.act([](auto& s, Window&, auto&) { s.soft_wrap = false; });
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "let a" + std::to_string(i) + " = 1;\n";
  const std::string tail = std::string(60, 'x') + " + lookup(key);";
  const size_t link_start = text.size() + 60 + 3;
  const size_t line_start = text.size();
  text += tail + "\n";
  f.set(text);
  // To the long line, then to its end.
  f.act([&](auto& s, Window&, auto& cx) {
    s.set_selected_range({line_start, line_start}, cx);
    s.scroll_to_with_padding(line_start, plume_base::input::scroll::ScrollDirection::Either, true,
                             cx);
  });
  f.press("end");
  // The line brought up from the bottom edge, clear of the scrollbar there.
  f.act([](auto& s, Window&, auto& cx) {
    const Point<Pixels> at = s.scroll_handle.offset();
    s.update_scroll_offset(Point<Pixels>{at.x, at.y - s.last_layout->line_height * 3.0f}, cx);
  });
  f.act([&](auto& s, Window&, auto& cx) {
    plume_base::input::lsp::protocol::LocationLink target;
    target.target_uri = "file:///src/lookup.rs";
    s.mode_state.hover_definition.update(link_start, link_start + 6, {target});
    cx.notify();
  });
  f.window->run_until_parked();
  ASSERT_LT(f.s().scroll_handle.offset().x, px(0));
  ASSERT_LT(f.s().scroll_handle.offset().y, px(0));

  // The pointer style is settled by the frame drawn after the move.
  auto cursor_at = [&](Point<Pixels> at, Modifiers mods) {
    f.window->simulate_input(MouseMoveEvent{at, std::nullopt, mods, false});
    f.window->update([](Window& w, App&) { w.refresh(); });
    f.window->run_until_parked();
    return f.window->update([](Window& w, App&) { return w.cursor_style(); });
  };
  const Modifiers ctrl{.control = true};
  const Point<Pixels> on_link = f.point_at(link_start + 3);
  EXPECT_EQ(cursor_at(on_link, ctrl), CursorStyle::PointingHand);
  const Point<Pixels> before = f.point_at(link_start - 3);
  EXPECT_NE(cursor_at(before, ctrl), CursorStyle::PointingHand) << "left of the link";
  const Point<Pixels> above{on_link.x, on_link.y - f.s().last_layout->line_height};
  EXPECT_NE(cursor_at(above, ctrl), CursorStyle::PointingHand) << "the line above";

  // Alt held over the link: the cross, not the hand.
  f.window->simulate_input(MouseMoveEvent{on_link, std::nullopt, ctrl, false});
  f.window->simulate_input(ModifiersChangedEvent{Modifiers{.control = true, .alt = true}});
  f.window->run_until_parked();
  EXPECT_EQ(f.window->update([](Window& w, App&) { return w.cursor_style(); }),
            CursorStyle::Crosshair);
}

TEST(TextElementTypingTest, TypingPastTheWidthKeepsTheCaretVisible) {
  Line f({}, {px(200), px(60)});
  f.set("|");
  for (int i = 0; i < 40; ++i)
    f.type(u"m");
  const Bounds<Pixels> b = *f.s().last_bounds;
  const Bounds<Pixels> c = caret(f);
  EXPECT_LT(f.s().scroll_handle.offset().x, px(0));
  EXPECT_GE(c.left(), b.left());
  // 10 px clear of the right edge, as the left-aligned rule keeps it.
  EXPECT_NEAR(c.left().value, (b.left() + b.size.width - px(10)).value, 0.5);
  // Home brings the offset back.
  f.press("home");
  EXPECT_EQ(f.s().scroll_handle.offset().x, px(0));
}

// A keystroke draws one frame, also one that scrolls the text to the caret or widens the longest
// line; while the input method composes at the caret, a caret that moved takes one frame more so
// that the candidate window follows it.
TEST(TextElementTypingTest, AKeystrokeDrawsOneFrameUnlessSomethingFollowsTheCaret) {
  auto frames_of = [](auto& f, const std::function<void()>& keystroke) {
    auto drawn = [&] { return f.window->update([](Window& w, App&) { return w.frames_drawn(); }); };
    const uint64_t before = drawn();
    keystroke();
    return drawn() - before;
  };
  Line line({}, {px(200), px(60)});
  line.set("|");
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(frames_of(line, [&] { line.type(u"m"); }), 1u) << "keystroke " << i;
  EXPECT_LT(line.s().scroll_handle.offset().x, px(0)) << "the text never scrolled";

  Code code(state::CodeEditorLayout{}, {px(400), px(200)});
  code.act([](auto& s, Window&, auto&) { s.soft_wrap = false; });
  code.set("short\nthe longest line|\nshort");
  const Pixels wide = code.s().scroll_size.width;
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(frames_of(code, [&] { code.type(u"w"); }), 1u) << "keystroke " << i;
  EXPECT_GT(code.s().scroll_size.width, wide) << "the longest line did not widen";

  uifw::InputMethodEvent compose;
  compose.preedit = u"にほ";
  EXPECT_EQ(frames_of(code, [&] { code.window->simulate_input_method(compose); }), 2u);
}

TEST(TextElementTypingTest, LineBreaksGrowATextAreaAndTheSixthScrollsWithThePadding) {
  Area f(state::AutoGrowLayout{2, 2, 5}, {px(300), px(300)});
  f.view->update(f.t.app(), [](auto& v, auto&) { v.rows.reset(); });
  f.set("one|");
  f.window->run_until_parked();
  const Pixels lh = f.s().last_layout->line_height;
  EXPECT_FLOAT_EQ(f.s().last_bounds->size.height.value, 2 * lh.value);
  f.press("enter");
  f.type(u"two");
  f.press("enter");
  f.type(u"three");
  EXPECT_FLOAT_EQ(f.s().last_bounds->size.height.value, 3 * lh.value);
  for (const char16_t* word : {u"four", u"five", u"six"}) {
    f.press("enter");
    f.type(word);
  }
  // Five rows at most; the sixth line scrolls into view, the caret one line (the padding) above
  // the bottom edge... or at it, as the content ends there.
  EXPECT_FLOAT_EQ(f.s().last_bounds->size.height.value, 5 * lh.value);
  EXPECT_FLOAT_EQ(f.s().scroll_handle.offset().y.value, -lh.value);
  const Bounds<Pixels> c = caret(f);
  EXPECT_LT((c.top() + f.s().scroll_handle.offset().y).value, (f.s().last_bounds->bottom()).value);
}

TEST(TextElementTypingTest, AClickAtAGlyphPutsTheCaretBeforeItAndTheInputMethodLandsThere) {
  Line f({}, {px(400), px(60)});
  f.set("|hello world");
  const Bounds<Pixels> b = *f.s().last_bounds;
  const auto& row = (*f.s().last_layout->layouts)[0].rows()[0];
  const Pixels w = b.left() + row.x_for_index(6);
  f.window->simulate_click({w + px(1), b.top() + f.s().last_layout->line_height * 0.5f});
  f.window->run_until_parked();
  EXPECT_EQ(f.marked(), "hello |world");
  InputMethodEvent compose;
  compose.preedit = u"日本";
  ASSERT_TRUE(f.window->simulate_input_method(compose));
  f.window->run_until_parked();
  InputMethodEvent commit;
  commit.commit = u"日本";
  ASSERT_TRUE(f.window->simulate_input_method(commit));
  f.window->run_until_parked();
  EXPECT_EQ(f.marked(), "hello 日本|world");
  // The caret stands after the shaped "日本".
  const auto& shaped = (*f.s().last_layout->layouts)[0].rows()[0];
  EXPECT_FLOAT_EQ(caret(f).left().value, (b.left() + shaped.x_for_index(12)).value);
}

// Bytes that are not UTF-8 (a lone 0xFF, a three-byte sequence cut after two bytes) show as one
// replacement character per bad sequence, while every offset stays a byte offset of the text:
// the caret, a click and typed text land between the right bytes, and the bytes stay as they were.
TEST(TextElementTypingTest, BytesThatAreNotUtf8ShowAsReplacementsAndKeepTheirOffsets) {
  auto check_field = [](auto& f) {
    f.set("a\xff|b\xe6\x97"
          "c");
    const Bounds<Pixels> b = *f.s().last_bounds;
    const auto& row = (*f.s().last_layout->layouts)[0].rows()[0];
    std::vector<size_t> indices;
    for (const auto& run : row.shaped()->layout().runs)
      for (const auto& g : run.glyphs)
        indices.push_back(g.index);
    EXPECT_EQ(indices, (std::vector<size_t>{0, 1, 2, 3, 5})) << "one glyph per bad sequence";
    // Drawn as the same text with U+FFFD in place of each bad sequence.
    const ShapedLine replaced = f.window->update([](Window& w, App&) {
      TextStyle ts = w.text_style();
      TextRun r{11, font_of(ts), ts.color, {}, {}, {}};
      return w.text_system().shape_line("a\xEF\xBF\xBD"
                                        "b\xEF\xBF\xBD"
                                        "c",
                                        ts.font_size_in_pixels(w.rem_size()), {&r, 1});
    });
    const std::vector<std::pair<size_t, size_t>> same{{1, 1}, {2, 4}, {3, 5}, {5, 8}, {6, 11}};
    for (auto [ours, theirs] : same)
      EXPECT_NEAR(row.x_for_index(ours).value, replaced.x_for_index(theirs).value, 0.01)
          << "byte " << ours;
    EXPECT_FLOAT_EQ(caret(f).left().value, (b.left() + row.x_for_index(2)).value);

    // A click on the last glyph's left half lands before it, after the cut sequence.
    const Pixels lh = f.s().last_layout->line_height;
    f.window->simulate_click({b.left() + row.x_for_index(5) + px(1), b.top() + lh * 0.5f});
    f.window->run_until_parked();
    EXPECT_EQ(f.marked(), "a\xff"
                          "b\xe6\x97|c");
    f.type(u"Z");
    EXPECT_EQ(f.s().value(), "a\xff"
                             "b\xe6\x97Zc")
        << "the bad bytes stay as they were";
  };
  {
    SCOPED_TRACE("single line");
    Line f;
    check_field(f);
  }
  {
    SCOPED_TRACE("text area");
    Area f;
    check_field(f);
  }
}

// ---- Lines too long to shape whole

// A JSON document on one line, `bytes` long or a little more.
std::string json_line(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i)
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"ü" + std::to_string(i) + "\"},";
  return text;
}

// Whatever the edit, the widths kept along a long line are those the line edited measures
// afresh: pieces the edit did not touch keep their widths and move with the text.
TEST(TextElementLongLineTest, AfterAnEditTheWidthsAreThoseOfTheEditedLineMeasuredAfresh) {
  TestApp t;
  TextSystem& system = t.app().text_system();
  const Font font{};
  const std::string line = json_line(10'000);
  const size_t comma = line.find(',', 7000);
  struct Case {
    const char* name;
    ByteRange replaced;
    std::string by;
  };
  const std::vector<Case> cases{
      {"a letter typed at the start", {0, 0}, "x"},
      {"a letter typed in the middle", {5000, 5000}, "x"},
      {"a letter typed at the end", {line.size(), line.size()}, "x"},
      {"a piece's worth deleted across pieces", {900, 2300}, ""},
      {"a long paste in the middle", {4000, 4000}, std::string(3000, 'w')},
      {"a comma replaced by a wider letter", {comma, comma + 1}, "\u00e9"},
      {"everything replaced", {0, line.size()}, "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<element::LongLineWidths> kept;
    rope::Rope text("head\n" + line + "\ntail");
    element::long_line_widths(kept, text, 1, 1, font, px(14), system);
    const size_t start = text.line_start(1);
    text.replace({start + c.replaced.start, start + c.replaced.end}, c.by);
    const element::LongLineWidths updated =
        element::long_line_widths(kept, text, 1, 2, font, px(14), system);
    std::vector<element::LongLineWidths> none;
    const element::LongLineWidths& fresh =
        element::long_line_widths(none, text, 1, 2, font, px(14), system);
    EXPECT_EQ(updated.text.to_string(), fresh.text.to_string());
    ASSERT_EQ(updated.starts.back(), fresh.starts.back());
    // The cuts may differ where the edit was; the x at every byte both cut at is the same.
    for (size_t i = 0; i < updated.starts.size(); ++i) {
      const auto at = std::find(fresh.starts.begin(), fresh.starts.end(), updated.starts[i]);
      if (at != fresh.starts.end()) {
        const Pixels x = fresh.x[static_cast<size_t>(at - fresh.starts.begin())];
        EXPECT_NEAR(updated.x[i].value, x.value, 0.01) << "byte " << updated.starts[i];
      }
    }
    EXPECT_NEAR(updated.width().value, fresh.width().value, 0.01);
  }
}

// A line of 300 KB with soft wrap off and on: shaped only where it shows, it behaves as any
// line: the typed letter lands at the caret and is drawn there, a click on a glyph puts the
// caret before it, and the field scrolls as far as the whole line reaches.
TEST(TextElementLongLineTest, ALineTooLongToShapeWholeIsDrawnAndEditedWhereItShows) {
  const std::string line = json_line(300'000);
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "soft wrap" : "no soft wrap");
    Code f(state::CodeEditorLayout{}, {px(500), px(300)});
    f.act([&](auto& s, Window&, auto&) { s.soft_wrap = wrap; });
    size_t at = 150'000;
    while ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
      ++at;
    f.set(line.substr(0, at) + "|" + line.substr(at));
    f.act([&](auto& s, Window&, auto& cx) {
      s.scroll_to_with_padding(at, plume_base::input::scroll::ScrollDirection::Either, true, cx);
    });
    f.press("right");
    f.press("left");
    f.type(u"Z");
    EXPECT_EQ(f.s().value().substr(at - 2, 4), line.substr(at - 2, 2) + "Z" + line.substr(at, 1));

    const Bounds<Pixels> b = *f.s().last_bounds;
    const auto pos = f.s().line_and_position_for_offset(at + 1);
    ASSERT_TRUE(pos);
    EXPECT_NEAR(caret(f).left().value, (b.left() + pos->position.x).value, 0.01);
    EXPECT_GE(caret(f).left(), b.left());
    EXPECT_LE(caret(f).left(), b.right());
    // The letter's ink just left of the caret.
    bool ink = false;
    const Pixels mid = caret(f).top() + f.s().scroll_handle.offset().y + caret(f).size.height / 2;
    for (float dx = 1; dx < 9; dx += 1)
      ink = ink || pixel(f, {caret(f).left() - px(dx), mid}).r < 0.5f;
    EXPECT_TRUE(ink) << "the typed letter is drawn at the caret";

    // A click on the left of the glyph eight bytes back lands before it.
    const Point<Pixels> there = f.point_at(at - 8), next = f.point_at(at - 7);
    f.window->simulate_click({there.x + (next.x - there.x) / 4, there.y});
    f.window->run_until_parked();
    EXPECT_EQ(f.s().selections.active().caret(), at - 8);

    const auto& last = *f.s().last_layout;
    const auto& layout = (*last.layouts)[0];

    if (wrap) {
      // Rows far from the caret were not shaped.
      ASSERT_GT(layout.rows().size(), 100u);
      EXPECT_EQ(layout.rows().front().shaped(), nullptr);
      EXPECT_EQ(layout.rows().back().shaped(), nullptr);
    } else {
      // One row holding the whole line, not shaped as one, as wide as the line's widths say.
      ASSERT_EQ(layout.rows().size(), 1u);
      EXPECT_EQ(layout.rows().front().shaped(), nullptr);
      ASSERT_FALSE(f.s().long_line_widths.empty());
      const Pixels whole = f.s().long_line_widths.back().width();
      EXPECT_GT(whole.value, 100 * b.size.width.value);
      EXPECT_NEAR(f.s().scroll_size.width.value, (last.gutter_width + whole + px(10)).value, 1);
    }
  }
}

} // namespace text_element_test

} // namespace text_element_test
