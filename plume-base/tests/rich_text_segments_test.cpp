/*
 * Checks the mapping from shown text back to the markdown bytes it came from, kept as ordered
 * pairs of byte ranges. Hand-written tables drive plain alignment first, then the entry points
 * that cut a span out of a larger text, for prose and for code. A separate test moves the segment
 * list between its storage forms. The last test feeds random sources to the aligner and checks
 * rules that hold for any input, since it has no expected segments to compare with.
 */
#include "plume_base/text/format/markdown.h"
#include "plume_base/utf8.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rich_text_segments_test {

namespace {

using namespace plume_base::text::format::markdown;
using plume_base::ByteRange;

} // namespace

} // namespace rich_text_segments_test

namespace plume_base::text::node {
// GoogleTest finds this through the argument's namespace, so it sits with the library's names and
// not beside the tests. A failed comparison then prints a segment as (2..3 <-> 2..7, inexact).
void PrintTo(const SourceSegment& s, std::ostream* os) {
  *os << "(" << s.text_range.start << ".." << s.text_range.end << " <-> " << s.source_range.start
      << ".." << s.source_range.end << (s.exact ? ", exact)" : ", inexact)");
}
} // namespace plume_base::text::node

namespace rich_text_segments_test {

namespace {

// The first pair is the range in the shown text, the second the range in the source, both in bytes
// with the end excluded. In "a &amp; b", seg(2, 3, 2, 7, false) ties the one shown byte "&" to the
// five bytes of its reference.
SourceSegment seg(size_t t0, size_t t1, size_t s0, size_t s1, bool exact) {
  return {ByteRange{t0, t1}, ByteRange{s0, s1}, exact};
}

struct AlignCase {
  const char* name;
  std::string source, shown;
  // Whether references and backslash escapes are read as units. With references off, "&" in
  // "&amp;" matches as a plain character and "amp;" is skipped; with escapes off, the backslash of
  // "\*" is skipped and the star alone is matched.
  bool references, escapes;
  SourceSegments expected;
};

TEST(SourceSegments, Alignment) {
  // A newline shown as a space stays exact, one byte for one, but CRLF is two bytes for one and
  // splits the run. Neighbouring exact pieces join only if both sides touch: "two" in the indented
  // case starts a new segment because two source spaces were skipped. A shown character that is
  // not found gets no segment and leaves the source position alone, so after the miss on Z, "bc"
  // is still found at 1..3.
  std::vector<AlignCase> cases = {
      {"soft break", "a\nb", "a b", true, true, {seg(0, 3, 0, 3, true)}},
      {"named reference",
       "a &amp; b",
       "a & b",
       true,
       true,
       {seg(0, 2, 0, 2, true), seg(2, 3, 2, 7, false), seg(3, 5, 7, 9, true)}},
      {"references off",
       "a &amp; b",
       "a & b",
       false,
       true,
       {seg(0, 3, 0, 3, true), seg(3, 5, 7, 9, true)}},
      {"two-character reference",
       "&NotEqualTilde;",
       "\u2242\u0338",
       true,
       true,
       {seg(0, 5, 0, 15, false)}},
      {"unknown name", "&nosuch;x", "&nosuch;x", true, true, {seg(0, 9, 0, 9, true)}},
      {"missing semicolon", "&amp x", "&amp x", true, true, {seg(0, 6, 0, 6, true)}},
      {"decimal and hex with plus",
       "&#65;&#x+42;",
       "AB",
       true,
       true,
       {seg(0, 1, 0, 5, false), seg(1, 2, 5, 12, false)}},
      {"surrogate is no reference", "&#xD800;", "&#xD800;", true, true, {seg(0, 8, 0, 8, true)}},
      {"past the last scalar value",
       "&#1114112;",
       "&#1114112;",
       true,
       true,
       {seg(0, 10, 0, 10, true)}},
      {"indented continuation",
       "one\n  two",
       "one two",
       true,
       true,
       {seg(0, 4, 0, 4, true), seg(4, 7, 6, 9, true)}},
      {"crlf soft break",
       "a\r\nb",
       "a b",
       true,
       true,
       {seg(0, 1, 0, 1, true), seg(1, 2, 1, 3, false), seg(2, 3, 3, 4, true)}},
      {"escape", "\\*x", "*x", true, true, {seg(0, 1, 0, 2, false), seg(1, 2, 2, 3, true)}},
      {"escapes off", "\\*x", "*x", true, false, {seg(0, 2, 1, 3, true)}},
      {"final line break takes the rest",
       "a  \n",
       "a\n",
       false,
       false,
       {seg(0, 1, 0, 1, true), seg(1, 2, 1, 4, false)}},
      {"line break before the final line is matched",
       "x\n  \n",
       "x\n",
       false,
       false,
       {seg(0, 2, 0, 2, true)}},
      {"markup skipped",
       "**b**c",
       "bc",
       true,
       true,
       {seg(0, 1, 2, 3, true), seg(1, 2, 5, 6, true)}},
      {"missing character, later ones found",
       "abcabc",
       "aZbc",
       true,
       true,
       {seg(0, 1, 0, 1, true), seg(2, 4, 1, 3, true)}},
      {"search after a miss uses positions after the cursor",
       "xaya",
       "aQa",
       true,
       true,
       {seg(0, 1, 1, 2, true), seg(2, 3, 3, 4, true)}},
      {"multibyte", "日\\本", "日本", true, true, {seg(0, 3, 0, 3, true), seg(3, 6, 3, 7, false)}},
      {"empty shown", "abc", "", true, true, {}},
      {"sequence cut off by the end of broken text",
       "b\xE6",
       "a\xE6",
       true,
       true,
       {seg(1, 2, 1, 2, true)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(aligned_source_segments(c.source, c.shown, 0, c.references, c.escapes), c.expected)
        << c.name;
  // Offsets are moved by the start of the slice.
  EXPECT_EQ(aligned_source_segments("ab", "ab", 100, true, true),
            (SourceSegments{seg(0, 2, 100, 102, true)}));
}

TEST(SourceSegments, TextRuns) {
  struct Case {
    const char* name;
    std::string text, shown;
    // An absent or unusable span gives an empty list: reversed, reaching past the text, or
    // starting inside a character, as 1..2 does in the two-byte "é".
    std::optional<Span> span;
    // Where the text starts in the coordinates of the span and of the results. With base 5, span
    // 3..7 is floored to 5..7, which is bytes 0..2 of "ab", and the segment comes back as 5..7.
    size_t base;
    // For a text node, a span that starts just after a backslash is widened to take it in: 1..4 of
    // "\*ab" gives the star source 0..2. Otherwise the span is used as it stands and the whole run
    // is exact.
    bool text_node;
    SourceSegments expected;
  };
  std::vector<Case> cases = {
      {"paragraph with base", "a\nb", "a b", Span{10, 13}, 10, true, {seg(0, 3, 10, 13, true)}},
      {"no span", "ab", "ab", std::nullopt, 0, true, {}},
      {"backwards span", "ab", "ab", Span{2, 1}, 0, true, {}},
      {"span past the text", "ab", "ab", Span{0, 5}, 0, true, {}},
      {"span inside a character", "é", "é", Span{1, 2}, 0, true, {}},
      {"span before the base is floored", "ab", "ab", Span{3, 7}, 5, true, {seg(0, 2, 5, 7, true)}},
      {"after a split-off escape",
       "\\*ab",
       "*ab",
       Span{1, 4},
       0,
       true,
       {seg(0, 1, 0, 2, false), seg(1, 3, 2, 4, true)}},
      {"after an escape, one character", "\\*", "*", Span{1, 2}, 0, true, {seg(0, 1, 0, 2, false)}},
      {"not a text node", "\\*ab", "*ab", Span{1, 4}, 0, false, {seg(0, 3, 1, 4, true)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(source_segments(c.text, c.shown, c.span, c.base, c.text_node), c.expected) << c.name;
}

TEST(SourceSegments, Code) {
  struct Case {
    const char* name;
    std::string text, code;
    SourceSegments expected;
  };
  // The opening fence line is never matched, so "abc" after an unbroken fence yields nothing
  // although the same letters are shown. Three backticks cannot close a fence of four, which
  // leaves them in the content at 5..11.
  std::vector<Case> cases = {
      {"closed fence", "```abc\nfn x\n```", "fn x", {seg(0, 4, 7, 11, true)}},
      {"closed tilde fence, indented closer",
       "~~~~\nfn\n  ~~~~  ",
       "fn\n",
       {seg(0, 3, 5, 8, true)}},
      {"short closer is content", "````\nfn\n```", "fn\n```", {seg(0, 6, 5, 11, true)}},
      {"unclosed fence", "```\nfn x\n", "fn x\n", {seg(0, 5, 4, 9, true)}},
      {"fence without line break", "```abc", "abc", {}},
      {"indented code", "    x", "x", {seg(0, 1, 4, 5, true)}},
      {"no escapes or references in code", "`\\*&amp;`", "\\*&amp;", {seg(0, 7, 1, 8, true)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(code_source_segments(c.text, c.code, Span{0, c.text.size()}, 0), c.expected)
        << c.name;
  EXPECT_TRUE(code_source_segments("x", "x", std::nullopt, 0).empty());
}

// One segment is held in place and a second moves both to the heap: every way from one form
// to the other keeps the segments and their order, and copies do not share them.
TEST(SourceSegments, KeepOrderAcrossTheirForms) {
  const SourceSegment a = seg(0, 1, 0, 1, true), b = seg(1, 2, 2, 4, false),
                      c = seg(2, 3, 4, 5, true);
  SourceSegments s;
  EXPECT_TRUE(s.empty());
  s.push_back(a);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s.front(), a);
  // Adding c before b leaves a gap, so the insert that follows has to shift an element and not
  // just append.
  s.push_back(c);
  EXPECT_EQ(s, (SourceSegments{a, c}));
  s.insert(s.begin() + 1, b);
  EXPECT_EQ(s, (SourceSegments{a, b, c}));

  // Inserts that start from one segment or from none, at either end, where growth by push_back
  // does not reach.
  SourceSegments after{a}, before{b}, none;
  after.insert(after.end(), b);
  before.insert(before.begin(), a);
  none.insert(none.begin(), a);
  EXPECT_EQ(after, (SourceSegments{a, b}));
  EXPECT_EQ(before, (SourceSegments{a, b}));
  EXPECT_EQ(none, (SourceSegments{a}));

  // One copy is taken from the list of three and one from the single segment, so both forms are
  // checked for sharing. The originals' flags are then flipped from true to false, which would
  // show up in a shared copy.
  SourceSegments copy = s, one_copy = none;
  s.back().exact = false;
  none.front().exact = false;
  EXPECT_EQ(copy, (SourceSegments{a, b, c}));
  EXPECT_EQ(one_copy, (SourceSegments{a}));
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.begin(), s.end());
}

// A random markdown-like source and the text a reader would show for it.
std::pair<std::string, std::string> generate(std::mt19937& rng) {
  // Source piece first, shown piece second. Pieces are joined blindly and markup need not be
  // balanced, so the pair is only a plausible rendering.
  static const std::vector<std::pair<std::string, std::string>> pieces = {
      {"a", "a"},      {"bc", "bc"},        {" ", " "},
      {"é", "é"},      {"日本", "日本"},    {"\\*", "*"},
      {"\\\\", "\\"},  {"&amp;", "&"},      {"&copy;", "©"},
      {"&#123;", "{"}, {"&#x+1F600;", "😀"}, {"\n", " "},
      {"  \n", " "},   {"\r\n", " "},       {"**", ""},
      {"_", ""},       {"`", ""},           {"&", "&"},
      {"[", ""},       {"](u)", ""},        {"&bogus;", "&bogus;"},
      {"x", "y"}, // the last stands for a character the reader made up
  };
  // Both bounds are inclusive, hence the minus one. A count of zero gives an empty source and an
  // empty shown text.
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1), count(0, 40);
  std::string source, shown;
  for (size_t n = count(rng); n > 0; --n) {
    const auto& [s, t] = pieces[pick(rng)];
    source += s;
    shown += t;
  }
  return {source, shown};
}

// The end of the string counts as a boundary, anything beyond it does not, and the size check
// comes first so that s[i] stays in range. For "é", 0 and 2 are boundaries and 1 is not.
bool is_boundary(const std::string& s, size_t i) {
  return i == s.size() || (i < s.size() && !plume_base::utf8::is_continuation(s[i]));
}

TEST(SourceSegments, RandomSourcesKeepTheInvariants) {
  // A fixed seed repeats the same sources on each run with the same standard library, so a failing
  // round can be reproduced.
  std::mt19937 rng(39);
  for (int round = 0; round < 2000; ++round) {
    auto [source, shown] = generate(rng);
    auto segments = aligned_source_segments(source, shown, 0, true, true);
    SCOPED_TRACE("source «" + source + "» shown «" + shown + "»");
    ByteRange prev_text{0, 0}, prev_source{0, 0};
    for (const auto& s : segments) {
      ASSERT_LT(s.text_range.start, s.text_range.end);
      // Touching segments are allowed, and so are gaps, which stand for unmatched text or skipped
      // markup. Overlap or going backwards is not.
      ASSERT_LE(prev_text.end, s.text_range.start);
      ASSERT_LE(prev_source.end, s.source_range.start);
      ASSERT_LE(s.text_range.end, shown.size());
      ASSERT_LE(s.source_range.end, source.size());
      for (size_t b : {s.text_range.start, s.text_range.end})
        ASSERT_TRUE(is_boundary(shown, b));
      for (size_t b : {s.source_range.start, s.source_range.end})
        ASSERT_TRUE(is_boundary(source, b));
      // Exact means an offset inside the segment can be carried over unchanged: shown byte start +
      // k comes from source byte start + k. The one permitted difference is a space standing for a
      // line break byte. Inexact segments are held only to the order, bounds and character
      // boundaries above.
      if (s.exact) {
        ASSERT_EQ(s.text_range.len(), s.source_range.len());
        for (size_t k = 0; k < s.text_range.len(); ++k) {
          char t = shown[s.text_range.start + k], c = source[s.source_range.start + k];
          ASSERT_TRUE(t == c || (t == ' ' && (c == '\n' || c == '\r')));
        }
      }
      prev_text = s.text_range;
      prev_source = s.source_range;
    }
  }
}

} // namespace

} // namespace rich_text_segments_test
