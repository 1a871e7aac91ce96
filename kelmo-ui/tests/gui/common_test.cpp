// The views' display-text helpers, case by case.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <utility>

#include "kelmo/views/common.h"

namespace common = kelmo::views::common;

// The separator is looked for before a trailing slash, so "docs/guide/" gives "docs" and "guide/"
// rather than a directory with an empty name. The slash between the two parts belongs to neither.
TEST(ViewText, SplitPathKeepsATrailingSlashOnTheName) {
  using Parts = std::pair<std::string, std::string>;
  EXPECT_EQ(common::split_path("src/main.rs"), Parts("src", "main.rs"));
  EXPECT_EQ(common::split_path("main.rs"), Parts("", "main.rs"));
  EXPECT_EQ(common::split_path("docs/guide/"), Parts("docs", "guide/"));
  EXPECT_EQ(common::split_path("/"), Parts("", "/"));
  EXPECT_EQ(common::split_path(""), Parts("", ""));
}

TEST(ViewText, CompactCountsAndLineDeltas) {
  // Below 10000 a count is rounded to one decimal and a ".0" is dropped: 1049 gives "1k" and 9999
  // rounds up to "10k". From 10000 on, whole thousands are cut, not rounded, so 15999 stays "15k".
  const std::pair<uint32_t, const char*> counts[] = {
      {0, "0"},       {999, "999"},     {1000, "1k"},    {1049, "1k"},
      {1500, "1.5k"}, {9999, "10k"},    {10000, "10k"},  {15999, "15k"},
  };
  for (const auto& [count, text] : counts)
    EXPECT_EQ(common::compact(count), text) << count;
  // The minus is U+2212, not the ASCII hyphen. A side that is zero is left out along with its
  // space, and the added count is shortened as compact does it.
  EXPECT_EQ(common::line_delta(12, 3), "+12 \u22123");
  EXPECT_EQ(common::line_delta(1500, 0), "+1.5k");
  EXPECT_EQ(common::line_delta(0, 7), "\u22127");
  EXPECT_EQ(common::line_delta(0, 0), "");
}

TEST(ViewText, OneLineCollapsesUnicodeWhiteSpace) {
  EXPECT_EQ(common::one_line("  fix\tthe\n\nbuild\u3000now \r\n"), "fix the build now");
  EXPECT_EQ(common::one_line("\n\n"), "");
  EXPECT_EQ(common::one_line(""), "");
  // Texts that look like one line already, at the edges of what is one.
  const std::pair<std::string_view, std::string_view> lines[] = {
      {"Make the header sticky", "Make the header sticky"},
      {"two  spaces", "two spaces"},
      {" leading", "leading"},
      {"trailing ", "trailing"},
      {"a\x1b[0mb", "a\x1b[0mb"}, // a control character is no space
      {"caf\xc3\xa9 ok", "caf\xc3\xa9 ok"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"~!{}", "~!{}"},
  };
  // The invalid byte 0xff comes back as U+FFFD, the bytes ef bf bd, while valid UTF-8 passes
  // unchanged.
  for (const auto& [text, line] : lines)
    EXPECT_EQ(common::one_line(text), line) << text;
}

TEST(ViewText, WebPagesBranchesAndMergeRequestLinks) {
  EXPECT_TRUE(common::is_web_page("index.HTML"));
  EXPECT_TRUE(common::is_web_page("a.xhtml"));
  EXPECT_FALSE(common::is_web_page("page.htmlx"));
  EXPECT_FALSE(common::is_web_page("README"));
  EXPECT_FALSE(common::is_web_page("trailing."));
  EXPECT_FALSE(common::is_web_page(""));

  // The set holds names with their remote, yet the lookup is by the bare branch name. The remote's
  // own name or an empty name must not match.
  const std::unordered_set<std::string> merged{"origin/feature"};
  EXPECT_TRUE(common::is_branch_merged(merged, "feature"));
  EXPECT_FALSE(common::is_branch_merged(merged, "origin"));
  EXPECT_FALSE(common::is_branch_merged(merged, ""));
  EXPECT_FALSE(common::is_branch_merged({}, "feature"));

  EXPECT_EQ(common::short_mr_link("https://gitlab.example.com/group/sub/proj/-/merge_requests/7"),
            "proj/-/merge_requests/7");
  EXPECT_EQ(common::short_mr_link("https://github.com/owner/repo/pull/12"), "owner/repo/pull/12");
  // Both prefixes go before the host is dropped. Were only one removed, "https:" would pass for
  // the host and "/host/a/pull/1" would be left.
  EXPECT_EQ(common::short_mr_link("https://https://host/a/pull/1"), "a/pull/1");
  // Only "https://" is removed: a plain http address loses just "http:/".
  EXPECT_EQ(common::short_mr_link("http://host/a/pull/1"), "/host/a/pull/1");
  EXPECT_EQ(common::short_mr_link(""), "");
}
