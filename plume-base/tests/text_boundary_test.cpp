#include "plume_base/text_boundary.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace text_boundary_test {

namespace {

using namespace plume_base::text_boundary;
using plume_base::ByteRange;

std::string show(std::optional<ByteRange> r) {
  return r ? std::to_string(r->start) + ".." + std::to_string(r->end) : "none";
}

TEST(TextBoundary, EdgeCases) {
  const std::string long_word = "(" + std::string(300, 'q') + ")";
  struct Case {
    const char* what;
    std::string text;
    size_t index;
    std::string word; // word_range_at
    std::string line; // line_range_at
  };
  const Case cases[] = {
      {"underscore joins a word", "foo_bar baz", 4, "0..7", "0..11"},
      {"Latin-1 letters are word characters", "été", 0, "0..5", "0..5"},
      {"a Greek letter is a word of its own", "αβγ", 2, "2..4", "0..6"},
      {"an ideograph is a word of its own", "中文", 3, "3..6", "0..6"},
      {"a run of spaces", "a  b", 1, "1..3", "0..4"},
      {"tabs and Unicode spaces join the run", "a\t \u3000b", 2, "1..6", "0..7"},
      {"a line feed alone; its line is the one it ends", "x\ny", 1, "1..2", "0..1"},
      {"a carriage return alone, not a line end", "x\r\ny", 1, "1..2", "0..2"},
      {"spaces stop at a line break", " \n ", 0, "0..1", "0..1"},
      {"punctuation alone", "a..b", 1, "1..2", "0..4"},
      {"at the end: no word, the last line", "ab\ncd", 5, "none", "3..5"},
      {"empty text", "", 0, "none", "0..0"},
      {"past the end is clamped", "ab", 99, "none", "0..2"},
      {"inside a character counts as its start", "xé", 2, "0..3", "0..3"},
      {"128 letters each side of the clicked one", long_word, 151, "23..280", "0..302"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(word_range_at(c.text, c.index)), c.word) << c.what;
    EXPECT_EQ(show(line_range_at(c.text, c.index)), c.line) << c.what;
  }
}

TEST(TextBoundary, WordFromCharacterSequencesUsesTheSameClasses) {
  // "ab_c d" with c at offset 3: before is "_ba" nearest first, after is " d".
  std::vector<char32_t> before{U'_', U'b', U'a'}, after{U' ', U'd'};
  EXPECT_EQ(word_range_from_chars(3, U'c', before, after), (ByteRange{0, 4}));
  // A two-byte word character with a three-byte space after it: the range ends after c itself.
  std::vector<char32_t> none, ideographic_space{U'\u3000'};
  EXPECT_EQ(word_range_from_chars(10, U'é', none, ideographic_space), (ByteRange{10, 12}));
  // Other characters never extend, whatever follows.
  std::vector<char32_t> dots{U'.', U'.'};
  EXPECT_EQ(word_range_from_chars(5, U'.', dots, dots), (ByteRange{5, 6}));
  // Sequences longer than the limit are cut at 128 characters.
  std::vector<char32_t> many(500, U'ж');
  EXPECT_EQ(word_range_from_chars(1000, U'ж', many, many), (ByteRange{1000 - 256, 1000 + 2 + 256}));
}

} // namespace

} // namespace text_boundary_test
