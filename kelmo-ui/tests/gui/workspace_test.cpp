// The workspace state of one open repository, on the test scheduler over real repositories.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gui/workspace_fixture.h"
#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/recent.h"
#include "kelmo/state/workspace.h"
#include "kelmo_core/branch.h"
#include "kelmo_core/clock.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"
#include "state/workspace_load.h"

namespace fs = std::filesystem;
using kelmo::Lang;
using kelmo::state::workspace::kNoAgent;
using kelmo::state::workspace::kNoWorktree;
using kelmo::state::workspace::WorkspaceState;
using kelmo_core::agent::AgentPhase;
using kelmo_core::git_ops::PendingKind;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;
using uifw::App;
using uifw::Context;
using uifw::Entity;

using kelmo_test::Workspace;

namespace {

// A repository with its main worktree and two linked ones:
//   repo/       main, clean
//   repo-dirty  on "dirty": a staged, an unstaged, an untracked and a conflicted file (a stash
//               applied over a change of the same line), no operation in progress
//   repo-merge  on "merging", stopped in a merge of "other" with 2 conflicted files
struct ThreeWorktrees {
  // Tests address these as worktrees 0, 1 and 2: the state lists the main one first and the linked
  // ones by path, and `repo-dirty` sorts before `repo-merge`.
  fs::path main, dirty, merge;

  // The order of the git commands matters: all branches are made from the same base commit before
  // any of them moves, which is what lets the later edits of the same lines conflict.
  explicit ThreeWorktrees(const fs::path& base)
      : main(base / "repo"), dirty(base / "repo-dirty"), merge(base / "repo-merge") {
    kelmo_test::init_repo(main);
    write_file(main / "a.txt", "a\n");
    write_file(main / "b.txt", "b\n");
    write_file(main / "c.txt", "c\n");
    commit_all(main, "base");
    git(main, {"branch", "other"});
    git(main, {"worktree", "add", "-q", "-b", "merging", merge.string()});
    git(main, {"worktree", "add", "-q", "-b", "dirty", dirty.string()});

    // The stash holds one new text for c.txt and the commit after it another, so applying the
    // stash conflicts and git reports failure, as expected here. The other edits come only
    // afterwards, because `git stash` would have swept up the changes to tracked files as well.
    write_file(dirty / "c.txt", "stashed\n");
    git(dirty, {"stash", "-q"});
    write_file(dirty / "c.txt", "committed\n");
    commit_all(dirty, "change c");
    EXPECT_FALSE(kelmo_test::try_git(dirty, {"stash", "apply", "-q"}));
    write_file(dirty / "staged.txt", "s\n");
    git(dirty, {"add", "staged.txt"});
    write_file(dirty / "README.md", "changed\n");
    write_file(dirty / "untracked.txt", "u\n");

    // The main worktree visits "other" only to commit there and then goes back, so it ends clean
    // on the base commit while "other" is one commit ahead of it.
    git(main, {"checkout", "-q", "other"});
    write_file(main / "a.txt", "theirs a\n");
    write_file(main / "b.txt", "theirs b\n");
    commit_all(main, "theirs");
    git(main, {"checkout", "-q", "main"});
    // Both files now differ from the base on each side, so the merge stops with exactly these two
    // conflicts and stays in progress.
    write_file(merge / "a.txt", "ours a\n");
    write_file(merge / "b.txt", "ours b\n");
    commit_all(merge, "ours");
    EXPECT_FALSE(kelmo_test::try_git(merge, {"merge", "other"}));
  }
};

// The paths of `git status --porcelain=v2` in its order.
std::vector<std::string> git_status_paths(const fs::path& dir) {
  std::vector<std::string> paths;
  // Kept in a named string because the lines below are views into it.
  const std::string out = git(dir, {"status", "--porcelain=v2"});
  for (std::string_view line : keel::text::lines(out)) {
    if (line.empty() || line[0] == '#')
      continue;
    // Ordinary entries have 8 fields before the path, unmerged ones 10, untracked ones 1.
    const int before = line[0] == '1' ? 8 : line[0] == 'u' ? 10 : line[0] == '?' ? 1 : -1;
    // Other kinds of entry, such as renames (type 2), are left out; the repositories here produce
    // none.
    if (before < 0)
      continue;
    size_t at = 0;
    // Each round moves past one more space, and the rest of the line is the path, spaces included.
    // For `? untracked.txt` one round sets `at` to 2, where the name starts.
    for (int i = 0; i < before; ++i)
      at = line.find(' ', at) + 1;
    paths.emplace_back(line.substr(at));
  }
  return paths;
}

// Keeps the order of the entries, so comparing the result with git's list checks the order as well
// as the content.
std::vector<std::string>
status_paths(const std::vector<kelmo_core::git_ops::StatusEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    out.push_back(e.path);
  return out;
}

// Git prints the main worktree first, whatever its path, so the first entry is set aside and only
// the linked ones are sorted. The repository must exist, since the main entry is used without a
// test.
std::vector<fs::path> git_worktrees_in_order(const fs::path& repo) {
  std::vector<fs::path> linked;
  std::optional<fs::path> main;
  const std::string listed = git(repo, {"worktree", "list", "--porcelain"});
  for (std::string_view line : keel::text::lines(listed))
    if (line.starts_with("worktree ")) {
      // The prefix `worktree ` is 9 characters long; what follows is the path as git knows it.
      fs::path p(std::string(line.substr(9)));
      if (!main)
        main = p;
      else
        linked.push_back(p);
    }
  std::sort(linked.begin(), linked.end());
  linked.insert(linked.begin(), *main);
  return linked;
}

// With several sort keys git treats the last one as the primary key: newest commit first, and by
// name among branches whose commits have the same date.
std::vector<std::string> git_branches_in_order(const fs::path& repo) {
  std::vector<std::string> out;
  const std::string refs = git(repo, {"for-each-ref", "--sort=refname", "--sort=-committerdate",
                                      "--format=%(refname:short)", "refs/heads"});
  for (std::string_view line : keel::text::lines(refs))
    if (!line.empty())
      out.emplace_back(line);
  return out;
}

} // namespace

TEST_F(Workspace, OpensTheRepositoryAndLoadsWhatGitShows) {
  ThreeWorktrees repo(tmp.path());
  git(repo.main, {"branch", "done"}); // merged: main's own commit
  // Opened from a subfolder of a linked worktree: the project is the main worktree's.
  fs::create_directories(repo.dirty / "sub");
  // The constructor has already begun the first load when counting starts, so only the
  // notifications that its results cause are counted.
  auto ws = open_counted(repo.dirty / "sub");
  // The root is known before anything has been parked; the worktrees and the rest arrive with the
  // load.
  EXPECT_EQ(read(ws).root, repo.main);
  EXPECT_TRUE(read(ws).loading);
  park();

  const WorkspaceState& s = read(ws);
  EXPECT_FALSE(s.loading);
  std::vector<fs::path> order;
  for (const auto& wt : s.worktrees)
    order.push_back(wt.path);
  EXPECT_EQ(order, git_worktrees_in_order(repo.main));
  ASSERT_EQ(order, (std::vector<fs::path>{repo.main, repo.dirty, repo.merge}));
  EXPECT_EQ(s.current, 0u);
  EXPECT_EQ(s.current_path, repo.main);
  EXPECT_EQ(s.worktrees[1].branch, "dirty");
  // One each for c.txt, staged.txt, README.md and untracked.txt; the conflicted file counts once.
  EXPECT_EQ(s.worktrees[1].change_count, 4u);

  std::vector<std::string> names;
  for (const auto& b : s.branches)
    names.push_back(b.name);
  EXPECT_EQ(names, git_branches_in_order(repo.main));

  ASSERT_EQ(s.pending_ops.size(), 3u);
  EXPECT_FALSE(s.pending_ops[0]);
  EXPECT_FALSE(s.pending_ops[1]) << "a conflicted stash is no operation in progress";
  ASSERT_TRUE(s.pending_ops[2]);
  EXPECT_EQ(s.pending_ops[2]->kind, PendingKind::Merge);
  EXPECT_EQ(s.pending_ops[2]->conflicted_files, (std::vector<std::string>{"a.txt", "b.txt"}));

  // The current worktree is the main one, which is clean; the dirty one's four entries must not
  // leak in here.
  EXPECT_TRUE(s.status_entries.empty());
  EXPECT_FALSE(s.status_refreshing);
  EXPECT_TRUE(s.agents.empty());
  EXPECT_TRUE(s.merge_requests.empty()) << "no hosting site to ask";
  // "done" points at main's own commit, while "other" carries the commit "theirs" that main does
  // not have.
  EXPECT_EQ(s.merged_branches.count("done"), 1u);
  EXPECT_EQ(s.merged_branches.count("other"), 0u);
  // c.txt: uncommitted in the dirty worktree; nothing else is changed in two places.
  ASSERT_EQ(s.overlaps.size(), 0u);

  // The worktree list with the status, then the graph, the file tree, the merge requests, the
  // merge state and the agents.
  EXPECT_EQ(notified, 6);
  // The loading mark is already gone when the first result is announced, so no observer sees the
  // new list together with it.
  EXPECT_EQ(loading_seen.front(), false);

  // Switching shows the dirty worktree's status in git's order.
  update(ws, [](WorkspaceState& st, auto& cx) { st.switch_worktree(1, cx); });
  park();
  EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(repo.dirty));
  const auto& entries = read(ws).status_entries;
  ASSERT_EQ(entries.size(), 4u);
  // For names known to be in the list, as the comparison with git has just shown; the result is
  // used without a test for the end.
  auto find = [&](const std::string& p) {
    return *std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.path == p; });
  };
  EXPECT_TRUE(find("c.txt").conflicted);
  EXPECT_EQ(find("staged.txt").index, 'A');
  EXPECT_EQ(find("README.md").worktree, 'M');
  EXPECT_TRUE(find("untracked.txt").untracked);

  // README.md changed in the main worktree too: both sides uncommitted.
  write_file(repo.main / "README.md", "mine\n");
  update(ws, [](WorkspaceState& st, auto& cx) { st.reload_inner(true, cx); });
  park();
  ASSERT_EQ(read(ws).overlaps.size(), 1u);
  const auto& overlap = read(ws).overlaps[0];
  EXPECT_EQ(overlap.path, "README.md");
  EXPECT_EQ(overlap.kind, kelmo_core::overlap::OverlapKind::DirtyDirty);
  ASSERT_EQ(overlap.parties.size(), 2u);
  // The parties come in the order of the worktree list and carry folder names, not branch names.
  EXPECT_EQ(overlap.parties[0].name, "repo");
  EXPECT_EQ(overlap.parties[1].name, "repo-dirty");
  EXPECT_EQ(read(ws).current, 1u) << "a reload keeps the current worktree";
}

// The first load reads its steps side by side, sharing the worktree listing's pass over the
// worktrees: what it gives must be what each step gives when run alone, one after another.
TEST_F(Workspace, TheFirstLoadGivesWhatItsStepsGiveOneAfterAnother) {
  namespace load = kelmo::state::workspace::load;
  namespace git_ops = kelmo_core::git_ops;
  using kelmo_core::worktree::WorktreeInfo;
  ThreeWorktrees repo(tmp.path());
  // Ties references to the members so that two listings can be compared as tuples without copying.
  // A member left out here would not be compared at all.
  const auto fields = [](const WorktreeInfo& w) {
    return std::tie(w.name, w.path, w.branch, w.head, w.change_count, w.uncommitted, w.changed,
                    w.entries, w.pending_op, w.ahead, w.behind, w.detached, w.is_main, w.is_locked,
                    w.dirty);
  };
  // The rows show how the current worktree is chosen. A pending path wins if it is a worktree:
  // with merge pending and dirty remembered, merge is read. A pending path that is none (`gone`)
  // falls back to the remembered one, and if that is unknown too, no status is read.
  struct Case {
    std::optional<fs::path> pending;
    fs::path remembered;
    std::optional<fs::path> current; // whose status the load reads
  } const cases[] = {
      {std::nullopt, repo.main, repo.main},
      {std::nullopt, repo.dirty, repo.dirty},
      {repo.merge, repo.dirty, repo.merge},
      {tmp / "gone", repo.dirty, repo.dirty},
      {std::nullopt, tmp / "elsewhere", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remembered.string());
    // Called without an app or scheduler, so the result depends only on the arguments and the
    // repository on disk.
    const load::FullLoad loaded = load::full(repo.main, c.pending, c.remembered);
    ASSERT_TRUE(loaded.listed) << loaded.error;

    // Asks for the entries too, because `fields` compares them.
    const auto worktrees = kelmo_core::worktree::list_worktrees(repo.main, {.entries = true});
    ASSERT_TRUE(worktrees.ok());
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(loaded.worktrees.size(), worktrees->size());
    for (size_t i = 0; i < worktrees->size(); ++i) {
      EXPECT_EQ(fields(loaded.worktrees[i]), fields((*worktrees)[i])) << i;
      EXPECT_EQ(loaded.pending_ops[i], git_ops::pending_state((*worktrees)[i].path.string())) << i;
    }
    EXPECT_EQ(loaded.pending_ops.size(), worktrees->size());
    EXPECT_EQ(loaded.branches, *kelmo_core::branch::list_branches(repo.main));
    EXPECT_EQ(loaded.status_of, c.current);
    EXPECT_EQ(loaded.status, c.current ? git_ops::status_entries(c.current->string())
                                       : std::vector<git_ops::StatusEntry>{});
  }
  // The dirty worktree's status has an entry of each kind, and one operation is in progress.
  EXPECT_EQ(load::full(repo.main, std::nullopt, repo.dirty).status.size(), 4u);
  // Together with the four entries above, this makes sure the comparisons were not merely between
  // empty results.
  EXPECT_TRUE(load::full(repo.main, std::nullopt, repo.main).pending_ops[2]);
}

TEST_F(Workspace, AQuietReloadNeverShowsLoading) {
  ThreeWorktrees repo(tmp.path());
  auto ws = open(repo.main);
  park();
  // Watching starts after the first load has settled, so the count below belongs to the quiet
  // reload alone.
  watch(ws);
  write_file(repo.main / "new.txt", "n\n");
  update(ws, [](WorkspaceState& s, auto& cx) { s.reload_inner(true, cx); });
  // Checked before parking, while the reload is still under way; this is where a loud reload would
  // show its mark.
  EXPECT_FALSE(read(ws).loading);
  park();
  EXPECT_EQ(status_paths(read(ws).status_entries), std::vector<std::string>{"new.txt"});
  EXPECT_EQ(read(ws).worktrees[0].change_count, 1u);
  EXPECT_EQ(notified, 6);
  EXPECT_TRUE(std::none_of(loading_seen.begin(), loading_seen.end(), [](bool b) { return b; }));

  // Two reloads asked one after the other: only the answer to the newer one is applied (one
  // list, one round of the loads that follow it), whatever kind either is.
  for (bool quiet_first : {true, false}) {
    notified = 0;
    loading_seen.clear();
    // Both reloads are asked within one update, so the first cannot deliver anything before the
    // second replaces it. When the loud one comes first, its answer is dropped, and the quiet one
    // has to clear the loading mark that the loud one set.
    update(ws, [&](WorkspaceState& s, auto& cx) {
      s.reload_inner(quiet_first, cx);
      s.reload_inner(!quiet_first, cx);
    });
    EXPECT_TRUE(read(ws).loading);
    park();
    EXPECT_FALSE(read(ws).loading);
    EXPECT_EQ(notified, 7) << "the loading mark, then one list, graph, file tree, merge "
                              "requests, merge state, agents";
    // The single true is the mark itself; the six results that follow each find it cleared.
    EXPECT_EQ(loading_seen, (std::vector<bool>{true, false, false, false, false, false, false}));
  }
  EXPECT_EQ(status_paths(read(ws).status_entries), std::vector<std::string>{"new.txt"});
}

TEST_F(Workspace, StagingChangesTheIndexAsGitShowsIt) {
  ThreeWorktrees repo(tmp.path());
  auto ws = open(repo.main);
  park();
  update(ws, [](WorkspaceState& s, auto& cx) { s.switch_worktree(1, cx); });
  park();
  auto porcelain = [&] { return git(repo.dirty, {"status", "--porcelain"}); };

  update(ws, [](WorkspaceState& s, auto& cx) { s.toggle_stage("untracked.txt", true, cx); });
  EXPECT_FALSE(read(ws).status_refreshing) << "the status reloads after git has staged";
  park();
  EXPECT_NE(porcelain().find("A  untracked.txt"), std::string::npos) << porcelain();
  // The file is new, with no committed version to return to, so taking it out of the index makes
  // it untracked again.
  update(ws, [](WorkspaceState& s, auto& cx) { s.toggle_stage("staged.txt", false, cx); });
  park();
  EXPECT_NE(porcelain().find("?? staged.txt"), std::string::npos) << porcelain();
  EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(repo.dirty));

  update(ws, [](WorkspaceState& s, auto& cx) { s.stage_all(true, cx); });
  park();
  // Staging everything also settles the conflict in c.txt, which now shows as an ordinary staged
  // change.
  EXPECT_EQ(porcelain(), "M  README.md\nM  c.txt\nA  staged.txt\nA  untracked.txt\n");
  EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(repo.dirty));
  update(ws, [](WorkspaceState& s, auto& cx) { s.stage_all(false, cx); });
  park();
  // Unstaging does not bring the conflict back: c.txt is a plain change in the worktree, and the
  // two new files are untracked.
  EXPECT_EQ(porcelain(), " M README.md\n M c.txt\n?? staged.txt\n?? untracked.txt\n");
  EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(repo.dirty));
  EXPECT_FALSE(read(ws).error_message);
}

TEST_F(Workspace, AFailedStagingSaysSoInTheCurrentLanguageAndReloadsTheStatus) {
  // What each message must begin with in that language; git's own reason comes after it.
  struct Row {
    Lang lang;
    std::string stage, unstage_all;
  };
  const Row rows[] = {
      {Lang::En, "Stage failed: ", "Unstage all failed: "},
      {Lang::Ja, "ステージに失敗しました:", "すべてのステージの解除に失敗しました:"},
  };
  ThreeWorktrees repo(tmp.path());
  auto ws = open(repo.main);
  park();
  // While this file exists, git refuses to write the index but can still read the status. That
  // makes staging fail and lets the reload after it succeed. It is created after the first load
  // has settled.
  const fs::path lock = repo.main / ".git" / "index.lock";
  write_file(lock, "");
  for (const Row& row : rows) {
    kelmo::i18n::set_language(row.lang);
    write_file(repo.main / "late.txt", "l\n"); // the reload after the failure must show it
    // Clears the message of the round before, so the one found below must come from this failure.
    update(ws, [](WorkspaceState& s, auto& cx) {
      s.error_message.reset();
      s.toggle_stage("late.txt", true, cx);
    });
    park();
    const auto& message = read(ws).error_message;
    ASSERT_TRUE(message) << "language " << row.lang.code();
    EXPECT_TRUE(message->starts_with(row.stage)) << *message;
    EXPECT_GT(message->size(), row.stage.size()) << "git's reason follows";
    EXPECT_EQ(status_paths(read(ws).status_entries), std::vector<std::string>{"late.txt"});
    fs::remove(repo.main / "late.txt");

    // late.txt is gone by now, so the empty status below shows that this second failure reloaded
    // the status as well.
    update(ws, [](WorkspaceState& s, auto& cx) { s.stage_all(false, cx); });
    park();
    ASSERT_TRUE(read(ws).error_message);
    EXPECT_TRUE(read(ws).error_message->starts_with(row.unstage_all)) << *read(ws).error_message;
    EXPECT_TRUE(read(ws).status_entries.empty());
  }
  EXPECT_EQ(git(repo.main, {"status", "--porcelain"}), "");
}

TEST_F(Workspace, SwitchingWorktreesReloadsTheirStatusAndClearsSelections) {
  ThreeWorktrees repo(tmp.path());
  auto ws = open(repo.main);
  park();
  watch(ws);
  // Written without notifying, so the count stays 0 until a switch really happens.
  update(ws, [](WorkspaceState& s, auto&) {
    s.selected_turn = 2;
    s.selected_snapshot = 1;
  });

  // The current index and indices out of range change nothing and tell nobody.
  for (size_t index : {size_t{0}, size_t{3}, kNoWorktree}) {
    update(ws, [&](WorkspaceState& s, auto& cx) { s.switch_worktree(index, cx); });
    park();
    EXPECT_EQ(notified, 0) << index;
    EXPECT_EQ(read(ws).selected_turn, 2u);
    EXPECT_EQ(read(ws).current, 0u);
  }

  // The index, the path and the cleared selections change within the call; only the status has to
  // wait for git.
  update(ws, [](WorkspaceState& s, auto& cx) { s.switch_worktree(2, cx); });
  EXPECT_TRUE(read(ws).status_refreshing);
  EXPECT_EQ(read(ws).current, 2u);
  EXPECT_EQ(read(ws).current_path, repo.merge);
  EXPECT_FALSE(read(ws).selected_turn);
  EXPECT_FALSE(read(ws).selected_snapshot);
  // Switching on before the first status arrives: only the last one's status is applied.
  update(ws, [](WorkspaceState& s, auto& cx) { s.switch_worktree(1, cx); });
  park();
  // Two switches with two marks each make 4, and the four results for the last worktree make 8. A
  // status applied for the skipped worktree would raise the count.
  EXPECT_EQ(notified, 8) << "two switches marking status and graph, then one status, its "
                            "file tree, one graph and the worktree's turns";
  EXPECT_FALSE(read(ws).status_refreshing);
  EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(repo.dirty));

  // The current worktree follows its folder when the list changes around it.
  git(repo.main, {"worktree", "add", "-q", "-b", "early", (tmp / "repo-a").string()});
  update(ws, [](WorkspaceState& s, auto& cx) { s.reload_inner(false, cx); });
  park();
  EXPECT_EQ(read(ws).current, 2u);
  EXPECT_EQ(read(ws).worktrees[2].path, repo.dirty);
  EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(repo.dirty));
}

// A status reload overtaken by a full reload has its answer dropped; the full reload answers for
// it, so nothing may stay marked as refreshing.
TEST_F(Workspace, AFullReloadAfterAStatusReloadEndsTheRefreshing) {
  ThreeWorktrees repo(tmp.path());
  auto ws = open(repo.main);
  park();
  for (bool quiet : {true, false}) {
    // A different target in each round, since switching to the worktree that is already current
    // does nothing.
    const size_t to = quiet ? 1 : 2;
    // The switch asks for a status and the reload overtakes it in the same update, before any
    // answer can arrive.
    update(ws, [&](WorkspaceState& s, auto& cx) {
      s.switch_worktree(to, cx);
      s.reload_inner(quiet, cx);
    });
    EXPECT_TRUE(read(ws).status_refreshing);
    park();
    EXPECT_FALSE(read(ws).status_refreshing) << "quiet " << quiet;
    EXPECT_FALSE(read(ws).loading);
    EXPECT_EQ(read(ws).current, to);
    EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(read(ws).current_path));
  }
}

TEST_F(Workspace, TheViewsFlagsNotifyOnlyWhenTheyChange) {
  using Setter = bool (WorkspaceState::*)(bool, Context<WorkspaceState>&);
  // Pairs each setter with the field it changes, so that one loop can hold all the flags to the
  // same rule.
  struct Flag {
    const char* name;
    Setter set;
    bool WorkspaceState::*field;
  } const flags[] = {
      {"active", &WorkspaceState::set_active, &WorkspaceState::active},
      {"file_history_open", &WorkspaceState::set_file_history_open,
       &WorkspaceState::file_history_open},
      {"show_ai_turns", &WorkspaceState::set_show_ai_turns, &WorkspaceState::show_ai_turns},
  };
  kelmo_test::init_repo(tmp / "r");
  auto ws = open(tmp / "r");
  park();
  watch(ws);
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.name);
    // Sets each value twice: the repeat must report no change and stay silent. The value before is
    // read from the state, so the loop works whether a flag starts on or off.
    for (bool on : {true, true, false, false}) {
      const bool was = read(ws).*f.field;
      const int before = notified;
      bool changed = false;
      update(ws, [&](WorkspaceState& s, auto& cx) { changed = (s.*f.set)(on, cx); });
      park();
      EXPECT_EQ(read(ws).*f.field, on);
      EXPECT_EQ(changed, was != on);
      EXPECT_EQ(notified - before, was != on ? 1 : 0);
    }
  }
}

TEST_F(Workspace, APendingWorktreeBecomesCurrentAtTheNextFullReload) {
  ThreeWorktrees repo(tmp.path());
  auto ws = open(repo.main);
  // Given before the first reload has arrived, with a trailing separator.
  update(ws, [&](WorkspaceState& s, auto&) { s.pending_worktree = repo.dirty.string() + "/"; });
  park();
  EXPECT_EQ(read(ws).current, 1u);
  EXPECT_EQ(read(ws).current_path, repo.dirty);
  EXPECT_FALSE(read(ws).pending_worktree) << "taken by the reload";
  EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(repo.dirty));

  // A path no worktree has changes nothing, and is taken all the same.
  update(ws, [&](WorkspaceState& s, auto& cx) {
    s.pending_worktree = tmp / "elsewhere";
    s.reload_inner(false, cx);
  });
  park();
  // Still the dirty worktree: the unknown path does not send the state back to the main one.
  EXPECT_EQ(read(ws).current, 1u);
  EXPECT_FALSE(read(ws).pending_worktree);

  update(ws, [&](WorkspaceState& s, auto& cx) {
    // Gives a path ending in `repo-merge/./`, which must match the listed worktree although the
    // two differ as text. This time the reload is a quiet one, which takes the pending path just
    // the same.
    s.pending_worktree = repo.merge / "." / "";
    s.reload_inner(true, cx);
  });
  park();
  EXPECT_EQ(read(ws).current, 2u);
  EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(repo.merge));
}

TEST_F(Workspace, AWorktreeDeletedWhileOpenIsDroppedAndNothingIsCurrent) {
  ThreeWorktrees repo(tmp.path());
  auto ws = open(repo.main);
  park();
  update(ws, [](WorkspaceState& s, auto& cx) { s.switch_worktree(2, cx); });
  park();
  // Deletes the folder behind git's back. Git keeps its record of the worktree until it is pruned,
  // so the state itself has to leave the missing folder out.
  fs::remove_all(repo.merge);
  update(ws, [](WorkspaceState& s, auto& cx) { s.reload_inner(true, cx); });
  park();
  const WorkspaceState& s = read(ws);
  ASSERT_EQ(s.worktrees.size(), 2u);
  EXPECT_EQ(s.pending_ops.size(), 2u);
  // Any index at or past the end means that no worktree is current; `current_worktree` then gives
  // null, and callers must test for it.
  EXPECT_GE(s.current, s.worktrees.size());
  EXPECT_EQ(s.current_worktree(), nullptr);
  EXPECT_TRUE(s.status_entries.empty());
  // Staging with no current worktree does nothing.
  update(ws, [](WorkspaceState& st, auto& cx) { st.stage_all(true, cx); });
  park();
  EXPECT_FALSE(read(ws).error_message);

  // The state is not stuck: choosing a worktree that still exists makes it current and loads its
  // status.
  update(ws, [](WorkspaceState& st, auto& cx) { st.switch_worktree(1, cx); });
  park();
  EXPECT_EQ(read(ws).current, 1u);
  EXPECT_EQ(status_paths(read(ws).status_entries), git_status_paths(repo.dirty));
}

TEST_F(Workspace, WhatCannotBeOpenedLeavesAnEmptyState) {
  kelmo_test::init_repo(tmp / "work");
  git(tmp.path(), {"clone", "-q", "--bare", (tmp / "work").string(), (tmp / "bare.git").string()});
  fs::create_directories(tmp / "plain");
  // An empty path, a folder outside any repository, a bare repository with no worktree of its own,
  // and a path that does not exist.
  for (const fs::path& path : {fs::path(), tmp / "plain", tmp / "bare.git", tmp / "missing"}) {
    auto ws = open_counted(path);
    park();
    const WorkspaceState& s = read(ws);
    EXPECT_TRUE(s.root.empty()) << path;
    EXPECT_TRUE(s.worktrees.empty()) << path;
    EXPECT_EQ(s.current_worktree(), nullptr);
    EXPECT_FALSE(s.loading);
    // The calls a view could still make on such a state; each has to return without effect, as
    // there is no root to work on.
    update(ws, [](WorkspaceState& st, auto& cx) {
      st.reload_inner(false, cx);
      st.switch_worktree(0, cx);
      st.stage_all(true, cx);
    });
    park();
    EXPECT_TRUE(read(ws).worktrees.empty());
  }
  // All four states share this counter, so one notification from any of them would show here.
  EXPECT_EQ(notified, 0);
  // A path that could not be opened must not enter the list of recent projects.
  EXPECT_TRUE(kelmo::recent::load().empty());
}

TEST_F(Workspace, ARepositoryWithoutCommitsShowsItsUntrackedFiles) {
  const fs::path repo = tmp / "fresh";
  fs::create_directories(repo);
  // There is no commit yet, so HEAD names a branch that has no ref. This is why the worktree shows
  // "main" while the branch list is empty.
  git(repo, {"init", "-q", "-b", "main"});
  write_file(repo / "one.txt", "1\n");
  auto ws = open(repo);
  park();
  const WorkspaceState& s = read(ws);
  ASSERT_EQ(s.worktrees.size(), 1u);
  EXPECT_EQ(s.worktrees[0].branch, "main") << "an unborn branch keeps its name";
  EXPECT_EQ(s.current, 0u);
  EXPECT_EQ(status_paths(s.status_entries), std::vector<std::string>{"one.txt"});
  EXPECT_TRUE(s.status_entries[0].untracked);
  EXPECT_TRUE(s.branches.empty());
}

TEST_F(Workspace, AFolderNameThatIsNotUtf8IsShownLossilyAndStillOpens) {
  // The byte e9 is é in Latin-1, but alone at the end of a name it is not valid UTF-8.
  const fs::path repo = tmp / std::string("caf\xe9");
  kelmo_test::init_repo(repo);
  write_file(repo / "x.txt", "x\n");
  auto ws = open(repo);
  park();
  EXPECT_EQ(read(ws).root, repo);
  // The bytes ef bf bd are U+FFFD, the replacement character. Only the displayed name is altered;
  // the root keeps the original bytes, without which git could not find the folder.
  EXPECT_EQ(read(ws).display_name(), "caf\xef\xbf\xbd");
  EXPECT_EQ(status_paths(read(ws).status_entries), std::vector<std::string>{"x.txt"});
  // A trailing separator does not make the name empty, and the root folder, which has no name, is
  // shown as its path.
  EXPECT_EQ(WorkspaceState::folder_name("/r/app/"), "app");
  EXPECT_EQ(WorkspaceState::folder_name("/"), "/");
}

TEST_F(Workspace, RenameShowsTheNameAtOnceAndTheLedgerKeepsIt) {
  kelmo_test::init_repo(tmp / "core-lib");
  auto ws = open(tmp / "core-lib");
  park();
  EXPECT_EQ(kelmo::recent::load(), std::vector<fs::path>{tmp / "core-lib"});
  // Opens the ledger anew on each call, so it sees what has been stored and not what the state
  // holds in memory.
  auto ledger_name = [&] {
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    return ledger ? ledger->project_name(tmp / "core-lib") : std::nullopt;
  };
  EXPECT_EQ(ledger_name(), "core-lib") << "registered when opened";

  update(ws, [](WorkspaceState& s, auto& cx) { s.rename("  Core  ", cx); });
  // Read before parking: the trimmed name shows at once, while the ledger is written in the
  // background.
  EXPECT_EQ(read(ws).custom_name, "Core");
  EXPECT_EQ(read(ws).display_name(), "Core");
  park();
  EXPECT_EQ(ledger_name(), "Core");

  // Opened again (the next start), the project keeps the name the ledger holds.
  {
    auto again = open(tmp / "core-lib");
    park();
    EXPECT_EQ(read(again).display_name(), "Core");
  }

  // An empty name, the folder's own name, and that name with spaces around it all mean the same:
  // no custom name.
  for (const char* clearing : {"", "core-lib", "  core-lib "}) {
    // The two renames follow each other without parking, so both writes may be waiting together.
    // They must reach the ledger in the order they were asked, or "Other" would remain.
    update(ws, [](WorkspaceState& s, auto& cx) { s.rename("Other", cx); });
    update(ws, [&](WorkspaceState& s, auto& cx) { s.rename(clearing, cx); });
    EXPECT_FALSE(read(ws).custom_name) << '"' << clearing << '"';
    EXPECT_EQ(read(ws).display_name(), "core-lib");
    park();
    EXPECT_EQ(ledger_name(), "core-lib") << "the later name wins: " << clearing;
  }
}

TEST_F(Workspace, AgentOfGivesTheNewestSessionOfAWorktreeWithStaleWorkAsIdle) {
  ThreeWorktrees repo(tmp.path());
  // Taken once, so that the ages of all the sessions are measured from the same moment.
  const int64_t now = kelmo_core::clock::now_secs();
  using kelmo_test::agent_state;
  kelmo_test::save_state(agent_state(repo.main, "m-old", AgentPhase::Waiting, now - 900));
  // Newer than `m-old` by 299 s, so this session stands for the main worktree even though the
  // older one is waiting for the user.
  kelmo_test::save_state(agent_state(repo.main, "m-new", AgentPhase::Working, now - 601));
  kelmo_test::save_state(agent_state(repo.dirty, "d", AgentPhase::Waiting, now - 5));
  kelmo_test::save_state(agent_state(repo.merge, "t", AgentPhase::Tool, now - 30));
  auto ws = open(repo.main);
  park();
  const WorkspaceState& s = read(ws);
  EXPECT_EQ(s.agents.size(), 4u);

  // The expected phase is a number: 0 for work gone stale, 2 for a running tool, 3 for waiting,
  // and `kNoAgent` where the path has no session. The dirty row's path ends in a separator, which
  // must not prevent the match.
  struct Case {
    fs::path path;
    uint8_t phase;
    std::string session;
  };
  const Case cases[] = {
      {repo.main, 0, "m-new"}, // working, but updated 601 s ago
      {repo.dirty / "", 3, "d"},
      {repo.merge, 2, "t"},
      {tmp / "elsewhere", kNoAgent, ""},
  };
  for (const Case& c : cases) {
    const auto got = s.agent_of(c.path);
    EXPECT_EQ(got.phase, c.phase) << c.path;
    EXPECT_EQ(got.agent ? got.agent->session : "", c.session) << c.path;
  }
}

TEST_F(Workspace, ReleasingTheEntityWhileAReloadRunsDropsTheResult) {
  ThreeWorktrees repo(tmp.path());
  // Declared outside the block because the release callback writes to it after the handle has
  // gone.
  bool released = false;
  {
    auto ws = open(repo.main);
    // Detached, so the callback stays registered without a subscription to hold, and watching does
    // not keep the entity alive.
    app().observe_release(ws, [&](WorkspaceState&, App&) { released = true; }).detach();
    // Starts several kinds of work on top of the first load and parks for none of them, so the
    // handle is dropped while they are pending.
    update(ws, [](WorkspaceState& s, auto& cx) {
      s.reload_inner(false, cx);
      s.switch_worktree(1, cx);
      s.stage_all(true, cx);
      s.rename("gone", cx);
    });
  }
  // Lets the remaining work finish with no entity to report to. None of it may keep the entity
  // alive or write to it, and the main worktree must come out clean.
  park();
  EXPECT_TRUE(released);
  EXPECT_EQ(git(repo.main, {"status", "--porcelain"}), "");
}
