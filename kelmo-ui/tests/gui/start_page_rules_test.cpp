// The start page's rules without a window: the status lines, their chips and the row after them
// for each kind of worktree; the chips' labels and which of them wait; the freshness of the
// comparison; the banner's choice of files and what its Compare shows.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kelmo/i18n.h"
#include "kelmo/views/overlap.h"
#include "kelmo/views/start_page.h"
#include "kelmo_core/mr.h"
#include "kelmo_core/overlap.h"
#include "kelmo_core/worktree.h"

namespace start_page_rules_test {

namespace sp = kelmo::views::start_page;
namespace ov = kelmo::views::overlap;
using kelmo_core::GitOp;
using kelmo_core::mr::MrInfo;
using kelmo_core::mr::MrState;
using kelmo_core::overlap::OverlapEntry;
using kelmo_core::overlap::OverlapKind;
using kelmo_core::overlap::OverlapParty;
using kelmo_core::worktree::WorktreeInfo;

// A status line as the page shows it: sentence, icon, warning, chip labels and element numbers.
struct Line {
  std::string text;
  std::string icon;
  bool warn;
  std::vector<std::string> chips;
  // Expected element numbers, ten per line plus the chip's place: the second chip of the third
  // line is 21.
  std::vector<size_t> ids;
  // Compares every field, numbers included, and lets EXPECT_EQ compare whole vectors of lines.
  bool operator==(const Line&) const = default;
};

// Turns the facts into comparable lines, with labels and numbers taken from the page's own label()
// and chip_id(), so the table checks those together with the facts.
std::vector<Line> shown(const sp::Inputs& in) {
  std::vector<Line> out;
  const std::vector<sp::Fact> facts = sp::facts(in);
  // Without a comparison there is no default branch to name. The empty name does no harm in the
  // tables here, since only the rebase chip shows it and that chip needs a comparison.
  const std::string branch = in.vs.vs ? in.vs.vs->counts.branch : std::string();
  for (size_t i = 0; i < facts.size(); ++i) {
    Line line{facts[i].text, std::string(facts[i].icon), facts[i].warn, {}, {}};
    for (size_t k = 0; k < facts[i].acts.size(); ++k) {
      line.chips.push_back(sp::label(facts[i].acts[k], branch));
      line.ids.push_back(sp::chip_id(i, k));
    }
    out.push_back(std::move(line));
  }
  return out;
}

// googletest finds this through Line's namespace and uses it to print failed comparisons; the
// element numbers are not part of the printed text.
std::ostream& operator<<(std::ostream& os, const Line& l) {
  os << "{" << l.text << " | " << l.icon << (l.warn ? " warn" : "");
  for (const std::string& c : l.chips)
    os << " [" << c << "]";
  return os << "}";
}

// The counts here are against the branch's own remote copy and lead to the Pull and Push lines;
// those against the default branch come from against().
WorktreeInfo worktree(uint32_t ahead, uint32_t behind, uint32_t changes = 0) {
  WorktreeInfo wt;
  wt.name = "wt-feature";
  wt.branch = "feature";
  wt.ahead = ahead;
  wt.behind = behind;
  wt.change_count = changes;
  // Derived from the count so that the two fields can't contradict each other in a test.
  wt.dirty = changes > 0;
  return wt;
}

// A finished comparison with the default branch: `true` marks the answer as known, and `base` is
// the ref the counts were made against, which the rebase chip uses.
sp::LineVs against(uint32_t ahead, uint32_t behind, std::string base = "origin/main") {
  return sp::LineVs{true, sp::Comparison{{"main", ahead, behind}, std::move(base)}};
}

class StartPageRules : public ::testing::Test {
protected:
  // Sentences and labels are compared as English text, so the language is set before each test of
  // this fixture.
  StartPageRules() { kelmo::i18n::set_language(kelmo::Lang::En); }
};

TEST_F(StartPageRules, EachKindOfWorktreeGetsTheLinesOfTheTable) {
  // The inputs hold pointers to these worktrees and requests, so they are declared before the
  // table and must outlive its use.
  WorktreeInfo main = worktree(0, 0);
  main.is_main = true;
  main.name = "repo";
  main.branch = "main";
  WorktreeInfo detached = worktree(0, 0);
  detached.detached = true;
  detached.branch = "(abc1234)";
  WorktreeInfo dirty = worktree(0, 0, 2);
  // Line counts add "· +5 −1" to the sentence; `one_file` has none and its sentence ends after
  // "committed".
  dirty.uncommitted.added = 5;
  dirty.uncommitted.removed = 1;
  WorktreeInfo one_file = worktree(0, 0, 1);
  const WorktreeInfo both = worktree(2, 1);
  // `github` is left unset here, which gives the form "MR !4"; the two requests with it set read
  // "MR #7" and "MR #9".
  const MrInfo open{
      .number = 4, .state = MrState::Open, .url = "https://gl/x/-/merge_requests/4", .title = ""};
  const MrInfo merged{.number = 7,
                      .state = MrState::Merged,
                      .url = "https://gh/x/pull/7",
                      .title = "",
                      .github = true};
  const MrInfo closed{.number = 9,
                      .state = MrState::Closed,
                      .url = "https://gh/x/pull/9",
                      .title = "",
                      .github = true};
  // The Pull and Push lines recur in several rows but at different places, so their numbers are
  // left empty here and filled in by each row.
  const Line pull{"1 new commit on the remote", "arrow-down-to-line", false, {"Pull"}, {}};
  const Line push{"2 commits not pushed", "arrow-up-from-line", false, {"Push"}, {}};

  struct Case {
    const char* what;
    sp::Inputs in;
    std::vector<Line> lines;
    sp::StateRow state;
  };
  // Lines keep a fixed order: merged, shared files, uncommitted files, pull, push, request,
  // behind. A line's place sets its chip numbers, so the same Push chip is 10 after Pull and 20
  // when a merged line comes first. Uncommitted files are a warning only in a merged worktree,
  // where Delete worktree is on offer. The state row appears only when no line does: Checking
  // while the comparison is unknown, UpToDate otherwise, which includes a known answer with no
  // default branch.
  const std::vector<Case> cases = {
      {"the main worktree ahead of nothing: no request, behind or merged lines",
       {.worktree = &main, .in_merged_set = true, .vs = against(0, 4)},
       {},
       sp::StateRow::UpToDate},
      {"a detached head is never merged",
       {.worktree = &detached, .in_merged_set = true, .vs = against(0, 0)},
       {},
       sp::StateRow::UpToDate},
      {"ahead and behind, not rewritten: pull before push, then no request and behind",
       {.worktree = &both, .vs = against(3, 1)},
       {{pull.text, pull.icon, false, pull.chips, {0}},
        {push.text, push.icon, false, push.chips, {10}},
        {"No MR yet", "git-pull-request", false, {"Create MR"}, {20}},
        {"1 commit behind main", "arrow-down-to-line", false, {"Rebase onto main"}, {30}}},
       sp::StateRow::None},
      {"ahead and behind, rewritten: the one line instead of pull and push",
       {.worktree = &both, .vs = against(0, 0), .rewritten = true},
       {{"Rebased: differs from the remote copy of this branch",
         "git-compare",
         true,
         {"Push (overwrite remote)"},
         {0}}},
       sp::StateRow::None},
      {"merged by its branch while its request is open: no Open MR, no request line",
       {.worktree = &both, .mr = &open, .in_merged_set = true, .vs = against(0, 0)},
       {{"This branch has been merged",
         "git-merge",
         false,
         {"Delete worktree", "Start a new branch"},
         {0, 1}},
        {pull.text, pull.icon, false, pull.chips, {10}},
        {push.text, push.icon, false, push.chips, {20}}},
       sp::StateRow::None},
      {"merged by its request with uncommitted files and a shared one: all in warning",
       {.worktree = &dirty, .mr = &merged, .shared = 1, .vs = against(2, 0)},
       {{"Merged via MR #7",
         "git-merge",
         true,
         {"Open MR", "Delete worktree", "Start a new branch"},
         {0, 1, 2}},
        {"1 file is also being changed elsewhere", "triangle-alert", true, {"See which"}, {10}},
        {"2 files not committed · +5 −1", "pencil-line", true, {"View changes"}, {20}}},
       sp::StateRow::None},
      {"an open request, ahead of main: its line instead of No MR yet",
       {.worktree = &both, .mr = &open, .vs = against(1, 0)},
       {{pull.text, pull.icon, false, pull.chips, {0}},
        {push.text, push.icon, false, push.chips, {10}},
        {"MR !4 · Not merged", "git-pull-request", false, {"Open MR"}, {20}}},
       sp::StateRow::None},
      {"a closed request offers a new one",
       {.worktree = &one_file, .mr = &closed, .shared = 3, .vs = against(0, 2)},
       {{"3 files are also being changed elsewhere", "triangle-alert", true, {"See which"}, {0}},
        {"1 file not committed", "pencil-line", false, {"View changes"}, {10}},
        {"MR #9 · Closed", "git-pull-request", false, {"Open MR", "Create MR"}, {20, 21}},
        {"2 commits behind main", "arrow-down-to-line", false, {"Rebase onto main"}, {30}}},
       sp::StateRow::None},
      {"no default branch: no No MR yet and no behind line, up to date when clean",
       {.worktree = &main, .vs = sp::LineVs{true, std::nullopt}},
       {},
       sp::StateRow::UpToDate},
      {"uncommitted files leave no state row",
       {.worktree = &one_file, .vs = against(0, 0)},
       {{"1 file not committed", "pencil-line", false, {"View changes"}, {0}}},
       sp::StateRow::None},
      {"not computed yet: checking, and nothing from the comparison",
       {.worktree = &both},
       {{pull.text, pull.icon, false, pull.chips, {0}},
        {push.text, push.icon, false, push.chips, {10}}},
       sp::StateRow::Checking},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.in), c.lines) << c.what;
    // Checked apart from the lines, because a page without lines can be either up to date or still
    // checking.
    EXPECT_EQ(sp::state_row(c.in), c.state) << c.what;
  }
  const WorktreeInfo level = worktree(0, 0);
  EXPECT_EQ(sp::state_row({.worktree = &level, .vs = against(0, 0)}), sp::StateRow::UpToDate);
  // A commit ahead of main brings the No MR yet line, so the state row gives way although the
  // worktree is clean.
  EXPECT_EQ(sp::state_row({.worktree = &level, .vs = against(1, 0)}), sp::StateRow::None);
}

TEST_F(StartPageRules, TheRebaseGoesOntoTheBaseTheCountWasMadeAgainst) {
  const WorktreeInfo wt = worktree(0, 0);
  // Both refs the count can be made against: origin's copy and the local branch.
  for (const std::string base : {"origin/main", "main"}) {
    // Level with its remote, clean and not ahead of main, so the behind line is the only one and
    // its rebase chip is facts[0].acts[0].
    const std::vector<sp::Fact> facts = sp::facts({.worktree = &wt, .vs = against(0, 2, base)});
    ASSERT_EQ(facts.size(), 1u) << base;
    // The inner parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the comma inside RunOp.
    EXPECT_EQ(facts[0].acts, std::vector<sp::Act>{(sp::RunOp{base, GitOp::Rebase})}) << base;
    // The label names the default branch whichever copy the count used.
    EXPECT_EQ(sp::label(facts[0].acts[0], "main"), "Rebase onto main");
  }
}

TEST_F(StartPageRules, OnlyTheRebaseWaitsForUncommittedFiles) {
  // One of each kind of action, with the rebase at index 4; the loop relies on that place, so a
  // new action belongs after it or the number must change.
  const sp::Act acts[] = {sp::RunOp{"", GitOp::Push},
                          sp::RunOp{"", GitOp::PushForce},
                          sp::RunOp{"", GitOp::Pull},
                          sp::RunOp{"", GitOp::WorktreeRemove},
                          sp::RunOp{"origin/main", GitOp::Rebase},
                          sp::OpenOp{GitOp::BranchCreate},
                          sp::NewMr{},
                          sp::OpenLink{"https://x"},
                          sp::Panel{true},
                          sp::Panel{false}};
  for (size_t i = 0; i < std::size(acts); ++i) {
    // With nothing uncommitted no chip waits, the rebase included.
    EXPECT_FALSE(sp::disabled(acts[i], 0)) << i;
    EXPECT_EQ(sp::disabled(acts[i], 3), i == 4) << i;
  }
}

TEST_F(StartPageRules, OnlyWebAddressesOpen) {
  // The scheme is matched without regard to case, as the last address shows.
  for (const char* url : {"https://github.com/a/b/pull/1", "http://gitlab.local/x", "HTTPS://X"})
    EXPECT_TRUE(sp::is_web_link(url)) << url;
  // A bare "https" is refused too: the scheme's name alone does not make an address.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "", "https",
                          "/home/user", "ftp://x"})
    EXPECT_FALSE(sp::is_web_link(url)) << url;
}

TEST_F(StartPageRules, AnAnswerIsFreshUpToTwentyNineWholeSeconds) {
  using namespace std::chrono_literals;
  const uifw::Instant at{};
  EXPECT_TRUE(sp::fresh(at, at));
  // The age is cut to whole seconds before it is compared: 29.9 s counts as 29 and is fresh, 30 s
  // is not.
  EXPECT_TRUE(sp::fresh(at, at + 29900ms));
  EXPECT_FALSE(sp::fresh(at, at + 30s));
  EXPECT_FALSE(sp::fresh(at, at + 1h));
}

// Takes the kind before the parties, the other way round from OverlapEntry's own order, so that a
// table row reads path, kind, parties.
OverlapEntry entry(std::string path, OverlapKind kind, std::vector<OverlapParty> parties) {
  return OverlapEntry{std::move(path), std::move(parties), kind};
}

TEST(OverlapBanner, ListsTheWorktreesOwnFilesNotCommittedEverywhere) {
  // A party is a worktree's name, its branch and whether it has committed the file. The names in
  // e.txt, "one-x" and "on", are near misses for "one": only a whole name may match.
  const std::vector<OverlapEntry> report = {
      entry("a.txt", OverlapKind::DirtyDirty, {{"one", "b1", false}, {"two", "b2", false}}),
      entry("b.txt", OverlapKind::DirtyCommitted, {{"two", "b2", true}, {"three", "b3", false}}),
      entry("c.txt", OverlapKind::CommittedCommitted, {{"one", "b1", true}, {"two", "b2", true}}),
      entry("d.txt", OverlapKind::DirtyCommitted, {{"three", "b3", true}, {"one", "b1", false}}),
      entry("e.txt", OverlapKind::DirtyDirty, {{"one-x", "b", false}, {"on", "b", false}}),
  };
  // The entries come back as pointers, and their paths are copied out so that a failure prints
  // file names.
  const auto paths = [&](std::string_view name) {
    std::vector<std::string> out;
    for (const OverlapEntry* e : ov::banner_entries(report, name))
      out.push_back(e->path);
    return out;
  };
  // c.txt is left out because both sides have committed it; d.txt is listed although "one" is its
  // second party.
  EXPECT_EQ(paths("one"), (std::vector<std::string>{"a.txt", "d.txt"}));
  EXPECT_EQ(paths("two"), (std::vector<std::string>{"a.txt", "b.txt"}));
  // d.txt counts here even though "three" has committed its own side, since the other side has
  // not.
  EXPECT_EQ(paths("three"), (std::vector<std::string>{"b.txt", "d.txt"}));
  EXPECT_TRUE(paths("four").empty());
}

TEST(OverlapBanner, TheBadgeSaysHowManyOfTheSidesListedHaveCommitted) {
  struct Case {
    OverlapKind kind;
    std::vector<OverlapParty> parties;
    const char* badge;
  };
  // Two sides get a sentence of their own; from three on the badge counts. The last row has main
  // and b committed out of four parties, hence "2 of 4 have", while a count of one takes "has".
  const Case cases[] = {
      {OverlapKind::DirtyDirty, {{"a", "fa", false}, {"b", "fb", false}}, "neither has committed"},
      {OverlapKind::DirtyCommitted,
       {{"a", "fa", false}, {"main", "main", true}},
       "one has committed, one hasn't"},
      // Two worktrees editing a file that a third one committed: the worst pair names the kind,
      // and the badge must not deny the commit its chips list.
      {OverlapKind::DirtyDirty,
       {{"a", "fa", false}, {"b", "fb", false}, {"main", "main", true}},
       "1 of 3 has committed"},
      {OverlapKind::DirtyDirty,
       {{"a", "fa", false}, {"b", "fb", false}, {"c", "fc", false}},
       "none of 3 has committed"},
      {OverlapKind::DirtyCommitted,
       {{"a", "fa", false}, {"main", "main", true}, {"b", "fb", true}, {"c", "fc", false}},
       "2 of 4 have committed"},
  };
  // The expected badge doubles as the row's name in a failure, as each one is different.
  for (const Case& c : cases)
    EXPECT_EQ(ov::badge_text(entry("f.txt", c.kind, c.parties)), c.badge) << c.badge;
}

TEST(OverlapBanner, CompareShowsTheUncommittedSideFirst) {
  // The sides are indexes into this vector: main is 0, one is 1 and two is 2.
  std::vector<WorktreeInfo> worktrees(3);
  worktrees[0].name = "main";
  worktrees[1].name = "one";
  worktrees[2].name = "two";
  struct Case {
    const char* what;
    OverlapEntry entry;
    // Empty when there is nothing to compare; otherwise the uncommitted side comes first, and the
    // second is empty if nobody has committed.
    std::optional<ov::CompareSides> sides;
  };
  // In the second row "two" is listed first but has committed, so "one" goes left and the result
  // is {1, 2}, the same as with the parties swapped. A missing worktree on either side gives no
  // comparison: in the fifth row "one" is still there and uncommitted, yet it does not stand in
  // for the first party. One party alone has nothing to be compared with.
  const Case cases[] = {
      {"nobody committed: the first party's working tree",
       entry("a", OverlapKind::DirtyDirty, {{"two", "", false}, {"one", "", false}}),
       ov::CompareSides{2, std::nullopt}},
      {"the committed party listed first still goes right",
       entry("a", OverlapKind::DirtyCommitted, {{"two", "", true}, {"one", "", false}}),
       ov::CompareSides{1, 2}},
      {"in report order otherwise",
       entry("a", OverlapKind::DirtyCommitted, {{"one", "", false}, {"two", "", true}}),
       ov::CompareSides{1, 2}},
      {"a party whose worktree is gone",
       entry("a", OverlapKind::DirtyCommitted, {{"gone", "", false}, {"two", "", true}}),
       std::nullopt},
      {"a working tree that is gone",
       entry("a", OverlapKind::DirtyDirty, {{"gone", "", false}, {"one", "", false}}),
       std::nullopt},
      {"a single party", entry("a", OverlapKind::DirtyCommitted, {{"one", "", false}}),
       std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ov::compare_sides(c.entry, worktrees), c.sides) << c.what;
}

} // namespace start_page_rules_test
