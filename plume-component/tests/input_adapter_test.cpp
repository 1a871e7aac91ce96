// Fold candidates from a Rust syntax tree: nodes of three lines or more, the outermost per start
// line, limited to the nodes a byte range reaches.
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

} // namespace
} // namespace plume_component::highlighter::input_adapter
