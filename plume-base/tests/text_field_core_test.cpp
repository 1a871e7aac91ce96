/*
 * Drives text fields through edits, typing, undo and redo, and compares the outcome with a
 * notation that writes carets and selections into the text. A test sets a field from such a
 * string, which also starts a fresh history without counting as a change, then edits it through
 * byte ranges, UTF-16 ranges or typing. It reads back the marked text, the number of change events
 * and the undo stack, so an edit that gives the right text but the wrong number of steps still
 * fails. The last test checks the same pipeline against a plain string model with random edits.
 */
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plume_base/input/state.h"
#include "plume_base/utf8.h"
#include "plume_base_testing/field.h"
#include "plume_base_testing/marked_text.h"

namespace text_field_core_test {

namespace {

using namespace plume_base::input;
using plume_base::ByteRange;
using plume_base_testing::format_marked;
using plume_base_testing::parse_marked;
using plume_base_testing::TestField;
using state::AutoGrowLayout;
using state::RangeEdit;
using uifw::TestApp;
using uifw::Utf16Range;
using undo_manager::EditKind;
using Area = TestField<mode::TextareaMode>;
using Line = TestField<mode::InputMode>;

// Hands the edits over in the order given, without sorting or merging. That order matters, since
// it decides which of two insertions at one offset ends up in front.
template <class M> void edit(TestField<M>& f, std::vector<RangeEdit> edits) {
  f.update([&](auto& s, uifw::Window& w, auto& cx) { s.replace_text_in_ranges(edits, w, cx); });
}
// The range counts UTF-16 units, unlike the byte ranges that edit() takes.
template <class M> void replace(TestField<M>& f, Utf16Range range, std::string_view text) {
  f.update(
      [&](auto& s, uifw::Window& w, auto& cx) { s.replace_text_in_range(range, text, w, cx); });
}
// Deletes the one byte before the active caret, so it needs a caret past 0 and a single-byte
// character in front of it. The kind hint is set before the edit so that neighbouring calls can
// join one undo step, and the byte range is converted because the entry point takes UTF-16 units.
template <class M> void backspace(TestField<M>& f) {
  f.update([&](auto& s, uifw::Window& w, auto& cx) {
    size_t at = s.selections.active().caret();
    s.history.kind_hint = EditKind::DeleteBackward;
    s.replace_text_in_range(s.range_to_utf16({at - 1, at}), "", w, cx);
  });
}

TEST(InputActionsTest, EnterTakesItsFlagsOnlyFromItsBinding) {
  std::string error;
  EXPECT_FALSE(state::Enter::from_json(nlohmann::json::object(), error).has_value());
  EXPECT_EQ(error, "input::Enter cannot be built from JSON");
  EXPECT_EQ(state::DeleteToPreviousWordStart::kName, "input::DeleteToPreviousWordStart");
}

TEST(MarkedTextTest, ParsesAndWritesCaretsAndSelectionsBothWays) {
  // The bar stands where the caret is, so "a[bc|]" and "a[|bc]" cover the same bytes in opposite
  // directions. "[ab|]|" has a selection and a caret meeting at byte 2, which must stay two
  // entries.
  for (const char* marked : {"ab|c", "a[bc|]", "a[|bc]", "|a|b|", "[ab|]|", "日[本|]語"}) {
    auto m = parse_marked(marked);
    EXPECT_EQ(format_marked(m.text, m.selections), marked);
  }
  auto m = parse_marked("a[|bc]d|");
  EXPECT_EQ(m.text, "abcd");
  ASSERT_EQ(m.selections.size(), 2u);
  EXPECT_EQ(m.selections[0].range, (ByteRange{1, 3}));
  EXPECT_TRUE(m.selections[0].reversed);
  EXPECT_EQ(m.selections[1].range, (ByteRange{4, 4}));
}

// One call of the pipeline or the text-input entry, then the text with its carets, the change
// events and the history entries.
TEST(EditPipelineTest, MultiRangeEditsLandTheirCaretsAndEmitOneChange) {
  struct Case {
    const char* name;
    const char* before;
    std::vector<RangeEdit> edits;
    const char* after;
    size_t entries;
  };
  // Offsets refer to the text before the call, and the edits are applied from the highest start
  // down. With "x" and then "y" both at 1 in "ab", "x" goes in first and "y" is then put at 1
  // again, giving "ayxb". Overlap needs a shared byte: {1, 4} and {2, 5} merge to {1, 5}, while
  // {1, 2} and {2, 3} merely touch and stay apart.
  const Case cases[] = {
      {"two insertions at one offset both land, the later in front",
       "a|b",
       {{{1, 1}, "x"}, {{1, 1}, "y"}},
       "ay|x|b",
       1},
      // Each caret lands after its own text, also when the texts differ in length.
      {"two insertions of different lengths at one offset",
       "a|b",
       {{{1, 1}, "日本"}, {{1, 1}, "y"}},
       "ay|日本|b",
       1},
      {"overlapping edits merge and keep the later-starting edit's text",
       "|abcdef",
       {{{1, 4}, "X"}, {{2, 5}, "Y"}},
       "aY|f",
       1},
      {"touching edits stay two", "|abcd", {{{1, 2}, "X"}, {{2, 3}, "Y"}}, "aX|Y|d", 1},
      {"an edit overlapping two separate ones absorbs both",
       "|abcdefgh",
       {{{5, 6}, "P"}, {{3, 4}, "Q"}, {{2, 7}, "R"}},
       "abP|h",
       1},
      {"a replacement elsewhere leaves one caret after its text",
       "|abc",
       {{{2, 3}, "Z"}},
       "abZ|",
       1},
      {"a no-op edit records nothing", "ab|c", {{{1, 2}, "b"}}, "ab|c", 0},
      {"a reversed range is a caret at its start", "ab|", {{{2, 1}, "x"}}, "abx|", 1},
      {"a range past the end clamps", "ab|", {{{7, 9}, "x"}}, "abx|", 1},
      {"carriage return and line feed stay", "a|", {{{1, 1}, "\r\n"}}, "a\r\n|", 1},
      {"a range inside a character widens to it", "|é", {{{1, 2}, "e"}}, "e|", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    Area f(t);
    f.set(c.before);
    edit(f, c.edits);
    EXPECT_EQ(f.marked(), c.after);
    // Holds for the no-op case as well: it emits a change although it leaves no history entry.
    EXPECT_EQ(f.changes, 1u);
    EXPECT_EQ(f.state().history.undo_stack().size(), c.entries);
  }
}

TEST(EditPipelineTest, ThreeCaretsTypingAreOneStepKeepingTheirIdentities) {
  TestApp t;
  Area f(t);
  f.set("a|b|c|");
  f.type("x");
  EXPECT_EQ(f.marked(), "ax|bx|cx|");
  EXPECT_EQ(f.changes, 1u);
  std::vector<size_t> ids;
  for (const auto& s : f.state().selections)
    ids.push_back(s.id);
  // The edit moves the carets but must not renumber them or change their order.
  EXPECT_EQ(ids, (std::vector<size_t>{0, 1, 2}));
  ASSERT_EQ(f.state().history.undo_stack().size(), 1u);
  // One change per caret, held together in a single step so that one undo takes back all three.
  EXPECT_EQ(f.state().history.undo_stack()[0].changes.size(), 3u);

  f.type("y"); // a second batch of three continues the step
  EXPECT_EQ(f.marked(), "axy|bxy|cxy|");
  ASSERT_EQ(f.state().history.undo_stack().size(), 1u);
  f.undo();
  EXPECT_EQ(f.marked(), "a|b|c|");
  f.redo();
  EXPECT_EQ(f.marked(), "axy|bxy|cxy|");
}

TEST(EditPipelineTest, TypingShowsTheBlinkingCaretSteadily) {
  TestApp t;
  Area f(t);
  f.set("|");
  auto showing = [&] { return f.state().blink_cursor.read(t.app()).showing(); };
  // Blinking is started by hand so that the clock can bring the caret into its hidden phase;
  // otherwise the check after typing would pass without typing having done anything.
  f.update([&](auto& s, auto&, auto&) {
    s.blink_cursor.update(t.app(), [](auto& b, auto& cx) { b.start(cx); });
  });
  t.advance_clock(std::chrono::milliseconds(500));
  EXPECT_FALSE(showing());
  f.type("x");
  EXPECT_TRUE(showing());
  // Shorter than the 500 ms that hid the caret before, so the caret must still be showing if
  // typing began a new visible phase.
  t.advance_clock(std::chrono::milliseconds(200));
  EXPECT_TRUE(showing());
}

TEST(EditPipelineTest, DisabledReadOnlyAndSilencedFields) {
  TestApp t;
  Area f(t);
  f.set("a|");
  f.update([](auto& s, auto&, auto&) { s.readonly = true; });
  f.type("x");
  // Read-only is switched off in the same update, so the second refusal is due to the disabled
  // flag alone.
  f.update([](auto& s, auto&, auto&) { s.readonly = false, s.disabled = true; });
  f.type("x");
  EXPECT_EQ(f.marked(), "a|");
  EXPECT_EQ(f.changes, 0u);
  EXPECT_TRUE(f.state().history.undo_stack().empty());

  // Silencing stops the event, not the edit: the text changes while the counter stays at 0.
  f.update([](auto& s, auto&, auto&) { s.disabled = false, s.emit_change = false; });
  f.type("x");
  EXPECT_EQ(f.marked(), "ax|");
  EXPECT_EQ(f.changes, 0u);
}

TEST(EditPipelineTest, InvalidUtf8ArrivesAsReplacementCharacters) {
  TestApp t;
  Area f(t);
  f.set("|");
  // The stray 0xFF and the cut-off sequence 0xE6 0x97 become one U+FFFD each. The literal is split
  // before "b" because the hex escape would otherwise take that letter in as another digit.
  replace(f, {0, 0},
          "a\xFF"
          "b\xE6\x97");
  EXPECT_EQ(f.state().value(), "a\xEF\xBF\xBD"
                               "b\xEF\xBF\xBD");
}

TEST(EditPipelineTest, AutoGrowRowsFollowTheTextWithinTheirBounds) {
  TestApp t;
  Area f(t, AutoGrowLayout{.min_rows = 2, .max_rows = 5});
  auto rows = [&] { return std::get<AutoGrowLayout>(f.state().layout).rows; };
  EXPECT_EQ(rows(), 2u);
  f.set("|");
  // Three line feeds make four lines, within the bounds of 2 and 5. The ten that follow make
  // fourteen, held at 5, and emptying the field leaves one line, raised to 2.
  f.type("\n\n\n");
  EXPECT_EQ(rows(), 4u);
  f.type(std::string(10, '\n'));
  EXPECT_EQ(rows(), 5u);
  edit(f, {{{0, f.state().text.len()}, ""}});
  EXPECT_EQ(rows(), 2u);
}

TEST(SingleLineFieldTest, DropsLineBreaksMasksNumbersAndRefusesWhatValidationRefuses) {
  struct Case {
    const char* name;
    const char* before;
    const char* pattern; // none when null
    bool number_mask;
    const char* typed;
    const char* after;
    size_t changes;
    size_t entries;
  };
  // Filtering comes before the edit is judged, so "\r\n\n" shrinks to nothing and still emits a
  // change but no history entry. Validation looks at the resulting text: "12x" fails "^[0-9]+$"
  // and is dropped without an event. "ab" fails that pattern already, so typing "c" is let
  // through, or such a field could not be edited at all.
  const Case cases[] = {
      {"pasted lines join without a space", "x|", nullptr, false, "a\nb\r\nc", "xabc|", 1, 1},
      {"only line breaks insert nothing", "x|", nullptr, false, "\r\n\n", "x|", 1, 0},
      {"full-width digits and the ideographic stop arrive as ASCII", "|", nullptr, true,
       "\xEF\xBC\x91\xEF\xBC\x92\xE3\x80\x82\xEF\xBC\x93", "12.3|", 1, 1},
      {"a refused edit changes nothing", "12|", "^[0-9]+$", false, "x", "12|", 0, 0},
      {"an unanchored pattern matches anywhere", "ab|", "[0-9]", false, "1", "ab1|", 1, 1},
      {"text refused already can still be edited", "ab|", "^[0-9]+$", false, "c", "abc|", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    Line f(t);
    f.set(c.before);
    // The pattern goes in after the text, which is how the last case gets a field whose content
    // its own pattern refuses.
    f.update([&](auto& s, auto&, auto&) {
      if (c.pattern) {
        // A failed assertion here leaves the lambda alone; the test body carries on.
        ASSERT_TRUE(s.set_pattern(c.pattern));
      }
      if (c.number_mask)
        s.mask_pattern = mask_pattern::MaskPattern(mask_pattern::NumberFormat{});
    });
    f.type(c.typed);
    EXPECT_EQ(f.marked(), c.after);
    EXPECT_EQ(f.changes, c.changes);
    EXPECT_EQ(f.state().history.undo_stack().size(), c.entries);
  }
}

TEST(SingleLineFieldTest, TheEmptyTextIsAlwaysAccepted) {
  TestApp t;
  Line f(t);
  f.set("a|");
  f.update([](auto& s, auto&, auto&) {
    // This check refuses exactly the empty text, yet the Backspace below must still be able to
    // clear the field.
    s.validate = [](std::string_view text, uifw::App&) { return !text.empty(); };
  });
  backspace(f);
  EXPECT_EQ(f.marked(), "|");
  // A broken pattern is refused, not installed.
  EXPECT_FALSE(f.update([](auto& s, auto&, auto&) { return s.set_pattern("("); }));
}

TEST(TextInputRangesTest, Utf16RangesConvertWithClampingAndNoReordering) {
  TestApp t;
  Area f(t);
  f.set("a\xF0\x9F\x98\x80"
        "b|"); // 6 bytes, 4 UTF-16 units
  // In bytes "a" is 0 to 1, the emoji 1 to 5 and "b" 5 to 6; in UTF-16 units they are 0 to 1, 1 to
  // 3 and 3 to 4. An offset inside the emoji falls back to its start in both directions, and one
  // past the end stops at the end.
  const auto& s = f.state();
  EXPECT_EQ(s.range_to_utf16({1, 5}), (Utf16Range{1, 3}));
  EXPECT_EQ(s.range_from_utf16({1, 3}), (ByteRange{1, 5}));
  EXPECT_EQ(s.range_from_utf16({2, 2}), (ByteRange{1, 1})); // between the surrogates
  EXPECT_EQ(s.range_to_utf16({3, 3}), (Utf16Range{1, 1}));  // inside the character
  EXPECT_EQ(s.range_to_utf16({1000, 1000}), (Utf16Range{4, 4}));
  EXPECT_EQ(s.range_from_utf16({1000, 1000}), (ByteRange{6, 6}));
  // Both ends convert on their own, so a start behind its end comes out the same way round.
  EXPECT_EQ(s.range_from_utf16({3, 1}), (ByteRange{5, 1}));
}

TEST(HistoryReplayTest, StepsFoldTypingAndDeletionAndRestoreTheirCarets) {
  TestApp t;
  Area f(t);
  f.set("|");
  for (const char* c : {"a", "b", "c"})
    f.type(c);
  ASSERT_EQ(f.state().history.undo_stack().size(), 1u);
  // Typing next to the last insertion extends that change instead of adding another, unlike the
  // Backspaces below, which share a step but remain three changes.
  EXPECT_EQ(f.state().history.undo_stack()[0].changes.size(), 1u);
  f.undo();
  EXPECT_EQ(f.marked(), "|");
  f.redo();
  EXPECT_EQ(f.marked(), "abc|");

  f.type("\n"); // a line break is a step of its own, and typing after it another
  f.type("d");
  EXPECT_EQ(f.state().history.undo_stack().size(), 3u);

  f.set("abc|");
  for (int i = 0; i < 3; ++i)
    backspace(f);
  EXPECT_EQ(f.marked(), "|");
  ASSERT_EQ(f.state().history.undo_stack().size(), 1u);
  EXPECT_EQ(f.state().history.undo_stack()[0].changes.size(), 3u);
  f.changes = 0;
  f.undo();
  EXPECT_EQ(f.marked(), "abc|");
  EXPECT_EQ(f.changes, 3u); // each replayed change is an edit of its own without tokens

  // Undo has just left a step to redo; a read-only field must neither replay it nor lose it.
  f.update([](auto& s, auto&, auto&) { s.readonly = true; });
  f.redo();
  EXPECT_EQ(f.marked(), "abc|");
  EXPECT_EQ(f.state().history.redo_stack().size(), 1u);
}

TEST(HistoryReplayTest, OnlyTheNewestThousandStepsAreKept) {
  TestApp t;
  Area f(t);
  f.set("|");
  // The hint before each insertion keeps neighbouring letters from folding, so 1001 steps are made
  // and the oldest is dropped. Undoing the thousand that remain leaves the first "x", which no
  // step can take back any more.
  for (int i = 0; i < 1001; ++i) {
    f.update([](auto& s, auto&, auto&) { s.history.kind_hint = EditKind::Other; });
    f.type("x");
  }
  while (!f.state().history.undo_stack().empty())
    f.undo();
  EXPECT_EQ(f.state().value(), "x");
}

TEST(HistoryReplayTest, UndoOfATokenInsertionTakesTheChipAlongWithOneChangeEachWay) {
  TestApp t;
  Area f(t);
  f.set("hi |");
  f.update([](auto& s, auto&, auto&) {
    // The token waits in the state until the next insertion, which has to be its text; "@bob" then
    // becomes the chip's span.
    s.pending_token = inline_tokens::InlineToken("user", "42", "@bob");
  });
  f.type("@bob");
  ASSERT_TRUE(f.state().inline_tokens.has_value());
  ASSERT_EQ(f.state().inline_tokens->spans().size(), 1u);
  f.changes = 0;
  f.undo();
  EXPECT_EQ(f.marked(), "hi |");
  // The token set created by the insertion outlives the undo and is merely empty, so it can be
  // read here without another check for its presence.
  EXPECT_TRUE(f.state().inline_tokens->spans().empty());
  EXPECT_EQ(f.changes, 1u);
  f.redo();
  EXPECT_EQ(f.state().value(), "hi @bob");
  ASSERT_EQ(f.state().inline_tokens->spans().size(), 1u);
  // "hi " takes bytes 0 to 3 and "@bob" the next four, so redo has to put the span back at its old
  // place, not just the text.
  EXPECT_EQ(f.state().inline_tokens->spans()[0].range, (ByteRange{3, 7}));
  EXPECT_EQ(f.changes, 2u);
}

// Random multi-range edits (any order, overlapping, touching, multi-byte) against the same
// edits merged and applied to a string; then all undone and all redone.
TEST(EditPipelineModelTest, RandomMultiRangeEditsMatchAStringAndReplayBothWays) {
  // A fixed seed, with the generator's numbers reduced by a plain remainder, repeats the same runs
  // on any standard library, so a failing run number can be looked up again.
  std::mt19937 rng(69);
  const std::vector<std::string> pieces = {"a", "b", "\n", "é", "日", "\xF0\x9F\x98\x80", "\r\n"};
  auto random_text = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
      s += pieces[rng() % pieces.size()];
    return s;
  };
  // Lists the offsets where a character starts, and the end: "é\n" gives 0, 2 and 3. The end is
  // included even for an empty string, so the list is never empty and the remainder taken by its
  // size below is defined. An offset between "\r" and "\n" counts as a boundary too.
  auto boundaries = [](const std::string& s) {
    std::vector<size_t> out;
    for (size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || !plume_base::utf8::is_continuation(s[i]))
        out.push_back(i);
    return out;
  };
  TestApp t;
  Area f(t);
  for (int run = 0; run < 2000; ++run) {
    SCOPED_TRACE(run);
    std::string model = random_text(rng() % 12);
    f.set(format_marked(model, {{}}));
    const std::string first = model;
    size_t rounds = 1 + rng() % 3;
    for (size_t round = 0; round < rounds; ++round) {
      std::vector<size_t> at = boundaries(model);
      std::vector<RangeEdit> edits(1 + rng() % 4);
      for (RangeEdit& e : edits) {
        // Equal offsets make an insertion, and an empty text over a longer range makes a deletion.
        size_t a = at[rng() % at.size()], b = at[rng() % at.size()];
        e.range = {std::min(a, b), std::max(a, b)};
        e.text = random_text(rng() % 3);
      }
      // The model: highest start first (stable), overlapping ranges merged keeping the text of
      // the edit met first.
      std::vector<RangeEdit> sorted = edits;
      // Stability matters for equal starts: the edit given first is applied first, so the later
      // one lands in front of it.
      std::stable_sort(sorted.begin(), sorted.end(), [](const RangeEdit& x, const RangeEdit& y) {
        return x.range.start > y.range.start;
      });
      std::vector<RangeEdit> merged;
      for (const RangeEdit& e : sorted) {
        // For P at {5, 6}, Q at {3, 4} and R at {2, 7}, R first joins Q as {2, 7} with Q's text.
        // That wider range now reaches P, so the loop runs again and leaves {2, 7} with P's text.
        merged.push_back(e);
        // Whatever overlaps the edit kept before it joins that edit, with that edit's text.
        while (merged.size() > 1 &&
               merged[merged.size() - 2].range.start < merged.back().range.end) {
          ByteRange r = merged.back().range;
          merged.pop_back();
          merged.back().range = {r.start, std::max(r.end, merged.back().range.end)};
        }
      }
      // Going from the highest start down, a replacement does not shift the offsets of those still
      // to come.
      for (const RangeEdit& e : merged)
        model.replace(e.range.start, e.range.len(), e.text);
      // The field gets the edits as drawn, unsorted and unmerged, so the ordering and merging are
      // its own work.
      edit(f, edits);
      ASSERT_EQ(f.state().value(), model);
      for (const auto& s : f.state().selections) {
        ASSERT_TRUE(f.state().text.is_char_boundary(s.range.start));
        ASSERT_TRUE(f.state().text.is_char_boundary(s.range.end));
      }
    }
    // Runs until the stack is empty instead of counting rounds, since a round that changes nothing
    // leaves no step.
    while (!f.state().history.undo_stack().empty())
      f.undo();
    ASSERT_EQ(f.state().value(), first);
    while (!f.state().history.redo_stack().empty())
      f.redo();
    ASSERT_EQ(f.state().value(), model);
  }
}

} // namespace

} // namespace text_field_core_test
