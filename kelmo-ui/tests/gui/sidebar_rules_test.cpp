// The sidebar's and the worktree views' pure rules, as tables: what a worktree shares with the
// others, the one-line clip, the combined phase and the merged rule, which status a row shows
// and its texts, the groups, the navigation highlight and target, the sticky header's offset.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelmo/i18n.h"
#include "kelmo/views/overview.h"
#include "kelmo/views/sidebar.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_core/overlap.h"

namespace sidebar_rules_test {

using kelmo::views::overview::clip;
using kelmo::views::overview::same_files_all;
using kelmo::views::overview::same_files_of;
using kelmo::views::overview::SameFiles;
using kelmo_core::overlap::OverlapEntry;
using kelmo_core::overlap::OverlapParty;
namespace sb = kelmo::views::sidebar;

// Builds an entry whose parties carry only a name; their other fields keep the defaults. The path
// is the same "f" in each entry, so a report of two such entries counts as two shared files: the
// count goes by entries, not by distinct paths.
OverlapEntry entry(std::vector<std::string> names) {
  OverlapEntry e;
  e.path = "f";
  for (std::string& n : names)
    e.parties.push_back(OverlapParty{.name = std::move(n)});
  return e;
}

// The question is asked for "a". While "a" has an uncommitted party in the entry, each other name
// is listed whatever its state; once its parties are all committed, another name needs an
// uncommitted party of its own to be listed. Without a party named "a" the result is empty.
TEST(SameFiles, OthersSharingAFileLeaveOutCommittedOnesWhenItsOwnChangeIsCommitted) {
  using kelmo::views::overview::others_sharing;
  // Parties are given by position as name, a second string and the committed flag, so the order of
  // the fields in OverlapParty matters to the table below.
  auto of = [](std::vector<OverlapParty> parties) {
    OverlapEntry e;
    e.path = "f";
    e.parties = std::move(parties);
    return e;
  };
  struct Case {
    const char* what;
    OverlapEntry entry;
    std::vector<std::string> want;
  };
  // One name may have several parties in an entry. In the fourth case "a" is committed, which
  // drops "b" and the committed party of "c", but the uncommitted party of "c" keeps it: the
  // answer is {"c"}, named once.
  const std::vector<Case> cases = {
      {"both committed: not listed", of({{"a", "x", true}, {"b", "y", true}}), {}},
      {"only the other's committed: listed", of({{"a", "x", false}, {"b", "y", true}}), {"b"}},
      {"its own committed, the other's not: listed",
       of({{"a", "x", true}, {"b", "y", false}}),
       {"b"}},
      {"own committed: committed others left, uncommitted ones kept, each once",
       of({{"a", "x", true}, {"b", "y", true}, {"c", "z", false}, {"c", "z", true}}),
       {"c"}},
      {"own also uncommitted: everyone else, each once",
       of({{"a", "x", true}, {"a", "x", false}, {"b", "y", true}, {"b", "y", false}}),
       {"b"}},
      {"not a party", of({{"b", "y", false}, {"c", "z", false}}), {}},
      {"only itself", of({{"a", "x", false}, {"a", "x", true}}), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(others_sharing(c.entry, "a"), c.want) << c.what;
}

// An operation in progress is enough by itself. A phase of Waiting or Error counts only together
// with an agent line, so a row holding the phase alone does not ask for the user.
TEST(OverviewRows, AWaitingOrFailedAgentOrAnOperationInProgressNeedsTheUser) {
  using kelmo::views::overview::WtRow;
  using kelmo_core::agent::AgentPhase;
  struct Case {
    const char* what;
    WtRow row;
    bool want;
  };
  const std::vector<Case> cases = {
      {"waiting agent, nothing pending", {std::nullopt, "Waiting", AgentPhase::Waiting}, true},
      {"failed agent", {std::nullopt, "Failed", AgentPhase::Error}, true},
      {"rebase in progress without an agent", {"rebase", std::nullopt, std::nullopt}, true},
      {"working agent", {std::nullopt, "Editing", AgentPhase::Working}, false},
      {"idle agent", {std::nullopt, "Idle", AgentPhase::Idle}, false},
      {"a waiting phase without an agent line",
       {std::nullopt, std::nullopt, AgentPhase::Waiting},
       false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.row.needs_you(), c.want) << c.what;
}

// The expected SameFiles holds the first other name met in report order, how many further names
// there are, and the number of shared entries. For "a" in {a, b, c} and {c, a, d} the others are
// b, c, d, giving "b", 2 more, 2 files. An entry where "a" meets only itself adds nothing, and no
// shared entry at all gives nullopt rather than zeros.
TEST(SameFiles, CountsSharedFilesAndGathersTheOtherNamesOnce) {
  struct Case {
    const char* what;
    std::vector<OverlapEntry> report;
    std::optional<SameFiles> want;
  };
  const std::vector<Case> cases = {
      {"no entry names it", {entry({"b", "c"})}, std::nullopt},
      {"only itself", {entry({"a"}), entry({"a", "a"})}, std::nullopt},
      {"empty report", {}, std::nullopt},
      {"two files, one other", {entry({"a", "b"}), entry({"b", "a"})}, SameFiles{"b", 0, 2}},
      {"b c then c d", {entry({"a", "b", "c"}), entry({"c", "a", "d"})}, SameFiles{"b", 2, 2}},
      {"names compared exactly", {entry({"A", "b"}), entry({"a ", "c"})}, std::nullopt},
      {"entries of others skipped", {entry({"x", "y"}), entry({"a", "y"})}, SameFiles{"y", 0, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_files_of(c.report, "a"), c.want) << c.what;

  // Every name at once, each seeing the others from its own side; a name only with itself and
  // one never sharing are absent.
  const std::vector<OverlapEntry> report = {entry({"a", "b", "c"}), entry({"c", "a", "d"}),
                                            entry({"e", "e"})};
  // Each name takes its own first neighbour: "d" is only in {c, a, d}, so it sees "c" first, one
  // more name and one file, while "c" is in both entries and sees "a" first, then b and d. "e"
  // appears twice in one entry and still has no other name, so it gets no key.
  const std::unordered_map<std::string, SameFiles> want = {
      {"a", {"b", 2, 2}}, {"b", {"a", 1, 1}}, {"c", {"a", 2, 2}}, {"d", {"c", 1, 1}}};
  EXPECT_EQ(same_files_all(report), want);
}

// The limit applies after each run of whitespace has become one space, and the ellipsis comes on
// top of it: sixty characters cut at 48 give 49. Text of exactly the limit stays whole.
TEST(Clip, OneLineAndBoundedByCharacters) {
  const std::string sixty(60, 'x');
  const std::string forty_eight(48, 'x');
  struct Case {
    std::string text;
    size_t n;
    std::string want;
  };
  // "a\n\nb" becomes "a b", three characters; cut at 2 it keeps the space, hence "a …". With a
  // limit of 0 any text leaves the ellipsis alone, but empty text stays empty.
  const std::vector<Case> cases = {
      {sixty, 48, forty_eight + "…"},
      {forty_eight, 48, forty_eight},
      {"one\ntwo\r\n\tthree", 48, "one two three"},
      {"a\n\nb", 2, "a …"},
      // A character outside the basic plane is one character.
      {"😀😀😀", 2, "😀😀…"},
      {"日本語のテキスト", 3, "日本語…"},
      {"", 5, ""},
      {"abc", 0, "…"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clip(c.text, c.n), c.want) << c.text;
}

// The tabs' phase is used only when the agent's is kNone or kIdle. No severity is compared between
// the two: a waiting agent hides a tab's error. An idle agent over tabs with no phase still gives
// kIdle.
TEST(SidebarPhase, ABusyAgentWinsOverTheTabsAndAnIdleOneDefers) {
  using namespace sb::phase;
  struct Case {
    uint8_t agent, terminal, want;
  };
  const Case cases[] = {
      {kNone, kNone, kNone},       {kIdle, kNone, kIdle},       {kNone, kIdle, kIdle},
      {kIdle, kWorking, kWorking}, {kWorking, kIdle, kWorking}, {kWaiting, kError, kWaiting},
      {kError, kWorking, kError},  {kTool, kNone, kTool},       {kNone, kWaiting, kWaiting},
  };
  // The phases are uint8_t, which a stream would print as characters; the casts make a failure
  // show numbers.
  for (const Case& c : cases)
    EXPECT_EQ(sb::combined_phase(c.agent, c.terminal), c.want) << int(c.agent) << int(c.terminal);
}

// Either merged fact suffices, the branch's or the request's, and each of the conditions in the
// table below vetoes it.
TEST(SidebarMerged, OnlyALinkedIdleWorktreeNotCurrentWithItsWorkMerged) {
  const sb::MergeFacts merged{.branch_merged = true};
  EXPECT_TRUE(sb::is_merged(merged));
  EXPECT_TRUE(sb::is_merged({.mr_merged = true}));
  struct Case {
    const char* what;
    sb::MergeFacts facts;
  };
  // Apart from the first, each case sets a merged fact and exactly one obstacle, so a failure
  // points to the condition that was lost. An idle agent is an obstacle too: the phase must be
  // kNone.
  const Case not_merged[] = {
      {"nothing merged", {}},
      {"main", {.main = true, .branch_merged = true}},
      {"detached, request merged", {.detached = true, .mr_merged = true}},
      {"current", {.current = true, .branch_merged = true}},
      {"idle agent", {.branch_merged = true, .phase = sb::phase::kIdle}},
      {"tab runs", {.branch_merged = true, .terminal_running = true}},
  };
  for (const Case& c : not_merged)
    EXPECT_FALSE(sb::is_merged(c.facts)) << c.what;
}

// The order is agent, shared files, changes, none. An agent counts in any phase other than kNone,
// idle included, and a running tab counts as one even when no agent phase is set.
TEST(SidebarRows, TheFirstIndicatorThatAppliesAndItsTexts) {
  struct Case {
    const char* what;
    sb::WtRow row;
    sb::Indicator want;
  };
  const Case cases[] = {
      {"idle agent beats shared and changes",
       {.shared_files = 3, .change_count = 5, .phase = sb::phase::kIdle},
       sb::Indicator::Agent},
      {"a running tab without agent",
       {.change_count = 2, .terminal_running = true},
       sb::Indicator::Agent},
      {"shared beats changes", {.shared_files = 3, .change_count = 5}, sb::Indicator::SharedFiles},
      {"changes", {.change_count = 1}, sb::Indicator::Changes},
      {"clean", {}, sb::Indicator::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sb::indicator_of(c.row), c.want) << c.what;

  const kelmo::i18n::Messages& en = kelmo::i18n::EN;
  // Renames only: no lines, the file count.
  const sb::WtRow renames{.change_count = 2, .changes = 2};
  EXPECT_EQ(sb::changes_text(renames, en), "2 files");
  EXPECT_EQ(sb::changes_tooltip(renames, en), "2 uncommitted files");
  // One untracked file of ten lines.
  const sb::WtRow fresh{.change_count = 1, .added = 10, .untracked = 1, .changes = 1};
  // A side with no lines is left out, so there is no "−0" here, and a single file takes the
  // singular in the tooltip.
  EXPECT_EQ(sb::changes_text(fresh, en), "+10");
  EXPECT_EQ(sb::changes_tooltip(fresh, en), "1 uncommitted file (1 new) · +10 lines");
  // The minus in the expected texts is the sign U+2212, not the keyboard hyphen; an edit that
  // types a hyphen makes the comparison fail.
  const sb::WtRow both{.change_count = 5, .added = 12, .removed = 3, .untracked = 2, .changes = 5};
  EXPECT_EQ(sb::changes_text(both, en), "+12 −3");
  EXPECT_EQ(sb::changes_tooltip(both, en), "5 uncommitted files (2 new) · +12 −3 lines");
  EXPECT_NE(sb::changes_tooltip(both, kelmo::i18n::JA), sb::changes_tooltip(both, en));
}

// The temporary flag is looked at before the merged one: "tmp-merged" has both and lands in
// ai_temp. Within a group the rows keep the order of the input.
TEST(SidebarGroups, RowsFallIntoTheirGroupsInListOrder) {
  const std::vector<sb::WtRow> rows = {
      {.name = "main", .index = 0, .main = true},
      {.name = "done", .index = 1, .merged = true},
      {.name = "tmp-merged", .index = 2, .ai_temp = true, .merged = true},
      {.name = "work", .index = 3},
      {.name = "tmp-wait", .index = 4, .ai_temp = true, .phase = sb::phase::kWaiting},
      {.name = "done2", .index = 5, .merged = true},
  };
  // The groups hold pointers to rows, not copies, so the vector passed in has to outlive them and
  // stay unchanged.
  const sb::Groups g = sb::group_rows(rows);
  auto names = [](const std::vector<const sb::WtRow*>& list) {
    std::vector<std::string> out;
    for (const sb::WtRow* r : list)
      out.push_back(r->name);
    return out;
  };
  EXPECT_EQ(names(g.ordinary), (std::vector<std::string>{"main", "work"}));
  EXPECT_EQ(names(g.merged), (std::vector<std::string>{"done", "done2"}));
  EXPECT_EQ(names(g.ai_temp), (std::vector<std::string>{"tmp-merged", "tmp-wait"}));
  EXPECT_TRUE(g.ai_temp_attention);
  EXPECT_FALSE(g.ai_temp_current);

  // An error raises the attention flag as waiting does. The working row beside it does not, which
  // the one-row list further down checks separately.
  const std::vector<sb::WtRow> errors = {
      {.ai_temp = true, .current = true, .phase = sb::phase::kError},
      {.ai_temp = true, .phase = sb::phase::kWorking}};
  const sb::Groups e = sb::group_rows(errors);
  EXPECT_TRUE(e.ai_temp_attention);
  EXPECT_TRUE(e.ai_temp_current);
  const std::vector<sb::WtRow> working = {{.ai_temp = true, .phase = sb::phase::kWorking}};
  EXPECT_FALSE(sb::group_rows(working).ai_temp_attention);
}

TEST(SidebarNav, HighlightOverTheTabsAndTheHistoryTarget) {
  // Active tab 1..6: is "History" (tab 1) highlighted, is "Inbox" (tab 5)?
  const bool history[] = {true, true, true, false, false, false};
  const bool inbox[] = {false, false, false, false, true, false};
  // Tabs count from 1 and the tables from 0, hence tab - 1; both tables have six entries, so the
  // loop must stop at 6. Item 1 is lit for tabs 1 to 3, item 5 only for its own.
  for (uint8_t tab = 1; tab <= 6; ++tab) {
    EXPECT_EQ(sb::nav_highlighted(1, tab), history[tab - 1]) << int(tab);
    EXPECT_EQ(sb::nav_highlighted(5, tab), inbox[tab - 1]) << int(tab);
  }
  struct Case {
    uint8_t last, want;
  };
  // From item 1 only a last tab of 2 is returned to. Tab 3 lights the item too but leads to 1, as
  // do values that are no tab, such as 0 and 255.
  const Case cases[] = {{2, 2}, {1, 1}, {3, 1}, {4, 1}, {6, 1}, {255, 1}, {0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(sb::nav_target(1, c.last), c.want) << int(c.last);
  // The remembered tab matters to item 1 alone; item 5 leads to itself.
  EXPECT_EQ(sb::nav_target(5, 2), 5);
}

// There is a copy only when the row's top is above the list's top; equal tops give none, and so
// does an unknown list or row.
TEST(SidebarSticky, PushedUpByTheNextItemAndGoneWhileTheRowShows) {
  struct Case {
    const char* what;
    std::optional<float> list, row, next, previous, want;
  };
  // The copy counts as 30 high, so with the list at 100 its lower edge is at 130. A next item at
  // 118 pushes it by 118 - 130 = -12, one at 400 leaves it at 0, since the offset never goes above
  // that. Without a next item the previous one's position is used in the same way: 110 - 130 =
  // -20.
  const Case cases[] = {
      {"row in view", 100.0f, 100.0f, 400.0f, std::nullopt, std::nullopt},
      {"row below the top", 100.0f, 140.0f, 400.0f, std::nullopt, std::nullopt},
      {"unknown row", 100.0f, std::nullopt, 400.0f, std::nullopt, std::nullopt},
      {"unknown list", std::nullopt, 50.0f, 400.0f, std::nullopt, std::nullopt},
      {"next far below", 100.0f, 20.0f, 400.0f, std::nullopt, 0.0f},
      {"next touching the copy", 100.0f, 20.0f, 130.0f, std::nullopt, 0.0f},
      {"next overlapping by 12", 100.0f, 20.0f, 118.0f, std::nullopt, -12.0f},
      {"no next: the item before", 100.0f, 20.0f, std::nullopt, 110.0f, -20.0f},
      {"neither known", 100.0f, 20.0f, std::nullopt, std::nullopt, std::nullopt},
  };
  // Exact comparison of the floats works because the inputs and results are small whole numbers.
  for (const Case& c : cases)
    EXPECT_EQ(sb::sticky_offset(c.list, c.row, c.next, c.previous), c.want) << c.what;
}

// Only one card's room is kept, in the order update, privacy, move. With all three set the answer
// is the update card's 148, neither the sum nor the largest; with privacy and move it is 204.
TEST(SidebarCard, TheListKeepsRoomForTheFirstCardThatShows) {
  struct Case {
    bool update, privacy, move;
    std::optional<float> want;
  };
  const Case cases[] = {
      {false, false, false, std::nullopt}, {true, false, false, 148.0f}, {true, true, true, 148.0f},
      {false, true, true, 204.0f},         {false, false, true, 176.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sb::card_room(c.update, c.privacy, c.move), c.want)
        << c.update << c.privacy << c.move;
}

// The label follows from the argument; the test sets no language in force.
TEST(SidebarFooter, EachLanguageByItsOwnName) {
  EXPECT_EQ(sb::language_short_name(kelmo::Lang::En), "EN");
  EXPECT_EQ(sb::language_short_name(kelmo::Lang::Ja), "日本語");
  EXPECT_EQ(sb::language_short_name(kelmo::Lang::Zh), "中文");
}

} // namespace sidebar_rules_test
