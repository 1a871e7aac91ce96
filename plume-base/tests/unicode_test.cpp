/*
 * Checks text segmentation, character properties and UTF-8 validation against fixed tables, with
 * all offsets counted in bytes. One table of cases drives graphemes, words and line breaks alike:
 * run() picks the function for a case and reduces its result to a list of end offsets. Each case
 * is run on a plain string and again on a window in the middle of a long rope, where the same
 * offsets must come back shifted by the window's start. The backward line break search is checked
 * against the forward one instead of a table.
 */
#include "plume_base/unicode.h"
#include "plume_base/utf8.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace unicode_test {

namespace {

using namespace plume_base::unicode;
using plume_base::ByteRange;
using plume_base::rope::Rope;

// Drops the mandatory flag, so the shared table compares positions only; the flag has its own test
// below.
std::vector<size_t> break_offsets(const std::vector<LineBreak>& breaks) {
  std::vector<size_t> out;
  for (const LineBreak& b : breaks)
    out.push_back(b.offset);
  return out;
}

// Keeps only the ends: a gap or overlap between segments would not show here, since the starts are
// discarded.
std::vector<size_t> segment_ends(const std::vector<ByteRange>& segments) {
  std::vector<size_t> out;
  for (const ByteRange& s : segments)
    out.push_back(s.end);
  return out;
}

enum class Kind { Graphemes, Words, Lines };

struct Case {
  const char* what;
  Kind kind;
  std::string text;
  std::vector<size_t> ends; // cluster ends, segment ends or break offsets
};

// Lines is handled by the default branch, so every path returns a value.
std::vector<size_t> run(Kind kind, const std::string& text) {
  switch (kind) {
  case Kind::Graphemes:
    return grapheme_ends(text);
  case Kind::Words:
    return segment_ends(word_segments(text));
  default:
    return break_offsets(line_breaks(text));
  }
}

// The rope form takes a byte range in the rope's coordinates and returns offsets in those same
// coordinates, not relative to the range.
std::vector<size_t> run(Kind kind, const Rope& text, ByteRange range) {
  switch (kind) {
  case Kind::Graphemes:
    return grapheme_ends(text, range);
  case Kind::Words:
    return segment_ends(word_segments(text, range));
  default:
    return break_offsets(line_breaks(text, range));
  }
}

// Ends are UTF-8 byte offsets: the letter e takes 1 byte and each combining mark 2, so the first
// cluster ends at 5 and the x at 6.
const Case kCases[] = {
    {"a letter with two combining marks", Kind::Graphemes, "e\u0301\u0308x", {5, 6}},
    {"a family joined by ZWJ", Kind::Graphemes, "👨‍👩‍👧!", {18, 19}},
    {"a flag pair, then another", Kind::Graphemes, "🇯🇵🇫🇷", {8, 16}},
    {"CR LF is one cluster", Kind::Graphemes, "a\r\nb", {1, 3, 4}},
    {"an apostrophe inside a word", Kind::Words, "don't", {5}},
    {"a full stop between letters", Kind::Words, "e.g", {3}},
    {"letters around a full stop stay one word", Kind::Words, "foo.bar baz", {7, 8, 11}},
    {"a bracket between words", Kind::Words, "foo(bar", {3, 4, 7}},
    {"each line feed and each punctuation mark", Kind::Words, "a,\n\nb", {1, 2, 3, 4, 5}},
    {"after spaces, none inside a word", Kind::Lines, "hello  wide world", {7, 12, 17}},
    {"between ideographs", Kind::Lines, "中文字", {3, 6, 9}},
    {"after a hyphen", Kind::Lines, "well-known", {5, 10}},
    {"no break before closing punctuation", Kind::Lines, "a (b) c.", {2, 6, 8}},
};

TEST(Unicode, SegmentationOfStringsAndRopeWindows) {
  // A rope of many chunks with the case's text in the middle, so that every offset coming back
  // has to be shifted to the rope's coordinates.
  const std::string before(3000, 'x');
  for (const Case& c : kCases) {
    EXPECT_EQ(run(c.kind, c.text), c.ends) << c.what;

    // The line feeds separate the case's text from the runs of x on both sides, which could
    // otherwise read as part of its first or last word.
    Rope text(before + "\n" + c.text + "\n" + before);
    // 3000 filler bytes and one line feed put the text at 3001, so an end of 5 in the table is
    // expected as 3006.
    size_t start = before.size() + 1;
    std::vector<size_t> expected;
    for (size_t e : c.ends)
      expected.push_back(start + e);
    std::vector<size_t> got = run(c.kind, text, {start, start + c.text.size()});
    EXPECT_EQ(got, expected) << c.what << " in a rope";
    for (size_t offset : got)
      EXPECT_TRUE(text.is_char_boundary(offset)) << c.what << " at " << offset;
  }
}

TEST(Unicode, LineBreaksTellMandatoryFromAllowed) {
  // The break at 3 follows the space, the one at 6 follows the line feed and is the only mandatory
  // one, and the end of the text at 8 is reported as an ordinary break.
  EXPECT_EQ(line_breaks("ab cd\nef"), (std::vector<LineBreak>{{3, false}, {6, true}, {8, false}}));
  EXPECT_TRUE(line_breaks("").empty());
  EXPECT_TRUE(grapheme_ends("").empty());
  EXPECT_TRUE(word_segments("").empty());
}

TEST(Unicode, TheLastBreakBeforeAnOffsetAgreesWithTheForwardBreaks) {
  for (std::string_view text : {"the quick (brown) fox-jumps", "中文文本在这里按照宽度换行",
                                "a\u00A0b c\u0301d 1,000.5% x/y", "日本語の文章、折り返し。",
                                "word\U0001F44D\U0001F3FD next", "   leading"}) {
    std::vector<LineBreak> forward = line_breaks(text);
    // The loop includes the offset equal to the size, where the break at the end of the text has
    // to be found.
    for (size_t at = 0; at <= text.size(); ++at) {
      // The size check comes first because reading a string_view at its size is out of bounds.
      if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        continue; // inside a character
      // Stays empty for offsets before the first break; otherwise the last assignment wins, which
      // relies on the forward breaks being in ascending order.
      std::optional<size_t> want;
      for (const LineBreak& b : forward)
        if (b.offset <= at)
          want = b.offset;
      EXPECT_EQ(last_line_break_at_or_before(text, at), want) << text << " at " << at;
    }
  }
}

TEST(Unicode, RopeWindowsAreClampedAndWidenedToCharacters) {
  Rope text("aé b");
  // 2 lies inside é: the window starts at its start; 99 is past the end.
  EXPECT_EQ(grapheme_ends(text, {2, 99}), (std::vector<size_t>{3, 4, 5}));
  // The end is widened outwards too: 2 lies inside é, which occupies bytes 1 and 2, so the window
  // becomes 0 to 3 and the word takes in the whole character.
  EXPECT_EQ(word_segments(text, {0, 2}), (std::vector<ByteRange>{{0, 3}}));
}

TEST(Unicode, CharacterProperties) {
  struct Row {
    char32_t c;
    bool space, alphabetic, numeric;
  };
  // The properties are independent: Ⅻ is both alphabetic and numeric, ½ is numeric only, and the
  // zero width space U+200B is not white space.
  const Row rows[] = {
      {U' ', true, false, false},      {U'\u3000', true, false, false},
      {U'\u0085', true, false, false}, {U'\u200B', false, false, false},
      {U'é', false, true, false},      {U'中', false, true, false},
      {U'_', false, false, false},     {U'7', false, false, true},
      {U'٣', false, false, true},      {U'Ⅻ', false, true, true},
      {U'½', false, false, true},      {U'😀', false, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(is_white_space(r.c), r.space) << std::hex << static_cast<uint32_t>(r.c);
    EXPECT_EQ(is_alphabetic(r.c), r.alphabetic) << std::hex << static_cast<uint32_t>(r.c);
    EXPECT_EQ(is_numeric(r.c), r.numeric) << std::hex << static_cast<uint32_t>(r.c);
  }
}

// A sequence is judged wherever it sits among ASCII bytes, which are passed several at a time:
// before, across and after the bounds of such a pass, and cut short by the end.
TEST(Utf8, ValidityHoldsAtEveryOffsetAmongAscii) {
  // The invalid rows are a byte UTF-8 never uses, a lone continuation byte, a lead byte without
  // its continuation, a surrogate, an overlong form and a code point above U+10FFFF.
  const std::vector<std::pair<std::string, bool>> sequences = {
      {"\xC3\xA9", true},      {"\xE6\x97\xA5", true}, {"\xF0\x9F\x8E\x89", true},
      {"\xFF", false},         {"\x80", false},        {"\xC3", false},
      {"\xED\xA0\x80", false}, {"\xC0\xAF", false},    {"\xF4\x90\x80\x80", false},
  };
  // With nothing after it the sequence ends the text; otherwise a b follows, which is no
  // continuation byte, so the lone lead byte is invalid either way.
  for (const auto& [sequence, valid] : sequences)
    for (size_t before = 0; before <= 17; ++before)
      for (size_t after : {0, 1, 9}) {
        const std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
        EXPECT_EQ(plume_base::utf8::is_valid(text), valid)
            << before << " bytes before, " << after << " after";
      }
  EXPECT_TRUE(plume_base::utf8::is_valid(std::string(40, 'x')));
  EXPECT_TRUE(plume_base::utf8::is_valid(""));
}

} // namespace

} // namespace unicode_test
