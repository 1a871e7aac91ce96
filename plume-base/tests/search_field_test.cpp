// Find and replace on a drawn code editor: what opening the search takes as its query and which
// occurrence it makes current, replacing one occurrence and all of them (each one undo step),
// where nothing may be replaced, and occurrences that follow the user's typing.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "plume_base/input/search.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"

namespace search_field_test {

namespace {

using namespace uifw;
namespace st = plume_base::input::state;
namespace mode = plume_base::input::mode;
using plume_base::input::search::find_all;
using Code = plume_base_testing::DrawnField<mode::EditorMode>;
using State = st::InputBaseState<mode::EditorMode>;

// Thirty lines with "main" on lines 2, 20 and 27.
std::string thirty_lines(std::string_view marked_line_2) {
  std::string t;
  for (int i = 0; i < 30; ++i) {
    if (i == 2)
      t += marked_line_2;
    else
      t += i == 20 || i == 27 ? "int main();" : "line " + std::to_string(i);
    t += "\n";
  }
  return t;
}

// A code editor ten rows high.
st::LayoutMode ten_rows() {
  st::CodeEditorLayout l;
  l.rows = 10;
  return l;
}

void open(Code& f, bool with_replace = false) {
  f.act([&](State& s, Window& w, auto& cx) { s.open_search(with_replace, w, cx); });
}

size_t replace_all(Code& f, std::string_view with) {
  return f.act(
      [&](State& s, Window& w, auto& cx) { return s.replace_all_search_matches(with, w, cx); });
}

bool replace_one(Code& f, std::string_view with) {
  return f.act(
      [&](State& s, Window& w, auto& cx) { return s.replace_current_search_match(with, w, cx); });
}

} // namespace

TEST(SearchFieldTest, TheSelectionBecomesTheQueryFoundFromTheTopOfTheView) {
  Code f(ten_rows(), {px(400), px(300)});
  f.set(thirty_lines("int main() {}") + "|");
  // The view follows the caret to the end: lines 2 and 20 are above it.
  f.press("ctrl-down");
  f.window->run_until_parked();
  ASSERT_TRUE(f.s().last_layout.has_value());
  const size_t top = f.s().last_layout->visible_range.start;
  ASSERT_GT(top, f.s().text.line_start(20));
  // Select "main" on line 2 without moving the view, then Ctrl+F.
  f.act([](State& s, Window&, auto& cx) {
    const size_t at = s.text.line_start(2) + 4;
    s.selections.active_mut().range = {at, at + 4};
    cx.notify();
  });
  f.press("ctrl-f");
  f.window->run_until_parked();
  const auto& s = f.s();
  EXPECT_TRUE(s.search.visible && s.search.active);
  EXPECT_FALSE(s.search.replace_mode);
  EXPECT_EQ(s.search.query, "main");
  EXPECT_EQ(s.search.anchor_offset, top);
  EXPECT_EQ(s.search_open_count, 1u);
  EXPECT_EQ(s.search.matcher.label(), "3/3"); // the first occurrence at or below the top
  EXPECT_EQ(f.s().selections.active().range.end - f.s().selections.active().range.start, 4u);

  // Opened again with a caret only: the same query, no anchor, the same current occurrence,
  // and the counter still counts.
  f.act([](State& s, Window&, auto& cx) { s.move_to_with_affinity(0, false, cx); });
  f.act([](State& s, Window&, auto&) { s.search.matcher.set_current_match_index(1); });
  f.press("ctrl-shift-f");
  EXPECT_EQ(f.s().search_open_count, 2u);
  EXPECT_EQ(f.s().search.query, "main");
  EXPECT_FALSE(f.s().search.anchor_offset.has_value());
  EXPECT_TRUE(f.s().search.replace_mode);
  EXPECT_EQ(f.s().search.matcher.label(), "2/3");

  // Edited while hidden: the next open finds the occurrences of the new text, the first current.
  f.act([](State& s, Window&, auto&) { s.search.visible = s.search.active = false; });
  f.type(u"main ");
  open(f);
  EXPECT_EQ(f.s().search.matcher.label(), "1/4");
}

TEST(SearchFieldTest, ReplacingOneMovesOnAndWrapsAndReplacingAllIsOneUndoStep) {
  Code f(ten_rows(), {px(400), px(300)});
  f.set("|a x a x a");
  open(f, true);
  f.act([](State& s, Window&, auto&) { s.search.update_query("a", true); });
  ASSERT_EQ(f.s().search.matcher.label(), "1/3");
  EXPECT_TRUE(replace_one(f, "b"));
  EXPECT_EQ(f.s().value(), "b x a x a");
  EXPECT_EQ(f.s().search.matcher.label(), "1/2"); // the next occurrence slid into place
  f.act([](State& s, Window&, auto&) { s.search.matcher.set_current_match_index(1); });
  EXPECT_TRUE(replace_one(f, "b"));
  EXPECT_EQ(f.s().value(), "b x a x b");
  EXPECT_EQ(f.s().search.matcher.label(), "1/1"); // after the last, the first
  // Replacing "a" by "aa" leaves the current occurrence on the new text: the same place again.
  f.set("|a b");
  open(f, true);
  EXPECT_TRUE(replace_one(f, "aa"));
  EXPECT_TRUE(replace_one(f, "aa"));
  EXPECT_EQ(f.s().value(), "aaa b");
  // Each replacement was its own undo step.
  f.undo();
  EXPECT_EQ(f.s().value(), "aa b");

  // Replace all in a view scrolled down: every occurrence, one undo step for text and carets,
  // and the view stays where it was.
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "fn f" + std::to_string(i) + "() {}\n";
  f.set(text + "|");
  f.press("ctrl-down");
  f.window->run_until_parked();
  const std::string before = f.marked();
  const Pixels scrolled = f.s().scroll_handle.offset().y;
  ASSERT_LT(scrolled, px(0));
  f.act([](State& s, Window&, auto&) { s.search.update_query("fn", true); });
  EXPECT_EQ(replace_all(f, "def"), 40u);
  EXPECT_EQ(f.s().value().find("fn "), std::string::npos);
  EXPECT_EQ(f.s().value().substr(0, 13), "def f0() {}\nd");
  EXPECT_EQ(f.s().search.matcher.len(), 0u);
  EXPECT_EQ(f.s().scroll_handle.offset().y, scrolled);
  f.undo();
  EXPECT_EQ(f.marked(), before);
  EXPECT_EQ(f.s().search.matcher.len(), 40u);
}

TEST(SearchFieldTest, NothingIsReplacedWhereReplacingIsNotAllowedOrNothingIsFound) {
  const struct {
    const char* name;
    bool readonly, disabled, replaceable;
    const char* query;
  } cases[] = {
      {"read-only", true, false, true, "a"},         {"disabled", false, true, true, "a"},
      {"not replaceable", false, false, false, "a"}, {"no occurrence", false, false, true, "z"},
      {"empty query", false, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Code f;
    f.set("|a b a");
    f.act([&](State& s, Window&, auto& cx) {
      s.set_readonly(c.readonly, cx);
      s.set_disabled(c.disabled, cx);
      s.replaceable = c.replaceable;
    });
    open(f, true);
    f.act([&](State& s, Window&, auto&) { s.search.update_query(c.query, true); });
    const bool allowed = !c.readonly && !c.disabled && c.replaceable;
    EXPECT_EQ(f.s().search.replace_mode, allowed); // the replace row only where allowed
    EXPECT_FALSE(replace_one(f, "x"));
    EXPECT_EQ(replace_all(f, "x"), 0u);
    EXPECT_EQ(f.s().value(), "a b a");
  }
  // A text area and a single-line field are not searchable: nothing opens.
  plume_base_testing::DrawnField<mode::TextareaMode> area;
  area.set("a[b|]");
  area.act([](auto& s, Window& w, auto& cx) { s.open_search(false, w, cx); });
  EXPECT_FALSE(area.s().search.visible);
  EXPECT_EQ(area.s().search_open_count, 0u);
}

// A selection of a megabyte becomes the query: it finds itself, and the program goes on.
TEST(SearchFieldTest, AHugeSelectionBecomesAQueryThatFindsItself) {
  Code f;
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i)
    big += "row " + std::to_string(i) + "\n";
  f.set("[" + big + "|]" + big);
  f.press("ctrl-f");
  EXPECT_EQ(f.s().search.query.size(), big.size());
  EXPECT_EQ(f.s().search.matcher.len(), 2u);
  EXPECT_EQ(f.s().search.matcher.label(), "1/2");
}

TEST(SearchFieldTest, TheOccurrencesFollowTypingDeletingAndUndo) {
  Code f;
  f.set("ab ab|\nab");
  open(f);
  f.act([](State& s, Window&, auto&) { s.search.update_query("ab", true); });
  const auto agrees = [&] {
    return *f.s().search.matcher.matches() == find_all(f.s().text, "ab", true);
  };
  ASSERT_EQ(f.s().search.matcher.len(), 3u);
  for (const char* keys : {"a", "b", "left left backspace", "ctrl-z", "home", "b"}) {
    SCOPED_TRACE(keys);
    if (std::string_view(keys).size() == 1)
      f.type(std::u16string(1, char16_t(keys[0])));
    else
      f.press(keys);
    EXPECT_TRUE(agrees());
  }
  EXPECT_EQ(f.s().search.matcher.text().to_string(), f.s().value());
}

} // namespace search_field_test
