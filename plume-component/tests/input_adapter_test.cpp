// Fold candidates from a Rust syntax tree: nodes of three lines or more, the outermost per start
// line, limited to the nodes a byte range reaches.
#include <atomic>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "highlight_testing.h"
#include "plume_component/highlighter/input_adapter.h"

namespace plume_component::highlighter::input_adapter {
namespace {

using highlighter::SyntaxHighlighter;
using plume_base::rope::Rope;

using highlight_testing::kFoldSource;

TEST(FoldRanges, NodesOfThreeLinesOrMoreTheOutermostPerLineWithinTheRange) {
  const Rope text(kFoldSource);
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  ASSERT_TRUE(h.update_edits({}, text));
  // The function's body starts on its line and the match on the let's: both are dropped; the
  // two-line array gives nothing.
  const std::vector<FoldRange> all{{3, 9}, {4, 7}, {11, 16}, {12, 15}};
  const size_t impl = kFoldSource.find("impl"), arm = kFoldSource.find("0 =>");
  struct Case {
    const char* what;
    size_t start, end;
    std::vector<FoldRange> folds;
  };
  for (const Case& c : {Case{"the whole text", 0, text.len(), all},
                        Case{"from the impl on", impl, text.len(), {{11, 16}, {12, 15}}},
                        Case{"one match arm", arm, arm + 4, {{3, 9}, {4, 7}}},
                        Case{"the first line only", 0, 5, {}},
                        Case{"an empty range past the end", text.len(), text.len(), {}}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(extract_fold_ranges_in_range(h.tree(), c.start, c.end), c.folds);
  }
  EXPECT_TRUE(extract_fold_ranges_in_range(SyntaxHighlighter::make("text").tree(), 0, 10).empty())
      << "no tree, no folds";
}

// Nesting far deeper than a call stack would allow for recursion: every level folds.
TEST(FoldRanges, DeeplyNestedBlocksAreWalkedWithoutRecursion) {
  constexpr size_t kDepth = 20'000;
  std::string source = "fn f() {\n";
  for (size_t i = 0; i < kDepth; ++i)
    source += "{\n";
  source += "0\n";
  for (size_t i = 0; i < kDepth; ++i)
    source += "}\n";
  source += "}\n";
  const Rope text(source);
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  ASSERT_TRUE(h.update_edits({}, text));
  const auto folds = extract_fold_ranges_in_range(h.tree(), 0, text.len());
  ASSERT_EQ(folds.size(), kDepth + 1);
  EXPECT_EQ(folds.front(), FoldRange(0, 2 * kDepth + 2));
  EXPECT_EQ(folds.back(), FoldRange(kDepth, kDepth + 2));
}

// A re-parse's candidates go only where the syntax changed: without an old tree one patch holds
// them all; a digit typed into a literal changes no line's candidates, and a function split in
// two changes only the lines around the split.
TEST(FoldRanges, AReparseGivesTheCandidatesOfTheLinesWhoseSyntaxChanged) {
  std::string source = kFoldSource;
  for (int i = 0; i < 40; ++i)
    source += "fn h() {\n    let a = 1;\n    a\n}\n";
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  ASSERT_TRUE(h.update_edits({}, Rope(source)));
  const std::vector<FoldRange> before = extract_fold_ranges_in_range(h.tree(), 0, source.size());
  const std::vector<FoldPatch> whole = fold_patches({}, h.tree(), Rope(source));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole.front().first_line, 0u);
  EXPECT_EQ(whole.front().folds, before);

  struct Case {
    const char* what;
    size_t at;
    std::string inserted;
    size_t first_line, last_line; // the lines the patches may cover
  };
  const size_t literal = source.find("0 => 1") + 6, body = source.find("    let y");
  for (const Case& c : {Case{"a digit in a literal", literal, "0", 5, 5},
                        Case{"a function split in two", body, "}\nfn k() {\n", 3, 11}}) {
    SCOPED_TRACE(c.what);
    SyntaxHighlighter edited = SyntaxHighlighter::make("rust");
    ASSERT_TRUE(edited.update_edits({}, Rope(source)));
    std::string text = source;
    text.insert(c.at, c.inserted);
    const Rope rope(text);
    const auto point = [&](size_t at) {
      const auto p = rope.offset_to_point(at);
      return TSPoint{static_cast<uint32_t>(p.row), static_cast<uint32_t>(p.column)};
    };
    const uint32_t start = static_cast<uint32_t>(c.at);
    const uint32_t end = static_cast<uint32_t>(c.at + c.inserted.size());
    edited.edit_tree(TSInputEdit{start, start, end, point(c.at), point(c.at),
                                 point(c.at + c.inserted.size())},
                     rope);
    std::atomic<bool> never{false};
    const auto done =
        reparse(ReparseSnapshot{edited.language(), rope, edited.tree(), std::nullopt, true}, never);
    ASSERT_TRUE(done);
    for (const FoldPatch& p : done->folds) {
      EXPECT_GE(p.first_line, c.first_line);
      EXPECT_LE(p.last_line, c.last_line);
    }
  }
}

// Patches applied to the candidates the editor holds: what reaches into a patch's lines gives
// way, a fresh candidate wins over a kept one starting on its line, and a candidate two patches
// both give is kept once.
TEST(FoldRanges, PatchesReplaceTheCandidatesReachingIntoTheirLines) {
  const std::vector<FoldRange> held{{0, 40}, {2, 6}, {8, 12}, {9, 11}, {14, 20}, {30, 35}};
  struct Case {
    const char* what;
    std::vector<FoldPatch> patches;
    std::vector<FoldRange> want;
  };
  for (const Case& c : {
           Case{"none", {}, held},
           Case{"inside one block: it and its parents give way",
                {{10, 10, {{0, 41}, {8, 13}}}},
                {{0, 41}, {2, 6}, {8, 13}, {14, 20}, {30, 35}}},
           Case{"a block gone, lines touching neighbours that stay",
                {{7, 13, {{0, 40}}}},
                {{0, 40}, {2, 6}, {14, 20}, {30, 35}}},
           Case{"a new block starting on a kept one's line",
                {{33, 33, {{0, 40}, {14, 33}}}},
                {{0, 40}, {2, 6}, {8, 12}, {9, 11}, {14, 33}}},
           Case{"two patches in one parent",
                {{3, 3, {{0, 42}, {2, 7}}}, {31, 31, {{0, 42}, {30, 36}}}},
                {{0, 42}, {2, 7}, {8, 12}, {9, 11}, {14, 20}, {30, 36}}},
           Case{"every line", {{0, std::numeric_limits<size_t>::max(), {{1, 4}}}}, {{1, 4}}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(apply_fold_patches(held, c.patches), c.want);
  }
}

} // namespace
} // namespace plume_component::highlighter::input_adapter
