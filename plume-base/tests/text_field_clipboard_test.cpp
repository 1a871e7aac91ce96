// Copy, cut and paste in a text field drawn in a test window, with several carets, and a
// clipboard that answers late.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"

namespace text_field_clipboard_test {

namespace {

using namespace uifw;
using plume_base_testing::DrawnField;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
using Code = DrawnField<mode::EditorMode>;
using Area = DrawnField<mode::TextareaMode>;
using Line = DrawnField<mode::InputMode>;

// Calls the field's handler directly, without a key press, so its own checks for masked and
// read-only text are what the tests see.
template <class F> void copy(F& f) {
  f.act([](auto& s, Window& w, auto& cx) { s.copy({}, w, cx); });
}
template <class F> void cut(F& f) {
  f.act([](auto& s, Window& w, auto& cx) { s.cut({}, w, cx); });
}
template <class F> void paste(F& f) {
  f.act([](auto& s, Window& w, auto& cx) { s.paste(state::Paste{}, w, cx); });
}

TEST(CopyTest, SelectedTextsGoInTextOrderJoinedByLineFeeds) {
  struct Case {
    const char* name;
    const char* field;
    bool reverse_list; // the selections made last to first
    const char* clipboard;
  };
  // Carets add neither a piece nor a separator: "|[ab|]|c|" gives "ab", not "\nab\n". The
  // separator is a single line feed, while the "\r\n" inside the last case's first selection is
  // copied untouched.
  const Case cases[] = {
      {"only carets leave the clipboard", "a|b|c", false, "before"},
      {"one selection, no line feed added", "x[abc|]y", false, "abc"},
      {"text order whatever the order made", "[ab|]-[cd|]", true, "ab\ncd"},
      {"carets add no empty pieces", "|[ab|]|c|", false, "ab"},
      {"line breaks stay as stored", "[a\r\nb|]\n[c|]", false, "a\r\nb\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Area f;
    // The preset text tells a copy that wrote nothing from one that wrote an empty string.
    f.platform->clipboard = ClipboardItem{"before", std::nullopt};
    f.set(c.field);
    // The ranges stay the same but "cd" now comes first in the list, so a copy in list order would
    // give "cd\nab".
    if (c.reverse_list)
      f.act([](auto& s, Window&, auto&) {
        auto all = s.selections.all();
        std::reverse(all.begin(), all.end());
        s.selections.replace_all(all);
      });
    const std::string text = f.s().value();
    copy(f);
    EXPECT_EQ(f.clipboard(), c.clipboard);
    EXPECT_FALSE(f.platform->clipboard->metadata.has_value());
    // Cut takes the same pieces and deletes them.
    f.platform->clipboard = ClipboardItem{"before", std::nullopt};
    cut(f);
    EXPECT_EQ(f.clipboard(), c.clipboard);
    // With carets alone nothing is selected, so cut must leave the text as well as the clipboard
    // untouched.
    if (std::string(c.clipboard) == "before") {
      EXPECT_EQ(f.s().value(), text);
    }
  }
}

TEST(CopyTest, MaskedFieldsKeepTheirSecretAndReadOnlyOnesStillCopy) {
  Line f;
  f.set("[secret|]");
  f.act([](auto& s, Window&, auto&) { s.masked = true; });
  copy(f);
  // The selection still standing after this call shows that a masked field refuses the deletion
  // too, not just the copy.
  cut(f);
  EXPECT_EQ(f.clipboard(), "");
  EXPECT_EQ(f.marked(), "[secret|]");

  f.act([](auto& s, Window&, auto&) {
    s.masked = false;
    s.readonly = true;
  });
  cut(f); // a key handler that fired anyway: the copy happens, the deletion does not
  EXPECT_EQ(f.clipboard(), "secret");
  EXPECT_EQ(f.marked(), "[secret|]");
  EXPECT_TRUE(f.events.empty());
}

TEST(CutTest, TwoSelectionsGoInOneStepThatUndoBringsBack) {
  Code f;
  f.set("|ab x cd");
  f.type(u"z"); // typing just before the cut stays a step of its own
  f.act([](auto& s, Window&, auto&) {
    // After the typed "z" the text is "zab x cd", so bytes 1 to 3 are "ab" and 6 to 8 are "cd".
    // The second selection is reversed to check that undo restores the side its caret was on.
    s.selections.replace_all({{std::nullopt, 0, {1, 3}, false}, {std::nullopt, 1, {6, 8}, true}});
  });
  // Forgets what the typing emitted, so that the list holds the cut's events alone.
  f.events.clear();
  cut(f);
  EXPECT_EQ(f.clipboard(), "ab\ncd");
  EXPECT_EQ(f.marked(), "z| x |");
  EXPECT_EQ(f.events, (std::vector<std::string>{"change"}));
  EXPECT_EQ(f.s().history.undo_stack().size(), 2u);
  f.undo();
  EXPECT_EQ(f.marked(), "z[ab|] x [|cd]");
  f.undo();
  EXPECT_EQ(f.marked(), "|ab x cd");
}

TEST(PasteTest, OneLinePerCaretWhenTheCountsMatchElseTheWholeText) {
  struct Case {
    const char* name;
    const char* field;
    const char* clipboard;
    const char* after;
  };
  // The text is split at line feeds and the pieces are counted against the selections. "1\n2\n"
  // has three pieces, "1", "2" and an empty one, so three selections take one each and the third
  // is merely deleted. "1\n2\n3" has three pieces for two carets, so both carets get the whole
  // text.
  const Case cases[] = {
      {"three lines to three carets, the first line first", "a|-b|-c|", "1\n2\n3", "a1|-b2|-c3|"},
      {"a final line feed makes the third piece empty", "[x|] [y|] [z|]", "1\n2\n", "1| 2| |"},
      {"more lines than carets: the whole text everywhere", "a| b|", "1\n2\n3",
       "a1\n2\n3| b1\n2\n3|"},
      {"one caret takes every line", "a|b", "1\n2", "a1\n2|b"},
      {"carriage returns stay in their pieces", "|-|", "1\r\n2\r", "1\r|-2\r|"},
      {"invalid UTF-8 arrives as U+FFFD", "|", "a\xff", "a\xef\xbf\xbd|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Code f;
    f.set(c.field);
    f.platform->clipboard = ClipboardItem{c.clipboard, std::nullopt};
    paste(f);
    EXPECT_EQ(f.marked(), c.after);
    // However many carets took part, the paste is one edit: one event here, and below a single
    // undo that brings back the text with its selections.
    EXPECT_EQ(f.events, (std::vector<std::string>{"change"}));
    f.undo();
    EXPECT_EQ(f.marked(), c.field);
  }

  // The text area pastes as the code editor does; the single line joins the lines.
  Area area;
  area.set("a|b|");
  area.platform->clipboard = ClipboardItem{"1\n2", std::nullopt};
  paste(area);
  EXPECT_EQ(area.marked(), "a1|b2|");
  Line line;
  line.set("x|");
  line.platform->clipboard = ClipboardItem{"1\n2", std::nullopt};
  paste(line);
  EXPECT_EQ(line.marked(), "x12|");
}

TEST(PasteTest, NothingToPasteOrNoRightToEditChangesNothing) {
  Code f;
  f.set("a|");
  f.platform->clipboard = ClipboardItem{"", std::nullopt};
  paste(f);
  // The clipboard now has something to insert, so it is the read-only or the disabled flag that
  // stops the next two pastes.
  f.platform->clipboard = ClipboardItem{"x", std::nullopt};
  f.act([](auto& s, Window&, auto&) { s.readonly = true; });
  paste(f);
  f.act([](auto& s, Window&, auto&) {
    s.readonly = false;
    s.disabled = true;
  });
  paste(f);
  EXPECT_EQ(f.marked(), "a|");
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.s().history.undo_stack().empty());
}

TEST(PasteTest, ALateClipboardAnswerGoesOnlyIntoAnUntouchedFocusedField) {
  struct Case {
    const char* name;
    std::function<void(Code&)> meanwhile;
    const char* after;
  };
  const Case cases[] = {
      {"untouched", [](Code&) {}, "ab!|"},
      {"a typed character", [](Code& f) { f.type(u"c"); }, "abc|"},
      {"a caret move",
       [](Code& f) {
         // Moves the caret but leaves the text alone, so comparing the text before and after would
         // not notice it.
         f.act([](auto& s, Window& w, auto& cx) { s.left(state::MoveLeft{}, w, cx); });
       },
       "a|b"},
      {"the focus elsewhere",
       [](Code& f) { f.window->update([&](Window& w, App&) { w.focus(f.keys); }); }, "ab|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Code f;
    f.set("ab|");
    f.platform->clipboard.reset();
    // With the read held, paste returns before it has any text. The "!" enters the clipboard after
    // the meanwhile step, so it can reach the field through the late answer alone.
    f.platform->hold_clipboard_reads = true;
    paste(f);
    ASSERT_EQ(f.platform->held_clipboard_reads.size(), 1u);
    c.meanwhile(f);
    f.platform->clipboard = ClipboardItem{"!", std::nullopt};
    f.platform->answer_clipboard_reads();
    // Lets the work waiting on the answer finish; checked earlier, a paste that is wrongly about
    // to land would go unnoticed.
    f.window->run_until_parked();
    EXPECT_EQ(f.marked(), c.after);
  }
}

TEST(PasteTest, TenMegabytesPasteAsOneUndoStep) {
  Code f;
  std::string big;
  big.reserve(10 << 20);
  // Whole lines of 26 bytes are added, so the size runs slightly past the limit: 403,299 lines
  // make 10,485,774 bytes. That is why the length is compared with big.size().
  while (big.size() < (10u << 20))
    big += "fn main() { let x = 42; }\n";
  f.platform->clipboard = ClipboardItem{big, std::nullopt};
  paste(f);
  EXPECT_EQ(f.s().text.len(), big.size());
  EXPECT_EQ(f.s().history.undo_stack().size(), 1u);
  f.undo();
  EXPECT_EQ(f.s().text.len(), 0u);
}

TEST(SelectAllFromEditMenuTest, TheTouchSelectionFollowsTheWholeText) {
  Area f;
  f.set("one [two|] three");
  // The touch selection has to exist before the menu command, which carries it along to the new
  // range.
  f.act([](auto& s, Window&, auto& cx) { s.keep_touch_selection(cx); });
  ASSERT_TRUE(f.s().touch_selection().has_value());
  f.act([](auto& s, Window& w, auto& cx) { s.select_all_from_edit_menu(w, cx); });
  EXPECT_EQ(f.marked(), "[one two three|]");
  auto touch = f.s().touch_selection();
  ASSERT_TRUE(touch.has_value());
  EXPECT_TRUE(touch->edit_menu_shown);
  EXPECT_TRUE(touch->start_visible && touch->end_visible);

  // An empty field: one caret at 0, and no touch selection appears from nothing.
  Area empty;
  empty.set("|");
  empty.act([](auto& s, Window& w, auto& cx) { s.select_all_from_edit_menu(w, cx); });
  EXPECT_EQ(empty.marked(), "|");
  EXPECT_FALSE(empty.s().touch_selection().has_value());
}

} // namespace

} // namespace text_field_clipboard_test
