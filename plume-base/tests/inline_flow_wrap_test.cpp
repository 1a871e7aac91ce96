// Where a line of mixed text and elements breaks: at word boundaries that fit, inside a word
// that does not, before punctuation that opens a new word, never before the first unit.
#include "plume_base/text/inline_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace inline_flow_wrap_test {

namespace {

using plume_base::text::inline_flow::is_word_char;
using plume_base::text::inline_flow::next_wrap;
using uifw::LineFragment;
using uifw::px;

// Every character 10 px wide.
uifw::Pixels ten(char32_t) {
  return px(10);
}

TEST(InlineFlowWrap, NextWrap) {
  const struct {
    const char* name;
    std::vector<LineFragment> fragments;
    float width;
    size_t expected;
  } cases[] = {
      {"before the second word, the space kept", {LineFragment::of_text("hello world")}, 80, 6},
      {"everything fits: the line's end", {LineFragment::of_text("hello world")}, 200, 1000},
      {"a long word at the last letter that fits", {LineFragment::of_text("abcdefghij")}, 35, 3},
      {"the first unit even when wider", {LineFragment::of_text("ab")}, 5, 1},
      {"no width: one unit a line", {LineFragment::of_text("abc")}, 0, 1},
      {"before an opening parenthesis", {LineFragment::of_text("xdo(nt")}, 45, 3},
      {"before a slash", {LineFragment::of_text("xdo/nt")}, 45, 3},
      {"not at an apostrophe", {LineFragment::of_text("xdon't")}, 55, 5},
      {"not at a hyphen or full stop", {LineFragment::of_text("xd-o.nt")}, 55, 5},
      {"between ideographs", {LineFragment::of_text("日本語")}, 25, 6},
      {"before an element after a space",
       {LineFragment::of_text("ab "), LineFragment::element(px(30), 1),
        LineFragment::of_text("cd")},
       45,
       3},
      {"an element glued to a word breaks with it",
       {LineFragment::of_text("ab cd"), LineFragment::element(px(30), 1)},
       70,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_wrap(ten, c.fragments, 0, 1000, px(c.width)), c.expected);
  }
  // Offsets count from the line's start and never pass its end.
  const std::vector<LineFragment> abc = {LineFragment::of_text("abc")};
  EXPECT_EQ(next_wrap(ten, abc, 100, 103, px(15)), 101u);
  EXPECT_EQ(next_wrap(ten, abc, 100, 102, px(100)), 102u);
}

TEST(InlineFlowWrap, WordCharacters) {
  for (const char32_t c : {U'a', U'Z', U'7', U'\'', U'-', U'.', U'_', U'%', U'é', U'ß', U'ж',
                           U'\u00A0', U'\u2019', U'\u2026', U'\u0301'})
    EXPECT_TRUE(is_word_char(c)) << static_cast<uint32_t>(c);
  for (const char32_t c :
       {U'(', U'/', U'&', U'*', U'?', U'[', U'|', U'\\', U'`', U'\t', U'α', U'日', U'😀', U'\u00A1'})
    EXPECT_FALSE(is_word_char(c)) << static_cast<uint32_t>(c);
}

} // namespace

} // namespace inline_flow_wrap_test
