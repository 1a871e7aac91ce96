// The compare tab's rules as tables: side captions, which changed files a filter keeps (trimmed,
// either case, literal), the file column's title, and the picker's branch filter (either case,
// not trimmed, literal, lowered again only for a new branch list).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmo/i18n.h"
#include "kelmo/views/compare_view.h"
#include "kit_scene.h"

namespace compare_rules_test {

using kelmo_core::branch::BranchInfo;
using namespace kelmo::views::diff_view;

// Runs the filter text through file_query and kept_files as a pair and returns the kept paths in
// the order kept_files yields them, so a case can compare plain strings.
std::vector<std::string> kept_paths(const std::vector<std::string>& paths, std::string_view text) {
  std::vector<ChangedFile> items;
  for (size_t i = 0; i < paths.size(); ++i)
    items.push_back({.index = i, .path = paths[i]});
  std::vector<std::string> out;
  for (const ChangedFile& f : kept_files(items, file_query(text)))
    out.push_back(f.path);
  return out;
}

TEST(CompareRules, SideCaptions) {
  // With no label picked the prompt replaces the whole caption, and the commit given beside it is
  // not shown.
  EXPECT_EQ(side_caption("", "abc1234"), "(click to choose)");
  EXPECT_EQ(side_caption("main", ""), "main");
  EXPECT_EQ(side_caption("app · main", "abc1234"), "app · main  ·  abc1234");
  EXPECT_EQ(picked_label("app", "main"), "app · main");
  // An empty first part still keeps the separator, leading space included.
  EXPECT_EQ(picked_label("", "main"), " · main");
  Language zh(kelmo::Lang::Zh);
  // The expected text is read from the message table, not written out, so the check holds whatever
  // the wording in that language.
  EXPECT_EQ(side_caption("", "x"), std::string(kelmo::i18n::messages().diff.click_to_choose));
}

TEST(CompareRules, TheFileFilterIsTrimmedMatchesEitherCaseAndTakesPatternCharactersLiterally) {
  const std::vector<std::string> paths = {"docs/api.md", "lib/docs.md", "src/a.b",
                                          "src/axb",     "a*b/[x].rs",  "Ünï/CODE.rs"};
  struct Case {
    const char* text;
    std::vector<std::string> kept;
  };
  // "a.b" must not keep "src/axb", as a regular expression would, and "[x]" must not act as a
  // character class. The "üNÏ/code" row needs case folding beyond ASCII. Text that is blank after
  // trimming counts as no filter and keeps every path.
  const std::vector<Case> cases = {
      {"  DOCS/A  ", {"docs/api.md"}},
      {"docs", {"docs/api.md", "lib/docs.md"}},
      {"a.b", {"src/a.b"}},
      {"*", {"a*b/[x].rs"}},
      {"[x]", {"a*b/[x].rs"}},
      {"üNÏ/code", {"Ünï/CODE.rs"}},
      {"   ", paths},
      {"", paths},
      {"nothing here", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kept_paths(paths, c.text), c.kept) << '"' << c.text << '"';
}

TEST(CompareRules, TheFileColumnsTitle) {
  struct Case {
    size_t kept, total;
    bool truncated, computing, filtered;
    const char* title;
  };
  // The rows fix which state wins when several flags are set: computing hides the counts even with
  // a filter on, and a filter's "3/5 files" comes before the truncated note. Only a total of
  // exactly 1 takes the singular.
  const std::vector<Case> cases = {
      {3, 5, false, true, true, "Computing…"},
      {3, 5, true, false, true, "3/5 files"},
      {0, 5, false, false, true, "0/5 files"},
      {1000, 1000, true, false, false, "1000+ files (truncated)"},
      {1, 1, false, false, false, "1 file changed"},
      {0, 0, false, false, false, "0 files changed"},
      {7, 7, false, false, false, "7 files changed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file_list_title(c.kept, c.total, c.truncated, c.computing, c.filtered), c.title)
        << c.title;
}

TEST(CompareRules, TheBranchFilterMatchesEitherCaseLiterallyAndLowersTheNamesOncePerList) {
  std::vector<BranchInfo> branches = {
      {.name = "main"},    {.name = "feature/x"},     {.name = "feat-1"}, {.name = "FEAT-b"},
      {.name = "fix.a*b"}, {.name = "origin/feat-1"}, {.name = "Ärger"}};
  BranchFilter filter;
  struct Case {
    const char* query;
    std::vector<size_t> matches;
  };
  // Matches are positions in branches, in list order: "FEAT" finds "feature/x", "feat-1", "FEAT-b"
  // and "origin/feat-1", hence 1, 2, 3, 5. The last row repeats the first to show that the queries
  // in between leave the shared filter's names intact.
  const std::vector<Case> cases = {
      {"FEAT", {1, 2, 3, 5}}, {"", {0, 1, 2, 3, 4, 5, 6}},
      {".a*", {4}},           {"a*", {4}},
      {" feat", {}}, // not trimmed
      {"ärG", {6}},           {"zzz", {}},
      {"FEAT", {1, 2, 3, 5}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filter.matches(branches, 1, c.query), c.matches) << '"' << c.query << '"';

  // A new branch list under a new version is lowered again; the same version and size is the
  // list the names were lowered from.
  branches[0].name = "FEAT-main";
  // Index 0 joins the matches only if the names are lowered anew, since the list still has seven
  // entries and only the version tells it from the old one.
  EXPECT_EQ(filter.matches(branches, 2, "feat"), (std::vector<size_t>{0, 1, 2, 3, 5}));
  // The version stays 2 here, so the size going from seven to eight is the only sign of a change.
  // The five earlier matches plus "feat-new" make six.
  branches.push_back({.name = "feat-new"});
  EXPECT_EQ(filter.matches(branches, 2, "feat").size(), 6u) << "a list of another size";
}

} // namespace compare_rules_test
