/*
 * Checks the rope's text helpers on small cases worked out by hand. Each table row pairs a text
 * and an operation with the answer written as a string, and the `show` overloads bring offsets,
 * positions, ranges and ropes into that one form so a single loop can compare them. Offsets are
 * bytes of UTF-8 while positions count characters, which is why many texts mix characters of one,
 * two and four bytes. A separate test covers how far a double click reaches in a very long word.
 */
#include "plume_base/input/rope_ext.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace rope_ext_test {

namespace {

using namespace plume_base::input::rope_ext;
using plume_base::ByteRange;

// The end is exclusive: the eight bytes of "foo_bar1" print as 0..8. A missing range prints as
// "none", so "no word here" can be expected like any other answer.
std::string show(std::optional<ByteRange> r) {
  return r ? std::to_string(r->start) + ".." + std::to_string(r->end) : "none";
}
std::string show(size_t n) {
  return std::to_string(n);
}
std::string show(Position p) {
  return "(" + std::to_string(p.line) + ", " + std::to_string(p.character) + ")";
}
// The quotes keep an empty line visible as "" and show where a line ends when its last character
// is a carriage return.
std::string show(const Rope& r) {
  return "\"" + r.to_string() + "\"";
}

struct Case {
  // Printed when the row fails, since all rows share one assertion.
  const char* what;
  const char* text;
  // The rope arrives const, so a row that edits has to work on its own copy.
  std::function<std::string(const Rope&)> op;
  std::string expected;
};

TEST(RopeExt, EdgeCases) {
  const Case cases[] = {
      {"empty text: one line", "", [](auto& t) { return show(t.line_count()); }, "1"},
      {"empty text: row 0 is empty", "", [](auto& t) { return show(slice_line(t, 0)); }, "\"\""},
      {"empty text: row 1 is empty", "", [](auto& t) { return show(slice_line(t, 1)); }, "\"\""},
      {"empty text: end of row 0", "", [](auto& t) { return show(line_end_offset(t, 0)); }, "0"},
      {"empty text: end of row 5", "", [](auto& t) { return show(line_end_offset(t, 5)); }, "0"},
      {"carriage return stays in the line", "ab\r\ncd",
       [](auto& t) { return show(slice_line(t, 0)); }, "\"ab\r\""},
      {"row 1 starts after the line feed", "ab\r\ncd",
       [](auto& t) { return show(t.line_start(1)); }, "4"},
      {"row 0 ends before the line feed", "ab\r\ncd",
       [](auto& t) { return show(line_end_offset(t, 0)); }, "3"},
      {"last row has no line feed", "ab\r\ncd", [](auto& t) { return show(slice_line(t, 1)); },
       "\"cd\""},
      {"clip inside a character, backward", "éxyz",
       [](auto& t) { return show(clip_offset(t, 1, Direction::Backward)); }, "0"},
      {"clip inside a character, forward", "éxyz",
       [](auto& t) { return show(clip_offset(t, 1, Direction::Forward)); }, "2"},
      {"clip past the end", "abcde",
       [](auto& t) { return show(clip_offset(t, 99, Direction::Forward)); }, "5"},
      {"position counts characters, not UTF-16 units", "aé😀b",
       [](auto& t) { return show(offset_to_position(t, 7)); }, "(0, 3)"},
      {"position back to offset", "aé😀b",
       [](auto& t) {
         // The three characters before "b" take 1 + 2 + 4 bytes, so character 3 begins at byte 7.
         return show(position_to_offset(t, {0, 3}));
       },
       "7"},
      {"character past the line end is clamped", "aé😀b",
       [](auto& t) {
         return show(position_to_offset(t, {0, 99}));
       },
       "8"},
      {"line past the last gives the length", "aé😀b",
       [](auto& t) {
         return show(position_to_offset(t, {7, 0}));
       },
       "8"},
      {"position on a later line", "x\nаб\r\nc",
       [](auto& t) { return show(offset_to_position(t, 6)); }, "(1, 2)"},
      {"clamped on a later line, before its line feed", "x\nаб\r\nc",
       [](auto& t) {
         return show(position_to_offset(t, {1, 50}));
       },
       "7"},
      {"offset inside a character is clipped backward for positions", "aé😀b",
       [](auto& t) { return show(offset_to_position(t, 5)); }, "(0, 2)"},
      {"word run at an offset inside it", "foo_bar1 baz",
       [](auto& t) { return show(word_range(t, 4)); }, "0..8"},
      {"word run just before the offset counts", "foo_bar1 baz",
       [](auto& t) { return show(word_range(t, 8)); }, "0..8"},
      {"no word at the end", "foo_bar1 baz", [](auto& t) { return show(word_range(t, 12)); },
       "none"},
      {"no word between punctuation", "a.,b", [](auto& t) { return show(word_range(t, 2)); },
       "none"},
      {"words are Unicode letters and numbers", "(Straße٣½)",
       [](auto& t) { return show(word_range(t, 3)); }, "1..12"},
      {"double click on spaces takes the run", "a   b",
       [](auto& t) { return show(TextSelector::word_range(t, 1)); }, "1..4"},
      {"double click on a full stop takes it alone", "a.b",
       [](auto& t) { return show(TextSelector::word_range(t, 1)); }, "1..2"},
      {"double click on a line feed takes it alone", "a\nb",
       [](auto& t) { return show(TextSelector::word_range(t, 1)); }, "1..2"},
      {"double click at the end finds nothing", "ab",
       [](auto& t) { return show(TextSelector::word_range(t, 2)); }, "none"},
      {"double click inside a character takes its word", "été x",
       [](auto& t) { return show(TextSelector::word_range(t, 1)); }, "0..5"},
      {"triple click at the start of line 1", "ab\ncd",
       [](auto& t) { return show(std::optional(TextSelector::line_range(t, 3))); }, "3..5"},
      {"triple click inside line 1", "ab\ncd",
       [](auto& t) { return show(std::optional(TextSelector::line_range(t, 4))); }, "3..5"},
      {"triple click at the end of line 1", "ab\ncd",
       [](auto& t) { return show(std::optional(TextSelector::line_range(t, 5))); }, "3..5"},
      {"the line feed belongs to line 0", "ab\ncd",
       [](auto& t) { return show(std::optional(TextSelector::line_range(t, 2))); }, "0..2"},
      {"char index inside a character counts it", "éa",
       [](auto& t) { return show(offset_to_char_index(t, 1)); }, "1"},
      {"char index past the end gives the length", "éa",
       [](auto& t) { return show(char_index_to_offset(t, 9)); }, "3"},
      {"no character begins inside one", "éa",
       [](auto& t) { return char_at(t, 1) ? "some" : "none"; }, "none"},
      {"replace widens a range inside a character", "aéb",
       [](auto& t) {
         Rope r = t;
         // The é fills bytes 1..3, so the empty range at 2 grows to cover all of it and the x
         // takes its place.
         replace(r, {2, 2}, "x");
         return show(r);
       },
       "\"axb\""},
      {"replace takes an end before the start as the start", "abc",
       [](auto& t) {
         Rope r = t;
         // {2, 1} acts as {2, 2}: nothing is removed and the x goes in at byte 2.
         replace(r, {2, 1}, "x");
         return show(r);
       },
       "\"abxc\""},
      {"replace past the end appends", "abc",
       [](auto& t) {
         Rope r = t;
         // Both ends are cut back to the length, 3, which leaves a plain insertion at the end.
         replace(r, {7, 9}, "!");
         return show(r);
       },
       "\"abc!\""},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after one fails.
  for (const Case& c : cases)
    EXPECT_EQ(c.op(Rope(c.text)), c.expected) << c.what;
}

TEST(RopeExt, DoubleClickWordsStopAfter128CharactersEachWay) {
  std::string word(300, 'w');
  // The spaces put the word at 1..301, so offset 151 has 150 word characters before it and 149
  // after its own. Both sides exceed 128, so the limit is tested in each direction.
  Rope text(" " + word + " ");
  // 128 characters before, the one at the offset and 128 after: 23..280.
  EXPECT_EQ(TextSelector::word_range(text, 151), (ByteRange{151 - 128, 151 + 1 + 128}));
  // The hover word has no limit.
  EXPECT_EQ(word_range(text, 151), (ByteRange{1, 301}));
}

} // namespace

} // namespace rope_ext_test
