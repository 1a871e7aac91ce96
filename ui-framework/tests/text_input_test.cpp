// Text input: typed keys and input-method compositions reach the focused field's handler with
// UTF-16 ranges, and the questions input methods ask are answered from it.
#include "kelmo_test/input_harness.h"
#include "text_field.h"
#include "uifw/keymap.h"
#include "uifw/text_input.h"

#include <gtest/gtest.h>

using namespace uifw;
using input_test::Harness;

namespace {

// A window showing a single focused field. The members are initialised in declaration order, so h
// comes last: its render callback reads field and focus. That callback captures this, so an Ime
// must stay where it was built.
struct Ime {
  std::shared_ptr<text_field::Field> field = std::make_shared<text_field::Field>();
  std::optional<FocusHandle> focus;
  Harness h;

  Ime()
      : h([this](Window&, App&) -> AnyElement {
          // The handle is made on the first render and kept, so later frames track the same handle
          // that was given the focus.
          if (!focus)
            focus = FocusHandle();
          return text_field::field_element(*focus, field);
        }) {
    // Dereferencing focus relies on the harness having rendered once while it was constructed.
    h.window.update([&](Window& w, App&) { w.focus(*focus); });
    h.window.run_until_parked();
  }
  // Asks the field itself, which converts its byte offsets to UTF-16 units.
  std::optional<Utf16Range> marked() {
    return h.window.update([&](Window& w, App& cx) { return field->marked_text_range(w, cx); });
  }
};

// Sets only the preedit, so the composition stays open.
InputMethodEvent compose(std::u16string text) {
  InputMethodEvent e;
  e.preedit = std::move(text);
  return e;
}

InputMethodEvent commit(std::u16string text) {
  InputMethodEvent e;
  e.commit = std::move(text);
  return e;
}

TEST(TextInput, ACompositionIsMarkedUntilCommitted) {
  Ime ime;
  ime.field->text = "ab";
  ime.field->sel_start = ime.field->sel_end = 1;
  // With nothing marked, the preedit goes in at the caret, byte 1. The character takes 3 bytes but
  // one UTF-16 unit, so marked bytes 1 to 4 read back as 1 to 2.
  ASSERT_TRUE(ime.h.window.simulate_input_method(compose(u"に")));
  EXPECT_EQ(ime.field->text, "aにb");
  EXPECT_EQ(ime.marked(), (Utf16Range{1, 2}));
  // The new preedit replaces the marked text instead of adding to it: two characters, bytes 1 to
  // 7, units 1 to 3.
  ime.h.window.simulate_input_method(compose(u"日本"));
  EXPECT_EQ(ime.field->text, "a日本b");
  EXPECT_EQ(ime.marked(), (Utf16Range{1, 3}));
  // The committed text equals the preedit, so only the mark and the selection can show that the
  // commit took place.
  ime.h.window.simulate_input_method(commit(u"日本"));
  EXPECT_EQ(ime.field->text, "a日本b");
  EXPECT_EQ(ime.marked(), std::nullopt);
  auto sel = ime.h.window.update(
      [&](Window& w, App& cx) { return ime.field->selected_text_range(w, cx); });
  EXPECT_EQ(sel->range, (Utf16Range{3, 3}));
}

TEST(TextInput, AWithdrawnCompositionLeavesTheTextAsItWas) {
  Ime ime;
  ime.field->text = "x";
  ime.field->sel_start = ime.field->sel_end = 1;
  ime.h.window.simulate_input_method(compose(u"にほ"));
  // An event with neither preedit nor commit ends the composition and removes its six marked
  // bytes.
  ime.h.window.simulate_input_method(InputMethodEvent{});
  EXPECT_EQ(ime.field->text, "x");
  EXPECT_EQ(ime.marked(), std::nullopt);
}

TEST(TextInput, AReplacementCorrectsTextBeforeTheCaret) {
  Ime ime;
  ime.field->text = "teh";
  ime.field->sel_start = ime.field->sel_end = 3;
  InputMethodEvent fix = commit(u"he");
  // The start counts from the caret: 3 - 2 = 1, so the two characters "eh" are replaced by "he".
  fix.replacement_start = -2;
  fix.replacement_length = 2;
  ime.h.window.simulate_input_method(fix);
  EXPECT_EQ(ime.field->text, "the");
}

TEST(TextInput, UnhandledKeysTypeIntoTheFocusedFieldOnly) {
  Ime ime;
  ime.h.window.simulate_keystrokes("h i space shift-a");
  EXPECT_EQ(ime.field->text, "hi A");
  // A keystroke with ctrl is a command, not text.
  ime.h.window.simulate_keystrokes("ctrl-b");
  EXPECT_EQ(ime.field->text, "hi A");
  // Without focus the field stays registered as a handler but gets neither keys nor commits, and
  // the simulated commit returns false.
  ime.h.window.update([](Window& w, App&) { w.blur(); });
  ime.h.window.run_until_parked();
  ime.h.window.simulate_keystrokes("z");
  EXPECT_EQ(ime.field->text, "hi A");
  EXPECT_FALSE(ime.h.window.simulate_input_method(commit(u"z")));
}

TEST(TextInput, EachOfSeveralFieldsTypesWhileItHasTheFocus) {
  // Every field registers its handler while it paints; the last one painted must not take the
  // text of the others.
  auto first = std::make_shared<text_field::Field>();
  auto second = std::make_shared<text_field::Field>();
  std::optional<FocusHandle> focus_first, focus_second;
  Harness h([&](Window&, App&) -> AnyElement {
    if (!focus_first) {
      focus_first = FocusHandle();
      focus_second = FocusHandle();
    }
    auto field = [](const char* id, const FocusHandle& focus,
                    std::shared_ptr<text_field::Field> f) {
      return div().id(id).w_full().h(px(20)).track_focus(focus).child(
          canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
                 [focus, f](Bounds<Pixels>, int&, Window& w, App&) { w.handle_input(focus, f); })
              .size_full());
    };
    return div()
        .size_full()
        .flex_col()
        .child(field("first", *focus_first, first))
        .child(field("second", *focus_second, second));
  });
  h.window.run_until_parked();
  // The first field gets a second turn because the second one paints after it. The spaces in "a b"
  // separate keystrokes and type nothing, hence "abd".
  for (auto [focus, keys] : {std::pair{&focus_first, "a b"}, std::pair{&focus_second, "c"},
                             std::pair{&focus_first, "d"}}) {
    h.window.update([&](Window& w, App&) { w.focus(**focus); });
    h.window.run_until_parked();
    h.window.simulate_keystrokes(keys);
  }
  EXPECT_EQ(first->text, "abd");
  EXPECT_EQ(second->text, "c");
}

TEST(TextInput, TheInputMethodIsToldAboutTheFieldAroundTheCaret) {
  Ime ime;
  ime.field->text = "one 😀 two";
  ime.field->sel_start = 4;
  ime.field->sel_end = 8; // the emoji
  ime.field->type = InputContentType::Password;
  auto state = ime.h.window.update([](Window& w, App& cx) { return w.input_method_state(cx); });
  ASSERT_TRUE(state);
  EXPECT_EQ(state->surrounding_text, u"one 😀 two");
  EXPECT_EQ(state->anchor_position, 4u);
  // The emoji is 4 bytes but a surrogate pair in UTF-16, so the selection ends at 4 + 2 = 6.
  EXPECT_EQ(state->cursor_position, 6u);
  EXPECT_EQ(state->current_selection, u"😀");
  EXPECT_EQ(state->content_type, InputContentType::Password);
  // The field reports 10 px per UTF-16 unit, so 60 means the rectangle was asked for at the
  // cursor, unit 6, and not at the anchor, which would give 40.
  EXPECT_EQ(state->cursor_rectangle.origin.x, px(60));

  // Far into a long text only the neighbourhood is sent.
  ime.field->text = std::string(5000, 'a');
  ime.field->sel_start = ime.field->sel_end = 4000;
  state = ime.h.window.update([](Window& w, App& cx) { return w.input_method_state(cx); });
  EXPECT_EQ(state->surrounding_text.size(), 2000u);
  // Positions count from the start of the excerpt: it covers units 3000 to 5000, so the caret at
  // 4000 becomes 1000.
  EXPECT_EQ(state->cursor_position, 1000u);
}

TEST(Utf16, OffsetsClampAndSnapToCharacterStarts) {
  // "a", U+1F600 (4 bytes, 2 units), "b": 6 bytes, 4 units.
  const std::string s = "a\xF0\x9F\x98\x80"
                        "b";
  struct Case {
    std::size_t bytes, units;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{5, 3}, Case{6, 4}})
    EXPECT_EQ(utf16_offset(s, c.bytes), c.units) << c.bytes;
  EXPECT_EQ(utf16_offset(s, 3), 1u) << "inside the emoji: its start";
  EXPECT_EQ(utf16_offset(s, 1000), 4u);
  // Unit 2 falls between the surrogates of the emoji, which starts at byte 1; unit 3 is just past
  // it, at byte 1 + 4 = 5.
  EXPECT_EQ(utf8_offset(s, 2), 1u) << "between the halves: the emoji's start";
  EXPECT_EQ(utf8_offset(s, 3), 5u);
  EXPECT_EQ(utf8_offset(s, 1000), 6u);
  EXPECT_EQ(utf16_len(s), 4u);
}

TEST(Utf16, ConversionKeepsEveryCharacterAndMarksBrokenOnes) {
  const std::u16string ime = u"日本語😀é";
  EXPECT_EQ(to_utf16(to_utf8(ime)), ime);
  EXPECT_EQ(to_utf8(ime), "日本語😀é");
  // A high surrogate with no low one after it becomes U+FFFD, and the following "b" survives. The
  // literal is split because "b" is a hex digit and would otherwise extend the escape.
  EXPECT_EQ(to_utf8(std::u16string{u'a', char16_t(0xD83D), u'b'}), "a\xEF\xBF\xBD"
                                                                   "b");
  EXPECT_EQ(to_utf16("a\xFF"
                     "b"),
            u"a\uFFFDb");
  // These are the first two bytes of a three-byte character.
  EXPECT_EQ(utf16_len("\xE6\x97"), 2u) << "a cut character counts one unit per byte";
}

} // namespace
