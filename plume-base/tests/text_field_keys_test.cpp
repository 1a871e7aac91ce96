// A text field's keys through the default bindings of the key context "Input" and the listeners
// its element installs, in each of the three modes: what each key does, what goes on to the
// field's ancestors, and the editing keys a read-only field leaves alone.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "uifw/action.h"

namespace text_field_keys_test {

namespace {

using namespace uifw;
using plume_base_testing::DrawnField;
namespace input = plume_base::input;
namespace state = input::state;
namespace mode = input::mode;
using Code = DrawnField<mode::EditorMode>;
using Area = DrawnField<mode::TextareaMode>;
using Line = DrawnField<mode::InputMode>;

constexpr const char* kOn = "(goes on)"; // the key went on to the ancestors, nothing changed

// One key in its Linux form ("cmd" is Ctrl): the text before and after in each mode. An empty
// single-line `before` is the multi-line one; an empty code-editor `after` is the text area's.
struct KeyCase {
  const char* keys;
  const char* line_before;
  const char* line_after;
  const char* before;
  const char* area_after;
  const char* code_after;
  const char* first = ""; // keys pressed before, untested
};

const KeyCase kKeys[] = {
    {"backspace", "", "a|c", "ab|c", "a|c", ""},
    {"shift-backspace", "", "a|c", "ab|c", "a|c", ""},
    // The same keys as cmd-backspace, which takes them.
    {"ctrl-backspace", "ab|c", "|c", "x\nab|c", "x\n|c", ""},
    {"delete", "", "a|c", "a|bc", "a|c", ""},
    {"shift-delete", "", "a|c", "a|bc", "a|c", ""},
    {"ctrl-delete", "a|bc", "a|", "a|bc\nx", "a|\nx", ""},
    {"alt-backspace", "", "ab |", "ab cd|", "ab |", ""},
    {"alt-delete", "", "| cd", "|ab cd", "| cd", ""},
    {"enter", "", kOn, "ab|c", "ab\n|c", ""},
    {"shift-enter", "", kOn, "ab|c", "ab\n|c", ""},
    {"ctrl-enter", "", kOn, "ab|c", "ab\n|c", ""},
    {"escape", "", "a|bc", "a|b|c", "a|bc", ""},
    {"up", "ab|", kOn, "ab\ncd|", "ab|\ncd", ""},
    {"down", "ab|", kOn, "ab|\ncd", "ab\ncd|", ""},
    {"left", "", "a|bc", "ab|c", "a|bc", ""},
    {"right", "", "abc|", "ab|c", "abc|", ""},
    {"pageup", "ab|", kOn, "ab\ncd|", "ab|\ncd", ""},
    {"pagedown", "ab|", kOn, "|ab\ncd", "ab\n|cd", ""},
    {"tab", "ab|", kOn, "ab|", "ab  |", ""},
    {"shift-tab", "  ab|", kOn, "  ab|", "ab|", ""},
    {"ctrl-]", "ab|", kOn, "ab|", "  ab|", ""},
    {"ctrl-[", "  ab|", kOn, "  ab|", "ab|", ""},
    {"shift-left", "", "a[|b]c", "ab|c", "a[|b]c", ""},
    {"shift-right", "", "ab[c|]", "ab|c", "ab[c|]", ""},
    {"shift-up", "ab|", kOn, "ab\ncd|", "ab[|\ncd]", ""},
    {"shift-down", "ab|", kOn, "ab|\ncd", "ab[\ncd|]", ""},
    {"ctrl-alt-up", "ab|", kOn, "ab\ncd|", "ab|\ncd|", ""},
    {"ctrl-alt-down", "ab|", kOn, "ab|\ncd", "ab|\ncd|", ""},
    {"home", "", "|abc", "ab|c", "|abc", ""},
    {"end", "", "abc|", "ab|c", "abc|", ""},
    {"shift-home", "", "[|ab]c", "ab|c", "[|ab]c", ""},
    {"shift-end", "", "ab[c|]", "ab|c", "ab[c|]", ""},
    {"ctrl-shift-a", "", "[|ab]c", "ab|c", "[|ab]c", ""},
    {"ctrl-shift-e", "", "ab[c|]", "ab|c", "ab[c|]", ""},
    {"ctrl-shift-left", "", "[|ab]c", "ab|c", "[|ab]c", ""},
    {"ctrl-shift-right", "", "ab[c|]", "ab|c", "ab[c|]", ""},
    {"alt-shift-left", "", "ab [|cd]", "ab cd|", "ab [|cd]", ""},
    {"alt-shift-right", "", "[ab|] cd", "|ab cd", "[ab|] cd", ""},
    {"ctrl-space", "", "ab|c", "ab|c", "ab|c", ""},
    {"ctrl-a", "", "[abc|]", "ab|c", "[abc|]", ""}, // the same keys as cmd-a
    {"ctrl-c", "", "a[bc|]", "a[bc|]", "a[bc|]", ""},
    {"ctrl-x", "", "a|", "a[bc|]", "a|", ""},
    {"ctrl-v", "", "abX|c", "ab|c", "abX|c", ""},
    {"ctrl-left", "", "|abc", "ab|c", "|abc", ""},
    {"ctrl-e", "", "abc|", "ab|c", "abc|", ""},
    {"ctrl-right", "", "abc|", "ab|c", "abc|", ""},
    {"ctrl-z", "", "ab|c", "ab|c", "ab|c", "", "backspace"},
    {"ctrl-shift-z", "", "a|c", "ab|c", "a|c", "", "backspace ctrl-z"},
    {"ctrl-up", "ab|c", "|abc", "ab\ncd|", "|ab\ncd", ""},
    {"ctrl-down", "a|bc", "abc|", "|ab\ncd", "ab\ncd|", ""},
    {"alt-left", "", "ab |cd", "ab cd|", "ab |cd", ""},
    {"alt-right", "", "ab| cd", "|ab cd", "ab| cd", ""},
    {"ctrl-shift-up", "", "[|ab]c", "ab|c", "[|ab]c", ""},
    {"ctrl-shift-down", "", "ab[c|]", "ab|c", "ab[c|]", ""},
    // Code editor only; find and replace open only in a searchable field (the code editor).
    {"ctrl-.", "", kOn, "ab|c", kOn, "ab|c"},
    {"ctrl-f", "", kOn, "ab|c", kOn, "ab|c"},
    {"ctrl-shift-f", "", kOn, "ab|c", kOn, "ab|c"},
};

template <class F> void check_key(F& f, const KeyCase& c, const char* before, const char* after) {
  SCOPED_TRACE(c.keys);
  f.set(before);
  f.platform->clipboard = ClipboardItem{"X", std::nullopt};
  f.press(c.first);
  const bool went_on = f.press(c.keys);
  if (std::string_view(c.keys) == "ctrl-c" || std::string_view(c.keys) == "ctrl-x") {
    EXPECT_EQ(f.clipboard(), "bc");
  }
  if (after == kOn) {
    EXPECT_TRUE(went_on);
    EXPECT_EQ(f.marked(), before);
  } else {
    EXPECT_FALSE(went_on);
    EXPECT_EQ(f.marked(), after);
  }
}

TEST(FieldKeysTest, EachDefaultKeyReachesItsHandlerInEachModeThatAnswersIt) {
  Line line;
  Area area;
  Code code;
  for (const KeyCase& c : kKeys) {
    check_key(line, c, *c.line_before ? c.line_before : c.before, c.line_after);
    check_key(area, c, c.before, c.area_after);
    check_key(code, c, c.before, *c.code_after ? c.code_after : c.area_after);
  }
  EXPECT_TRUE(code.s().search.active);
  EXPECT_TRUE(code.s().search.replace_mode);
}

TEST(FieldKeysTest, EnterTellsTheOwnerItsFlagsAndASingleLineFieldLetsItGoOn) {
  const struct {
    const char* keys;
    const char* heard;
  } cases[] = {
      {"enter", "enter"}, {"shift-enter", "enter+shift"}, {"ctrl-enter", "enter+secondary"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Line line;
    line.set("ab|");
    EXPECT_TRUE(line.press(c.keys));
    EXPECT_EQ(line.events, std::vector<std::string>{c.heard});
    Area area;
    area.set("ab|");
    EXPECT_FALSE(area.press(c.keys));
    EXPECT_EQ(area.events, (std::vector<std::string>{"change", c.heard}));
  }
}

TEST(FieldKeysTest, AReadOnlyFieldLeavesItsEditingKeysToItsAncestors) {
  Area f;
  f.set("ab|c\nde");
  f.act([](auto& s, Window&, auto& cx) {
    s.readonly = true;
    cx.notify(); // the next render installs the listeners anew
  });
  for (const char* keys :
       {"ctrl-c", "ctrl-a", "left", "right", "up", "down", "home", "end", "ctrl-space"}) {
    SCOPED_TRACE(keys);
    EXPECT_FALSE(f.press(keys));
  }
  f.set("ab|c\nde");
  for (const char* keys :
       {"backspace", "delete", "ctrl-backspace", "alt-delete", "enter", "escape", "ctrl-v",
        "ctrl-x", "ctrl-z", "ctrl-shift-z", "tab", "shift-tab", "ctrl-]", "ctrl-["}) {
    SCOPED_TRACE(keys);
    EXPECT_TRUE(f.press(keys));
    EXPECT_EQ(f.marked(), "ab|c\nde");
  }
  // Editable again after one render: Backspace is the field's.
  f.act([](auto& s, Window&, auto& cx) {
    s.readonly = false;
    cx.notify();
  });
  EXPECT_FALSE(f.press("backspace"));
  EXPECT_EQ(f.marked(), "a|c\nde");
}

TEST(FieldKeysTest, EveryNameResolvesFromStartUpAndOnlyEnterRefusesJson) {
  Line f; // the kit is initialised
  std::string error;
  auto copy = build_action("input::Copy", nlohmann::json{{"whatever", 1}}, error);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(*copy == AnyAction(state::Copy{}));
  EXPECT_FALSE(build_action("input::Enter", nlohmann::json::object(), error));
  EXPECT_EQ(error, "input::Enter cannot be built from JSON");
  EXPECT_TRUE(AnyAction(state::Enter{true, false}) == AnyAction(state::Enter{true, false}));
  EXPECT_FALSE(AnyAction(state::Enter{true, false}) == AnyAction(state::Enter{false, true}));
  EXPECT_FALSE(AnyAction(state::MoveUp{}) == AnyAction(state::MoveDown{}));
  size_t input_names = 0;
  for (const std::string& name : registered_action_names())
    input_names += name.rfind("input::", 0) == 0;
  EXPECT_EQ(input_names, 46u);
  // Registered, answered by no field.
  f.set("ab|c");
  EXPECT_TRUE(f.dispatch(state::MoveToStartOfLine{}));
  EXPECT_TRUE(f.dispatch(state::MoveToEndOfLine{}));
  EXPECT_EQ(f.marked(), "ab|c");
}

} // namespace

} // namespace text_field_keys_test
