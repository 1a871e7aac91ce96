// The rich text view's part in the window selection: which blocks a selection covers, kept as
// block indices so that copying needs no rendered block, and the word a double click takes.
#include "plume_base/text/selection_adapter.h"

#include <gtest/gtest.h>

#include <string>

namespace text_view_selection_test {

namespace {

using plume_base::ByteRange;
using plume_base::text::selection::word_range_at;
using plume_base::text::selection_adapter::VirtualBlockSelection;
using plume_base::text_selection::SelectionRole;
using plume_base::text_selection::WindowSelectionSnapshot;
using uifw::EntityId;

// The view under test; `kOther` is another participant in the same window selection.
constexpr EntityId kMe{7};
constexpr EntityId kOther{9};

// Each key is read together with the participant beside it: a block index counts for this view
// only when that participant is `kMe`.
WindowSelectionSnapshot snapshot(SelectionRole role, std::optional<uint64_t> anchor_key,
                                 EntityId anchor, std::optional<uint64_t> focus_key,
                                 EntityId focus) {
  WindowSelectionSnapshot s;
  s.role = role;
  s.anchor_key = anchor_key;
  s.anchor_participant = anchor;
  s.focus_key = focus_key;
  s.focus_participant = focus;
  return s;
}

// Ranges include both ends, so with ten blocks the last index is 9. Anchor 5 and focus 2 come out
// sorted as 2 to 5. When one end lies in the other participant its key is ignored: starting in
// block 3 gives 3 to 9 although the focus key is 1.
TEST(TextViewSelection, TheRelationChoosesTheBlocksToCopy) {
  using Range = std::optional<std::pair<size_t, size_t>>;
  const struct {
    const char* name;
    WindowSelectionSnapshot published;
    Range expected;
  } cases[] = {
      {"inside, ends in blocks 5 and 2", snapshot(SelectionRole::Within, 5, kMe, 2, kMe),
       std::pair{2, 5}},
      {"inside without keys", snapshot(SelectionRole::Within, std::nullopt, kMe, 2, kMe),
       std::nullopt},
      {"begins above, ends in block 2", snapshot(SelectionRole::EndsHere, 0, kOther, 2, kMe),
       std::pair{0, 2}},
      {"begins in block 3, ends below", snapshot(SelectionRole::StartsHere, 3, kMe, 1, kOther),
       std::pair{3, 9}},
      {"covers the view", snapshot(SelectionRole::Spans, 0, kOther, 4, kOther), std::pair{0, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualBlockSelection selection;
    selection.update(c.published, kMe);
    EXPECT_EQ(selection.block_range(10), c.expected);
  }
  VirtualBlockSelection cleared;
  // A covering selection comes first, so the empty result must come from the update without a
  // snapshot.
  cleared.update(snapshot(SelectionRole::Spans, 0, kOther, 4, kOther), kMe);
  cleared.update(std::nullopt, kMe);
  EXPECT_EQ(cleared.block_range(10), std::nullopt);
}

// Offsets are bytes and the end is exclusive. Each ideograph takes three bytes, so offset 3 gives
// 3 to 6; offset 1 lies inside the two-byte "é" and moves back to its start.
TEST(TextViewSelection, DoubleClickWordRule) {
  // Longer than the 257 bytes a word may span here, so the limit and not the string's end decides:
  // 22 to 279.
  const std::string long_word(300, 'x');
  const struct {
    const char* name;
    std::string text;
    size_t offset;
    ByteRange expected;
  } cases[] = {
      {"underscore joins", "see snake_case here", 6, {4, 14}},
      {"hyphen ends", "well-known", 1, {0, 4}},
      {"an ideograph alone", "漢字", 3, {3, 6}},
      {"punctuation alone", "a, b", 1, {1, 2}},
      {"blanks but not the line break", "a \t \nb", 2, {1, 4}},
      {"past the end: the last word", "last word", 99, {5, 9}},
      {"inside a character", "é", 1, {0, 2}},
      {"128 letters each side", long_word, 150, {150 - 128, 150 + 1 + 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(word_range_at(c.text, c.offset), c.expected);
  }
  EXPECT_EQ(word_range_at("", 0), std::nullopt);
}

} // namespace

} // namespace text_view_selection_test
