// Inline tokens following edits and snapping ranges out of themselves, and the input masks.
#include "plume_base/input/inline_tokens.h"
#include "plume_base/input/mask_pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tokens_masks_test {

namespace {

using namespace plume_base;
using namespace plume_base::input;
using inline_tokens::InlineToken;
using inline_tokens::InlineTokenSpan;
using inline_tokens::InlineTokenStore;
using inline_tokens::normalize_token_range;
using inline_tokens::RelativeTokenSpan;
using mask_pattern::MaskPattern;
using mask_pattern::MaskToken;
using mask_pattern::normalize_number_input;
using mask_pattern::NumberFormat;

// The third string is the label. It has four bytes while the range used below has five, which does
// no harm: the store is given ranges and lengths, not the text.
const InlineToken kChip{"user", "42", "@ada"};

// A store holding one token over bytes 4..9 (of a 20-byte text).
InlineTokenStore store_with_chip() {
  InlineTokenStore store;
  // Ranges of new tokens count from the start of the edit. The edit starts at 0 here, so 4..9 is
  // also the position in the text. A result is returned because a token was added.
  EXPECT_FALSE(store.replace({0, 0}, 0, {{kChip, {4, 9}}}) == std::nullopt);
  return store;
}

// A caret strictly inside the token goes to its end, so 6 becomes 9, while one on either edge
// stays. A selection grows to take in the whole token: its start moves back to 4 and its end on to
// 9. A reversed range is made a caret first, so 7..5 becomes 7 and then 9.
TEST(InlineTokens, RangesSnapOutOfTokens) {
  const InlineTokenStore store = store_with_chip();
  struct Case {
    ByteRange in, out;
  };
  const std::vector<Case> cases = {
      {{6, 6}, {9, 9}},   {{4, 4}, {4, 4}},   {{9, 9}, {9, 9}}, {{2, 6}, {2, 9}},
      {{6, 12}, {4, 12}}, {{0, 20}, {0, 20}}, {{7, 5}, {9, 9}}, // reversed: a caret at its start
      {{5, 8}, {4, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_token_range(&store, c.in), c.out) << c.in.start << ".." << c.in.end;
  }
  // Without a store only a reversed range changes: it becomes a caret at its start.
  EXPECT_EQ(normalize_token_range(nullptr, {7, 5}), (ByteRange{7, 7}));
  EXPECT_EQ(normalize_token_range(nullptr, {2, 6}), (ByteRange{2, 6}));
}

TEST(InlineTokens, EditsMoveDropAndReportTokens) {
  struct Case {
    const char* what;
    ByteRange edit;
    size_t inserted;
    std::optional<ByteRange> token_after; // none: removed
  };
  // A token at or after the end of the edit moves by the bytes inserted less the bytes deleted:
  // deleting 0..2 takes 4..9 to 2..7. An insertion at its start pushes it along and one at its end
  // leaves it alone, so neither makes it longer. An edit that reaches inside removes it whole.
  const std::vector<Case> cases = {
      {"insert 3 before", {2, 2}, 3, ByteRange{7, 12}},
      {"insert at its end", {9, 9}, 3, ByteRange{4, 9}},
      {"insert at its start", {4, 4}, 3, ByteRange{7, 12}},
      {"insert strictly inside", {6, 6}, 1, std::nullopt},
      {"replace inside", {6, 7}, 1, std::nullopt},
      {"delete across its start", {2, 5}, 0, std::nullopt},
      {"delete before", {0, 2}, 0, ByteRange{2, 7}},
      {"edit far after", {15, 18}, 1, ByteRange{4, 9}},
  };
  for (const Case& c : cases) {
    InlineTokenStore store = store_with_chip();
    auto delta = store.replace(c.edit, c.inserted, {});
    if (c.token_after) {
      ASSERT_EQ(store.spans().size(), 1u) << c.what;
      EXPECT_EQ(store.spans()[0].range, *c.token_after) << c.what;
      // Tokens that only moved are not reported; a delta comes back only when one was removed or
      // added.
      EXPECT_FALSE(delta) << c.what;
    } else {
      EXPECT_TRUE(store.spans().empty()) << c.what;
      ASSERT_TRUE(delta) << c.what;
      // Signed, because a token may begin before the edit that removes it. For an edit at 6 the
      // start is 4 - 6 = -2, which would wrap around in size_t.
      const int64_t s = int64_t(c.edit.start);
      EXPECT_EQ(delta->removed, (std::vector<RelativeTokenSpan>{{kChip, 4 - s, 9 - s}})) << c.what;
    }
  }

  // Replacing 6..7 by one byte: removed, relative to the edit start, -2..3.
  InlineTokenStore store = store_with_chip();
  auto delta = store.replace({6, 7}, 1, {});
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->removed[0].start, -2);
  EXPECT_EQ(delta->removed[0].end, 3);
}

TEST(InlineTokens, NewSpansArePlacedSortedAndReportedRelative) {
  InlineTokenStore store = store_with_chip();
  const InlineToken other{"file", "a.txt", "a.txt"};
  // Insert 6 bytes at 1 with a token over its bytes 1..5: the old chip moves to 10..15.
  auto delta = store.replace({1, 1}, 6, {{other, {1, 5}}});
  ASSERT_TRUE(delta);
  EXPECT_TRUE(delta->removed.empty());
  // The delta gives the new token relative to the edit, 1..5, while the store below holds it at
  // its place in the text, 2..6.
  EXPECT_EQ(delta->inserted, (std::vector<RelativeTokenSpan>{{other, 1, 5}}));
  ASSERT_EQ(store.spans().size(), 2u);
  // Spans are ordered by position and not by age, so the newer token comes first.
  EXPECT_EQ(store.spans()[0], (InlineTokenSpan{other, {2, 6}}));
  EXPECT_EQ(store.spans()[1], (InlineTokenSpan{kChip, {10, 15}}));

  // Tokens compare by all three strings, and copies share them.
  InlineToken copy = kChip;
  EXPECT_EQ(copy, kChip);
  // Compares addresses: the copy refers to the very same string and not to an equal one.
  EXPECT_EQ(&copy.label(), &kChip.label());
  EXPECT_EQ(copy.hash(), kChip.hash());
  EXPECT_NE((InlineToken{"user", "42", "@bob"}), kChip);
  EXPECT_NE((InlineToken{"user", "43", "@ada"}), kChip);
}

// Builds the template "(ddd) ddd-dddd", fourteen places with the literals counted.
MaskPattern telephone() {
  std::vector<MaskToken> t{MaskToken::lit(U'(')};
  for (int i = 0; i < 3; ++i)
    t.push_back(MaskToken::digit());
  t.push_back(MaskToken::lit(U')'));
  t.push_back(MaskToken::lit(U' '));
  for (int i = 0; i < 3; ++i)
    t.push_back(MaskToken::digit());
  t.push_back(MaskToken::lit(U'-'));
  for (int i = 0; i < 4; ++i)
    t.push_back(MaskToken::digit());
  return MaskPattern(std::move(t));
}

TEST(MaskPattern, TelephoneTemplate) {
  const MaskPattern m = telephone();
  EXPECT_EQ(m.placeholder(), "(___) ___-____");
  struct Case {
    const char* text;
    const char* masked;
    const char* unmasked;
    bool valid;
  };
  // mask fills in missing literals and stops at the first character that does not fit, so "12a4"
  // gives "(12". unmask goes strictly by place: in "1234567" the 1 stands where "(" belongs and 5
  // and 6 where ")" and the space do, which leaves "2347". It does not check the kind of
  // character, so the "a" stays. is_valid accepts text with or without the literals, but not text
  // longer than the template.
  const std::vector<Case> cases = {
      {"1234567", "(123) 456-7", "2347", true},
      {"(123) 456-7", "(123) 456-7", "1234567", true},
      {"12a4", "(12", "2a4", false},
      {"123", "(123", "23", true},
      {"(123", "(123", "123", true},
      {"12a", "(12", "2a", false},
      {"", "", "", true},
      {"(123) 456-78901", "(123) 456-7890", "1234567890", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.mask(c.text), c.masked) << c.text;
    EXPECT_EQ(m.unmask(c.text), c.unmasked) << c.text;
    EXPECT_EQ(m.is_valid(c.text), c.valid) << c.text;
  }
  // Masking text that is already masked changes nothing: literals that are present are matched and
  // not added twice.
  EXPECT_EQ(m.mask(m.mask("1234567")), m.mask("1234567"));
}

TEST(MaskPattern, TokensCompareCharactersNotBytes) {
  const MaskPattern m({MaskToken::lit(U'年'), MaskToken::letter_or_digit(), MaskToken::letter()});
  EXPECT_EQ(m.placeholder(), "年__");
  EXPECT_EQ(m.mask("7b"), "年7b");
  // The literal takes three bytes in UTF-8 but one place in the template, so exactly one character
  // is dropped.
  EXPECT_EQ(m.unmask("年7b"), "7b");
  EXPECT_TRUE(m.is_valid("年7b"));
  // The missing literal is not what fails here, since "7b" may be masked without it; "é" is
  // refused as a letter or digit.
  EXPECT_FALSE(m.is_valid("é"));
  // A template with no tokens sets no limits at all, not even on length.
  EXPECT_TRUE(MaskPattern(std::vector<MaskToken>{}).is_valid("anything"));
}

TEST(MaskPattern, NumberFormat) {
  // The fields are the group separator and the largest number of decimals.
  const MaskPattern two(NumberFormat{U',', 2});
  const MaskPattern whole(NumberFormat{U',', 0});
  const MaskPattern plain(NumberFormat{std::nullopt, 2});
  EXPECT_EQ(two.placeholder(), std::nullopt);
  struct Case {
    // A reference, so the three patterns above have to outlive the table.
    const MaskPattern& m;
    const char* text;
    const char* masked;
  };
  // Separators already in the text are dropped and set anew, so "1,2,3,4" becomes "1,234". A minus
  // found further on moves to the front, and a second point ends the text. Extra decimals are cut
  // off, and with none allowed the point goes as well. Without a separator the text passes
  // unchanged, even with three decimals.
  const std::vector<Case> masks = {
      {two, "-1234567.891", "-1,234,567.89"},
      {two, "1234", "1,234"},
      {two, "12.3.4", "12.3"},
      {two, "1,2,3,4", "1,234"},
      {two, "12-34", "-1,234"},
      {two, "1234.", "1,234."},
      {two, "123", "123"},
      {whole, "12.5", "12"},
      {plain, "1234.567", "1234.567"},
  };
  for (const Case& c : masks)
    EXPECT_EQ(c.m.mask(c.text), c.masked) << c.text;

  // Separators go, and so do zeros at the end of the decimals, but the point stays: "1,234.00"
  // gives "1234.". Zeros of the whole part are kept, as in "1200".
  const std::vector<std::pair<const char*, const char*>> unmasks = {
      {"1,234.50", "1234.5"}, {"1,234.00", "1234."}, {"1,200", "1200"}, {"-1,000.0", "-1000."}};
  for (const auto& [in, out] : unmasks)
    EXPECT_EQ(two.unmask(in), out) << in;
  EXPECT_EQ(plain.unmask("1,234.50"), "1,234.50");

  // One sign of either kind may lead, and at most one point may follow. Separators are not checked
  // for position, so a comma among the decimals passes.
  const std::vector<std::pair<const char*, bool>> valid = {
      {"-1,234.5", true}, {"", true},     {"+12", true},  {"1.2.3", false},
      {"1-2", false},     {"+-1", false}, {"12a", false}, {"1.2,5", true}};
  for (const auto& [text, ok] : valid)
    EXPECT_EQ(two.is_valid(text), ok) << text;
  // With no separator set, a comma is just a character that does not belong in a number.
  EXPECT_FALSE(plain.is_valid("1,234"));
}

TEST(MaskPattern, FullWidthInputIsNormalised) {
  EXPECT_EQ(normalize_number_input("１２３．４５"), "123.45");
  // Both the minus sign here and the full-width hyphen in the next check become the plain ASCII
  // "-".
  EXPECT_EQ(normalize_number_input("−１，０＋"), "-1,0+");
  EXPECT_EQ(normalize_number_input("－３。"), "-3.");
  // Nothing to convert: no copy, also for other characters of the same lead bytes.
  EXPECT_EQ(normalize_number_input("123.45"), std::nullopt);
  // "€" starts with the byte E2 in UTF-8, as the minus sign does, so the whole character has to be
  // compared before anything is converted.
  EXPECT_EQ(normalize_number_input("€ 中文"), std::nullopt);
  EXPECT_EQ(normalize_number_input(""), std::nullopt);
}

} // namespace

} // namespace tokens_masks_test
