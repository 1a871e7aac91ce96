// Caret motion, selection actions, more carets and scrolling into view, over a field painted
// as a font whose every character is 10 px wide and 20 px high would paint it.
#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/actions.h"
#include "plume_base/input/state.h"
#include "plume_base/unicode.h"
#include "plume_base/utf8.h"
#include "plume_base_testing/field.h"
#include "uifw/action.h"

namespace text_field_motion_test {

namespace {

using namespace plume_base::input;
using plume_base::ByteRange;
using plume_base::rope::Direction;
using plume_base_testing::TestField;
using scroll::ScrollDirection;
using uifw::Pixels;
using uifw::px;
using uifw::TestApp;
using Area = TestField<mode::TextareaMode>;
using Code = TestField<mode::EditorMode>;
using Line = TestField<mode::InputMode>;

// Every expected x in this file is a multiple of this width: the caret before character n of a row
// stands at x = 10 * n, so column 8 is at 80 px and the end of a row of 200 characters at 2000 px.
constexpr float kAdvance = 10;
constexpr float kLineHeight = 20;

// What one painted frame looks like. The defaults give a view 1000 px wide and 600 px high (30
// rows of 20 px), no soft wrap, and every line of the text laid out. The four small builders below
// each change one field of it.
struct Paint {
  // Sets the width of the view as well: 40 columns make it 400 px wide, while an empty value
  // leaves it at 1000 px without wrapping.
  std::optional<size_t> wrap_columns; // soft wrap at this many characters
  // May be fractional or zero: 20.7 rows test the rounding of a page, and 0 a field without
  // height.
  float rows = 30;                    // height of the text area in rows
  // A line named here has no entry in the recorded frame, so no x can be looked up on it. The
  // tests use that to reach the code that falls back to byte columns.
  std::vector<size_t> skip;           // lines left out of the frame (scrolled away)
  uifw::TextAlign align = uifw::TextAlign::Left;
};

Paint wrapped_at(size_t columns) {
  Paint p;
  p.wrap_columns = columns;
  return p;
}
Paint rows_high(float rows) {
  Paint p;
  p.rows = rows;
  return p;
}
Paint without_lines(std::vector<size_t> lines) {
  Paint p;
  p.skip = std::move(lines);
  return p;
}
Paint aligned(uifw::TextAlign align) {
  Paint p;
  p.align = align;
  return p;
}

// Lays the field out as the element would with a fixed-advance font, and records the frame.
template <class M> void paint(TestField<M>& f, const Paint& p = {}) {
  // Does in one update what a render would leave behind: wraps the display map, builds one layout
  // per line from its rows, then stores layout, bounds and scroll size together. The frame
  // describes the text of this moment, so a test that changes the text or wants other lines laid
  // out paints again.
  f.update([&](auto& s, uifw::Window&, auto&) {
    auto measurer = display_map::text_measurer::fixed_advance_measurer(px(kAdvance));
    std::optional<Pixels> wrap;
    if (p.wrap_columns)
      wrap = px(kAdvance * static_cast<float>(*p.wrap_columns));
    // Has to run before the rows are read below: the wrapper's rows depend on the wrap width and
    // on the advance of this measurer.
    s.display_map.on_layout_changed(wrap, *measurer);
    const auto& wrapper = s.display_map.wrapper();
    layout::LastLayout last;
    auto layouts = std::make_shared<std::vector<line_layout::LineLayout>>();
    // The content width starts at zero and grows to the widest row, which makes horizontal
    // scrolling depend on the text and not on the view.
    float width = wrap ? wrap->value : 1000, content_width = 0;
    for (size_t line = 0; line < s.text.line_count(); ++line) {
      if (std::find(p.skip.begin(), p.skip.end(), line) != p.skip.end())
        continue;
      size_t start = s.text.line_start(line), len = s.text.line_end(line) - start;
      auto rows = wrapper.line_wrap_rows(line);
      std::vector<line_layout::InputLine> drawn;
      // One drawn line per visual row, so a line of 75 characters wrapped at 40 gets two, holding
      // bytes 0 to 40 and 40 to 75 of it.
      for (size_t r = rows.start; r < rows.end; ++r) {
        size_t a = wrapper.display_point_to_offset({r, 0, 0});
        // The column is the length of the whole line, at least as much as any single row holds, so
        // this asks for the end of row r without knowing where the row was cut.
        size_t b = wrapper.display_point_to_offset({r, 0, len});
        std::string t = s.text.text_in({a, b});
        std::vector<line_layout::InlineFragment> boxes;
        float x = 0;
        // Steps by whole UTF-8 characters, because a box inside a character would offer a caret
        // position in the middle of it. The offsets count from the start of the row: "aé" gives
        // the boxes 0 to 1 and 1 to 3, each 10 px wide.
        for (size_t i = 0; i < t.size(); i += plume_base::utf8::sequence_len(t[i])) {
          size_t n = plume_base::utf8::sequence_len(t[i]);
          // Each character is a box of its own with a set position and width, so no font shaping
          // takes part and the x of each boundary is exact.
          boxes.push_back({line_layout::InlineFragment::Kind::Token, i, i + n, px(x), px(kAdvance),
                           std::nullopt});
          x += kAdvance;
        }
        content_width = std::max(content_width, x);
        drawn.emplace_back(std::move(boxes), b - a, px(x));
      }
      line_layout::LineLayout l;
      l.inline_lines(std::move(drawn));
      layouts->push_back(std::move(l));
      last.lines.push_back(line);
      last.line_starts.push_back(start);
    }
    last.layouts = layouts;
    last.line_height = px(kLineHeight);
    last.width = px(width);
    last.wrap_width = wrap;
    last.align = p.align;
    last.visible_range = {0, s.text.len()};
    // From here on the field counts as painted. Without this value vertical motion leaves the
    // carets where they are, as the test of motion before the first paint checks.
    s.last_layout = std::move(last);
    uifw::Bounds<Pixels> bounds{{px(0), px(0)}, {px(width), px(kLineHeight * p.rows)}};
    s.last_bounds = bounds;
    s.input_bounds = bounds;
    // Width is that of the widest row, height counts display rows, so wrapping adds to it and
    // folding takes away. It limits how far the field scrolls: 3000 px of text in a 1000 px view
    // stops at -2000.
    s.scroll_size = {px(content_width),
                     px(kLineHeight * static_cast<float>(s.display_map.display_row_count()))};
    s.scroll_handle.apply_layout(bounds, bounds, s.scroll_size, true, true, {});
  });
}

// One name for each action the tests run. The order matters only for reading a failure of the code
// editor's menu test, which traces the key as its number.
enum class Key {
  Left,
  Right,
  Up,
  Down,
  PageUp,
  PageDown,
  Home,
  End,
  PrevWord,
  NextWord,
  Start,
  EndOfText,
  ShiftLeft,
  ShiftRight,
  ShiftUp,
  ShiftDown,
  ShiftHome,
  ShiftEnd,
  ShiftPrevWord,
  ShiftNextWord,
  ShiftStart,
  ShiftEndOfText,
  SelectAll,
  AddAbove,
  AddBelow,
};

// Calls the handler itself inside an update, with no key binding in between, so a failure here
// lies in the motion and not in the dispatch of keys. The lambda deduces a single return type from
// all these returns, so a handler added here must return the same type as the others.
template <class M> void press(TestField<M>& f, Key k) {
  namespace ui = plume_base::actions;
  using namespace state;
  f.update([&](auto& s, uifw::Window& w, auto& cx) {
    switch (k) {
    case Key::Left:
      return s.left(MoveLeft{}, w, cx);
    case Key::Right:
      return s.right(MoveRight{}, w, cx);
    case Key::Up:
      return s.up(MoveUp{}, w, cx);
    case Key::Down:
      return s.down(MoveDown{}, w, cx);
    case Key::PageUp:
      return s.page_up(MovePageUp{}, w, cx);
    case Key::PageDown:
      return s.page_down(MovePageDown{}, w, cx);
    case Key::Home:
      return s.home(MoveHome{}, w, cx);
    case Key::End:
      return s.end(MoveEnd{}, w, cx);
    case Key::PrevWord:
      return s.move_to_previous_word(MoveToPreviousWord{}, w, cx);
    case Key::NextWord:
      return s.move_to_next_word(MoveToNextWord{}, w, cx);
    case Key::Start:
      return s.move_to_start(MoveToStart{}, w, cx);
    case Key::EndOfText:
      return s.move_to_end(MoveToEnd{}, w, cx);
    case Key::ShiftLeft:
      return s.select_left(ui::SelectLeft{}, w, cx);
    case Key::ShiftRight:
      return s.select_right(ui::SelectRight{}, w, cx);
    case Key::ShiftUp:
      return s.select_up(ui::SelectUp{}, w, cx);
    case Key::ShiftDown:
      return s.select_down(ui::SelectDown{}, w, cx);
    case Key::ShiftHome:
      return s.select_to_start_of_line(SelectToStartOfLine{}, w, cx);
    case Key::ShiftEnd:
      return s.select_to_end_of_line(SelectToEndOfLine{}, w, cx);
    case Key::ShiftPrevWord:
      return s.select_to_previous_word(SelectToPreviousWordStart{}, w, cx);
    case Key::ShiftNextWord:
      return s.select_to_next_word(SelectToNextWordEnd{}, w, cx);
    case Key::ShiftStart:
      return s.select_to_start(SelectToStart{}, w, cx);
    case Key::ShiftEndOfText:
      return s.select_to_end(SelectToEnd{}, w, cx);
    case Key::SelectAll:
      return s.on_action_select_all(SelectAll{}, w, cx);
    case Key::AddAbove:
      return s.add_cursor_above(AddCursorAbove{}, w, cx);
    case Key::AddBelow:
      return s.add_cursor_below(AddCursorBelow{}, w, cx);
    }
  });
}

// Runs each key in an update of its own, as separate key presses would, and paints nothing in
// between: all of them work from the frame painted last.
template <class M> void press(TestField<M>& f, std::initializer_list<Key> keys) {
  for (Key k : keys)
    press(f, k);
}

// A token over `range` of the field's text.
template <class M> void put_token(TestField<M>& f, ByteRange range) {
  // Replaces the range by a token of the same length, so the text and its offsets stay as they
  // were. The inner range counts from the start of the replaced one. Tokens from an earlier call
  // are dropped by emplace, so a second call leaves only its own token.
  f.update([&](auto& s, uifw::Window&, auto&) {
    s.inline_tokens.emplace();
    (void)s.inline_tokens->replace(
        range, range.len(), {{inline_tokens::InlineToken("t", "t", "chip"), {0, range.len()}}});
  });
}

template <class M> void fold(TestField<M>& f, std::vector<display_map::FoldRange> ranges) {
  f.update([&](auto& s, uifw::Window&, auto&) {
    // The start lines are copied out first, because the ranges are moved into the display map
    // before the loop that folds them.
    std::vector<size_t> starts;
    for (const auto& r : ranges)
      starts.push_back(r.start_line);
    // The candidates go in before any line is folded, so that each start line already belongs to a
    // known range.
    s.display_map.set_fold_candidates(std::move(ranges));
    for (size_t line : starts)
      s.display_map.set_folded(line, true);
  });
}

std::string numbered_lines(size_t n) {
  std::string t;
  for (size_t i = 0; i < n; ++i)
    t += (i ? "\n" : "") + std::string("line") + std::to_string(i);
  return t;
}

TEST(CaretPositionTest, BoundariesStepOverCharactersCrLfTokensAndFolds) {
  TestApp t;
  {
    Area f(t);
    f.set("a\r\nb|");
    const auto& s = f.state();
    // Offset 2 lies between "\r" (byte 1) and "\n" (byte 2), where no caret may stand: backward
    // gives 1, before the pair, and forward 3, after it. Stepping from 1 or 3 passes the pair at
    // once for the same reason.
    EXPECT_EQ(s.cursor_boundary(2, Direction::Backward), 1u);
    EXPECT_EQ(s.cursor_boundary(2, Direction::Forward), 3u);
    EXPECT_EQ(s.next_boundary(1), 3u);
    EXPECT_EQ(s.previous_boundary(3), 1u);
    EXPECT_EQ(s.next_boundary(4), 4u);
    EXPECT_EQ(s.previous_boundary(0), 0u);
    // An offset past the end counts as the end, 4. The largest size_t also shows that the step
    // forward does not wrap around to 0.
    EXPECT_EQ(s.next_boundary(std::numeric_limits<size_t>::max()), 4u);
    EXPECT_EQ(s.cursor_boundary(std::numeric_limits<size_t>::max(), Direction::Backward), 4u);
  }
  {
    // A caret passes "é" (two bytes) in one step and a flag (two regional indicators) in two.
    Area f(t);
    f.set("aé🇩🇪|");
    const auto& s = f.state();
    // The bytes are "a" at 0, "é" at 1 and 2, the two indicators at 3 to 6 and 7 to 10. Offset 7,
    // in the middle of the flag, is therefore a caret position, while offset 2, inside "é", is
    // not.
    EXPECT_EQ(s.previous_boundary(3), 1u);
    EXPECT_EQ(s.next_boundary(1), 3u);
    EXPECT_EQ(s.next_boundary(3), 7u);
    EXPECT_EQ(s.next_boundary(7), 11u);
    EXPECT_EQ(s.cursor_boundary(2, Direction::Backward), 1u);
  }
  {
    Area f(t);
    f.set("abcdTOKENxyz|");
    put_token(f, {4, 9});
    const auto& s = f.state();
    // The token covers 4 to 9. Strictly inside it an offset goes to the end that lies in the given
    // direction; the ends themselves are caret positions and stay put in both directions.
    EXPECT_EQ(s.cursor_boundary(6, Direction::Backward), 4u);
    EXPECT_EQ(s.cursor_boundary(6, Direction::Forward), 9u);
    for (Direction d : {Direction::Backward, Direction::Forward}) {
      EXPECT_EQ(s.cursor_boundary(4, d), 4u);
      EXPECT_EQ(s.cursor_boundary(9, d), 9u);
    }
    EXPECT_EQ(s.next_boundary(4), 9u);
    EXPECT_EQ(s.previous_boundary(9), 4u);
    // The two ways to place a caret differ inside a token: from offset 6 set_cursor_to goes on to
    // the token's end at 9, and move_to_with_affinity goes back to its start at 4.
    f.update([](auto& s, uifw::Window&, auto&) { s.set_cursor_to(6); });
    EXPECT_EQ(f.marked(), "abcdTOKEN|xyz");
    f.update([](auto& s, uifw::Window&, auto& cx) { s.move_to_with_affinity(6, false, cx); });
    EXPECT_EQ(f.marked(), "abcd|TOKENxyz");
  }
  {
    // Lines 4 to 7 are hidden by the fold over lines 3 to 8.
    Code f(t);
    f.set(numbered_lines(10) + "|");
    fold(f, {display_map::FoldRange(3, 8)});
    const auto& s = f.state();
    size_t end3 = s.text.line_end(3), start8 = s.text.line_start(8);
    EXPECT_EQ(s.next_boundary(end3), start8);
    EXPECT_EQ(s.previous_boundary(start8), end3);
  }
}

// The word ends of the whole-text segmentation, which the bounded windows must reproduce.
size_t oracle_next_word_end(const std::string& text, size_t from) {
  // Segments only the text from `from` on, so a start in the middle of a word finds the end of its
  // rest. The segments count from there, hence the added `from`: in "foo  bar" from 3 the blanks
  // are skipped and "bar" ends at 3 + 5 = 8. With nothing but blanks ahead the answer is the end
  // of the text.
  for (ByteRange s : plume_base::unicode::word_segments(std::string_view(text).substr(from))) {
    std::string_view seg = std::string_view(text).substr(from + s.start, s.len());
    // One character that is not white space makes the segment a word, so punctuation counts as
    // well. Newlines are white space here, which is why a word motion runs on into the next line.
    for (size_t i = 0; i < seg.size(); i += plume_base::utf8::sequence_len(seg[i]))
      if (!plume_base::unicode::is_white_space(plume_base::utf8::decode(seg, i)))
        return from + s.end;
  }
  return text.size();
}
// The mirror image: segments the text before `to` and walks back from the last segment. These
// offsets already count from the start of the text and need no shift. With only blanks before `to`
// the answer is 0.
size_t oracle_previous_word_start(const std::string& text, size_t to) {
  auto segs = plume_base::unicode::word_segments(std::string_view(text).substr(0, to));
  for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
    std::string_view seg = std::string_view(text).substr(it->start, it->len());
    for (size_t i = 0; i < seg.size(); i += plume_base::utf8::sequence_len(seg[i]))
      if (!plume_base::unicode::is_white_space(plume_base::utf8::decode(seg, i)))
        return it->start;
  }
  return 0;
}

TEST(CaretPositionTest, WordEndsFollowWordBoundariesFromAnyDistance) {
  TestApp t;
  struct Case {
    const char* text;
    size_t from;
    size_t next_end;
    size_t previous_start;
  };
  // Each row holds the text, the offset, the next word end and the previous word start. A full
  // stop between letters does not end a word, so "foo.bar" ends at 7 and "e.g." at 3, before its
  // last stop. Blanks up to an edge of the text lead to that edge: "ab   " from 2 gives 5, and "
  // ab" back from 3 gives 0.
  const Case cases[] = {
      {"foo  bar", 3, 8, 0},    {"foo  bar", 5, 8, 0},      {"foo  bar", 8, 8, 5},
      {"foo.bar baz", 0, 7, 0}, {"foo.bar baz", 11, 11, 8}, {"e.g. don't", 0, 3, 0},
      {"ab   ", 2, 5, 0},       {"   ab", 3, 5, 0},         {"a\n\n  b", 1, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.from));
    Area f(t);
    f.set(std::string(c.text) + "|");
    EXPECT_EQ(f.state().next_end_of_word_at(c.from), c.next_end);
    EXPECT_EQ(f.state().previous_start_of_word_at(c.from), c.previous_start);
  }
  {
    Line f(t);
    f.set("foo bar|");
    // A masked field treats its whole text as one word: from 2 the next end is 7, not the 3 where
    // "foo" ends.
    f.update([](auto& s, uifw::Window&, auto&) { s.masked = true; });
    EXPECT_EQ(f.state().next_end_of_word_at(2), 7u);
    EXPECT_EQ(f.state().previous_start_of_word_at(5), 0u);
  }
  {
    // Word ends inside a token land on its ends.
    Area f(t);
    f.set("ab cdef gh|");
    put_token(f, {5, 9});
    // The token covers bytes 5 to 9, "ef g". The word "cdef" ends at 7 and "gh" starts at 8, both
    // inside it, so the answers move outward to 9 and to 5.
    EXPECT_EQ(f.state().next_end_of_word_at(2), 9u);
    EXPECT_EQ(f.state().previous_start_of_word_at(10), 5u);
  }
  // Long lines, long runs of blanks and words that span a window's cut: the same answers as
  // segmenting the whole text.
  const char* pieces[] = {"word",   " ", "  ", "\t", ".",  "e.g",    "3.14",  "don't",
                          "日本語", "é", "\n", "_x", "🇩🇪", "      ", "ab-cd", "\r\n"};
  // The fixed seed and the plain remainders give the same texts and probes on each run and with
  // each standard library, so a failing trace can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    std::string text;
    // A lower limit, not the exact length: the last piece, or a stretch of 300 to 1199 blanks
    // before it, may go beyond it. Three rounds use shorter texts and three use long ones.
    size_t target = round < 3 ? 600 : 5000;
    while (text.size() < target) {
      size_t pick = rng() % std::size(pieces);
      // Stretches of blanks longer than a window.
      if (rng() % 50 == 0)
        text += std::string(300 + rng() % 900, ' ');
      text += pieces[pick];
    }
    Area f(t);
    f.set(text + "|");
    for (int probe = 0; probe < 200; ++probe) {
      // The remainder takes size + 1 so that the end of the text is probed too. The random byte
      // may fall inside a character, and clip moves it back to a boundary, since the oracles cut
      // the text at this offset.
      size_t at = f.state().text.clip(rng() % (text.size() + 1), Direction::Backward);
      SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(at));
      ASSERT_EQ(f.state().next_end_of_word_at(at), oracle_next_word_end(text, at));
      ASSERT_EQ(f.state().previous_start_of_word_at(at), oracle_previous_word_start(text, at));
    }
  }
}

TEST(CaretPositionTest, HomeAndEndTakeTheVisualRowFirstInTheCodeEditorOnly) {
  TestApp t;
  std::string line(75, 'a');
  Code f(t);
  f.set(line + "|");
  paint(f, wrapped_at(40));
  const auto& s = f.state();
  ASSERT_EQ(s.display_map.wrapper().wrap_row_count(), 2u);
  ASSERT_EQ(s.display_map.wrapper().display_point_to_offset({1, 1, 0}), 40u);
  // The flag says which row a caret at a wrap belongs to: at 40, true means the end of the first
  // row and false the start of the second. Home goes to the start of the row, and from there to
  // the start of the line. So 55 gives 40, while 40 gives 0 with either flag.
  EXPECT_EQ(s.start_of_line_at(55, false), 40u);
  EXPECT_EQ(s.start_of_line_at(40, false), 0u);
  EXPECT_EQ(s.end_of_line_at(20, false), 40u);
  // With the flag set, 40 is already the end of its row, so End goes on to the end of the line at
  // 75.
  EXPECT_EQ(s.end_of_line_at(40, true), 75u);
  EXPECT_EQ(s.start_of_line_at(40, true), 0u);
  // The display map still holds two rows; with soft wrap off the rows no longer count, and Home
  // goes straight to the start of the line.
  f.update([](auto& s, uifw::Window&, auto&) { s.soft_wrap = false; });
  EXPECT_EQ(f.state().start_of_line_at(55, false), 0u);

  Area area(t);
  area.set(line + "|");
  paint(area, wrapped_at(40));
  EXPECT_EQ(area.state().start_of_line_at(55, false), 0u);
  EXPECT_EQ(area.state().end_of_line_at(20, false), 75u);

  Line single(t);
  single.set("abc|");
  EXPECT_EQ(single.state().start_of_line_at(2, false), 0u);
  EXPECT_EQ(single.state().end_of_line_at(1, false), 3u);
}

TEST(SelectedRangeTest, ARangeBecomesOneSelectionOnWholeCharactersAndTokens) {
  // In the marked texts "|" is a caret and "[...]" a selection, with the "|" at the end where its
  // caret stands. The range is given in bytes of the text without these marks.
  struct Case {
    const char* before;
    ByteRange range;
    const char* after;
  };
  const Case cases[] = {
      {"|ab|cdef", {1, 4}, "a[bcd|]ef"},
      {"|abcdef", {5, 1}, "abcde|f"},               // a reversed range is a caret at its start
      {"|abcdef", {2, 99}, "ab[cdef|]"},            // clamps
      {"|abcdTOKENxyz", {1, 6}, "a[bcdTOKEN|]xyz"}, // an end inside the token takes it whole
      {"|abcdTOKENxyz", {6, 6}, "abcdTOKEN|xyz"},   // a caret inside it goes to its end
      {"|a\r\nb\r\nc", {2, 5}, "a[\r\nb|]\r\nc"},   // ends between "\r" and "\n" go before "\r"
      {"|aé", {2, 2}, "a|é"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TestApp t;
    Area f(t);
    f.set(c.before);
    if (std::string_view(c.before).find("TOKEN") != std::string_view::npos)
      put_token(f, {4, 9});
    f.update([&](auto& s, uifw::Window&, auto& cx) {
      // A remembered word, as a double click leaves it, must not survive the new range, or a later
      // drag would still hold on to the old word.
      s.selected_word = s.selections.active();
      s.set_selected_range(c.range, cx);
    });
    EXPECT_EQ(f.marked(), c.after);
    EXPECT_FALSE(f.state().selected_word);
  }
}

// (before, keys, after) for a text area painted 30 rows high, wide enough for every line.
struct KeyCase {
  // The traced name tells which row of a table failed, since the checks of all rows share the same
  // source lines.
  const char* name;
  const char* before;
  std::vector<Key> keys;
  const char* after;
};

// Each case gets its own app and field, so no goal column, scroll offset or history carries over
// to the next. The field is painted once, before the keys. F cannot be deduced from the arguments
// and has to be named by the caller.
template <class F> void run_cases(const std::vector<KeyCase>& cases, Paint p = {}) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    F f(t);
    f.set(c.before);
    paint(f, p);
    for (Key k : c.keys)
      press(f, k);
    EXPECT_EQ(f.marked(), c.after);
  }
}

TEST(CaretMotionTest, EveryCaretMovesAndCaretsThatMeetMerge) {
  // A motion first works from one end of a selection: left and up from its start, right and down
  // from its end. Carets merge only when they end up at the same offset: 0 and 1 moved left both
  // become 0, while 4 and 5 moved twice become 2 and 3. A caret that cannot move stays beside its
  // neighbour.
  run_cases<Area>({
      {"a selection collapses left to its start", "abc[defghi|]j", {Key::Left}, "abc|defghij"},
      {"and right to its end", "abc[|defghi]j", {Key::Right}, "abcdefghi|j"},
      {"a word motion starts from the caret of a reversed selection",
       "abc[|defghi] jk",
       {Key::NextWord},
       "abcdefghi| jk"},
      {"carets at 0 and 1 meet at 0", "|a|bc", {Key::Left}, "|abc"},
      {"carets at 4 and 5 stay two", "abcd|e|f", {Key::Left, Key::Left}, "ab|c|def"},
      {"one of two carets at 0 stays", "|ab|c", {Key::Left}, "|a|bc"},
      {"a caret at 0 alone stays", "|abc", {Key::Left}, "|abc"},
      {"a caret at the end alone stays", "abc|", {Key::Right}, "abc|"},
      {"home and end of every caret's line", "ab|c\nde|f", {Key::Home}, "|abc\n|def"},
      {"end", "a|bc\nd|ef", {Key::End}, "abc|\ndef|"},
      {"word motions", "|foo bar\n|baz qux", {Key::NextWord, Key::NextWord}, "foo bar|\nbaz qux|"},
      {"previous word", "foo bar|\nbaz qux|", {Key::PrevWord}, "foo |bar\nbaz |qux"},
      {"start and end leave one caret", "a|b\nc|d", {Key::EndOfText}, "ab\ncd|"},
      {"start", "a|b\nc|d", {Key::Start}, "|ab\ncd"},
      {"a selection over lines 1 to 3 collapses up from its start",
       "l0\nl1\n[l2\nl3\nl|]4\nl5",
       {Key::Up},
       "l0\n|l1\nl2\nl3\nl4\nl5"},
      {"and down from its end",
       "l0\nl1\n[l2\nl3\nl|]4\nl5",
       {Key::Down},
       "l0\nl1\nl2\nl3\nl4\nl|5"},
      {"down from the last row goes nowhere further", "ab\nc|d", {Key::Down}, "ab\nc|d"},
      {"up from the first row stays on it", "a|b\ncd", {Key::Up}, "a|b\ncd"},
  });
}

TEST(CaretMotionTest, VerticalMotionKeepsItsColumnUntilAHorizontalMove) {
  TestApp t;
  Area f(t);
  f.set("abcdefgh|ij\nab\nabcdefghij\nabcdefghij");
  paint(f);
  // The caret starts at column 8, x = 80. The line "ab" ends at 20, so the caret stops there, but
  // the goal stays 80 and the next Down returns to column 8.
  press(f, {Key::Down});
  EXPECT_EQ(f.marked(), "abcdefghij\nab|\nabcdefghij\nabcdefghij");
  press(f, {Key::Down});
  EXPECT_EQ(f.marked(), "abcdefghij\nab\nabcdefgh|ij\nabcdefghij");
  // A horizontal move in between sets a new goal.
  press(f, {Key::Up, Key::Up, Key::Down, Key::Left, Key::Down});
  // The two Ups and the Down end on "ab" with the goal still at 80. Left then puts the caret at
  // column 1 and makes its x of 10 the new goal, which the last Down uses.
  EXPECT_EQ(f.marked(), "abcdefghij\nab\na|bcdefghij\nabcdefghij");
  EXPECT_EQ(f.state().selections.active().preferred_column, (cursor::PreferredColumn{10, 1}));

  // A line the last frame did not lay out takes the goal's byte column.
  Area g(t);
  g.set("abc|def\nab\nabcdefgh");
  paint(g, without_lines({2}));
  press(g, {Key::Down, Key::Down});
  EXPECT_EQ(g.marked(), "abcdef\nab\nabc|defgh");
}

TEST(CaretMotionTest, WrappedRowsFoldsAndPages) {
  TestApp t;
  {
    // End on the first row of a wrapped line stays on that row; down keeps its x.
    Code f(t);
    // The line breaks after its blank, so the rows are bytes 0 to 36 and 36 to 71; the empty line
    // after the newline is the third row.
    f.set("|" + std::string(35, 'a') + " " + std::string(35, 'b') + "\n");
    paint(f, wrapped_at(40));
    ASSERT_EQ(f.state().display_map.wrapper().wrap_row_count(), 3u);
    press(f, Key::End);
    EXPECT_EQ(f.state().selections.active().caret(), 36u);
    // Offset 36 is both the end of the first row and the start of the second. The affinity keeps
    // the caret on the first; without it Down would start from the wrong row.
    EXPECT_TRUE(f.state().cursor_affinity);
    press(f, Key::Down);
    // The goal of x = 360 lies beyond the 35 characters of the second row, so the caret stops at
    // that row's end, 71, where the affinity is no longer needed.
    EXPECT_EQ(f.state().selections.active().caret(), 71u);
    EXPECT_FALSE(f.state().cursor_affinity);
    press(f, Key::Home);
    EXPECT_EQ(f.state().selections.active().caret(), 36u);
    press(f, Key::Home);
    EXPECT_EQ(f.state().selections.active().caret(), 0u);
  }
  {
    // Down over a fold goes to the fold's last line.
    Code f(t);
    f.set(numbered_lines(10));
    fold(f, {display_map::FoldRange(3, 8)});
    paint(f);
    f.update([](auto& s, uifw::Window&, auto& cx) {
      s.move_to_with_affinity(s.text.line_start(3) + 2, false, cx);
    });
    press(f, Key::Down);
    EXPECT_EQ(f.state().selections.active().caret(), f.state().text.line_start(8) + 2);
    press(f, Key::Up);
    EXPECT_EQ(f.state().selections.active().caret(), f.state().text.line_start(3) + 2);
  }
  {
    // 20.7 rows of height page by 20 rows, clamped to the last row.
    Area f(t);
    f.set("|" + numbered_lines(30));
    paint(f, rows_high(20.7f));
    press(f, Key::PageDown);
    EXPECT_EQ(f.state().selections.active().caret(), f.state().text.line_start(20));
    press(f, Key::PageDown);
    EXPECT_EQ(f.state().selections.active().caret(), f.state().text.line_start(29));
    press(f, Key::PageUp);
    EXPECT_EQ(f.state().selections.active().caret(), f.state().text.line_start(9));
  }
}

TEST(CaretMotionTest, BeforeTheFirstPaintVerticalMotionKeepsCaretsButEndsTyping) {
  TestApp t;
  Area f(t);
  f.set("ab|c\nde|f");
  f.type("x");
  // With no painted frame there are no rows to move over, so no caret moves, none is added and
  // nothing is selected. The keys still end the run of typing, so text typed afterwards does not
  // join the undo step of the "x".
  press(f, {Key::Down, Key::Up, Key::PageDown, Key::AddBelow, Key::ShiftDown});
  EXPECT_EQ(f.marked(), "abx|c\ndex|f");
  EXPECT_TRUE(f.state().history.coalescing_broken());
  EXPECT_FALSE(f.state().pending_scroll);
}

// A code editor showing its completion menu (or its code-action menu) and an inline suggestion.
void open_menu(Code& f, bool completion = true) {
  // Writes both flags, so that exactly one of the two menus is open, whatever an earlier call or
  // key left behind.
  f.update([&](auto& s, uifw::Window&, auto&) {
    s.mode_state.context_menu.completion_shown = completion;
    s.mode_state.context_menu.code_action_shown = !completion;
    s.mode_state.inline_completion.text = "suggested";
  });
}

TEST(CodeEditorMotionTest, MotionsCloseTheMenusSelectionsOnlyDropTheSuggestion) {
  struct Case {
    Key key;
    // Selection keys leave the menu open; both kinds of key drop the inline suggestion.
    bool closes_menu;
  };
  const Case cases[] = {
      {Key::Left, true},
      {Key::Right, true},
      {Key::Up, true},
      {Key::Down, true},
      {Key::PageUp, true},
      {Key::PageDown, true},
      {Key::Home, true},
      {Key::End, true},
      {Key::PrevWord, true},
      {Key::NextWord, true},
      {Key::Start, true},
      {Key::EndOfText, true},
      {Key::ShiftLeft, false},
      {Key::ShiftRight, false},
      {Key::ShiftUp, false},
      {Key::ShiftDown, false},
      {Key::ShiftHome, false},
      {Key::ShiftEnd, false},
      {Key::ShiftPrevWord, false},
      {Key::ShiftNextWord, false},
      {Key::ShiftStart, false},
      {Key::ShiftEndOfText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    TestApp t;
    Code f(t);
    // The caret stands inside the middle line, with text before and after it, so that each key in
    // the table has something to change and the check that the marked text differs has a meaning.
    f.set("foo bar\nba|z qux\nend");
    paint(f);
    // Down is tried with the code-action menu and the other keys with the completion menu. No menu
    // handler is installed here, so nothing takes Up or Down before the carets do.
    open_menu(f, c.key != Key::Down);
    press(f, c.key);
    const auto& extras = f.state().mode_state;
    EXPECT_NE(f.marked(), "foo bar\nba|z qux\nend");
    EXPECT_FALSE(extras.inline_completion.text.has_value());
    EXPECT_EQ(extras.context_menu.completion_shown || extras.context_menu.code_action_shown,
              !c.closes_menu);
  }
}

TEST(CodeEditorMotionTest, AnOpenMenuTakesUpAndDownBeforeTheCarets) {
  struct Offer {
    std::string name;
    kind::OpenMenu menu;
  };
  // The handler installed below stays in the field and refers to these two variables, so they are
  // declared before the field and outlive it. It reads `consume` at the time of each call, which
  // lets the test change the answer later without installing it again.
  std::vector<Offer> offers;
  bool consume = true;
  auto install = [&](Code& f) {
    f.update([&](auto& s, uifw::Window&, auto&) {
      s.mode_state.menu_action_handler = std::make_shared<const kind::MenuActionHandler>(
          [&](const uifw::AnyAction& a, kind::OpenMenu menu, uifw::Window&, uifw::App&) {
            offers.push_back({std::string(a.name()), menu});
            return consume;
          });
    });
  };
  TestApp t;
  Code f(t);
  f.set("abc\na|bc\nabc");
  paint(f);
  install(f);

  // The open menu moves its highlight; carets, menu and suggestion stay.
  open_menu(f);
  press(f, {Key::Down, Key::Up});
  EXPECT_EQ(f.marked(), "abc\na|bc\nabc");
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].name, "input::MoveDown");
  EXPECT_EQ(offers[1].name, "input::MoveUp");
  EXPECT_EQ(offers[1].menu, kind::OpenMenu::Completion);
  EXPECT_TRUE(f.state().mode_state.context_menu.completion_shown);
  EXPECT_TRUE(f.state().mode_state.inline_completion.text.has_value());

  // The code-action menu is named as such; a consumed Escape closes it.
  open_menu(f, false);
  press(f, Key::Up);
  EXPECT_EQ(offers.back().menu, kind::OpenMenu::CodeAction);
  // The result tells whether the menu took the action. Escape is passed in directly here, as
  // `press` has no key for it.
  EXPECT_TRUE(f.update([](auto& s, uifw::Window& w, auto& cx) {
    return s.handle_action_for_context_menu(state::Escape{}, w, cx);
  }));
  EXPECT_FALSE(f.state().mode_state.context_menu.code_action_shown);

  // No menu open: the handler is not asked and the caret moves.
  offers.clear();
  press(f, Key::Down);
  EXPECT_TRUE(offers.empty());
  EXPECT_EQ(f.marked(), "abc\nabc\na|bc");

  // A menu that refuses the key: the caret moves and the menu closes. Page keys never ask.
  open_menu(f);
  consume = false;
  // The handler is asked once and declines, so the key goes on to the normal motion, which closes
  // the menu like any other motion.
  press(f, Key::Up);
  EXPECT_EQ(offers.size(), 1u);
  EXPECT_EQ(f.marked(), "abc\na|bc\nabc");
  EXPECT_FALSE(f.state().mode_state.context_menu.completion_shown);
  open_menu(f);
  consume = true;
  press(f, Key::PageDown);
  // The count is still the one from the refused Up. The handler would have taken the key this
  // time, so an unchanged count shows that PageDown did not ask it.
  EXPECT_EQ(offers.size(), 1u);
  EXPECT_FALSE(f.state().mode_state.context_menu.completion_shown);
}

TEST(SelectionActionTest, CaretEndsMoveAndAnchorsStay) {
  // The anchor stays where it was, and the side of the caret follows from where it ends up. From
  // "[efghi|]" five steps left bring the caret to the anchor at 4, an empty selection; the sixth
  // goes past it to 3 and turns the selection round. Ranges that touch merge too: 5 to 6 and 6 to
  // 7 become 5 to 7.
  run_cases<Area>({
      {"shift-left at 0 changes nothing", "|abc", {Key::ShiftLeft}, "|abc"},
      {"shrinking to the anchor keeps the direction",
       "abcd[efghi|]j",
       {Key::ShiftLeft, Key::ShiftLeft, Key::ShiftLeft, Key::ShiftLeft, Key::ShiftLeft},
       "abcd|efghij"},
      {"one more turns it",
       "abcd[efghi|]j",
       {Key::ShiftLeft, Key::ShiftLeft, Key::ShiftLeft, Key::ShiftLeft, Key::ShiftLeft,
        Key::ShiftLeft},
       "abc[|d]efghij"},
      {"touching selections merge", "abcde|f|gh", {Key::ShiftRight}, "abcde[fg|]h"},
      {"shift-up on the first row selects to the start",
       "ab|c\ndef",
       {Key::ShiftUp},
       "[|ab]c\ndef"},
      {"shift-down on the last row selects to the end",
       "abc\nd|ef",
       {Key::ShiftDown},
       "abc\nd[ef|]"},
      {"shift-down keeps the column through a short line",
       "abcd|ef\nab\nabcdef",
       {Key::ShiftDown, Key::ShiftDown},
       "abcd[ef\nab\nabcd|]ef"},
      {"line, word and text ends", "ab c|d ef", {Key::ShiftHome}, "[|ab c]d ef"},
      {"word", "ab c|d ef", {Key::ShiftNextWord, Key::ShiftNextWord}, "ab c[d ef|]"},
      {"previous word", "ab c|d ef", {Key::ShiftPrevWord, Key::ShiftPrevWord}, "[|ab c]d ef"},
      {"to the start and end", "ab\nc|d", {Key::ShiftStart}, "[|ab\nc]d"},
      {"to the end", "a|b\ncd", {Key::ShiftEndOfText}, "a[b\ncd|]"},
      {"select all with three carets", "a|b|c|", {Key::SelectAll}, "[abc|]"},
      {"select all keeps a reversed selection reversed", "a[|b]c", {Key::SelectAll}, "[|abc]"},
      {"select all of nothing", "|", {Key::SelectAll}, "|"},
  });
}

TEST(SelectionActionTest, ExtensionKeepsTheActiveSelectionTokensAndTheWordAnchor) {
  TestApp t;
  {
    // The active selection is the second in text order; after the merge it is still first.
    Area f(t);
    f.set("abcde|f|gh");
    f.update([](auto& s, uifw::Window&, auto&) {
      // The entry at index 0 is the active selection, wherever it stands in the text. The swap
      // makes the caret at 6, with id 1, the active one, and the merged range must keep that id.
      auto all = s.selections.all();
      std::swap(all[0], all[1]);
      s.selections.replace_all(all);
    });
    press(f, Key::ShiftRight);
    ASSERT_EQ(f.state().selections.size(), 1u);
    EXPECT_EQ(f.state().selections.active().id, 1u);
    EXPECT_EQ(f.state().selections.active().range, (ByteRange{5, 7}));
  }
  {
    Area f(t);
    f.set("ab|cdTOKENxyz");
    put_token(f, {4, 9});
    // The first two steps take "c" and "d" and reach the token's start at 4; the third takes the
    // whole token and ends at 9.
    press(f, {Key::ShiftRight, Key::ShiftRight, Key::ShiftRight});
    EXPECT_EQ(f.marked(), "ab[cdTOKEN|]xyz");
  }
  {
    // A double-click drag never shrinks below the word.
    Area f(t);
    f.set("|one two three");
    f.update([](auto& s, uifw::Window&, auto& cx) {
      // Selecting the word at 5 also remembers "two" as the anchor of the drag. A head inside the
      // word leaves all of it selected, and a head at 1 selects from there to the word's far end,
      // with the caret in front.
      s.select_word(5, cx);
      s.select_to_with_affinity(5, false, cx);
    });
    EXPECT_EQ(f.marked(), "one [two|] three");
    f.update([](auto& s, uifw::Window&, auto& cx) { s.select_to_with_affinity(1, false, cx); });
    EXPECT_EQ(f.marked(), "o[|ne two] three");
  }
  {
    Code f(t);
    f.set(numbered_lines(10));
    fold(f, {display_map::FoldRange(5, 9)});
    paint(f);
    f.update([](auto& s, uifw::Window&, auto& cx) {
      s.move_to_with_affinity(s.text.line_start(9), false, cx);
    });
    press(f, Key::ShiftLeft);
    EXPECT_EQ(f.state().selections.active().range,
              (ByteRange{f.state().text.line_end(5), f.state().text.line_start(9)}));
  }
  {
    // Shift-end on a wrapped row stops at the row's end, then goes to the line's.
    Code f(t);
    f.set("|" + std::string(35, 'a') + " " + std::string(35, 'b'));
    paint(f, wrapped_at(40));
    press(f, Key::ShiftEnd);
    EXPECT_EQ(f.state().selections.active().range, (ByteRange{0, 36}));
    EXPECT_TRUE(f.state().cursor_affinity);
    press(f, Key::ShiftEnd);
    EXPECT_EQ(f.state().selections.active().range, (ByteRange{0, 71}));
  }
}

TEST(MoreCaretsTest, AddedCaretsKeepTheirColumnAndLandOnBoundaries) {
  TestApp t;
  {
    std::string text;
    for (int i = 0; i < 12; ++i)
      text += "abcdefgh\n";
    Area f(t);
    f.set(text);
    paint(f);
    f.update([](auto& s, uifw::Window&, auto&) {
      cursor::CursorSelection a, b;
      a.range = {s.text.line_start(10) + 3, s.text.line_start(10) + 3};
      b.range = {s.text.line_start(11) + 3, s.text.line_start(11) + 3};
      // The first selection keeps its default id; the second needs one of its own, because the
      // field tells its selections apart by id.
      b.id = s.selections.next_id();
      s.selections.replace_all({a, b});
    });
    press(f, Key::AddAbove);
    ASSERT_EQ(f.state().selections.size(), 3u);
    EXPECT_EQ(f.state().selections[2].range.start, f.state().text.line_start(9) + 3);
  }
  run_cases<Area>({
      {"the short line's caret inherits the goal",
       "abcdefghijkl|mn\nabcd\nabcdefghijklmn",
       {Key::AddBelow, Key::AddBelow},
       "abcdefghijkl|mn\nabcd|\nabcdefghijkl|mn"},
      {"on the last row at its goal nothing is added", "ab\nc|d", {Key::AddBelow}, "ab\nc|d"},
  });
  {
    // A line the frame did not lay out gives the goal's byte column, which here falls inside a
    // three-byte character: the new caret stands before it.
    Area f(t);
    f.set("abcd|\n日本語");
    paint(f, without_lines({1}));
    press(f, Key::AddBelow);
    EXPECT_EQ(f.marked(), "abcd|\n日|本語");
  }
  {
    // A column of carets whose upper rows left the frame: there a target is a byte column, which
    // on a line of two-byte characters misses the caret the column put there by x. No row gets
    // a second caret of the column.
    Area f(t);
    f.set("abcd|ef\néééééé\nabcdef\néééééé");
    paint(f);
    // Both new carets stand at x = 40. In the line of "é" that is byte 8, in the other two it is
    // byte 4.
    press(f, {Key::AddBelow, Key::AddBelow});
    EXPECT_EQ(f.marked(), "abcd|ef\néééé|éé\nabcd|ef\néééééé");
    paint(f, without_lines({0, 1}));
    press(f, Key::AddBelow);
    EXPECT_EQ(f.marked(), "abcd|ef\néééé|éé\nabcd|ef\néééé|éé");
  }
  {
    Area f(t);
    f.set("abcd[efgh|]ij");
    // Offset 7 lies inside the selection from 4 to 8, so no caret is added. Its end at 8 is
    // accepted as a second caret, and the next Shift-Right makes the two overlap and merge.
    f.update([](auto& s, uifw::Window&, auto& cx) { s.add_cursor_at(7, cx); });
    EXPECT_EQ(f.state().selections.size(), 1u);
    f.update([](auto& s, uifw::Window&, auto& cx) { s.add_cursor_at(8, cx); });
    EXPECT_EQ(f.state().selections.size(), 2u);
    press(f, Key::ShiftRight);
    EXPECT_EQ(f.marked(), "abcd[efghi|]j");
  }
}

TEST(MoreCaretsTest, AColumnDragSelectsOneRangePerRowOnWholeCharactersAndTokens) {
  struct Case {
    const char* name;
    const char* text;
    std::pair<size_t, size_t> anchor; // (line, column)
    // Columns beyond the end of the anchor's line, as when the pointer is to the right of the
    // text. The anchor at column 10 with 5 more makes the box reach column 15 on rows long enough
    // for it.
    size_t anchor_overshoot;
    std::pair<size_t, size_t> head;
    const char* after;
  };
  // The box is the range between the two columns, in bytes, whichever of them comes first, applied
  // to each row between anchor and head. An end that falls inside a character widens the range:
  // with columns 2 to 3, byte 2 lies inside "日", so that row selects bytes 0 to 3.
  const Case cases[] = {
      {"upward over three lines",
       "abcdefgh\nabcdefgh\nabcdefgh\nabcdefgh",
       {3, 2},
       0,
       {1, 6},
       "abcdefgh\nab[cdef|]gh\nab[cdef|]gh\nab[cdef|]gh"},
      {"a short row gets a caret at its end",
       "abcdefgh\na\nabcdefgh",
       {0, 2},
       0,
       {2, 6},
       "ab[cdef|]gh\na|\nab[cdef|]gh"},
      {"an overshoot widens the box",
       "abcdefghij\nabcdefghijklmnopq",
       {0, 10},
       5,
       {1, 3},
       "abc[defghij|]\nabc[defghijklmno|]pq"},
      {"a token cut by the box is taken whole",
       "abcdefgh\nabTOKENgh\nabcdefgh",
       {0, 3},
       0,
       {2, 5},
       "abc[de|]fgh\nab[TOKEN|]gh\nabc[de|]fgh"},
      {"ends between \"\\r\" and \"\\n\" go before \"\\r\"",
       "abc\r\nabcdef\nabcdef",
       {0, 1},
       0,
       {2, 4},
       "a[bc|]\r\na[bcd|]ef\na[bcd|]ef"},
      {"multi-byte characters are not cut",
       "日本語\nabcdefghi",
       {1, 2},
       0,
       {0, 3},
       "[日|]本語\nab[c|]defghi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    Area f(t);
    f.set(c.text);
    if (std::string_view(c.text).find("TOKEN") != std::string_view::npos)
      put_token(f, {11, 16});
    paint(f);
    f.update([&](auto& s, uifw::Window&, auto& cx) {
      s.build_columnar_selection(s.text.line_start(c.anchor.first) + c.anchor.second,
                                 c.anchor_overshoot,
                                 s.text.line_start(c.head.first) + c.head.second, 0, cx);
    });
    EXPECT_EQ(f.marked(), c.after);
    // The top row is the active selection.
    EXPECT_EQ(f.state().text.offset_to_point(f.state().selections.active().range.start).row,
              std::min(c.anchor.first, c.head.first));
  }
}

TEST(MoreCaretsTest, AThousandCaretsMoveTogetherOnePerLine) {
  TestApp t;
  std::string text;
  for (int i = 0; i < 1001; ++i)
    text += "abcdefgh\n";
  Area f(t);
  f.set(text);
  paint(f);
  f.update([](auto& s, uifw::Window&, auto&) {
    std::vector<cursor::CursorSelection> all(999);
    for (size_t i = 0; i < all.size(); ++i) {
      all[i].range = {s.text.line_start(i), s.text.line_start(i)};
      // The ids must be unique; the active selection keeps 0, so that the checks below can follow
      // it through each motion.
      all[i].id = i == 0 ? 0 : s.selections.next_id();
    }
    s.selections.replace_all(all);
  });
  press(f, Key::AddBelow);
  // Caret i must stand on line first_line + i, so this also checks that the selections keep their
  // order. An ASSERT returns only from this lambda, not from the test, and needs it to return
  // void.
  auto one_per_line = [&](size_t column, size_t first_line) {
    const auto& s = f.state();
    ASSERT_EQ(s.selections.size(), 1000u);
    EXPECT_EQ(s.selections.active().id, 0u);
    for (size_t i = 0; i < 1000; ++i)
      ASSERT_EQ(s.selections[i].caret(), s.text.line_start(first_line + i) + column) << i;
  };
  one_per_line(0, 0);
  press(f, Key::Down);
  one_per_line(0, 1);
  press(f, {Key::ShiftRight, Key::ShiftRight});
  one_per_line(2, 1);
  press(f, Key::Home);
  one_per_line(0, 1);

  // Carets that meet merge, and the active one stays first.
  Area g(t);
  g.set(std::string(1000, 'x'));
  g.update([](auto& s, uifw::Window&, auto&) {
    std::vector<cursor::CursorSelection> all(1000);
    for (size_t i = 0; i < all.size(); ++i) {
      all[i].range = {i, i};
      all[i].id = 5000 + i;
    }
    // Makes the caret at 500, with id 5500, the active one. Home then sends all thousand to 0, and
    // the one left must carry this id and not that of the first in the text.
    std::swap(all[0], all[500]);
    s.selections.replace_all(all);
  });
  press(g, Key::Home);
  ASSERT_EQ(g.state().selections.size(), 1u);
  EXPECT_EQ(g.state().selections.active().id, 5500u);
}

// A field of 100 lines, `rows` high, its caret moved down from the start of `line`: the
// vertical scroll offset that comes pending.
template <class F> float scroll_after_down(float rows, size_t line) {
  TestApp t;
  F f(t);
  f.set("|" + numbered_lines(100));
  paint(f, rows_high(rows));
  f.update([&](auto& s, uifw::Window&, auto&) {
    // The range is written directly, so the caret gets there without any scrolling and the pending
    // offset comes from the Down alone.
    s.selections.active_mut().range = {s.text.line_start(line), s.text.line_start(line)};
  });
  press(f, Key::Down);
  // Offsets that scroll down are negative, so the positive 1 stands for "nothing pending" and
  // cannot equal an expected value.
  return f.state().pending_scroll ? f.state().pending_scroll->y.value : 1.0f;
}

TEST(ScrollTest, TheCaretScrollsIntoViewWithPaddingNeverAgainstItsDirection) {
  TestApp t;
  auto scrolled = [](auto& f) {
    auto p = f.state().pending_scroll;
    // NaN equals nothing, not even itself, so a check against any expected offset fails when no
    // scroll is pending.
    return p ? p->y.value : std::numeric_limits<float>::quiet_NaN();
  };
  auto put_caret = [](auto& f, size_t line) {
    f.update([&](auto& s, uifw::Window&, auto& cx) {
      s.selections.active_mut().range = {s.text.line_start(line), s.text.line_start(line)};
      (void)cx;
    });
  };
  EXPECT_EQ(scroll_after_down<Code>(30, 28), -(29 + 3 - 30) * kLineHeight); // two rows below it
  EXPECT_EQ(scroll_after_down<Code>(10, 9), -(10 + 1 - 10) * kLineHeight);  // just its row
  EXPECT_EQ(scroll_after_down<Area>(30, 29), -(30 + 1 - 30) * kLineHeight); // always one line
  {
    // A caret moving down whose row lies above the view does not scroll up.
    Code f(t);
    f.set("|" + numbered_lines(100));
    paint(f, rows_high(10));
    f.update([](auto& s, uifw::Window&, auto& cx) {
      // The view then shows rows 40 to 49. The offset lies within the 1800 px that 100 lines can
      // scroll in a view of 200 px, so it is taken as it is.
      s.update_scroll_offset(uifw::Point<Pixels>{px(0), px(-40 * kLineHeight)}, cx);
    });
    ASSERT_EQ(f.state().scroll_handle.offset().y.value, -40 * kLineHeight);
    put_caret(f, 5);
    press(f, Key::Down);
    EXPECT_EQ(scrolled(f), -40 * kLineHeight);
    // Up, the view follows with one line above the caret's row.
    press(f, Key::Up);
    EXPECT_EQ(scrolled(f), -5 * kLineHeight);
    f.update([](auto& s, uifw::Window&, auto& cx) {
      s.scroll_to_with_padding(s.text.line_start(6), ScrollDirection::Either, false, cx);
    });
    EXPECT_EQ(scrolled(f), -6 * kLineHeight);
  }
  {
    // While composing, the composition's end is scrolled to, not the caret.
    Area f(t);
    f.set("|" + numbered_lines(100));
    paint(f, rows_high(10));
    f.update([](auto& s, uifw::Window&, auto&) {
      s.marked_range = ByteRange{s.text.line_start(50), s.text.line_start(50) + 2};
    });
    press(f, Key::ShiftRight);
    EXPECT_EQ(scrolled(f), -(50 + 1 - 10) * kLineHeight);
  }
  {
    // A zero-height field scrolls nowhere.
    Code f(t);
    f.set("|" + numbered_lines(100));
    paint(f, rows_high(0));
    put_caret(f, 50);
    press(f, Key::Down);
    EXPECT_FALSE(f.state().pending_scroll);
  }
}

TEST(ScrollTest, HorizontalMarginsFollowTheAlignmentAndOffsetsClamp) {
  TestApp t;
  struct Case {
    uifw::TextAlign align;
    // The space kept between the caret and the edge of the view, in pixels.
    float margin;
  };
  for (Case c : {Case{uifw::TextAlign::Left, 10}, Case{uifw::TextAlign::Center, 1.5f},
                 Case{uifw::TextAlign::Right, 0}}) {
    SCOPED_TRACE(c.margin);
    Area f(t);
    f.set(std::string(200, 'a') + "|");
    paint(f, aligned(c.align));
    f.update([](auto& s, uifw::Window&, auto& cx) {
      s.scroll_to_with_padding(s.text.len(), ScrollDirection::Either, false, cx);
    });
    // The last caret is at x 2000 in a 1000 px wide area.
    EXPECT_EQ(f.state().pending_scroll->x.value, -(2000 + c.margin - 1000));
    f.update([](auto& s, uifw::Window&, auto& cx) {
      // Moves the view far to the right, so that the caret after the first character, at x = 10,
      // is hidden on the left. Scrolling back leaves the margin before it: 10 - 10 = 0 for left,
      // 1.5 - 10 = -8.5 for centre and 0 - 10 = -10 for right alignment.
      s.scroll_handle.set_offset({px(-1500), px(0)});
      s.scroll_to_with_padding(1, ScrollDirection::Either, false, cx);
    });
    EXPECT_EQ(f.state().pending_scroll->x.value, std::min(0.0f, c.margin - 10));
  }

  // The lower limit is the view's width less the content's: 200 - 300 = -100. A first argument of
  // 1 moves it 1.5 px further, even for content narrower than the view, where it would otherwise
  // be 0. The upper limit is 0, so the offset of 30 is cut to it.
  EXPECT_EQ(scroll::clamp_horizontal_scroll_offset(0, px(-500), px(300), px(200)).value, -100);
  EXPECT_EQ(scroll::clamp_horizontal_scroll_offset(1, px(-500), px(300), px(200)).value, -101.5f);
  EXPECT_EQ(scroll::clamp_horizontal_scroll_offset(1, px(-500), px(100), px(200)).value, -1.5f);
  EXPECT_EQ(scroll::clamp_horizontal_scroll_offset(0, px(30), px(300), px(200)).value, 0);
  // With the flag false the padding depends on the rows in view: three line heights at 30 rows,
  // one at 10, half of one at a single row. With the flag true it is one line height even at 30
  // rows.
  EXPECT_EQ(scroll::cursor_surrounding_padding(false, 30, px(20)).value, 60);
  EXPECT_EQ(scroll::cursor_surrounding_padding(false, 10, px(20)).value, 20);
  EXPECT_EQ(scroll::cursor_surrounding_padding(false, 1, px(20)).value, 10);
  EXPECT_EQ(scroll::cursor_surrounding_padding(true, 30, px(20)).value, 20);

  // A single-line field never scrolls vertically.
  Line line(t);
  line.set(std::string(300, 'a') + "|");
  paint(line);
  line.update([](auto& s, uifw::Window&, auto& cx) {
    s.update_scroll_offset(uifw::Point<Pixels>{px(-5000), px(-50)}, cx);
  });
  // The 300 characters are 3000 px wide in a view of 1000 px, so -5000 is held at -2000, and the
  // vertical -50 is dropped altogether.
  EXPECT_EQ(line.state().scroll_handle.offset(), (uifw::Point<Pixels>{px(-2000), px(0)}));
}

TEST(ScrollTest, PositionsComeFromTheLaidOutLinesOnly) {
  TestApp t;
  Area f(t);
  f.set("|" + numbered_lines(10));
  paint(f, without_lines({0, 1}));
  const auto& s = f.state();
  EXPECT_EQ(s.line_and_position_for_offset(s.text.line_start(1) + 2), std::nullopt);
  EXPECT_EQ(s.line_and_position_for_offset(s.text.line_start(3) + 2),
            (scroll::OffsetPosition{1, 0, {px(20), px(20)}}));
  EXPECT_EQ(s.line_and_position_for_offset(s.text.len() + 5), std::nullopt);
}

} // namespace

} // namespace text_field_motion_test
